#pragma once

// Where the application keeps its settings (the per-user Qt settings store
// of this organisation and application), and the keys of that store that
// the window, the clock card and the command-line tool read without the
// preference registry.

namespace tolvane {

inline constexpr char SETTINGS_ORGANISATION[] = "Ostrik";
inline constexpr char SETTINGS_APPLICATION[] = "Tolvane";

// "true" (the default) or "false": set the device clock to the computer's
// time at every connection to a version-2 device.
inline constexpr char KEY_CLOCK_PC_SYNC_ON_CONNECT[] = "clock/pc_sync_on_connect";

} // namespace tolvane
