// Windows found and acted on under Windows (or Wine): windows of the test's own, made with
// CreateWindowExW, found by title and class, closed, raised, given show states read back with
// IsWindowVisible / IsZoomed / IsIconic; and a window of another program (Notepad), which has not
// loaded the library and which a CLOSE ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qel/desktop.h"
#include "qel_util/desktop/window_system.h"

namespace {

// Global because the window procedure has nowhere else to record into. SetUp clears it, so each
// test sees only its own close requests, in the order the procedure handled them.
std::vector<HWND> gCloseRequests;  // windows that received WM_CLOSE, in order

// Window procedure of both test classes. It records a WM_CLOSE and then destroys the window
// itself, so a test can check both that the message arrived and that the window is gone; every
// other message gets default handling.
LRESULT CALLBACK recordingProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_CLOSE) {
        gCloseRequests.push_back(w);
        ::DestroyWindow(w);
        return 0;
    }
    return ::DefWindowProcW(w, message, wp, lp);
}

void registerClass(const wchar_t *name) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = recordingProc;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.lpszClassName = name;
    // A class is registered once per process, so SetUp of every later test gets
    // ERROR_CLASS_ALREADY_EXISTS, which counts as success here.
    ASSERT_TRUE(::RegisterClassExW(&c) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
}

// Handles every message already queued for this thread without blocking. Posted messages such as a
// WM_CLOSE reach recordingProc only when this runs.
void pump() {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

// Passes each text as a pointer plus a length, with no terminating null relied on. The default
// class is an empty view, so its data may be null with length 0.
uint8_t winApi(std::string_view title, std::string_view action, std::string_view cls = {}) {
    return QEL_WIN_API(title.data(), static_cast<int32_t>(title.size()), action.data(),
                       static_cast<int32_t>(action.size()), cls.data(), static_cast<int32_t>(cls.size()));
}

// The handle reaches the export as a 32-bit integer. The pump afterwards lets the window handle
// whatever the show call queued before the test reads its state back.
void showWindow(HWND w, std::string_view state) {
    QEL_SHOWWINDOW_API(static_cast<int32_t>(reinterpret_cast<intptr_t>(w)), state.data(),
                       static_cast<int32_t>(state.size()));
    pump();
}

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerClass(L"QelTestWindow");
        registerClass(L"ClaWinTestFrame");
        gCloseRequests.clear();
    }
    void TearDown() override {
        for (HWND w : made_)
            if (::IsWindow(w)) ::DestroyWindow(w);
        pump();
        // Clears the hook that WindowClosingBetweenFindingAndActing installs, so it cannot destroy
        // windows in the tests that run after it.
        qel::wsys::testing::betweenFindAndAct(nullptr);
    }
    HWND make(const wchar_t *title, const wchar_t *cls = L"QelTestWindow") {
        const HWND w = ::CreateWindowExW(0, cls, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                         nullptr, ::GetModuleHandleW(nullptr), nullptr);
        // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions that
        // return void and this one returns the handle.
        EXPECT_NE(w, nullptr) << "CreateWindowExW failed: " << ::GetLastError();
        made_.push_back(w);
        pump();
        return w;
    }
    std::vector<HWND> made_;
};

TEST_F(WindowsTest, FoundByExactTitleAndByClassInAnyLetterCase) {
    make(L"Qel window test: found");
    struct Case {
        const char *title, *cls;
        uint8_t expected;
    } cases[] = {
        {"Qel window test: found", "", 1},
        {"Qel window test: found   ", "   ", 1},            // both clipped; a blank class is any class
        {"Qel window test: found", "QelTestWindow", 1},
        {"Qel window test: found", "qeltestwindow  ", 1},    // Windows compares class names so
        {"Qel window test: found", "OtherClass", 0},
        {"QEL WINDOW TEST: FOUND", "", 0},                   // the title's letter case counts
        {"Qel window test: foun", "", 0},
        {"Qel window test: found, not", "", 0},
    };
    // Each row is a separate FIND. The title must match exactly and in letter case, so a prefix or
    // a longer title fails. Trailing blanks are clipped from both texts and the class compares in
    // any case, so "qeltestwindow  " finds the QelTestWindow window.
    for (const Case &c : cases) EXPECT_EQ(winApi(c.title, "FIND", c.cls), c.expected) << c.title << " / " << c.cls;
}

