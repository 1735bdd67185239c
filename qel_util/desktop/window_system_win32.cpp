// Top-level windows of the desktop through user32: EnumWindows with each window's title and class,
// WM_CLOSE posted as the close button does, and show states applied with ShowWindow.
//
// The windows belong to other programs, or to other threads of the host, which may be busy: every
// request to a window of another thread is posted or made asynchronous, so that a program that
// does not answer cannot stop the caller. A window handle travels as 32 bits: Windows keeps the
// significant bits of a window handle in the low 32, also on 64-bit Windows, so that 32-bit and
// 64-bit programs can exchange them; it comes back sign-extended, as Windows' own HandleToLong and
// LongToHandle pair does.
#include <windows.h>

#include <climits>
#include <optional>

#include "qel_util/desktop/window_system.h"
#include "runtime/utf16_win32.h"

namespace qel::wsys {

namespace {

std::function<void(uint32_t)> &betweenHook() {
    static std::function<void(uint32_t)> hook;
    return hook;
}

uint32_t toNumber(HWND w) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)); }

HWND toWindow(uint32_t n) { return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(n))); }

// The caption Windows keeps for the window. GetWindowText would send WM_GETTEXT to a window of
// another thread of this process, and wait for it: a host thread that is busy, or that waits for
// the caller, would stop the search for good.
std::wstring titleOf(HWND w) {
    for (size_t size = 512;; size *= 2) {
        std::wstring text(size, L'\0');
        const int n = ::InternalGetWindowText(w, text.data(), static_cast<int>(size));
        if (n <= 0) return {};
        if (static_cast<size_t>(n) < size - 1 || size >= 32768) {
            text.resize(static_cast<size_t>(n));
            return text;
        }
    }
}

std::wstring classOf(HWND w) {
    wchar_t name[257] = {};  // class names have at most 256 characters
    const int n = ::GetClassNameW(w, name, static_cast<int>(std::size(name)));
    return std::wstring(name, n > 0 ? static_cast<size_t>(n) : 0);
}

// Class names are atoms, which Windows compares without regard to letter case.
bool sameClass(std::wstring_view a, std::wstring_view b) {
    return a.size() <= INT_MAX && b.size() <= INT_MAX &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

struct Search {
    std::wstring title;
    std::optional<std::wstring> windowClass;  // nothing: any class
    HWND found = nullptr;
    std::wstring foundClass;
};

BOOL CALLBACK visit(HWND w, LPARAM param) {
    auto &search = *reinterpret_cast<Search *>(param);
    if (titleOf(w) != search.title) return TRUE;
    std::wstring cls = classOf(w);
    if (search.windowClass && !sameClass(cls, *search.windowClass)) return TRUE;
    search.found = w;
    search.foundClass = std::move(cls);
    return FALSE;  // the first one, in the order Windows lists them (top of the Z order first)
}

bool ownThread(HWND w) { return ::GetWindowThreadProcessId(w, nullptr) == ::GetCurrentThreadId(); }

}  // namespace

WindowResult actOnWindow(const std::string &title, const std::string &windowClass, WindowAction action) {
    WindowResult result;
    Search search;
    const auto wideTitle = rt::wideFromUtf8(title, rt::BadUtf8::Refuse);
    if (!wideTitle) return result;
    search.title = *wideTitle;
    if (!windowClass.empty()) {
        search.windowClass = rt::wideFromUtf8(windowClass, rt::BadUtf8::Refuse);
        if (!search.windowClass) return result;
    }
    ::EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return result;
    const HWND w = search.found;
    result.found = true;
    result.window = toNumber(w);
    result.className = rt::utf8FromWide(search.foundClass);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    result.pid = static_cast<int32_t>(pid);
    if (auto &hook = betweenHook()) hook(result.window);

    // A window destroyed in between is not reached, and its handle may not be reused yet: ask.
    if (!::IsWindow(w)) return result;
    switch (action) {
        case WindowAction::Close:
            // As the close button does: the window decides (it may ask its user, or refuse).
            result.done = ::PostMessageW(w, WM_CLOSE, 0, 0) != FALSE;
            break;
        case WindowAction::ToTop: {
            const UINT flags = SWP_NOMOVE | SWP_NOSIZE | (ownThread(w) ? 0U : UINT{SWP_ASYNCWINDOWPOS});
            result.done = ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, flags) != FALSE;
            // Windows may refuse the activation to a program that is not in the foreground; the
            // window is then on top of its group and its taskbar button flashes, as Windows wants.
            if (result.done) ::SetForegroundWindow(w);
            break;
        }
        case WindowAction::Find:
            result.done = true;
            break;
    }
    return result;
}

void showWindow(uint32_t window, int command) {
    const HWND w = toWindow(window);
    if (window == 0 || !::IsWindow(w) || command < kHide || command > kForceMinimize) return;
    // ShowWindow waits for the window's thread; the asynchronous form only posts to it.
    if (ownThread(w))
        ::ShowWindow(w, command);
    else
        ::ShowWindowAsync(w, command);
}

namespace testing {
void betweenFindAndAct(std::function<void(uint32_t)> hook) { betweenHook() = std::move(hook); }
}  // namespace testing

}  // namespace qel::wsys
