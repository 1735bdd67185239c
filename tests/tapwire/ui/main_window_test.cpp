// The main window on a real core: settings shown and saved, the reading state of tabs and buttons,
// the tab switching rules, the prefix and suffix choices, the tray, the ASCII table, closing; and
// readings from a simulated scanner typed through a recording keyboard and shown on the "Log" tab.
#include "tapwire/ui/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTreeWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "tapwire/app/entry.h"
#include "tapwire/ui/ascii_table.h"
#include "tapwire/ui/message_box.h"
#include "tapwire/ui/tray.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/recording_key_backend.h"
#include "tests/tapwire/ui/ui_test_support.h"

namespace fs = std::filesystem;

namespace {

using tapwire::test::waitUntil;
using tapwire::ui::MainWindow;

constexpr const char *kOneScanner =
    "[KeyBoard]\r\nStart_With=<13>\r\nEnd_With=<9>\r\n"
    "[Log]\r\nEnable_logging=1\r\n"
    "[Parameters]\r\nAutoStart=0\r\nDuplicateDelais=3\r\n"
    "[Equipment 1]\r\nCom=COM1\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13&10\r\n"
    "FlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n";

class MainWindowTest : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
        folder_ = fs::path(portsDir()) / "app";
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The window's end closes the core, and with it every port, so the next test finds the
        // port free.
        window_.reset();
        core_.reset();
        DevsimTest::TearDown();
    }

    void writeSettings(const std::string &text) {
        std::ofstream(folder_ / "RS232.ini", std::ios::binary) << text;
    }
    MainWindow &open(tapwire::app::KeyStatus keys = {true, "a recording keyboard"}, bool trayHost = false) {
        core_ = std::make_unique<tapwire::Core>(folder_.string(), keyboard_);
        // Devices come and go in the simulator's port folder only.
        window_ = std::make_unique<MainWindow>(
            *core_, keys,
            tapwire::ui::MainWindowOptions{.trayAvailable = [trayHost] { return trayHost; },
                                           .watchedFolders = {QString::fromStdString(portsDir())}});
        window_->show();
        return *window_;
    }
    template <typename T>
    T &child(const char *name) {
        T *w = window_->findChild<T *>(name);
        if (!w) throw std::runtime_error(std::string("no control named ") + name);
        return *w;
    }
    std::string logView() { return child<QPlainTextEdit>("logView").toPlainText().toStdString(); }
    size_t logCount(const std::string &text) {
        const std::string &d = core_->log().display();
        size_t n = 0;
        for (size_t at = d.find(text); at != std::string::npos; at = d.find(text, at + 1)) ++n;
        return n;
    }

    fs::path folder_;
    tapwire::test::RecordingKeyBackend keyboard_;
    rt::test::MessageRecorder messages_;
    std::unique_ptr<tapwire::Core> core_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, OpensOnTheSettingsAndLogsTheStart) {
    writeSettings(
        "[KeyBoard]\r\nStart_With=<13>\r\nEnd_With=27\r\nKey_Delay=4\r\n"
        "[Log]\r\nEnable_logging=1\r\n[Parameters]\r\nAutoStart=0\r\nDuplicateDelais=12\r\n");
    MainWindow &w = open();

    QTabWidget &tabs = w.tabs();
    ASSERT_EQ(tabs.count(), 7);
    const char *const titles[] = {"About", "Reading", "Parameters", "RS-232 Interface",
                                  "Keyboard interface", "Log", "Troubleshooting"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(tabs.tabText(i).toStdString(), titles[i]);
    EXPECT_EQ(tabs.currentIndex(), MainWindow::About);

    EXPECT_EQ(child<QComboBox>("prefixChoice").currentText().toStdString(), "Enter");
    EXPECT_TRUE(child<QLineEdit>("prefixText").isHidden());
    EXPECT_EQ(child<QComboBox>("suffixChoice").currentText().toStdString(), "Other");
    EXPECT_FALSE(child<QLineEdit>("suffixText").isHidden());
    EXPECT_EQ(child<QLineEdit>("suffixText").text().toStdString(), "27");
    EXPECT_EQ(child<QSpinBox>("duplicateDelay").value(), 12);
    EXPECT_EQ(child<QSpinBox>("keyDelay").value(), 4);
    EXPECT_TRUE(child<QRadioButton>("manualStart").isChecked());
    EXPECT_TRUE(child<QCheckBox>("logActive").isChecked());

    EXPECT_NE(logView().find(", Start application"), std::string::npos);
    EXPECT_NE(logView().find("Keyboard output: a recording keyboard"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder_ / "LOG"));
    EXPECT_FALSE(child<QPushButton>("stopReading").isEnabled());
    EXPECT_TRUE(messages_.messages.empty());
}

// What can be used while idle and while reading: tabs by index, then Start, Stop, Save.
struct ReadingState {
    std::array<bool, 7> tabs;
    bool start, stop, save;
};
constexpr ReadingState kIdle{{true, true, true, true, true, true, true}, true, false, true};
constexpr ReadingState kReading{{true, true, false, false, false, true, false}, false, true, false};

void expectState(MainWindow &w, const ReadingState &s, const char *when) {
    for (int i = 0; i < 7; ++i) EXPECT_EQ(w.tabs().isTabEnabled(i), s.tabs[static_cast<size_t>(i)]) << when << ": tab " << i;
    EXPECT_EQ(w.findChild<QPushButton *>("startReading")->isEnabled(), s.start) << when;
    EXPECT_EQ(w.findChild<QPushButton *>("stopReading")->isEnabled(), s.stop) << when;
    EXPECT_EQ(w.findChild<QPushButton *>("save")->isEnabled(), s.save) << when;
}

TEST_F(MainWindowTest, StartAndStopReadingEnableTheRightTabsAndButtons) {
    writeSettings(kOneScanner);
    device(0);
    MainWindow &w = open();
    w.tabs().setCurrentIndex(MainWindow::Reading);
    expectState(w, kIdle, "idle");

    QTest::mouseClick(&child<QPushButton>("startReading"), Qt::LeftButton);
    EXPECT_TRUE(core_->modes().reading());
    EXPECT_TRUE(core_->portOpen(0));
    expectState(w, kReading, "reading");
    EXPECT_NE(logView().find("Start reading serial port"), std::string::npos);

    QTest::mouseClick(&child<QPushButton>("stopReading"), Qt::LeftButton);
    EXPECT_FALSE(core_->modes().reading());
    EXPECT_FALSE(core_->portOpen(0));
    expectState(w, kIdle, "stopped");
    EXPECT_NE(logView().find("Close Com: COM1"), std::string::npos);
}

TEST_F(MainWindowTest, AReadingIsTypedAndShownOnTheLogTab) {
    writeSettings(kOneScanner);
    devsim::Device &scanner = device(0);
    MainWindow &w = open();
    w.startReading();

    scanner.sendLine("4006381333931");
    ASSERT_TRUE(waitUntil([&] { return keyboard_.count("Tab-") == 1; })) << keyboard_.log();
    EXPECT_EQ(keyboard_.transitions(),
              "Enter+ Enter- 4+ 4- 0+ 0- 0+ 0- 6+ 6- 3+ 3- 8+ 8- 1+ 1- 3+ 3- 3+ 3- 3+ 3- 9+ 9- 3+ 3- "
              "1+ 1- Tab+ Tab-");
    // Newest line first, on the tab and on the reading tab's status line.
    EXPECT_EQ(logView().find(", Read: 4006381333931\n"), 20u) << logView();
    EXPECT_NE(child<QLabel>("lastEvent").text().toStdString().find("Read: 4006381333931"), std::string::npos);
}

// The reading thread raises a library message (a debug file it cannot write, as it opens a lost
// port again) and a request to quit comes: ending reading joins that thread, and it never waits
// for this one, which runs no event loop meanwhile. The message is noted in the log afterwards.
TEST_F(MainWindowTest, AQuitWhileTheReadingThreadRaisesAMessageEndsAtOnce) {
    writeSettings(kOneScanner);
    device(0);
    std::vector<std::string> boxes;
    tapwire::ui::MessageBoxHook hook([&](const rt::Message &m) {
        boxes.push_back(m.text);
        return rt::Answer::Ok;
    });
    MainWindow &w = open();
    hook.setNoticeForOtherThreads([this](const rt::Message &m) { core_->log().showAndLog(m.caption + ": " + m.text); });
    tapwire::PortTable rows = core_->settings().qparaPc;
    for (tapwire::PortRow &r : rows) r.debugFile = (folder_ / "no-such-folder" / "debug.txt").string();
    ASSERT_TRUE(core_->modes().useLiveTable(rows));
    w.startReading();
    ASSERT_EQ(boxes.size(), 1u);  // opened on this thread: a box
    EXPECT_NE(boxes[0].find("Cannot write the debug file"), std::string::npos) << boxes[0];

    device(0).unplug();
    ASSERT_TRUE(waitUntil([&] { return logCount("Port lost: COM1") == 1; })) << core_->log().display();
    devsim::Device &back = replug(0);
    back.sendLine("AFTER");
    // From here on no event loop runs: the reading thread opens the port again, raises the
    // message, and goes on to read.
    ASSERT_TRUE(back.waitHostRead(std::chrono::seconds(10))) << "the reading thread waits for the window's";
    w.closeWithoutAsking();
    EXPECT_FALSE(core_->modes().reading());
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return logCount("Serial port: Cannot write the debug file") == 1; }))
        << core_->log().display();
}