TEST_F(WindowsTest, TitlesAreWindows1252) {
    make(L"Qel caf\u00e9 \u20ac 10");
    // The title was made from wide characters, and the host passes their Windows-1252 bytes, so
    // these bytes must match it. A plain "e" in place of the accented letter finds nothing.
    EXPECT_EQ(winApi("Qel caf\xE9 \x80 10", "FIND"), 1);
    EXPECT_EQ(winApi("Qel cafe \x80 10", "FIND"), 0);
}

TEST_F(WindowsTest, CloseInAnyLetterCasePostsTheCloseMessage) {
    const HWND w = make(L"Qel window test: close");
    const HWND other = make(L"Qel window test: stays");
    EXPECT_EQ(winApi("Qel window test: close", "close"), 1);
    // Right after the call nothing has been handled yet, which shows the request was posted to the
    // queue rather than sent.
    EXPECT_TRUE(gCloseRequests.empty()) << "posted, not sent: the window handles it from its queue";
    pump();
    ASSERT_EQ(gCloseRequests.size(), 1u);
    EXPECT_EQ(gCloseRequests[0], w);
    EXPECT_FALSE(::IsWindow(w));
    EXPECT_TRUE(::IsWindow(other));
    // recordingProc destroyed the window on its WM_CLOSE, so a second close finds no window and
    // returns 0, in either letter case of the action.
    EXPECT_EQ(winApi("Qel window test: close", "CLOSE"), 0) << "gone: not found any more";
}

// Z order, top first: whether `a` comes before `b` among the top-level windows.
bool above(HWND a, HWND b) {
    // GetTopWindow(nullptr) starts at the topmost top-level window and GW_HWNDNEXT walks downward,
    // so whichever of the two is met first is the higher one. If neither is met the answer is
    // false.
    for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        if (w == a) return true;
        if (w == b) return false;
    }
    return false;
}

