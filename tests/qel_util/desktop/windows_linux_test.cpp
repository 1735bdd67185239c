// The window functions on a real X server (Xvfb) with a real window manager (openbox, which keeps
// the EWMH hints): windows of this test and of a Debian X client (xmessage) found by title and
// class, closed, raised, minimised, maximised, hidden and shown again, the states read back with
// xprop; a window that closes between being found and being acted on; no display at all.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, Status) would rename gtest's own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel/desktop.h"
#include "qel_util/desktop/desktop.h"
#include "qel_util/desktop/window_system.h"
#include "tests/support/window_manager.h"

namespace {

int32_t len(std::string_view s) { return static_cast<int32_t>(s.size()); }

uint8_t winApi(std::string_view title, std::string_view action, std::string_view windowClass = {}) {
    return QEL_WIN_API(title.data(), len(title), action.data(), len(action), windowClass.data(), len(windowClass));
}

void showWindow(Window w, std::string_view state) {
    QEL_SHOWWINDOW_API(static_cast<int32_t>(w), state.data(), len(state));
}

// Asks again every few milliseconds until `done` holds or 10 s have passed: window managers answer
// requests asynchronously and X11 has no event for "the manager has finished".
bool eventually(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

pid_t spawn(const std::vector<std::string> &args, const std::string &display) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        // Other tests of this program point the XDG folders at temporary ones; the window manager
        // and the X clients need the system's (openbox reads its settings and theme there).
        for (const char *v : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) unsetenv(v);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char *> argv;
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// What xprop prints for a property of a window (or of the root window for 0).
std::string xprop(const std::string &display, Window w, const std::string &property) {
    std::string command = "xprop -display " + display + (w ? " -id " + std::to_string(w) : std::string(" -root")) +
                          " " + property + " 2>&1";
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Xvfb on a free display and openbox on it, for the whole program.
class Desktop {
public:
    static Desktop &get() {
        static Desktop d;
        return d;
    }
    bool ready() const { return !display.empty(); }
    std::string display;
    std::string error;

private:
    Desktop() {
        // Displays far from those other test programs use, spread by process so that parallel runs
        // of this program do not meet.
        const int first = 300 + static_cast<int>(getpid() % 500);
        for (int number = first; number < first + 20 && display.empty(); ++number) {
            const std::string name = ":" + std::to_string(number);
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) break;
            const pid_t pid = fork();
            if (pid == 0) {
                dup2(fds[1], 3);
                const int null = ::open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execlp("Xvfb", "Xvfb", name.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "800x600x24", "-displayfd",
                       "3", static_cast<char *>(nullptr));
                _exit(127);
            }
            close(fds[1]);
            // The server writes its number and a line end once it listens (in more than one write:
            // read to the line end, or the server fails on the closed pipe), or exits when the
            // display is taken.
            std::string answer;
            pollfd p{fds[0], POLLIN, 0};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (answer.find('\n') == std::string::npos) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
                char buf[16];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) break;
                answer.append(buf, static_cast<size_t>(n));
            }
            const bool up = answer.find('\n') != std::string::npos;
            close(fds[0]);
            if (!up) {
                stop(pid);
                continue;
            }
            server_ = pid;
            display = name;
        }
        if (display.empty()) {
            error = "no Xvfb could be started (is the xvfb package installed?)";
            return;
        }
        Display *d = nullptr;
        if (!eventually([&] { return (d = XOpenDisplay(display.c_str())) != nullptr; })) {
            int status = 0;
            error = "cannot connect to Xvfb on " + display +
                    (waitpid(server_, &status, WNOHANG) == server_ ? " (it ended)" : " (it runs)");
            display.clear();
            return;
        }
        XCloseDisplay(d);
        manager_ = tapwire::test::WindowManager::start(display, error);
        if (!manager_) display.clear();
    }
    ~Desktop() {
        manager_.reset();
        stop(server_);
    }
    pid_t server_ = 0;
    std::unique_ptr<tapwire::test::WindowManager> manager_;
};

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Desktop &desktop = Desktop::get();
        if (!desktop.ready()) GTEST_FAIL() << desktop.error;
        name_ = desktop.display;
        setenv("DISPLAY", name_.c_str(), 1);
        d_ = XOpenDisplay(name_.c_str());
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override {
        qel::wsys::testing::betweenFindAndAct(nullptr);
        for (pid_t p : clients_) stop(p);
        if (d_) XCloseDisplay(d_);
    }

    Atom atom(const char *n) { return XInternAtom(d_, n, False); }

    std::vector<Window> clientList() {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        XGetWindowProperty(d_, XDefaultRootWindow(d_), atom("_NET_CLIENT_LIST"), 0, 4096, False, XA_WINDOW, &type,
                           &format, &items, &after, &data);
        std::vector<Window> out;
        if (data && format == 32) {
            const auto *ids = reinterpret_cast<const unsigned long *>(data);
            out.assign(ids, ids + items);
        }
        if (data) XFree(data);
        return out;
    }
    bool managed(Window w) {
        for (Window c : clientList())
            if (c == w) return true;
        return false;
    }

    // A window of this test with a UTF-8 title and a class, that accepts the close protocol; returns
    // once the window manager lists it.
    Window makeWindow(const std::string &titleUtf8, const std::string &instance = "qeltest",
                      const std::string &cls = "QelTest") {
        const Window w = XCreateSimpleWindow(d_, XDefaultRootWindow(d_), 0, 0, 200, 100, 0, 0, 0);
        XChangeProperty(d_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(titleUtf8.data()), static_cast<int>(titleUtf8.size()));
        std::string hint = instance + '\0' + cls + '\0';
        XChangeProperty(d_, w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(hint.data()), static_cast<int>(hint.size()));
        Atom deleteWindow = atom("WM_DELETE_WINDOW");
        XSetWMProtocols(d_, w, &deleteWindow, 1);
        XMapWindow(d_, w);
        XFlush(d_);
        EXPECT_TRUE(eventually([&] { return takenInHand(w); })) << titleUtf8;
        return w;
    }

    // Whether openbox has finished taking the window in hand: on the screen, in the Normal state
    // (WM_STATE, by which the library tells a managed window) and in its client list. All three
    // at once: X window ids are reused from one connection to the next, so the first window of a
    // test has the id of the first window of the test before, which openbox may still list until
    // it gets to that window's destruction; and openbox shows a new window before it lists it.
    bool takenInHand(Window w) { return viewable(w) && wmState(w) == NormalState && managed(w); }

    // Whether the window is withdrawn and openbox has let it go (handed back to the root window).
    bool withdrawn(Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d_, w, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        return parent == root && !viewable(w) && !managed(w);
    }

    void hide(Window w) {
        showWindow(w, "SW_HIDE");
        EXPECT_TRUE(eventually([&] { return withdrawn(w); }));
    }

    void destroy(Window w) {
        XDestroyWindow(d_, w);
        XSync(d_, False);
        EXPECT_TRUE(eventually([&] { return !managed(w); }));
    }

    // WM_STATE's state (NormalState, IconicState, WithdrawnState), -1 without the property.
    long wmState(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        XGetWindowProperty(d_, w, atom("WM_STATE"), 0, 2, False, AnyPropertyType, &type, &format, &items, &after,
                           &data);
        long state = -1;
        if (data && format == 32 && items >= 1) state = reinterpret_cast<const long *>(data)[0];
        if (data) XFree(data);
        return state;
    }

    Window inputFocus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d_, &focus, &revert);
        return focus;
    }

    void setClientList(const std::vector<Window> &windows) {
        std::vector<unsigned long> ids(windows.begin(), windows.end());
        XChangeProperty(d_, XDefaultRootWindow(d_), atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(ids.data()), static_cast<int>(ids.size()));
        XSync(d_, False);
    }

    // Whether this test's connection received the close request for `w` (within the bound).
    bool closeRequested(Window w) {
        return eventually([&] {
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                if (e.type == ClientMessage && e.xclient.window == w &&
                    static_cast<Atom>(e.xclient.data.l[0]) == atom("WM_DELETE_WINDOW"))
                    return true;
            }
            return false;
        });
    }

    // The active window as xprop reads it: "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x400005".
    Window activeWindow() {
        const std::string out = xprop(name_, 0, "_NET_ACTIVE_WINDOW");
        const auto hash = out.find("# 0x");
        return hash == std::string::npos ? 0 : std::strtoul(out.c_str() + hash + 2, nullptr, 16);
    }
    std::string state(Window w) { return xprop(name_, w, "_NET_WM_STATE"); }
    bool viewable(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
    }

    // The window of that title, 0 when none is found.
    Window findWindow(const std::string &title) {
        const auto found = qel::wsys::actOnWindow(title, "", qel::wsys::WindowAction::Find);
        return found.found ? found.window : 0;
    }

    // The window of a program started by the test, once openbox has it in hand. The program makes
    // its window in its own time: that alone is waited for by searching.
    Window programWindow(const std::string &title, const std::string &windowClass = "") {
        EXPECT_TRUE(eventually([&] { return winApi(title, "FIND", windowClass) == 1; })) << title;
        const Window w = findWindow(title);
        EXPECT_TRUE(eventually([&] { return takenInHand(w); })) << title;
        return w;
    }

    std::string name_;
    Display *d_ = nullptr;
    std::vector<pid_t> clients_;
};