TEST_F(MainWindowTest, WithoutAKeyboardReadingsAreLoggedButNotTyped) {
    writeSettings(kOneScanner);
    devsim::Device &scanner = device(0);
    open({false, "no display and no /dev/uinput"});
    EXPECT_EQ(child<QLabel>("keyboardStatus").text().toStdString(),
              "No keyboard output, readings are logged but not typed: no display and no /dev/uinput");
    EXPECT_EQ(logCount("No keyboard output, readings are logged but not typed: no display and no /dev/uinput"), 1u);

    window_->startReading();
    scanner.sendLine("ABC-42");
    ASSERT_TRUE(waitUntil([&] { return logCount("Read: ABC-42") == 1; }));
    EXPECT_TRUE(keyboard_.calls.empty()) << keyboard_.log();
}

TEST_F(MainWindowTest, AutomaticStartReadsAndStaysMinimisedWithoutATray) {
    std::string settings = kOneScanner;
    settings.replace(settings.find("AutoStart=0"), 11, "AutoStart=1");
    writeSettings(settings);
    device(0);
    MainWindow &w = open();

    ASSERT_TRUE(waitUntil([&] { return core_->modes().reading() && w.isMinimized(); }));
    EXPECT_TRUE(core_->portOpen(0));
    // No tray host: the window stays minimised on the task bar rather than disappearing.
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.tray().shown());
    expectState(w, kReading, "automatic start");
}

