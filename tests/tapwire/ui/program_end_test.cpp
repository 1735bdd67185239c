// The program ends when it is told to, in whatever state its window is: shown, minimised, or hidden
// in the tray. Tapwire runs as a process on an X server with a simulated scanner as COM1 and
// automatic start, is put into the window state the row names, and is ended the way the row says:
// "&Close" from the tray menu (clicked with xdotool, as a user would), the window's close box (the
// WM_DELETE_WINDOW message a window manager or task bar sends), or SIGTERM, SIGINT and SIGHUP (a
// kill from outside, Ctrl+C, and the end of the desktop session as logind or a hung-up terminal
// delivers it). The process must end by itself, with "Close application" logged, and a copy started
// again in the same folder must neither be refused nor find COM1 busy.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/app_folder.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/log_folder.h"
#include "tests/support/tapwire_process.h"
#include "tests/tapwire/ui/ui_test_support.h"
// Last: Xlib's macros (Status, Bool, ...) would break the Qt headers.
#include "tests/tapwire/keyboard/x_session.h"

namespace fs = std::filesystem;

namespace {

using tapwire::test::runQuietly;
using tapwire::test::TrayHost;
using tapwire::test::waitUntil;
using tapwire::test::XServer;

enum class WindowState { Shown, Minimised, InTray };
enum class Ending { TrayMenu, CloseBox, Sigterm, Sigint, Sighup };

struct EndRow {
    const char *name;
    WindowState state;
    Ending ending;
    friend void PrintTo(const EndRow &r, std::ostream *os) { *os << r.name; }
};

// What the X server shows of one process: its main window, the icon a tray host has embedded, and
// an open popup menu. Found by the process id Qt puts on each window it creates.
struct ProgramWindows {
    Window main = 0;
    bool mainViewable = false;
    Window icon = 0;   // viewable, inside the tray host's window
    Window popup = 0;  // viewable, override-redirect, on the root
};

class XLook {
public:
    explicit XLook(const std::string &displayName) : display_(XOpenDisplay(displayName.c_str())) {}
    ~XLook() {
        if (display_) XCloseDisplay(display_);
    }
    XLook(const XLook &) = delete;
    XLook &operator=(const XLook &) = delete;
    bool ok() const { return display_ != nullptr; }

    ProgramWindows windowsOf(pid_t pid) {
        ProgramWindows found;
        XSync(display_, False);
        visit(DefaultRootWindow(display_), pid, found);
        return found;
    }

    // What a window manager sends when the user clicks a window's close box.
    void closeBox(Window window) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &e);
        XFlush(display_);
    }

private:
    long pidOf(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data) == Success &&
            data && count == 1 && format == 32)
            pid = *reinterpret_cast<long *>(data);
        if (data) XFree(data);
        return pid;
    }

    void visit(Window w, pid_t pid, ProgramWindows &found) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return;
        if (w != root && pidOf(w) == pid) {
            XWindowAttributes a{};
            XGetWindowAttributes(display_, w, &a);
            const bool viewable = a.map_state == IsViewable;
            char *title = nullptr;
            XFetchName(display_, w, &title);
            const bool isMain = title && std::string(title).rfind("Tapwire (Version", 0) == 0;
            if (title) XFree(title);
            if (isMain) {
                found.main = w;
                found.mainViewable = viewable;
            } else if (viewable && parent != root) {
                found.icon = w;
            } else if (viewable && a.override_redirect) {
                found.popup = w;
            }
        }
        for (unsigned i = 0; i < count; ++i) visit(children[i], pid, found);
        if (children) XFree(children);
    }

    Display *display_;
};

class ProgramEnd : public DevsimTest, public ::testing::WithParamInterface<EndRow> {
protected:
    static void SetUpTestSuite() { server_ = XServer::start(serverError_); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        DevsimTest::SetUp();
        ASSERT_TRUE(server_) << serverError_;
        look_ = std::make_unique<XLook>(server_->name());
        ASSERT_TRUE(look_->ok());
        folder_ = tapwire::test::makeAppFolder(portsDir(), {.startWith = "", .endWith = "<13>", .autoStart = 1, .duplicateDelay = 0,
                                                            .equipment = {{"COM1", "13&10"}}});
        device(0);
    }
    void TearDown() override {
        for (QProcess *p : {&first_, &again_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        tray_.reset();
        look_.reset();
        DevsimTest::TearDown();
    }

    // Tapwire with its window on the test's server, typing nothing, its lock file in the test's folder.
    void start(QProcess &p) {
        p.setProcessEnvironment(
            tapwire::test::tapwireEnvironment(portsDir(), server_->name(), QEL_LSAN_QT_SUPPRESSIONS));
        p.setWorkingDirectory(QString::fromStdString(folder_.string()));
        p.start(TAPWIRE_EXE, {"--no-splash", "--keyboard=none"});
        ASSERT_TRUE(p.waitForStarted(5000)) << p.errorString().toStdString();
    }

    std::string log() const { return tapwire::test::logFilesOf(folder_); }
    size_t logCount(const std::string &text) const {
        const std::string all = log();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    ProgramWindows windows() { return look_->windowsOf(static_cast<pid_t>(first_.processId())); }
    bool xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), {"env", "DISPLAY=" + server_->name(), "xdotool"});
        return runQuietly(args) == 0;
    }
    std::string output(QProcess &p) {
        return p.readAllStandardError().toStdString() + "\nlog:\n" + log();
    }

