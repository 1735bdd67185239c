// The port editor of the "RS-232 Interface" tab without a window: the list it builds, the screen
// values and their conversions, "Actif:", and the live test on simulated ports.
#include "tapwire/core/port_editor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/message.h"
#include "tapwire/core/core.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/message_recorder.h"
#include "tests/support/recording_key_backend.h"
#include "tests/tapwire/core/core_test_rows.h"

namespace {

using namespace std::chrono_literals;

class PortEditorTest : public DevsimTest {
protected:
    // An empty present-port list makes a newly active row start on COM1; a test that needs the
    // machine's ports sets them itself.
    void SetUp() override {
        DevsimTest::SetUp();
        core_ = std::make_unique<tapwire::Core>(portsDir() + "/app", keyboard_);
        core_->setPresentPorts({});
    }
    // The editor holds a reference to *core_, so it is destroyed first; close then ends whatever
    // mode the editor left open.
    void TearDown() override {
        editor_.reset();
        core_->close();
        core_.reset();
        DevsimTest::TearDown();
    }
    tapwire::PortEditor &editor() {
        // Built on first use, so a test can put its live table in place before the editor exists.
        if (!editor_) editor_ = std::make_unique<tapwire::PortEditor>(*core_);
        return *editor_;
    }
    // Reads the working copy, the rows the editor edits, not the live table.
    const tapwire::PortRow &tmpRow(int i) { return core_->modes().workingCopy().at(static_cast<size_t>(i)); }
    // Ticks until the test display holds `text` (bounded: the device answers in real time).
    bool tickUntilShown(const std::string &text) {
        // The deadline uses the real steady clock, so the loop still ends when a test has
        // installed a manual rt clock.
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (editor().testDisplay().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            core_->modes().tick();
        }
        return true;
    }

    tapwire::test::RecordingKeyBackend keyboard_;
    std::unique_ptr<tapwire::Core> core_;
    std::unique_ptr<tapwire::PortEditor> editor_;
    rt::test::MessageRecorder recorder_;
    // Bound to the recorder's list; recorder_ is declared first, so it is constructed before this
    // reference is bound.
    std::vector<rt::Message> &boxes_ = recorder_.messages;
};

TEST_F(PortEditorTest, NoEquipmentShowsFiveBlankRowsAndOpensNothing) {
    ASSERT_TRUE(core_->modes().useLiveTable(std::vector<tapwire::PortRow>(5)));
    editor().enter();
    ASSERT_EQ(core_->modes().workingCopy().size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tmpRow(i), tapwire::PortRow{});
    EXPECT_FALSE(editor().screen.actif);
    EXPECT_FALSE(editor().screen.groupsEnabled);
    EXPECT_EQ(editor().screen.terminator, "");
    EXPECT_FALSE(editor().screen.freeTerminatorVisible());
    EXPECT_EQ(editor().testDisplay(), "");
    EXPECT_FALSE(editor().testRunning());
    EXPECT_TRUE(boxes_.empty());
    // Even with every row blank, the test table holds exactly one row.
    EXPECT_EQ(core_->modes().testTable().size(), 1u);  // only the row under test
}

TEST_F(PortEditorTest, ListIsSortedAsTextAndPaddedWithBlankRows) {
    // Index 9 is COM10: device indices are the port number minus one.
    device(9);  // COM10
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM2"), tapwire::PortRow{},
                                             activeRow("COM10", "RFID DL920"), tapwire::PortRow{},
                                             tapwire::PortRow{}}));
    std::vector<bool> windowToldOfReading;
    core_->modes().onActiveChanged = [&](bool on) { windowToldOfReading.push_back(on); };
    editor().enter();
    ASSERT_EQ(core_->modes().workingCopy().size(), 5u);
    // Text order puts COM10 before COM2, and the blank rows follow the filled ones.
    EXPECT_EQ(tmpRow(0).portCom, "COM10");
    EXPECT_EQ(tmpRow(1).portCom, "COM2");
    EXPECT_EQ(tmpRow(2), tapwire::PortRow{});
    // The first row is shown and under test.
    EXPECT_EQ(editor().currentRow(), 0);
    EXPECT_EQ(editor().screen.com, "COM10");
    EXPECT_EQ(editor().screen.model, "RFID DL920");
    EXPECT_TRUE(editor().screen.groupsEnabled);
    EXPECT_TRUE(editor().testRunning());
    // COM10 is open because the first row is put under test as soon as the editor is entered.
    EXPECT_TRUE(core_->portOpen(9));
    EXPECT_EQ(core_->modes().testTable(), (tapwire::PortTable{tmpRow(0)}));
    // The test's passes run, but it is not reading: the window must not lock its tabs for it.
    EXPECT_TRUE(core_->modes().polling());
    EXPECT_TRUE(windowToldOfReading.empty());
}

