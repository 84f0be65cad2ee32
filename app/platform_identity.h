#pragma once

namespace tolvane {

inline constexpr const wchar_t *APP_USER_MODEL_ID = L"Ostrik.Tolvane.DesktopApp.1";

// On Windows, gives the process its explicit application user-model
// identifier so that the taskbar shows the application's own icon. Failures
// are ignored; other platforms do nothing.
void set_process_identity();

} // namespace tolvane
