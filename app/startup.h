#pragma once

#include "tolvane_version.h"

namespace tolvane {

inline constexpr const char *APP_VERSION = TOLVANE_VERSION;

// Starts Tolvane: process identity, application, single-instance lock,
// fonts, the main window, the diagnostic captures, the event loop.
int run_application(int argc, char **argv);

} // namespace tolvane