TEST_F(WindowsTest, FoundByExactTitleAndByClassOrInstance) {
    makeWindow("Qel Window One");
    struct Case {
        const char *title, *windowClass;
        uint8_t expected;
    } cases[] = {
        {"Qel Window One", "", 1},       {"Qel Window One   ", "  ", 1},   {"Qel Window One", "QelTest", 1},
        {"Qel Window One", "qeltest", 1}, {"Qel Window One", "Other", 0},  {"qel window one", "", 0},
        {"Qel Window", "", 0},           {"", "", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(winApi(c.title, "ANYTHING", c.windowClass), c.expected) << c.title << " / " << c.windowClass;
}

TEST_F(WindowsTest, TitlesAreWindows1252) {
    makeWindow("Caf\xC3\xA9 \xE2\x82\xAC");  // "Café €" in UTF-8
    EXPECT_EQ(winApi("Caf\xE9 \x80", "FIND"), 1);
    // A title with letters Windows-1252 does not have cannot be named: its UTF-8 bytes, read as
    // Windows-1252, are another title.
    const std::string cyrillic = "\xD0\x9E\xD0\xBA\xD0\xBD\xD0\xBE";  // "Окно"
    makeWindow(cyrillic);
    EXPECT_EQ(winApi(cyrillic, "FIND"), 0);
}

TEST_F(WindowsTest, CloseInAnyLetterCaseAsksTheWindowToClose) {
    const Window w = makeWindow("Qel Close Me");
    EXPECT_EQ(winApi("Qel Close Me", "close"), 1);
    EXPECT_TRUE(closeRequested(w));
}

TEST_F(WindowsTest, CloseEndsARealXClient) {
    const pid_t pid = spawn({"xmessage", "-title", "Qel xmessage", "hello"}, name_);
    clients_.push_back(pid);
    ASSERT_NE(programWindow("Qel xmessage", "Xmessage"), 0u);
    EXPECT_EQ(winApi("Qel xmessage", "CLOSE", "Xmessage"), 1);
    int status = 0;
    EXPECT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    clients_.clear();
    EXPECT_EQ(winApi("Qel xmessage", "FIND"), 0);
}

TEST_F(WindowsTest, BringWindowToTopActivatesIt) {
    const pid_t pid = spawn({"xmessage", "-title", "Qel Raise Me", "hello"}, name_);
    clients_.push_back(pid);
    const Window raised = programWindow("Qel Raise Me");
    ASSERT_NE(raised, 0u);
    const Window other = makeWindow("Qel Other");
    showWindow(other, "SW_SHOW");
    ASSERT_TRUE(eventually([&] { return activeWindow() == other; }));
    EXPECT_EQ(winApi("Qel Raise Me", "BringWindowToTop"), 1);
    EXPECT_TRUE(eventually([&] { return activeWindow() == raised; }))
        << xprop(name_, 0, "_NET_ACTIVE_WINDOW") << " expected " << raised;
}

TEST_F(WindowsTest, SearchClaWinByClassPrefix) {
    makeWindow("Qel Runtime Window", "runtime", "ClaWin7_Window");
    makeWindow("Qel Foreign Window");
    EXPECT_EQ(winApi("Qel Runtime Window", "search_clawin"), 1);
    // This test program has the library linked in, not loaded as libqel_util.so: not the runtime's.
    EXPECT_EQ(winApi("Qel Foreign Window", "SEARCH_CLAWIN"), 0);
    EXPECT_EQ(winApi("Qel Nowhere", "SEARCH_CLAWIN"), 0);
}

TEST_F(WindowsTest, ShowStatesReadBackWithXprop) {
    const Window w = makeWindow("Qel States");
    showWindow(w, "SW_MAXIMIZE");
    EXPECT_TRUE(eventually([&] {
        const auto s = state(w);
        return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    })) << state(w);
    showWindow(w, "SW_RESTORE");
    EXPECT_TRUE(eventually([&] { return state(w).find("MAXIMIZED") == std::string::npos; })) << state(w);
    showWindow(w, "SW_MINIMIZE");
    EXPECT_TRUE(eventually([&] {
        return state(w).find("_NET_WM_STATE_HIDDEN") != std::string::npos &&
               xprop(name_, w, "WM_STATE").find("Iconic") != std::string::npos;
    })) << state(w) << xprop(name_, w, "WM_STATE");
    showWindow(w, "SW_SHOWNORMAL");
    EXPECT_TRUE(eventually([&] { return viewable(w) && state(w).find("HIDDEN") == std::string::npos; }))
        << state(w);
    // Names are compared exactly: a lower-case name is unknown, and an unknown name hides.
    showWindow(w, "sw_show");
    EXPECT_TRUE(eventually([&] { return !viewable(w) && !managed(w); }));
    showWindow(w, "SW_SHOW");
    EXPECT_TRUE(eventually([&] { return viewable(w) && managed(w); }));
    showWindow(w, "SW_HIDE");
    EXPECT_TRUE(eventually([&] { return !viewable(w); }));
}

TEST_F(WindowsTest, WindowClosingBetweenFindingAndActing) {
    for (const char *action : {"CLOSE", "BRINGWINDOWTOTOP", "ANYTHING"}) {
        const Window w = makeWindow("Qel Vanishing");
        qel::wsys::testing::betweenFindAndAct([&](uint32_t found) {
            EXPECT_EQ(found, w);
            XDestroyWindow(d_, w);
            XSync(d_, False);
        });
        EXPECT_EQ(winApi("Qel Vanishing", action), 0) << action;
        qel::wsys::testing::betweenFindAndAct(nullptr);
        // A handle that no longer names a window is left alone.
        showWindow(w, "SW_MAXIMIZE");
        showWindow(w, "SW_HIDE");
        EXPECT_TRUE(eventually([&] { return !managed(w); }));
    }
    // The library is still usable afterwards.
    makeWindow("Qel After");
    EXPECT_EQ(winApi("Qel After", "FIND"), 1);
}

// A host hidden in the tray is withdrawn: openbox forgets it, so it is neither in the client list
// nor can openbox pass a close request on to it. Alone, and beside a window on the screen (which
// keeps the client list from being empty); a window that does not take the close protocol cannot
// be asked at all.
TEST_F(WindowsTest, HiddenWindowIsFoundAndReceivesTheCloseRequest) {
    struct Row {
        const char *name;
        bool besideShown, takesCloseProtocol;
        uint8_t expected;
    } rows[] = {{"alone", false, true, 1},
                {"beside a shown window", true, true, 1},
                {"without the close protocol", true, false, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Window shown = row.besideShown ? makeWindow("Qel Shown") : 0;
        const Window hidden = makeWindow("Qel Hidden");
        if (!row.takesCloseProtocol) XDeleteProperty(d_, hidden, atom("WM_PROTOCOLS"));
        hide(hidden);
        EXPECT_EQ(findWindow("Qel Hidden"), hidden);
        EXPECT_EQ(winApi("Qel Hidden", "CLOSE"), row.expected);
        if (row.expected) {
            EXPECT_TRUE(closeRequested(hidden));
        }
        destroy(hidden);
        if (shown) destroy(shown);
    }
}

// The windows openbox manages come first (in its client list's order), hidden ones after them:
// here the hidden one is the lower in the stacking order, so a walk of the tree alone would give it.
TEST_F(WindowsTest, AShownWindowComesBeforeAHiddenOneOfTheSameTitle) {
    const Window hidden = makeWindow("Qel Twin");
    hide(hidden);
    const Window shown = makeWindow("Qel Twin");
    EXPECT_EQ(findWindow("Qel Twin"), shown);
    destroy(shown);
    EXPECT_EQ(findWindow("Qel Twin"), hidden);
}

// Openbox shows a new window before it adds it to its client list, and drops a destroyed window
// from the list only when it comes to that event: the list lags behind the screen. Held still here
// by writing the list back as it was before the second window came.
TEST_F(WindowsTest, WindowOnTheScreenIsFoundBeforeTheManagerListsIt) {
    makeWindow("Qel Listed");
    const Window unlisted = makeWindow("Qel Not Yet Listed");
    const std::vector<Window> list = clientList();
    std::vector<Window> before;
    for (Window w : list)
        if (w != unlisted) before.push_back(w);
    setClientList(before);
    EXPECT_EQ(findWindow("Qel Not Yet Listed"), unlisted);
    EXPECT_NE(findWindow("Qel Listed"), 0u);
    setClientList(list);
}

// A window shown without activation leaves the focus where it was. Openbox decides on the focus of
// a window while it takes it in hand, before it lists it: once listed, the focus has its answer.
TEST_F(WindowsTest, ShowingWithoutActivatingLeavesTheFocus) {
    struct Row {
        const char *state;
        bool takesFocus;
    } rows[] = {{"SW_SHOWNA", false}, {"SW_SHOWNOACTIVATE", false}, {"SW_SHOW", true}};
    const Window focused = makeWindow("Qel Focused");
    const Window other = makeWindow("Qel Shown Again");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.state);
        showWindow(focused, "SW_SHOW");
        ASSERT_TRUE(eventually([&] { return activeWindow() == focused && inputFocus() == focused; }));
        hide(other);
        showWindow(other, row.state);
        ASSERT_TRUE(eventually([&] { return takenInHand(other); }));
        if (row.takesFocus) {
            EXPECT_TRUE(eventually([&] { return activeWindow() == other && inputFocus() == other; }));
        } else {
            EXPECT_EQ(inputFocus(), focused);
            EXPECT_EQ(activeWindow(), focused);
        }
    }
}

TEST(WindowsWithoutDisplay, NothingIsFound) {
    for (const char *display : {"", ":1234"}) {
        setenv("DISPLAY", display, 1);
        EXPECT_EQ(winApi("Anything", "CLOSE"), 0);
        EXPECT_EQ(winApi("Anything", "SEARCH_CLAWIN"), 0);
        QEL_SHOWWINDOW_API(1234, "SW_SHOW", 7);
    }
    unsetenv("DISPLAY");
    EXPECT_EQ(winApi("Anything", "FIND"), 0);
}

TEST(ShowCommand, NamesComparedExactly) {
    struct Case {
        const char *name;
        int command;
    } cases[] = {{"SW_FORCEMINIMIZE", 11}, {"SW_HIDE", 0},           {"SW_MAXIMIZE", 3},       {"SW_MINIMIZE", 6},
                 {"SW_RESTORE", 9},        {"SW_SHOW", 5},           {"SW_SHOWDEFAULT", 10},   {"SW_SHOWMAXIMIZED", 3},
                 {"SW_SHOWMINIMIZED", 2},  {"SW_SHOWMINNOACTIVE", 7}, {"SW_SHOWNA", 8},        {"SW_SHOWNOACTIVATE", 4},
                 {"SW_SHOWNORMAL", 1},     {"sw_show", 0},           {"SW_SHOW ", 0},          {"", 0}};
    for (const auto &c : cases) EXPECT_EQ(qel::desktop::showCommand(c.name), c.command) << c.name;
}

}  // namespace
