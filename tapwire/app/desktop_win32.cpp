#include <windows.h>

#include <string>

#include "qel/serial.h"
#include "runtime/utf16_win32.h"
#include "tapwire/app/desktop.h"

namespace tapwire::app {

// A Windows session always has a desktop for the window (a service's session has none, but a
// service runs the headless program).
bool desktopSessionPresent() { return true; }

std::string loadedLibraryFile() {
    HMODULE module = nullptr;
    // Any exported function of the library names the file it came from.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&QEL_INIT_COM), &module))
        return {};
    // The program's own file: linked in, so no library file to name.
    if (module == GetModuleHandleW(nullptr)) return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return rt::utf8FromWide(path);
}

}  // namespace tapwire::app