TEST_F(WindowsTest, BringWindowToTopPutsItAboveTheOthers) {
    const HWND first = make(L"Qel window test: first");
    const HWND second = make(L"Qel window test: second");
    ::SetWindowPos(second, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Raising second first gives a known starting order, so the later checks show a real change
    // made by the export.
    ASSERT_TRUE(above(second, first));
    EXPECT_EQ(winApi("Qel window test: first", "BringWindowToTop"), 1);
    pump();
    EXPECT_TRUE(above(first, second));
    // The action name is matched in any letter case; the lowercase spelling here still raises
    // second back above first.
    EXPECT_EQ(winApi("Qel window test: second", "bringwindowtotop"), 1);
    pump();
    EXPECT_TRUE(above(second, first));
}

TEST_F(WindowsTest, SearchClaWinByClassPrefixOrByTheLibraryInTheOwningProcess) {
    make(L"Qel window test: runtime", L"ClaWinTestFrame");
    make(L"Qel window test: own");
    // The first window qualifies through its class name alone.
    EXPECT_EQ(winApi("Qel window test: runtime", "SEARCH_CLAWIN"), 1);
    // The class does not say it, but this process has the library (linked in) loaded.
    EXPECT_EQ(winApi("Qel window test: own", "search_clawin"), 1);
    // A title that no window has gives 0 whatever the action.
    EXPECT_EQ(winApi("Qel window test: nowhere", "SEARCH_CLAWIN"), 0);
}

TEST_F(WindowsTest, OtherActionsReportThatTheWindowExists) {
    make(L"Qel window test: exists");
    // An action that is not recognised, even an empty one, acts as a FIND: 1 when the window
    // exists, 0 when it does not.
    EXPECT_EQ(winApi("Qel window test: exists", "ANYTHING"), 1);
    EXPECT_EQ(winApi("Qel window test: exists", ""), 1);
    EXPECT_EQ(winApi("Qel window test: missing", "ANYTHING"), 0);
}

TEST_F(WindowsTest, ShowStatesReadBack) {
    const HWND w = make(L"Qel window test: states");
    struct Case {
        const char *state;
        bool visible, zoomed, iconic;
    } cases[] = {
        {"SW_HIDE", false, false, false},         {"SW_SHOW", true, false, false},
        {"SW_MAXIMIZE", true, true, false},       {"SW_RESTORE", true, false, false},
        {"SW_MINIMIZE", true, false, true},       {"SW_SHOWNORMAL", true, false, false},
        {"SW_SHOWMAXIMIZED", true, true, false},  {"SW_SHOWNOACTIVATE", true, false, false},
        {"sw_show", false, false, false},          // an unknown name hides the window
        {"SW_SHOWNA", true, false, false},        {"SW_FORCEMINIMIZE", true, false, true},
        {"SW_SHOWDEFAULT", true, false, false},   {"SW_SHOW ", false, false, false},
    };
    // The rows run in order on one window, so each starts from the state the row before left.
    // Show-state names match exactly, so lower case and a trailing blank both fall to the
    // unknown-name case, unlike titles, whose padding is clipped.
    for (const Case &c : cases) {
        showWindow(w, c.state);
        EXPECT_EQ(::IsWindowVisible(w) != FALSE, c.visible) << c.state;
        EXPECT_EQ(::IsZoomed(w) != FALSE, c.zoomed) << c.state;
        // A minimised window still counts as visible, because IsWindowVisible reads the visible
        // style, which SW_MINIMIZE and SW_FORCEMINIMIZE keep.
        EXPECT_EQ(::IsIconic(w) != FALSE, c.iconic) << c.state;
    }
}

TEST_F(WindowsTest, AClosedOrUnknownWindowIsLeftAlone) {
    const HWND w = make(L"Qel window test: destroyed");
    ::DestroyWindow(w);
    showWindow(w, "SW_SHOW");  // a handle that is no window any more: nothing happens
    // A null handle, with 7 as the length of "SW_SHOW", must be ignored as well.
    QEL_SHOWWINDOW_API(0, "SW_SHOW", 7);
    EXPECT_FALSE(::IsWindow(w));
}

TEST_F(WindowsTest, WindowClosingBetweenFindingAndActing) {
    make(L"Qel window test: vanishing");
    // The hook gets the window as an unsigned 32-bit number. Going through int32_t and intptr_t
    // sign-extends it back into a full handle, and destroying the window here means the export's
    // next step meets a window that no longer exists.
    qel::wsys::testing::betweenFindAndAct([](uint32_t window) {
        ::DestroyWindow(reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(window))));
    });
    // The window is found, then gone before the action: the call reports 0 and no WM_CLOSE is
    // recorded.
    EXPECT_EQ(winApi("Qel window test: vanishing", "CLOSE"), 0);
    EXPECT_TRUE(gCloseRequests.empty());
}