TEST_F(MainWindowTest, AutomaticStartGoesToTheTrayAndAClickBringsItBack) {
    std::string settings = kOneScanner;
    settings.replace(settings.find("AutoStart=0"), 11, "AutoStart=1");
    writeSettings(settings);
    device(0);
    MainWindow &w = open({true, "a recording keyboard"}, /*trayHost=*/true);

    ASSERT_TRUE(waitUntil([&] { return core_->modes().reading() && w.isHidden(); }));
    EXPECT_TRUE(w.tray().shown());
    EXPECT_EQ(w.tray().icon().toolTip().toStdString(), "Left-click to restore");

    w.tray().activate(QSystemTrayIcon::Trigger);  // a single left click, as the tip says
    ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
    EXPECT_FALSE(w.isMinimized());
    EXPECT_FALSE(w.tray().shown());
    EXPECT_TRUE(core_->modes().reading()) << "restoring does not stop reading";

    // Back to the tray; a double-click restores as well.
    w.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return w.tray().shown() && w.isHidden(); }));
    w.tray().activate(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
    EXPECT_FALSE(w.tray().shown());
}

TEST_F(MainWindowTest, EscapeClosesNothing) {
    MainWindow &w = open();
    QSignalSpy closed(&w, &MainWindow::closed);
    for (int tab : {MainWindow::Reading, MainWindow::Log}) {
        w.tabs().setCurrentIndex(tab);
        QTest::keyClick(&w, Qt::Key_Escape);
        QTest::keyClick(w.focusWidget() ? w.focusWidget() : &w, Qt::Key_Escape);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(logCount(", Close application"), 0u);
}

TEST_F(MainWindowTest, TheLogKeepsWhatTheUserScrolledToAndFollowsOnlyAtTheTop) {
    MainWindow &w = open();
    w.tabs().setCurrentIndex(MainWindow::Log);
    auto &view = child<QPlainTextEdit>("logView");
    for (int i = 0; i < 200; ++i) core_->log().showAndLog("Line " + std::to_string(i));
    QScrollBar *bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 20) << "enough lines to scroll";
    EXPECT_EQ(bar->value(), 0) << "at the top, the newest line shows";

    // The user scrolls down to an older line: new lines come in above it, and it stays in view.
    bar->setValue(50);
    const QString reading = view.cursorForPosition(QPoint(2, 2)).block().text();
    for (int i = 0; i < 7; ++i) core_->log().showAndLog("Newer " + std::to_string(i));
    EXPECT_EQ(bar->value(), 57);
    EXPECT_EQ(view.cursorForPosition(QPoint(2, 2)).block().text(), reading);

    // Back at the top, the view follows the new lines again.
    bar->setValue(0);
    core_->log().showAndLog("Newest");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_NE(view.document()->firstBlock().text().toStdString().find("Newest"), std::string::npos);
}

TEST_F(MainWindowTest, TrayMenuRestoresAndMinimisingHidesAgain) {
    MainWindow &w = open({true, "a recording keyboard"}, /*trayHost=*/true);
    const QList<QAction *> items = w.tray().menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text().toStdString(), "&Restore");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text().toStdString(), "&Close");

    w.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return w.isHidden(); }));
    items[0]->trigger();
    ASSERT_TRUE(waitUntil([&] { return w.isVisible() && !w.isMinimized(); }));
    EXPECT_FALSE(w.tray().shown());

    w.showMinimized();
    EXPECT_TRUE(waitUntil([&] { return w.isHidden() && w.tray().shown(); }));
}

// Every way of closing, with the settings as loaded and with a change the user made, and the three
// answers to "Save changes?". A way the user chooses asks only when there are changes; an end from
// outside (a signal, the desktop session: closeWithoutAsking()) never asks and logs what was lost.
// "Close application" is logged once by every close, and only once.
struct CloseWay {
    const char *name;
    bool asks;  // chosen by the user, who can answer
    std::function<void(MainWindow &)> close;
};

struct CloseSituation {
    const char *name;
    bool changed;
    rt::Answer answer;  // what the user answers, if asked
};

