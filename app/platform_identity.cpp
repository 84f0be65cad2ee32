#include "platform_identity.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tolvane {

void set_process_identity()
{
#ifdef Q_OS_WIN
    // Looked up at run time so that a missing entry point is a no-op.
    using SetAumid = HRESULT(WINAPI *)(PCWSTR);
    if (HMODULE shell = LoadLibraryW(L"shell32.dll")) {
        auto fn =
            reinterpret_cast<SetAumid>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID"));
        if (fn)
            fn(APP_USER_MODEL_ID);
    }
#endif
}

} // namespace tolvane