// A window of another thread of this process that answers no message while the calls run (a host
// thread that is busy, or waits for the caller): found and acted on all the same, without waiting
// for it, and the close request is there when the thread looks at its queue again.
TEST_F(WindowsTest, AWindowOfABusyThreadIsNotWaitedFor) {
    // Manual-reset events. `made` tells the main thread the window exists, and `release` lets the
    // busy thread run its message loop again.
    const HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE made = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND w = nullptr;
    bool closeSeen = false;
    std::thread busy([&] {
        // The window is created on the busy thread, so its messages go to that thread's queue,
        // which stays unread while the thread waits.
        w = ::CreateWindowExW(0, L"QelTestWindow", L"Qel window test: busy thread", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              10, 10, 200, 100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::SetEvent(made);
        ::WaitForSingleObject(release, INFINITE);  // answers nothing meanwhile
        // Drains what the calls posted while the thread was blocked. closeSeen is set only for a
        // WM_CLOSE aimed at this window, and dispatching that message runs recordingProc, which
        // destroys the window.
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            closeSeen |= m.message == WM_CLOSE && m.hwnd == w;
            ::DispatchMessageW(&m);
        }
        // A window can be destroyed only by the thread that made it, and made_ does not hold this
        // one, so any leftover cleanup happens here rather than in TearDown.
        if (::IsWindow(w)) ::DestroyWindow(w);
    });
    ::WaitForSingleObject(made, INFINITE);
    EXPECT_NE(w, nullptr);
    // Each of these calls returns while the owning thread still blocks, so none of them can have
    // waited for an answer from the window.
    EXPECT_EQ(winApi("Qel window test: busy thread", "FIND", "QelTestWindow"), 1);
    EXPECT_EQ(winApi("Qel window test: busy thread", "BRINGWINDOWTOTOP"), 1);
    // 11 is the length of "SW_MINIMIZE".
    QEL_SHOWWINDOW_API(static_cast<int32_t>(reinterpret_cast<intptr_t>(w)), "SW_MINIMIZE", 11);
    EXPECT_EQ(winApi("Qel window test: busy thread", "CLOSE"), 1);
    ::SetEvent(release);
    // Joining first makes the thread's writes to closeSeen and w visible before they are checked.
    busy.join();
    EXPECT_TRUE(closeSeen);
    EXPECT_FALSE(::IsWindow(w));
    ::CloseHandle(release);
    ::CloseHandle(made);
}

// Notepad, a program of the system that has not loaded this library: its main window by process.
struct FindOf {
    DWORD pid;
    HWND found = nullptr;
};

// EnumWindows callback. Returning TRUE moves on to the next top-level window; returning FALSE
// stops the enumeration once a window of the wanted process with class "Notepad" is stored.
BOOL CALLBACK windowOfProcess(HWND w, LPARAM param) {
    auto &f = *reinterpret_cast<FindOf *>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    wchar_t cls[64] = {};
    ::GetClassNameW(w, cls, 64);
    if (pid != f.pid || std::wstring(cls) != L"Notepad") return TRUE;
    f.found = w;
    return FALSE;
}

TEST(WindowsOfAnotherProgram, SearchClaWinSaysNoAndCloseEndsIt) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    // The path is quoted in case the system folder holds spaces. CreateProcessW needs a writable
    // command-line buffer, hence the non-const data() of a std::wstring.
    std::wstring commandLine = std::wstring(L"\"") + system + L"\\notepad.exe\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << ::GetLastError();
    ::WaitForInputIdle(pi.hProcess, 10000);
    FindOf f{pi.dwProcessId};
    for (int i = 0; i < 200 && !f.found; ++i) {
        ::EnumWindows(windowOfProcess, reinterpret_cast<LPARAM>(&f));
        if (!f.found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(f.found, nullptr) << "Notepad's window did not appear";
    wchar_t wideTitle[256] = {};
    ::GetWindowTextW(f.found, wideTitle, 256);
    char title[256] = {};
    // The library takes titles in Windows-1252, so the wide title is converted to that code page.
    // With -1 the count includes the terminating null, so a result above 1 means the title is not
    // empty.
    ASSERT_GT(::WideCharToMultiByte(1252, 0, wideTitle, -1, title, sizeof title, nullptr, nullptr), 1);

    // Notepad has not loaded the library and its class does not qualify, so SEARCH_CLAWIN gives 0.
    // FIND, with the class in lower case, still finds the same window.
    EXPECT_EQ(winApi(title, "SEARCH_CLAWIN", "Notepad"), 0);
    EXPECT_EQ(winApi(title, "FIND", "notepad"), 1);
    EXPECT_EQ(winApi(title, "CLOSE", "Notepad"), 1);
    const DWORD ended = ::WaitForSingleObject(pi.hProcess, 20000);
    // If WM_CLOSE has not ended Notepad within 20 s, the process is killed, so a failing run
    // leaves nothing behind.
    if (ended != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
    EXPECT_EQ(ended, WAIT_OBJECT_0) << "Notepad did not close on WM_CLOSE";
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
}

}  // namespace