TEST_F(PortEditorTest, TickingActifOnABlankRowFillsTheDefaultsAndOpensCom1) {
    device(0);
    ASSERT_TRUE(core_->modes().useLiveTable(std::vector<tapwire::PortRow>(5)));
    editor().enter();
    editor().actifToggled(true);
    const tapwire::PortScreen &s = editor().screen;
    EXPECT_TRUE(s.groupsEnabled);
    EXPECT_EQ(s.speed, 9600);
    EXPECT_EQ(s.parity, "None");
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_EQ(s.stopBits, 1);
    EXPECT_EQ(s.flowControl, "None");
    EXPECT_EQ(s.terminator, "CR + LF");
    EXPECT_EQ(s.com, "COM1");
    EXPECT_EQ(s.model, "Standard");

    // The helper's active row equals exactly the defaults the editor fills in.
    tapwire::PortRow expected = activeRow("COM1");
    EXPECT_EQ(tmpRow(0), expected);
    EXPECT_TRUE(core_->portOpen(0));
    EXPECT_TRUE(editor().testRunning());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(PortEditorTest, TickingActifStartsOnTheFirstPortOfThisMachine) {
    device(2);
    // With the simulated COM3 present, the first present port is COM3, so the new row starts there
    // rather than on COM1.
    core_->setPresentPorts(tapwire::discoverPorts());
    ASSERT_TRUE(core_->modes().useLiveTable(std::vector<tapwire::PortRow>(5)));
    editor().enter();
    editor().actifToggled(true);
    EXPECT_EQ(editor().screen.com, "COM3");
    EXPECT_TRUE(core_->portOpen(2));
}

TEST_F(PortEditorTest, ClearingActifEmptiesTheRowAndClosesItsPort) {
    device(2);
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM3")}));
    editor().enter();
    ASSERT_TRUE(core_->portOpen(2));
    editor().actifToggled(false);
    const tapwire::PortScreen &s = editor().screen;
    EXPECT_FALSE(s.groupsEnabled);
    EXPECT_EQ(s.com, "");
    EXPECT_EQ(s.speed, 0);
    EXPECT_EQ(s.dataBits, 0);
    EXPECT_EQ(tmpRow(0).portCom, "");
    EXPECT_EQ(tmpRow(0).actif, 0);
    EXPECT_EQ(tmpRow(0).portSpd, 0);
    EXPECT_EQ(tmpRow(0).showModele, "");
    EXPECT_FALSE(core_->portOpen(2));
    EXPECT_EQ(editor().testDisplay(), "");
    EXPECT_FALSE(editor().testRunning());
}

// Screen values written to the row, then shown again after another row was looked at.
struct ScreenRow {
    // name gives the instance its test name; terminator, freeText and flow are typed into the
    // screen.
    const char *name;
    const char *terminator, *freeText, *flow;
    // The row's stored terminator and flow code after terminatorChanged; for example "Tab" is
    // stored as "9" and "Xon/Xoff" as 1.
    std::string storedTerminator;
    uint8_t storedFlow;
    // What the screen shows after the row is reloaded; a free text of "13&10" comes back as the
    // "CR + LF" choice.
    const char *shownTerminator, *shownFree;
};

void PrintTo(const ScreenRow &r, std::ostream *os) { *os << r.name; }

class PortEditorConversions : public PortEditorTest, public ::testing::WithParamInterface<ScreenRow> {};

TEST_P(PortEditorConversions, StoreAndShowAgain) {
    const ScreenRow &r = GetParam();
    tapwire::PortRow start = activeRow("COM5");
    // A flow code of 2 before the edit shows that an unknown flow text such as "RTS" leaves the
    // stored code unchanged.
    start.flowControl = 2;
    ASSERT_TRUE(core_->modes().useLiveTable({start, activeRow("COM6")}));
    editor().enter();
    editor().screen.terminator = r.terminator;
    editor().screen.freeTerminator = r.freeText;
    editor().screen.flowControl = r.flow;
    editor().terminatorChanged();
    EXPECT_EQ(tmpRow(0).caractere, r.storedTerminator);
    EXPECT_EQ(tmpRow(0).flowControl, r.storedFlow);

    // Moving away and back reloads the screen from the stored row, which tests the conversion back
    // to screen values.
    editor().selectRow(1);
    editor().selectRow(0);
    EXPECT_EQ(editor().screen.terminator, r.shownTerminator);
    EXPECT_EQ(editor().screen.freeTerminator, r.shownFree);
    EXPECT_EQ(editor().screen.freeTerminatorVisible(), std::string(r.shownTerminator) == "Other");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PortEditorConversions,
    ::testing::Values(
        ScreenRow{"TabIsNine", "Tab", "", "None", "9", 0, "Tab", ""},
        ScreenRow{"ElevenStaysEleven", "Other", "11", "None", "11", 0, "Other", "11"},
        ScreenRow{"Enter", "Enter", "", "Xon/Xoff", "13", 1, "Enter", ""},
        ScreenRow{"OtherCrLfShowsAsCrLf", "Other", "13&10", "Hardware", "13&10", 2, "CR + LF", ""},
        ScreenRow{"OtherKeepsItsText", "Other", "13&9", "None", "13&9", 0, "Other", "13&9"},
        ScreenRow{"OtherTakesTenCharacters", "Other", "1234567890123", "None", "1234567890", 0,
                  "Other", "1234567890"},
        ScreenRow{"UnknownFlowTextKeepsTheCode", "CR + LF", "", "RTS", "13&10", 2, "CR + LF", ""}),
    [](const auto &row) { return row.param.name; });

TEST_F(PortEditorTest, ChoosingAnotherRowStoresTheShownOneFirst) {
    device(0);
    device(1);
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM1"), activeRow("COM2")}));
    editor().enter();
    editor().screen.parity = "Even";
    editor().screen.speed = tapwire::speedFromScreen("19200 baud");
    editor().screen.model = "DataMars";
    editor().selectRow(1);
    EXPECT_EQ(tmpRow(0).parity, "Even");
    EXPECT_EQ(tmpRow(0).portSpd, 19200);
    EXPECT_EQ(tmpRow(0).showModele, "DataMars");
    // The stored model follows the shown model.
    EXPECT_EQ(tmpRow(0).modele, "DataMars");
    EXPECT_EQ(editor().screen.com, "COM2");
    // The test moved to the new row's port.
    EXPECT_FALSE(core_->portOpen(0));
    EXPECT_TRUE(core_->portOpen(1));
    // The single-row test table now holds the newly selected row.
    EXPECT_EQ(core_->modes().testTable().at(0).portCom, "COM2");
}

TEST_F(PortEditorTest, ARowActiveOnAnotherActiveRowsPortIsToldItWillNotRead) {
    device(0);
    device(1);
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM1"), activeRow("COM2")}));
    editor().enter();
    EXPECT_EQ(editor().sharedPortWarning(), "");
    const std::string above =
        "COM1 is also the port of an active row above: this row will not read. Give each row its own port.";
    const std::string below =
        "COM1 is also the port of an active row below: that row will not read. Give each row its own port.";

    editor().selectRow(1);
    editor().screen.com = "COM1";
    editor().settingChanged();
    EXPECT_EQ(editor().sharedPortWarning(), above);
    editor().selectRow(0);
    EXPECT_EQ(editor().sharedPortWarning(), below);

    // A blank row made active starts on the first port, which the first row already uses.
    editor().selectRow(1);
    // With row 1 cleared, no active row shares COM1, so both warnings go away.
    editor().actifToggled(false);
    EXPECT_EQ(editor().sharedPortWarning(), "");
    editor().selectRow(0);
    EXPECT_EQ(editor().sharedPortWarning(), "") << "the other row is no longer active";
    editor().selectRow(2);
    // Row 2 is blank; made active, it takes COM1 because no ports are present, and that clash
    // gives the warning.
    editor().actifToggled(true);
    ASSERT_EQ(editor().screen.com, "COM1");
    EXPECT_EQ(editor().sharedPortWarning(), above);
    // The port number counts, not the spelling of its name; another port ends it.
    editor().screen.com = "COM01";
    editor().settingChanged();
    EXPECT_EQ(editor().sharedPortWarning(),
              "COM01 is also the port of an active row above: this row will not read. Give each row its own port.");
    editor().screen.com = "COM3";
    editor().settingChanged();
    EXPECT_EQ(editor().sharedPortWarning(), "");
}

TEST_F(PortEditorTest, ChangingThePortReopensAtOnce) {
    device(0);
    device(3);
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM1")}));
    editor().enter();
    ASSERT_TRUE(core_->portOpen(0));
    editor().screen.com = "COM4";
    editor().settingChanged();
    EXPECT_FALSE(core_->portOpen(0));  // the previous test port
    EXPECT_TRUE(core_->portOpen(3));
    // portAdr is the port number minus one: COM4 is stored as 3.
    EXPECT_EQ(tmpRow(0).portAdr, 3);
    // Reopening writes a new header line into the test display.
    EXPECT_NE(editor().testDisplay().find("  COM4 9600  None-8-1\r\n"), std::string::npos);
}

TEST_F(PortEditorTest, HeaderLineThenReadingsNewestFirst) {
    devsim::Device &com1 = device(0);
    // The time is in hundredths of a second since midnight: 14 hours plus 25 × 6000 plus 3001 is
    // 14:25:30.01. The header shows it only to the minute.
    rt::ManualClock clock({rt::dayNumber({2024, 3, 7}), 14 * rt::kHundredthsPerHour + 25 * 6000 + 3001});
    rt::ScopedClock use(clock);
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM1")}));
    editor().enter();
    // The header starts with a line break; each reading is put in front of it, so the newest comes
    // first.
    const std::string header = "\r\n03/07/2024  14:25  COM1 9600  None-8-1\r\n";
    EXPECT_EQ(editor().testDisplay(), header);
    com1.sendLine("FIRST");
    ASSERT_TRUE(tickUntilShown("FIRST\r\n"));
    com1.sendLine("SECOND");
    ASSERT_TRUE(tickUntilShown("SECOND\r\n"));
    EXPECT_EQ(editor().testDisplay(), "SECOND\r\nFIRST\r\n" + header);
    EXPECT_TRUE(keyboard_.transitions().empty());  // shown, never typed
    // Test readings go to the display only: nothing is typed and nothing is logged as Read.
    EXPECT_EQ(core_->log().display().find("Read: "), std::string::npos);
}

TEST_F(PortEditorTest, ActivityBarCountsTicksAndStartsOverAtItsBound) {
    device(0);
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM1")}));
    editor().enter();
    int changes = 0;
    // Set before the first tick, so it counts all 500 ticks below.
    editor().onTestChanged = [&] { ++changes; };
    EXPECT_EQ(editor().progress(), 0);
    core_->modes().tick();
    EXPECT_EQ(editor().progress(), 1);
    std::vector<int> seen;
    for (int i = 0; i < 499; ++i) {
        core_->modes().tick();
        seen.push_back(editor().progress());
    }
    // After 499 ticks the bar shows 499; the 500th tick reaches the bound and shows 1 instead of
    // 500.
    EXPECT_EQ(seen[497], 499);
    EXPECT_EQ(seen[498], 1);  // the bound itself is never shown
    EXPECT_EQ(changes, 500);
}

TEST_F(PortEditorTest, TestDisplayKeepsItsLastCharacters) {
    devsim::Device &com1 = device(0);
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM1")}));
    editor().enter();
    // Distinct readings: the reader drops a line that repeats the one before it.
    auto reading = [](int i) { return std::to_string(1000 + i) + std::string(86, 'x'); };
    // One at a time: a burst longer than the port's pending text would be cut by the reader.
    for (int i = 0; i < 120; ++i) {
        com1.sendLine(reading(i));
        ASSERT_TRUE(tickUntilShown(reading(i))) << i;
    }
    // 120 readings of 92 characters exceed the width, so the display is cut to its newest
    // characters.
    EXPECT_EQ(editor().testDisplay().size(), tapwire::kTestDisplayWidth);
    EXPECT_EQ(editor().testDisplay().substr(0, 92), reading(119) + "\r\n");
    // The header was the oldest text, so the cut removes it first.
    EXPECT_EQ(editor().testDisplay().find("COM1 9600"), std::string::npos);  // the oldest went
}

TEST_F(PortEditorTest, PortThatCannotOpenSaysWhyAndStandsStill) {
    device(1);
    // Only COM2 is simulated, so opening COM9 fails.
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM9")}));  // no such device
    editor().enter();
    // Said in the tab's status line, not in a box that each change would bring back.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(editor().portStatus(),
              "COM9 9600  None-8-1    Initialization error: COM initialization error: 4 Invalid port");
    const std::string &d = editor().testDisplay();
    // The reason's "|" becomes a blank: one line under the header.
    EXPECT_NE(d.find("COM9 9600  None-8-1\r\n-COM initialization error: 4 Invalid port\r\n"),
              std::string::npos)
        << d;
    EXPECT_FALSE(editor().testRunning());
    core_->modes().tick();
    // The test is not running, so ticks do not move the activity bar.
    EXPECT_EQ(editor().progress(), 0);

    // A change retries at once.
    editor().settingChanged();  // the same port: still no box
    EXPECT_TRUE(boxes_.empty());
    editor().screen.com = "COM2";
    editor().settingChanged();
    EXPECT_TRUE(editor().testRunning());
    // rfind at position 0 is a prefix check: the status must begin with the port settings and
    // Success.
    EXPECT_EQ(editor().portStatus().rfind("COM2 9600  None-8-1    Success", 0), 0u) << editor().portStatus();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(editor().testDisplay().find("-COM"), std::string::npos);
}

