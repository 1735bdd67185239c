// Private fonts through GDI: AddFontResourceExW with FR_PRIVATE makes a file's faces available to
// this process only, until RemoveFontResourceExW or the end of the process, as the application
// fonts of fontconfig are on Linux. GDI counts the adds of a file and takes it back at the last
// remove, so no list is kept here. gdi32 is loaded on the first font call.
//
// The fonts are the host's alone, so no other program is told of the change; the host's own
// top-level windows are, with WM_FONTCHANGE posted (never sent: a busy window must not stop us).
#include <windows.h>

#include "qel_util/desktop/font_system.h"
#include "runtime/system_library_win32.h"
#include "runtime/utf16_win32.h"

namespace qel::fonts {

namespace {

struct Gdi {
    bool loaded = false;
    decltype(&::AddFontResourceExW) add = nullptr;
    decltype(&::RemoveFontResourceExW) remove = nullptr;
};

const Gdi &gdi() {
    static const Gdi g = [] {
        Gdi l;
        const HMODULE lib = rt::syslib::loadSystem(L"gdi32.dll");
        l.loaded =
            rt::syslib::bind(lib, l.add, "AddFontResourceExW") && rt::syslib::bind(lib, l.remove, "RemoveFontResourceExW");
        return l;
    }();
    return g;
}

BOOL CALLBACK tellIfOurs(HWND w, LPARAM) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    if (pid == ::GetCurrentProcessId()) ::PostMessageW(w, WM_FONTCHANGE, 0, 0);
    return TRUE;
}

void tellOwnWindows() { ::EnumWindows(tellIfOurs, 0); }

}  // namespace

int32_t addApplicationFont(const std::string &path) {
    const Gdi &g = gdi();
    const auto file = rt::wideFromUtf8(path, rt::BadUtf8::Refuse);
    if (!g.loaded || path.empty() || !file) return 0;
    const int faces = g.add(file->c_str(), FR_PRIVATE, nullptr);
    if (faces <= 0) return 0;
    tellOwnWindows();
    return faces;
}

bool removeApplicationFont(const std::string &path) {
    const Gdi &g = gdi();
    const auto file = rt::wideFromUtf8(path, rt::BadUtf8::Refuse);
    if (!g.loaded || path.empty() || !file) return false;
    // The flags must be those of the add, or GDI does not find the file among the loaded ones.
    if (!g.remove(file->c_str(), FR_PRIVATE, nullptr)) return false;
    tellOwnWindows();
    return true;
}

}  // namespace qel::fonts