    static inline std::unique_ptr<XServer> server_;
    static inline std::string serverError_;
    std::unique_ptr<XLook> look_;
    std::unique_ptr<TrayHost> tray_;
    fs::path folder_;
    QProcess first_, again_;
};

TEST_P(ProgramEnd, EndsAndLeavesTheFolderAndThePortFree) {
    const EndRow &row = GetParam();
    // Automatic start sends the window to the tray when there is one, and leaves it minimised
    // when there is none.
    if (row.state != WindowState::Minimised) {
        std::string error;
        tray_ = TrayHost::start(server_->name(), error);
        ASSERT_TRUE(tray_) << error;
    }
    start(first_);
    // Reading has started once the report of the opened ports is in the log.
    ASSERT_TRUE(waitUntil([&] { return logCount(", OPEN: COM1 ") == 1; }, std::chrono::seconds(20))) << output(first_);
    ASSERT_EQ(logCount("    Success"), 1u) << log();
    ProgramWindows w;
    if (row.state == WindowState::Minimised) {
        ASSERT_TRUE(waitUntil([&] { return (w = windows()).main != 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(w.icon, 0u) << "no tray host, no icon";
    } else {
        ASSERT_TRUE(waitUntil([&] { return (w = windows()).icon != 0 && !w.mainViewable; }, std::chrono::seconds(10)))
            << "the window went to the tray";
    }
    if (row.state == WindowState::Shown) {
        // Back from the tray the way the user does it: a double-click on the icon.
        ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(w.icon), "4", "4", "click",
                             "--repeat", "2", "--delay", "60", "1"}));
        ASSERT_TRUE(waitUntil([&] { return (w = windows()).mainViewable && w.icon == 0; }, std::chrono::seconds(10)))
            << "the window came back";
    }

    switch (row.ending) {
        case Ending::TrayMenu:
            ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(w.icon), "4", "4", "click", "3"}));
            ASSERT_TRUE(waitUntil([&] { return windows().popup != 0; }, std::chrono::seconds(10))) << "the menu opened";
            ASSERT_TRUE(xdotool({"key", "c"}));  // "&Close"
            break;
        case Ending::CloseBox:
            look_->closeBox(w.main);
            break;
        case Ending::Sigterm:
            ::kill(static_cast<pid_t>(first_.processId()), SIGTERM);
            break;
        case Ending::Sigint:
            ::kill(static_cast<pid_t>(first_.processId()), SIGINT);
            break;
        case Ending::Sighup:
            ::kill(static_cast<pid_t>(first_.processId()), SIGHUP);
            break;
    }
    ASSERT_TRUE(first_.waitForFinished(10000)) << "still running after the end was asked for\n" << output(first_);
    EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first_.exitCode(), 0) << output(first_);
    EXPECT_EQ(logCount(",Close application\r\n"), 1u) << log();

    // A new copy in the same folder is not refused, and opens COM1: the lock and the port went
    // with the process.
    start(again_);
    ASSERT_TRUE(waitUntil([&] { return logCount(", OPEN: COM1 ") == 2 || again_.state() == QProcess::NotRunning; },
                          std::chrono::seconds(20)))
        << output(again_);
    EXPECT_EQ(again_.state(), QProcess::Running) << output(again_);
    EXPECT_EQ(logCount("    Success"), 2u) << log();
    EXPECT_EQ(logCount("Initialization error"), 0u) << log();
}

INSTANTIATE_TEST_SUITE_P(
    PathsAndStates, ProgramEnd,
    ::testing::Values(EndRow{"ShownCloseBox", WindowState::Shown, Ending::CloseBox},
                      EndRow{"ShownSigterm", WindowState::Shown, Ending::Sigterm},
                      EndRow{"ShownSigint", WindowState::Shown, Ending::Sigint},
                      EndRow{"ShownSighup", WindowState::Shown, Ending::Sighup},
                      EndRow{"MinimisedCloseBox", WindowState::Minimised, Ending::CloseBox},
                      EndRow{"MinimisedSigterm", WindowState::Minimised, Ending::Sigterm},
                      EndRow{"MinimisedSigint", WindowState::Minimised, Ending::Sigint},
                      EndRow{"MinimisedSighup", WindowState::Minimised, Ending::Sighup},
                      EndRow{"InTrayTrayMenuClose", WindowState::InTray, Ending::TrayMenu},
                      EndRow{"InTraySigterm", WindowState::InTray, Ending::Sigterm},
                      EndRow{"InTraySigint", WindowState::InTray, Ending::Sigint},
                      EndRow{"InTraySighup", WindowState::InTray, Ending::Sighup}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