const CloseWay kCloseWays[] = {
    {"CloseButton", true,
     [](MainWindow &w) { QTest::mouseClick(w.findChild<QPushButton *>("close"), Qt::LeftButton); }},
    {"WindowCloseBox", true, [](MainWindow &w) { w.close(); }},
    {"TrayMenu", true,
     [](MainWindow &w) {
         w.showMinimized();
         ASSERT_TRUE(waitUntil([&] { return w.tray().shown() && w.isHidden(); }));
         w.tray().menu()->actions().at(2)->trigger();
     }},
    {"FromOutside", false, [](MainWindow &w) { w.closeWithoutAsking(); }},
};
const CloseSituation kCloseSituations[] = {
    {"Unchanged", false, rt::Answer::Cancel},
    {"ChangedSave", true, rt::Answer::Save},
    {"ChangedDiscard", true, rt::Answer::Discard},
    {"ChangedCancel", true, rt::Answer::Cancel},
};

class MainWindowCloseTest : public MainWindowTest,
                            public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(MainWindowCloseTest, AsksOnlyTheUserAboutUnsavedChanges) {
    const CloseWay &way = kCloseWays[std::get<0>(GetParam())];
    const CloseSituation &situation = kCloseSituations[std::get<1>(GetParam())];
    const bool asks = way.asks && situation.changed;
    const bool closes = !asks || situation.answer != rt::Answer::Cancel;
    const bool written = asks && situation.answer == rt::Answer::Save;

    writeSettings(kOneScanner);  // duplicate window 3
    MainWindow &w = open({true, "a recording keyboard"}, /*trayHost=*/true);
    if (situation.changed) child<QSpinBox>("duplicateDelay").setValue(9);
    messages_.answer = situation.answer;
    QSignalSpy closed(&w, &MainWindow::closed);  // what the program ends on
    const std::string before = core_->log().display();
    way.close(w);

    if (closes) {
        ASSERT_TRUE(waitUntil([&] { return logCount(", Close application") == 1; })) << core_->log().display();
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.tray().shown());
        EXPECT_EQ(closed.count(), 1);
    } else {
        // The tray's close is queued: the question is the sign that it was handled.
        ASSERT_TRUE(waitUntil([&] { return !messages_.messages.empty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(closed.count(), 0);
        EXPECT_EQ(core_->log().display(), before) << "a cancelled close logs nothing";
        // Still there to be used, from the tray when it was closed from there.
        EXPECT_TRUE(w.isVisible() || w.tray().shown());
        EXPECT_TRUE(w.isWindowModified());
    }
    ASSERT_EQ(messages_.messages.size(), asks ? 1u : 0u);
    if (asks) {
        EXPECT_EQ(messages_.messages[0].text, "Save changes?");
        EXPECT_EQ(messages_.messages[0].buttons, rt::Buttons::SaveDiscardCancel);
        EXPECT_EQ(messages_.messages[0].icon, rt::Icon::Question);
    }
    EXPECT_EQ(logCount(", Unsaved settings were not saved"), !way.asks && situation.changed ? 1u : 0u);
    EXPECT_EQ(logCount(", Saved: " + core_->settingsPath()), written ? 1u : 0u);
    EXPECT_EQ(tapwire::loadSettings(core_->settingsPath()).glo.duplicateDelais, written ? 9 : 3);

    if (!closes) return;
    w.close();  // a second request (a signal after the close box, say) changes nothing
    window_.reset();  // the program's end after the window closed
    EXPECT_EQ(logCount(", Close application"), 1u);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(messages_.messages.size(), asks ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    WaysAndAnswers, MainWindowCloseTest,
    ::testing::Combine(::testing::Range<size_t>(0, std::size(kCloseWays)),
                       ::testing::Range<size_t>(0, std::size(kCloseSituations))),
    [](const auto &row) {
        return std::string(kCloseWays[std::get<0>(row.param)].name) + kCloseSituations[std::get<1>(row.param)].name;
    });

// A save that fails when closing says so as Save always does, and the window stays.
TEST_F(MainWindowTest, CloseWithASaveThatFailsKeepsTheWindow) {
    fs::create_directories(folder_ / "RS232.ini");  // a folder where the file should be
    MainWindow &w = open();
    child<QSpinBox>("duplicateDelay").setValue(9);
    messages_.answer = rt::Answer::Save;
    QSignalSpy closed(&w, &MainWindow::closed);
    w.close();
    ASSERT_EQ(messages_.messages.size(), 2u);
    EXPECT_EQ(messages_.messages[0].text, "Save changes?");
    EXPECT_EQ(messages_.messages[1].caption, "Save");
    EXPECT_EQ(messages_.messages[1].icon, rt::Icon::Warning);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(logCount(", Close application"), 0u);
    EXPECT_TRUE(w.isWindowModified());
}

// The title's "[*]" shows while the settings in memory differ from the file's: it comes with an
// edit, goes when the edit is undone by hand, and goes after Save, which says where it wrote.
template <typename T>
T &named(MainWindow &w, const char *name) {
    T *control = w.findChild<T *>(name);
    if (!control) throw std::runtime_error(std::string("no control named ") + name);
    return *control;
}

struct UnsavedEdit {
    const char *name;
    int tab;
    std::function<void(MainWindow &)> edit;
    std::function<void(MainWindow &)> undo;
    friend void PrintTo(const UnsavedEdit &e, std::ostream *os) { *os << e.name; }
};

class MainWindowUnsavedTest : public MainWindowTest, public ::testing::WithParamInterface<UnsavedEdit> {};

TEST_P(MainWindowUnsavedTest, TitleMarksChangesUntilUndoneOrSaved) {
    writeSettings(kOneScanner);
    device(0);
    MainWindow &w = open();
    EXPECT_TRUE(w.windowTitle().endsWith("[*]"));
    w.tabs().setCurrentIndex(GetParam().tab);
    EXPECT_FALSE(w.isWindowModified()) << "opening a tab changes nothing";
    GetParam().edit(w);
    EXPECT_TRUE(w.isWindowModified());
    GetParam().undo(w);
    EXPECT_FALSE(w.isWindowModified()) << "a change undone by hand is no change";
    GetParam().edit(w);
    ASSERT_TRUE(w.isWindowModified());

    QPushButton &save = child<QPushButton>("save");
    ASSERT_TRUE(save.isEnabled());
    QTest::mouseClick(&save, Qt::LeftButton);
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_TRUE(messages_.messages.empty());
    // The status line: date, time, then what happened.
    const std::string status = child<QLabel>("lastEvent").text().toStdString();
    EXPECT_NE(status.find(", Saved: " + core_->settingsPath()), std::string::npos) << status;
    const tapwire::Settings saved = tapwire::loadSettings(core_->settingsPath());
    EXPECT_EQ(saved.glo, core_->settings().glo);
    EXPECT_EQ(tapwire::namedRowsByName(saved.qparaPc), tapwire::namedRowsByName(core_->modes().tableInEffect()));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, MainWindowUnsavedTest,
    ::testing::Values(
        UnsavedEdit{"Parameters", MainWindow::Parameters,
                    [](MainWindow &w) { named<QSpinBox>(w, "duplicateDelay").setValue(9); },
                    [](MainWindow &w) { named<QSpinBox>(w, "duplicateDelay").setValue(3); }},
        UnsavedEdit{"Keyboard", MainWindow::Keyboard,
                    [](MainWindow &w) { named<QComboBox>(w, "prefixChoice").setCurrentIndex(2); },
                    [](MainWindow &w) { named<QComboBox>(w, "prefixChoice").setCurrentIndex(1); }},
        // "Actif:" ticked on the blank second row, then cleared again.
        UnsavedEdit{"Interface", MainWindow::Interface,
                    [](MainWindow &w) {
                        auto &list = named<QTreeWidget>(w, "portList");
                        list.setCurrentItem(list.topLevelItem(1));
                        named<QCheckBox>(w, "actif").click();
                    },
                    [](MainWindow &w) { named<QCheckBox>(w, "actif").click(); }}),
    [](const auto &row) { return std::string(row.param.name); });

// "Save" on the "RS-232 Interface" tab writes the rows as edited there, and the tab goes on: the
// port under test stays open and polled.
TEST_F(MainWindowTest, SaveOnTheInterfaceTabWritesTheEditedRowsAndTheTestGoesOn) {
    writeSettings(kOneScanner);
    device(0);
    MainWindow &w = open();
    w.tabs().setCurrentIndex(MainWindow::Interface);
    QLineEdit &speed = *child<QComboBox>("speed").lineEdit();
    speed.setFocus();
    speed.selectAll();
    QTest::keyClicks(&speed, "19200");
    QTest::keyClick(&speed, Qt::Key_Return);
    ASSERT_EQ(core_->modes().workingCopy()[0].portSpd, 19200);
    EXPECT_TRUE(w.isWindowModified());

    QTest::mouseClick(&child<QPushButton>("save"), Qt::LeftButton);
    const tapwire::Settings saved = tapwire::loadSettings(core_->settingsPath());
    EXPECT_EQ(saved.qparaPc[0].portCom, "COM1");
    EXPECT_EQ(saved.qparaPc[0].portSpd, 19200);
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_NE(logView().find(", Saved: " + core_->settingsPath()), std::string::npos);
    EXPECT_EQ(w.tabs().currentIndex(), MainWindow::Interface);
    EXPECT_EQ(core_->modes().mode(), tapwire::Mode::PortTest);
    EXPECT_TRUE(core_->portOpen(0));
    EXPECT_EQ(logCount("Close Com"), 0u) << "the test port was not closed";
    EXPECT_EQ(core_->modes().testTable().size(), 1u);

    w.tabs().setCurrentIndex(MainWindow::Reading);
    EXPECT_EQ(core_->settings().qparaPc, saved.qparaPc);
    EXPECT_FALSE(w.isWindowModified());
}

TEST_F(MainWindowTest, LeavingTheInterfaceTabClosesTestPortsAndTakesTheEditedRows) {
    writeSettings(kOneScanner);
    device(0);
    MainWindow &w = open();
    w.tabs().setCurrentIndex(MainWindow::Interface);
    EXPECT_TRUE(child<QPushButton>("save").isEnabled());

    // Entering the tab starts the live test of the first row: its port is open and the reading
    // passes run. Then the user edits the rows.
    ASSERT_TRUE(core_->portOpen(0));
    ASSERT_TRUE(core_->modes().polling());
    core_->modes().workingCopy()[1].portCom = "COM7";
    core_->modes().workingCopy()[1].portAdr = 6;
    core_->modes().workingCopy()[1].actif = 1;

    w.tabs().setCurrentIndex(MainWindow::Log);
    EXPECT_FALSE(core_->portOpen(0));
    EXPECT_FALSE(core_->modes().polling());
    EXPECT_NE(logView().find("Close Com: COM1"), std::string::npos);
    EXPECT_EQ(core_->settings().qparaPc, core_->modes().workingCopy());
    EXPECT_TRUE(child<QPushButton>("save").isEnabled());
}

// "Save" is offered on every tab that edits settings; the console's edits none.
TEST_F(MainWindowTest, SaveIsDisabledOnTheTroubleshootingTabOnly) {
    MainWindow &w = open();
    const bool expected[] = {true, true, true, true, true, true, false};
    for (int i : {1, 3, 2, 6, 4, 5, 0}) {
        w.tabs().setCurrentIndex(i);
        EXPECT_EQ(child<QPushButton>("save").isEnabled(), expected[i]) << "tab " << i;
    }
}

// The prefix and the suffix work alike.
struct KeyField {
    const char *name;
    std::string tapwire::GlobalSettings::*setting;
    friend void PrintTo(const KeyField &f, std::ostream *os) { *os << f.name; }
};

class MainWindowKeyChoice : public MainWindowTest, public ::testing::WithParamInterface<KeyField> {};

TEST_P(MainWindowKeyChoice, ChoicesSetTheTextAndOtherKeepsIt) {
    MainWindow &w = open();
    w.tabs().setCurrentIndex(MainWindow::Keyboard);
    const std::string name = GetParam().name;
    QComboBox &choice = child<QComboBox>((name + "Choice").c_str());
    QLineEdit &text = child<QLineEdit>((name + "Text").c_str());
    const std::string &setting = core_->settings().glo.*GetParam().setting;
    const char *const items[] = {"None", "Enter", "Tab", "Other"};
    ASSERT_EQ(choice.count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(choice.itemText(i).toStdString(), items[i]);

    choice.setCurrentIndex(1);  // "Enter"
    EXPECT_EQ(setting, "<13>");
    EXPECT_TRUE(text.isHidden());
    choice.setCurrentIndex(3);  // "Other" after "Enter" keeps <13> until the user edits it
    EXPECT_FALSE(text.isHidden());
    EXPECT_EQ(text.text().toStdString(), "<13>");
    EXPECT_EQ(setting, "<13>");

    text.selectAll();
    QTest::keyClicks(&text, "27");
    EXPECT_EQ(setting, "27");
    choice.setCurrentIndex(2);  // "Tab"
    EXPECT_EQ(setting, "<9>");
    EXPECT_TRUE(text.isHidden());
    choice.setCurrentIndex(0);  // "None"
    EXPECT_EQ(setting, "");
    choice.setCurrentIndex(3);
    EXPECT_EQ(text.text().toStdString(), "");
    EXPECT_EQ(text.maxLength(), 20);
}

INSTANTIATE_TEST_SUITE_P(Fields, MainWindowKeyChoice,
                         ::testing::Values(KeyField{"prefix", &tapwire::GlobalSettings::keyboardStartWith},
                                           KeyField{"suffix", &tapwire::GlobalSettings::keyboardEndWith}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(MainWindowTest, SaveWritesWhatTheControlsSet) {
    writeSettings(kOneScanner);
    open();
    child<QRadioButton>("autoStart").click();
    child<QSpinBox>("duplicateDelay").setValue(999);
    child<QSpinBox>("keyDelay").setValue(8);
    child<QCheckBox>("logActive").click();
    EXPECT_EQ(core_->log().logActive(), 0) << "logging switches at once";
    child<QComboBox>("prefixChoice").setCurrentIndex(0);
    child<QComboBox>("suffixChoice").setCurrentIndex(3);
    QLineEdit &suffix = child<QLineEdit>("suffixText");
    suffix.selectAll();
    // The euro sign, typed as a key that gives it: byte 0x80 in the file.
    QTest::sendKeyEvent(QTest::Click, &suffix, Qt::Key_unknown, QString::fromUtf8("\xE2\x82\xAC"), Qt::NoModifier);

    const std::string before = tapwire::loadSettings(core_->settingsPath()).glo.keyboardStartWith;
    EXPECT_EQ(before, "<13>") << "nothing reaches the file before Save";
    QTest::mouseClick(&child<QPushButton>("save"), Qt::LeftButton);

    const tapwire::Settings saved = tapwire::loadSettings(core_->settingsPath());
    EXPECT_EQ(saved.glo.autoStart, 1);
    EXPECT_EQ(saved.glo.duplicateDelais, 999);
    EXPECT_EQ(saved.glo.keyDelay, 8);
    EXPECT_EQ(saved.glo.logActive, 0);
    EXPECT_EQ(saved.glo.keyboardStartWith, "");
    EXPECT_EQ(saved.glo.keyboardEndWith, "\x80");
    EXPECT_EQ(saved.qparaPc, core_->settings().qparaPc);
    EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(MainWindowTest, ASaveThatCannotWriteSaysSo) {
    fs::create_directories(folder_ / "RS232.ini");  // a folder where the file should be
    open();
    // The "Log" tab tells at once why there is no equipment.
    EXPECT_NE(logView().find(", Cannot read the settings file RS232.ini: it is a folder, not a file."),
              std::string::npos)
        << logView();
    QTest::mouseClick(&child<QPushButton>("save"), Qt::LeftButton);
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(messages_.messages[0].caption, "Save");
    EXPECT_EQ(messages_.messages[0].icon, rt::Icon::Warning);
    EXPECT_NE(messages_.messages[0].text.find("(it is a folder, not a file)"), std::string::npos)
        << messages_.messages[0].text;
    EXPECT_EQ(logCount("Cannot write the settings file RS232.ini"), 1u);
}

// A read-only settings file is read, never replaced; what was changed on screen stays there, and a
// Save once the file is writable again keeps it.
TEST_F(MainWindowTest, ReadOnlySettingsFileIsKeptAndTheChangesAreNotLost) {
    writeSettings(kOneScanner);
    const fs::path file = folder_ / "RS232.ini";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    open();
    EXPECT_EQ(core_->settings().qparaPc[0].portCom, "COM1");
    child<QSpinBox>("duplicateDelay").setValue(7);
    QTest::mouseClick(&child<QPushButton>("save"), Qt::LeftButton);
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(messages_.messages[0].text, "The settings could not be written to " + core_->settingsPath() + ".");
    EXPECT_EQ(tapwire::loadSettings(file.string()).glo.duplicateDelais, 3);

    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    QTest::mouseClick(&child<QPushButton>("save"), Qt::LeftButton);
    EXPECT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(tapwire::loadSettings(file.string()).glo.duplicateDelais, 7);
}

TEST_F(MainWindowTest, AsciiButtonOpensTheModalChart) {
    MainWindow &w = open();
    w.tabs().setCurrentIndex(MainWindow::Keyboard);
    QPushButton *ascii = w.tabs().widget(MainWindow::Keyboard)->findChild<QPushButton *>("ascii");
    ASSERT_NE(ascii, nullptr);
    QTest::mouseClick(ascii, Qt::LeftButton);
    auto *table = w.findChild<tapwire::ui::AsciiTable *>();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(waitUntil([&] { return table->isVisible(); }));
    EXPECT_EQ(table->windowTitle().toStdString(), "ASCII table");
    EXPECT_TRUE(table->isModal());
    const QLabel *chart = table->findChild<QLabel *>("chart");
    ASSERT_NE(chart, nullptr);
    EXPECT_FALSE(chart->pixmap().isNull());
    EXPECT_GT(chart->pixmap().width(), 600) << "all 128 codes, not an empty picture";

    QPushButton *close = table->findChild<QPushButton *>("close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text().toStdString(), "Close");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return w.findChild<tapwire::ui::AsciiTable *>() == nullptr; }));
    EXPECT_TRUE(w.isVisible());
}

}  // namespace

TEST_F(MainWindowTest, ADevicePluggedInWhileTheWindowIsOpenShowsUpWithWhereItLeads) {
    writeSettings(kOneScanner);
    devsim::Device &com1 = device(0);
    MainWindow &w = open();
    // The Reading tab says which device each configured name leads to.
    EXPECT_EQ(child<QLabel>("readingPorts").text().toStdString(),
              "COM1 \u2014 " + com1.devicePath() + " (Standard)");
    EXPECT_TRUE(child<QLabel>("readingHint").isHidden());

    w.tabs().setCurrentIndex(MainWindow::Interface);
    QComboBox &port = child<QComboBox>("port");
    const auto deviceColumn = [&](const char *name) {
        const int i = port.findText(name);
        return i < 0 ? std::string("?") : port.model()->index(i, 1).data().toString().toStdString();
    };
    EXPECT_EQ(deviceColumn("COM1"), com1.devicePath());
    EXPECT_EQ(deviceColumn("COM3"), "");
    EXPECT_EQ(child<QTreeWidget>("portList").topLevelItem(0)->text(2).toStdString(), com1.devicePath());

    devsim::Device &com3 = device(2);  // plugged in now: a new entry in the port folder
    ASSERT_TRUE(waitUntil([&] { return deviceColumn("COM3") == com3.devicePath(); }));
    EXPECT_EQ(port.itemText(1).toStdString(), "COM3");  // with the present ports, at the top
    EXPECT_FALSE(port.itemData(1, Qt::ForegroundRole).isValid());
    // The screen value stays what the row says.
    EXPECT_EQ(port.currentText().toStdString(), "COM1");
    EXPECT_EQ(core_->deviceOf("COM3"), com3.devicePath());
}

TEST_F(MainWindowTest, APortThatCannotOpenIsSaidInTheTestGroupWithoutABox) {
    writeSettings(
        "[Equipment 1]\r\nCom=COM9\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13&10\r\n"
        "FlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n");
    MainWindow &w = open();
    w.tabs().setCurrentIndex(MainWindow::Interface);
    const std::string status = child<QLabel>("portStatus").text().toStdString();
    EXPECT_EQ(status.rfind("COM9 9600  None-8-1    Initialization error: ", 0), 0u) << status;
    // Each change that reopens the port says it again in the same line, never in a box.
    child<QSpinBox>("dataBits").setValue(7);
    EXPECT_NE(child<QLabel>("portStatus").text().toStdString().find("None-7-1    Initialization error"),
              std::string::npos);
    EXPECT_TRUE(messages_.messages.empty());
    // Start Reading says it in the log, as it always has.
    w.tabs().setCurrentIndex(MainWindow::Reading);
    QTest::mouseClick(&child<QPushButton>("startReading"), Qt::LeftButton);
    EXPECT_EQ(logCount(" OPEN: COM9 9600  None-7-1    Initialization error: "), 1u);
    EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(MainWindowTest, FirstStartOpensWhereEquipmentIsSetUpAndTheReadingTabSaysWhatToDo) {
    device(1);
    MainWindow &w = open();  // no RS232.ini
    EXPECT_EQ(w.tabs().currentIndex(), MainWindow::Interface);
    EXPECT_EQ(child<QComboBox>("port").itemText(0).toStdString(), "COM2");  // this machine's port first
    const QLabel &hint = child<QLabel>("readingHint");
    EXPECT_FALSE(hint.isHidden());
    EXPECT_NE(hint.text().toStdString().find("RS-232 Interface tab"), std::string::npos);
    EXPECT_TRUE(child<QLabel>("readingPorts").isHidden());

    // Once a row is set up and the tab left, the Reading tab names it instead.
    child<QCheckBox>("actif").click();
    w.tabs().setCurrentIndex(MainWindow::Reading);
    EXPECT_TRUE(hint.isHidden());
    EXPECT_EQ(child<QLabel>("readingPorts").text().toStdString().rfind("COM2 \u2014 ", 0), 0u);
}

TEST_F(MainWindowTest, AboutGivesWhatSupportNeedsAndCopiesIt) {
    writeSettings(kOneScanner);
    MainWindow &w = open({false, "no keyboard output: no display and no /dev/uinput"});
    EXPECT_EQ(w.tabs().currentIndex(), MainWindow::About);
    const std::string facts = child<QLabel>("aboutFacts").text().toStdString();
    for (const std::string &line :
         {std::string("Tapwire ") + tapwire::app::kVersion, std::string("QEL_UTIL library: "),
          std::string("Licence: "), "Settings and log folder: " + folder_.string(),
          std::string("Keyboard output: "), std::string("no display and no /dev/uinput"),
          std::string("Qt: ") + qVersion()})
        EXPECT_NE(facts.find(line), std::string::npos) << line << "\n in:\n" << facts;
    // The library is linked into the program (one runtime per process): said so, with its version.
    EXPECT_NE(facts.find(std::string("QEL_UTIL library: linked in, version ") + tapwire::app::kVersion),
              std::string::npos)
        << facts;

    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(&child<QPushButton>("copyAbout"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), facts);
}

// Someone who works with the keyboard or a screen reader reaches every control with Tab and hears
// what it is.
TEST_F(MainWindowTest, EveryControlIsReachableByKeyboardAndHasAnAccessibleName) {
    writeSettings(kOneScanner);
    device(0);
    MainWindow &w = open();
    std::vector<std::string> faults;
    for (int tab = 0; tab < w.tabs().count(); ++tab) {
        if (tab == MainWindow::Troubleshooting || tab == MainWindow::Interface) w.tabs().setCurrentIndex(tab);
        for (QWidget *control : w.tabs().widget(tab)->findChildren<QWidget *>()) {
            const bool interactive = qobject_cast<QAbstractButton *>(control) || qobject_cast<QComboBox *>(control) ||
                                     qobject_cast<QAbstractSpinBox *>(control) ||
                                     qobject_cast<QPlainTextEdit *>(control) || qobject_cast<QTreeWidget *>(control) ||
                                     (qobject_cast<QLineEdit *>(control) && !qobject_cast<QComboBox *>(control->parent()) &&
                                      !qobject_cast<QAbstractSpinBox *>(control->parent()));
            if (!interactive) continue;
            const std::string what = w.tabs().tabText(tab).toStdString() + ": " +
                                     control->metaObject()->className() + " " + control->objectName().toStdString();
            if (!(control->focusPolicy() & Qt::TabFocus)) faults.push_back(what + " cannot be reached with Tab");
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
            if (a == nullptr || a->text(QAccessible::Name).trimmed().isEmpty()) faults.push_back(what + " has no name");
        }
    }
    for (const std::string &fault : faults) ADD_FAILURE() << fault;
    EXPECT_TRUE(faults.empty());
}
