// Keys never reach Tapwire's own window: on a real desktop (Xvfb and openbox), with Tapwire's
// window active and the keyboard focus on "Start Reading", "Stop Reading" or "Close", a reading
// with a blank and Enter presses nothing (a blank would click the button), reading goes on and
// the program stays; the reading arrives whole in another program's window once that one has
// the focus. The keys go through the real X11 backend.
#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "tapwire/app/key_output.h"
#include "tapwire/core/core.h"
#include "tapwire/keyboard/xtest_backend.h"
#include "tapwire/ui/main_window.h"
#include "tests/support/app_folder.h"
#include "tests/support/devsim_fixture.h"
#include "tests/tapwire/ui/ui_test_support.h"
// Last: Xlib's macros (Status, Bool, ...) would break the Qt headers.
#include "tests/tapwire/keyboard/x_session.h"
#include <xcb/xcb.h>
// Xlib's event names would hide Qt's.
#undef KeyPress

namespace {

using tapwire::test::waitUntil;

// Counts the key events Qt delivers to any of this program's widgets.
class KeyEventCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) ++presses;
        return false;
    }
};

// A client message this test sends to its own window through the X server, and sees arrive in
// Qt's stream of X events.
class XMarker : public QAbstractNativeEventFilter {
public:
    XMarker() {
        if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) display_ = x11->display();
        if (display_) type_ = XInternAtom(display_, "TAPWIRE_TEST_MARKER", False);
        qApp->installNativeEventFilter(this);
    }
    ~XMarker() override { qApp->removeNativeEventFilter(this); }

    bool sendTo(WId window) {
        if (!display_) return false;
        arrived_ = false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<Window>(window);
        event.xclient.message_type = type_;
        event.xclient.format = 32;
        // No event mask: the event goes to the client that made the window, Qt.
        const Status sent = XSendEvent(display_, static_cast<Window>(window), False, NoEventMask, &event);
        XFlush(display_);
        return sent != 0;
    }
    bool arrived() const { return arrived_; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        if (static_cast<const xcb_client_message_event_t *>(message)->type != type_) return false;
        arrived_ = true;
        return true;
    }

private:
    Display *display_ = nullptr;
    Atom type_ = 0;
    bool arrived_ = false;
};

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class OwnWindowFocusTest : public DevsimTest {};

TEST_F(OwnWindowFocusTest, AReadingNeverPressesTapwiresButtonsAndArrivesWholeElsewhere) {
    devsim::Device &scanner = device(0);
    const std::filesystem::path folder = tapwire::test::makeAppFolder(
        portsDir(), {.startWith = "", .endWith = "<13>", .autoStart = 0, .duplicateDelay = 0,
                     .equipment = {{"COM1", "13"}}});
    const std::string display = std::getenv("DISPLAY");
    std::string error;
    // Another program's window: its own process id, as a toolkit names it.
    std::unique_ptr<tapwire::test::Receiver> other = tapwire::test::Receiver::open(display, error);
    ASSERT_TRUE(other) << error;
    other->setProgramPid(static_cast<unsigned long>(getppid()));
    std::unique_ptr<tapwire::keyboard::XtestBackend> keys = tapwire::keyboard::XtestBackend::open(display, error);
    ASSERT_TRUE(keys) << error;

    tapwire::Core core(folder.string(), *keys);
    tapwire::ui::MainWindow window(core, tapwire::app::KeyStatus{true, "X11 display " + display + " (XTest)"},
                                   {.trayAvailable = [] { return false; }, .watchedFolders = {}});
    bool closed = false;
    QObject::connect(&window, &tapwire::ui::MainWindow::closed, [&] { closed = true; });
    KeyEventCounter counter;
    qApp->installEventFilter(&counter);
    XMarker marker;
    window.show();
    auto *start = window.findChild<QPushButton *>("startReading");
    auto *stop = window.findChild<QPushButton *>("stopReading");
    auto *close = window.findChild<QPushButton *>("close");
    ASSERT_TRUE(start && stop && close);

    struct Row {
        const char *name;
        QPushButton *focus;
    };
    const Row rows[] = {{"Start Reading", start}, {"Stop Reading", stop}, {"Close", close}};
    size_t readings = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        other->clear();
        window.activateWindow();
        window.raise();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow() && !other->focused(); }, std::chrono::seconds(10)));
        window.tabs().setCurrentIndex(tapwire::ui::MainWindow::Reading);
        if (r.focus == start) {
            // The user starts reading from the keyboard: the focus is on the button as it goes grey.
            start->setFocus();
            start->click();
        } else {
            if (!core.modes().reading()) start->click();
            r.focus->setFocus();
            ASSERT_TRUE(waitUntil([&] { return r.focus->hasFocus(); }));
        }
        ASSERT_TRUE(core.modes().reading());
        counter.presses = 0;

        scanner.send("X Y\r");
        ++readings;
        ASSERT_TRUE(waitUntil([&] { return occurrences(core.log().display(), "Read: X Y") == readings; },
                              std::chrono::seconds(10)))
            << core.log().display();
        EXPECT_EQ(core.typingHold(), tapwire::TypingHold::OwnWindowFocused);
        // Keys sent would have reached the server before the reading was logged, and the server
        // puts the events it sends a client in the order it makes them: a marker sent to the
        // window now reaches Qt after any such key, and Qt hands a key to the widgets within the
        // same pass of its event loop that sees the marker come in.
        ASSERT_TRUE(marker.sendTo(window.winId()));
        ASSERT_TRUE(waitUntil([&] { return marker.arrived(); }));
        EXPECT_EQ(counter.presses, 0);
        EXPECT_TRUE(core.modes().reading()) << "Stop Reading was pressed";
        EXPECT_FALSE(closed) << "Close was pressed";
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(other->typed(), "");

        // The user clicks into the other program: the reading goes there, whole.
        other->activate();
        // The keys go out on this thread's event loop: waited for while it runs.
        EXPECT_TRUE(waitUntil([&] { return other->typed() == "X Y<Return>"; })) << other->keys();
        EXPECT_EQ(other->text(), "X Y");
        EXPECT_TRUE(waitUntil([&] { return core.typingHold() == tapwire::TypingHold::None; }));
    }
    const std::string log = core.log().display();
    EXPECT_EQ(occurrences(log, "Typing paused: Tapwire's window has the focus"), 3u) << log;
    EXPECT_EQ(occurrences(log, "Typing resumed: another application has the focus"), 3u) << log;
    qApp->removeEventFilter(&counter);
    window.close();
}

}  // namespace
