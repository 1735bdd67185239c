// What the window functions need of the desktop: find a top-level window by its title and class
// and act on it, and change a window's show state. One file per OS implements it
// (window_system_linux.cpp: X11, the window tree and the EWMH hints of the window manager, libX11
// loaded with dlopen on first use; window_system_win32.cpp: user32). Texts here are UTF-8.
//
// No connection or other state is kept between calls. Without a display (no DISPLAY, a Wayland
// session without XWayland, libX11 missing) no window is found and nothing is done.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qel::wsys {

enum class WindowAction {
    Close,  // ask the window to close, as its close button does (not done when nothing can ask it)
    ToTop,  // raise and activate it
    Find,   // nothing: only find it
};

struct WindowResult {
    bool found = false;        // a top-level window had the title (and class)
    bool done = false;         // found, and the action reached it (it still existed)
    uint32_t window = 0;       // its X11 window id; on Windows the 32 significant bits of its handle
    std::string className;     // WM_CLASS: the class part; on Windows the window class
    std::string instanceName;  // WM_CLASS: the instance part; none on Windows
    int32_t pid = 0;           // _NET_WM_PID (0 when the window does not say); the owner on Windows
};

// The first top-level window, hidden ones included, whose title is `title` and, when `windowClass`
// is not empty, whose class or instance name is `windowClass` (on Windows, whose class is, in any
// letter case, as Windows names classes). On X11 the windows the window manager manages come
// first, in the order of its client list, then the others in stacking order from the bottom up;
// on Windows the Z order from the top.
WindowResult actOnWindow(const std::string &title, const std::string &windowClass, WindowAction action);

// Show commands, numbered as the host knows them.
enum ShowCommand : int {
    kHide = 0, kShowNormal = 1, kShowMinimized = 2, kMaximize = 3, kShowNoActivate = 4, kShow = 5,
    kMinimize = 6, kShowMinNoActive = 7, kShowNA = 8, kRestore = 9, kShowDefault = 10, kForceMinimize = 11,
};

// Applies a show command to a window; an unknown window or command does nothing.
void showWindow(uint32_t window, int command);

namespace testing {
// Called with the window found, before the action: lets a test close the window in between.
void betweenFindAndAct(std::function<void(uint32_t)> hook);
}  // namespace testing

}  // namespace qel::wsys