TEST_F(PortEditorTest, DeviceUnpluggedDuringTheTestIsShownAndAChangeReopens) {
    device(0);
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM1")}));
    editor().enter();
    ASSERT_TRUE(editor().testRunning());
    device(0).unplug();
    ASSERT_TRUE(tickUntilShown("-Port lost: COM1"));
    // The lost-port line must sit at position 0, which shows it was put in front as the newest.
    EXPECT_EQ(editor().testDisplay().rfind("-Port lost: COM1", 0), 0u) << "newest first";
    EXPECT_FALSE(editor().testRunning());
    const int progress = editor().progress();
    core_->modes().tick();
    // Once the port is lost, ticks leave the activity bar where it stood.
    EXPECT_EQ(editor().progress(), progress);

    devsim::Device &back = replug(0);
    // Plugging the device back in alone does not reopen the port; a setting change does.
    editor().settingChanged();
    EXPECT_TRUE(editor().testRunning());
    back.sendLine("BACK");
    EXPECT_TRUE(tickUntilShown("BACK\r\n"));
}

TEST_F(PortEditorTest, LeavingGivesThePassesBack) {
    device(0);
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM1")}));
    editor().enter();
    EXPECT_EQ(core_->modes().mode(), tapwire::Mode::PortTest);  // the passes go to the test
    editor().leave();
    // Leaving the editor ends the port test mode, so the mode's passes no longer go to the editor.
    EXPECT_NE(core_->modes().mode(), tapwire::Mode::PortTest);
    EXPECT_FALSE(editor().testRunning());
}

TEST(PortEditorScreen, SpeedTexts) {
    // Zero is shown as an empty text; text that is not a number reads back as 0, and a leading
    // blank is accepted.
    EXPECT_EQ(tapwire::speedToScreen(0), "");
    EXPECT_EQ(tapwire::speedToScreen(115200), "115200");
    EXPECT_EQ(tapwire::speedFromScreen(""), 0);
    EXPECT_EQ(tapwire::speedFromScreen(" 4800"), 4800);
    EXPECT_EQ(tapwire::speedFromScreen("fast"), 0);
}

}  // namespace
