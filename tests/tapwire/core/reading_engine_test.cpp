#include "tapwire/core/reading_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <vector>

#include "runtime/clock.h"
#include "tapwire/core/modes.h"
#include "tests/tapwire/core/reading_fixture.h"
#include "tests/tapwire/core/core_test_rows.h"

namespace {

using namespace std::chrono_literals;

using ReadingEngineTest = ReadingFixture;

TEST_F(ReadingEngineTest, StartReadTypeStop) {
    devsim::Device &com3 = device(2);
    devsim::Device &com1 = device(0);
    settings_.qparaPc = {activeRow("COM3"), activeRow("COM1"), tapwire::PortRow{}};
    std::vector<bool> changes;
    engine_.onActiveChanged = [&](bool on) { changes.push_back(on); };

    engine_.deliverWaiting();  // off: nothing happens
    EXPECT_TRUE(typed_.empty());
    engine_.startReading(0);
    EXPECT_TRUE(engine_.active());
    // Both lines complete within one pass (it waits on COM3's half line, and COM1's completes
    // meanwhile): the earlier row comes first.
    com3.send("FROM-");
    ASSERT_TRUE(com3.waitSent(2s));
    com1.sendLine("FROM-COM1");
    com3.send("COM3\r\n", {.chunkSize = 0, .delayBefore = 30ms, .chunkGap = 0ms, .baud = 0});
    ASSERT_TRUE(com1.waitSent(2s) && com3.waitSent(2s));
    deliverUntilTyped(2);
    EXPECT_EQ(typed_, (std::vector<std::string>{"FROM-COM3", "FROM-COM1"}));

    engine_.stopReading(0);
    EXPECT_FALSE(engine_.active());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(engine_.statusMessage(), "Close Com: COM3, COM1");
    const std::string &d = log_.display();
    // Newest first: stop, close report, the two readings, open report, start.
    const size_t stop = d.find("Stop reading serial port"), close = d.find("Close Com: COM3, COM1"),
                 read1 = d.find("Read: FROM-COM1"), read3 = d.find("Read: FROM-COM3"),
                 open = d.find(" OPEN: COM3 9600  None-8-1    Success\r\n OPEN: COM1"),
                 start = d.find("Start reading serial port");
    EXPECT_LT(close, stop);
    EXPECT_LT(stop, read1);
    EXPECT_LT(read1, read3);
    EXPECT_LT(read3, open);
    EXPECT_LT(open, start);
    EXPECT_NE(start, std::string::npos);
}

TEST_F(ReadingEngineTest, UnpluggedPortIsLoggedAndTheOthersGoOn) {
    device(0);
    devsim::Device &com3 = device(2);
    settings_.qparaPc = {activeRow("COM1"), activeRow("COM3")};
    engine_.startReading(0);
    ASSERT_TRUE(engine_.portOpen(0));
    device(0).send("HALF");  // a line cut short by the unplug
    ASSERT_TRUE(device(0).waitSent(2s));
    device(0).unplug();

    ASSERT_TRUE(deliverUntil([&] { return logged("Port lost: COM1"); })) << log_.display();
    EXPECT_TRUE(engine_.active());
    EXPECT_FALSE(engine_.portOpen(0));
    EXPECT_EQ(engine_.statusMessage(),
              "Port lost: COM1 (unplugged, or the device closed the line); it is opened again as soon as it is back");
    const std::string &d = log_.display();
    EXPECT_EQ(d.find("Port lost: COM1"), d.rfind("Port lost: COM1")) << "said once, not every tick";

    com3.sendLine("STILL-HERE");
    ASSERT_TRUE(com3.waitSent(2s));
    deliverUntilTyped(1);
    EXPECT_EQ(typed_, (std::vector<std::string>{"STILL-HERE"}));

    engine_.stopReading(0);
    EXPECT_EQ(engine_.statusMessage(), "Close Com: COM3");

    // Plugged in again: Start Reading opens it, and the half line from before is gone.
    devsim::Device &back = replug(0);
    engine_.startReading(0);
    EXPECT_TRUE(engine_.portOpen(0));
    back.sendLine("AGAIN");
    ASSERT_TRUE(back.waitSent(2s));
    deliverUntilTyped(2);
    EXPECT_EQ(typed_, (std::vector<std::string>{"STILL-HERE", "AGAIN"}));
}

TEST_F(ReadingEngineTest, ABurstOfReadingsIsTypedInOrder) {
    devsim::Device &com1 = device(0);
    settings_.qparaPc = {activeRow("COM1")};
    engine_.startReading(0);
    // More readings at once than the pending text holds, each one different from the last.
    constexpr int kBurst = 200;
    std::string burst;
    std::vector<std::string> sent;
    for (int i = 0; i < kBurst; ++i) {
        sent.push_back("B" + std::to_string(10000 + i));
        burst += sent.back() + "\r\n";
    }
    com1.send(burst);
    ASSERT_TRUE(com1.waitSent(2s));
    int deliveries = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (typed_.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        engine_.deliverWaiting();
        ++deliveries;
        std::this_thread::sleep_for(10ms);  // the pace of the earlier ticks
    }
    EXPECT_EQ(typed_, sent);
    // One reading per 10 ms delivery would need all kBurst of them.
    EXPECT_LT(deliveries, kBurst / 4);
}

TEST_F(ReadingEngineTest, ARepluggedDeviceIsReadAgainWithoutStopAndStart) {
    device(0);
    devsim::Device &com3 = device(2);
    settings_.qparaPc = {activeRow("COM1"), activeRow("COM3")};
    engine_.startReading(0);
    device(0).unplug();
    ASSERT_TRUE(deliverUntil([&] { return !engine_.portOpen(0); }));

    // While it is gone the other port is read.
    com3.sendLine("WHILE-GONE");
    ASSERT_TRUE(com3.waitSent(2s));
    deliverUntilTyped(1);
    EXPECT_EQ(typed_, (std::vector<std::string>{"WHILE-GONE"}));

    // Back under the same name, and talking at once: its first reading is not lost.
    devsim::Device &back = replug(0);
    back.sendLine("BACK-1");
    ASSERT_TRUE(back.waitSent(2s));
    deliverUntilTyped(2);
    EXPECT_TRUE(engine_.active());
    EXPECT_TRUE(engine_.portOpen(0));
    EXPECT_TRUE(engine_.lostPorts().empty());
    EXPECT_EQ(typed_, (std::vector<std::string>{"WHILE-GONE", "BACK-1"}));
    const std::string &d = log_.display();
    const size_t lost = d.find("Port lost: COM1"), backLine = d.find("Port back: COM1 (plugged in again); reading it again");
    ASSERT_NE(backLine, std::string::npos) << d;
    EXPECT_LT(backLine, lost) << "newest first";
    EXPECT_EQ(backLine, d.rfind("Port back: COM1")) << "said once";

    // Half a line on the port that came back: the pass that takes it waits there for the rest,
    // and COM3's line completes meanwhile. Back in its place in the table (before COM3), its
    // reading comes first when both are complete in one pass.
    back.send("BACK-");
    ASSERT_TRUE(back.waitSent(2s));
    com3.sendLine("COM3-AGAIN");
    back.send("2\r\n", {.chunkSize = 0, .delayBefore = 30ms, .chunkGap = 0ms, .baud = 0});
    ASSERT_TRUE(com3.waitSent(2s) && back.waitSent(2s));
    deliverUntilTyped(4);
    EXPECT_EQ(typed_, (std::vector<std::string>{"WHILE-GONE", "BACK-1", "BACK-2", "COM3-AGAIN"}));
}

TEST_F(ReadingEngineTest, StopReadingWhileAPortIsGoneEndsItsWatch) {
    device(0);
    device(2);
    settings_.qparaPc = {activeRow("COM1"), activeRow("COM3")};
    engine_.startReading(0);
    device(0).unplug();
    ASSERT_TRUE(deliverUntil([&] { return logged("Port lost: COM1"); }));
    ASSERT_FALSE(engine_.portOpen(0));
    EXPECT_EQ(engine_.lostPorts().size(), 1u);

    engine_.stopReading(0);
    EXPECT_TRUE(engine_.lostPorts().empty());
    EXPECT_EQ(engine_.statusMessage(), "Close Com: COM3");

    // Reading again without that port: its device coming back opens nothing.
    replug(0);
    settings_.qparaPc = {activeRow("COM3")};
    engine_.startReading(0);
    // Three of the lost ports' watch periods: the watch, were it still on, would have opened it.
    std::this_thread::sleep_for(300ms);
    engine_.deliverWaiting();
    EXPECT_FALSE(engine_.portOpen(0));
    EXPECT_EQ(log_.display().find("Port back"), std::string::npos);
}

TEST_F(ReadingEngineTest, TwoRowsOnOnePortReadItWithTheFirstRowsSettingsOnly) {
    devsim::Device &com1 = device(0);
    // The second row would cut readings at a Tab: it must not take the first row's bytes.
    settings_.qparaPc = {activeRow("COM1"), activeRow("COM1", "Standard", "9")};
    engine_.startReading(0);
    EXPECT_EQ(engine_.statusMessage(),
              " OPEN: COM1 9600  None-8-1    Success\r\n OPEN: COM1 9600  None-8-1    "
              "Initialization error: COM initialization error: 6|Port already in use by the "
              "application");
    com1.sendLine("FIRST");
    ASSERT_TRUE(com1.waitSent(2s));
    deliverUntilTyped(1);
    ASSERT_EQ(typed_, (std::vector<std::string>{"FIRST"}));

    // Half a line with a Tab in it: the first row keeps it pending (a pass of the second row
    // would cut it at the Tab, and "AB" would be typed).
    com1.send("AB\tCD");
    ASSERT_TRUE(com1.waitSent(2s));
    com1.send("\r\n", {.chunkSize = 0, .delayBefore = 150ms, .chunkGap = 0ms, .baud = 0});
    ASSERT_TRUE(com1.waitSent(2s));
    deliverUntilTyped(2);
    EXPECT_EQ(typed_, (std::vector<std::string>{"FIRST", "AB\tCD"}));
}

TEST_F(ReadingEngineTest, StopThenStartWithParityReadsAgain) {
    devsim::Device &com1 = device(0);
    for (const char *parity : {"Even", "Odd"}) {
        tapwire::PortRow row = activeRow("COM1");
        row.parity = parity;
        settings_.qparaPc = {row};
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(std::string(parity) + " start " + std::to_string(start));
            typed_.clear();
            engine_.startReading(0);
            EXPECT_EQ(engine_.statusMessage(), " OPEN: COM1 9600  " + std::string(parity) + "-8-1    Success");
            com1.sendLine(parity + std::to_string(start));
            ASSERT_TRUE(com1.waitSent(2s));
            deliverUntilTyped(1);
            EXPECT_EQ(typed_, (std::vector<std::string>{parity + std::to_string(start)}));
            engine_.stopReading(0);
        }
    }
}

TEST_F(ReadingEngineTest, TabTerminatorCutsReadingsAtTabAndAStoredElevenAtVerticalTab) {
    devsim::Device &com1 = device(0);
    devsim::Device &com2 = device(1);
    settings_.qparaPc = {activeRow("COM1", "Standard", tapwire::terminatorFromScreen("Tab", "")),
                         activeRow("COM2", "Standard", "11")};
    engine_.startReading(0);
    com1.send("ABC\tDEF\t");
    ASSERT_TRUE(com1.waitSent(2s));
    deliverUntilTyped(2);
    EXPECT_EQ(typed_, (std::vector<std::string>{"ABC", "DEF"}));
    com2.send("GHI\x0B");
    ASSERT_TRUE(com2.waitSent(2s));
    deliverUntilTyped(3);
    EXPECT_EQ(typed_, (std::vector<std::string>{"ABC", "DEF", "GHI"}));
}

TEST_F(ReadingEngineTest, NothingToReadIsSaidInsteadOfABlankLine) {
    settings_.qparaPc = {tapwire::PortRow{}, tapwire::PortRow{}};
    engine_.startReading(0);
    EXPECT_EQ(engine_.statusMessage(), tapwire::kNoActiveEquipment);
    engine_.stopReading(0);
    EXPECT_EQ(engine_.statusMessage(), "Stop reading serial port");
    EXPECT_EQ(log_.display().find(", \r\n"), std::string::npos) << "an entry without a message";
}

TEST_F(ReadingEngineTest, FiltersStatusLinesScalesAndLongReadings) {
    devsim::Device &com1 = device(0);
    devsim::Device &com2 = device(1);
    settings_.qparaPc = {activeRow("COM1", "mettler toledo"), activeRow("COM2")};
    engine_.startReading(0);
    EXPECT_TRUE(engine_.portOpen(0));  // a scale's port is opened, never read
    com1.sendLine("SCALE");
    com2.sendLine("S-IND 42");
    com2.sendLine("s-ind 42");
    com2.sendLine(std::string(150, '7'));
    ASSERT_TRUE(com1.waitSent(2s) && com2.waitSent(2s));
    deliverUntilTyped(2);
    EXPECT_EQ(typed_, (std::vector<std::string>{"s-ind 42", std::string(99, '7')}));
    EXPECT_EQ(log_.display().find("S-IND"), std::string::npos);
}

TEST_F(ReadingEngineTest, PortTestTakesTheTicksInsteadOfTyping) {
    devsim::Device &com1 = device(0);
    const tapwire::PortRow row = activeRow("COM1");
    settings_.qparaPc = {row};
    tapwire::Modes modes(settings_, engine_, log_);
    std::vector<std::string> passes;
    ASSERT_TRUE(modes.enterPortTest([&](const std::string &r) { passes.push_back(r); }));
    modes.useTestRow(&row);
    modes.tick();
    com1.sendLine("TEST");
    ASSERT_TRUE(com1.waitSent(2s));
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (passes.back() != "TEST" && std::chrono::steady_clock::now() < end) modes.tick();
    EXPECT_EQ(passes.front(), "");  // every pass is reported, empty or not
    EXPECT_EQ(passes.back(), "TEST");
    EXPECT_TRUE(typed_.empty());
    modes.leavePortTest();
}

// The duplicate filter, on the replaceable clock: (seconds, reading) arrivals and what is typed.
struct DuplicateRow {
    const char *name;
    int window;
    std::vector<std::pair<double, std::string>> arrivals;
    std::vector<std::string> typed;
    int32_t startTime = 12 * 360000 + 1;  // noon
};

class DuplicateWindow : public ::testing::TestWithParam<DuplicateRow> {};

TEST_P(DuplicateWindow, TypesOnlyWhatTheWindowLets) {
    const DuplicateRow &row = GetParam();
    rt::ManualClock clock({80000, row.startTime});
    rt::ScopedClock use(clock);
    tapwire::Settings settings;
    settings.glo.duplicateDelais = row.window;
    tapwire::ActivityLog log("/nonexistent");
    tapwire::ReadingEngine engine(settings, log);
    std::vector<std::string> typed;
    engine.typeReading = [&](std::string_view r) {
        typed.emplace_back(r);
        return true;
    };
    double now = 0;
    for (const auto &[at, reading] : row.arrivals) {
        clock.advance(static_cast<int64_t>((at - now) * 100 + 0.5));
        now = at;
        engine.deliverReading(reading);
    }
    EXPECT_EQ(typed, row.typed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DuplicateWindow,
    ::testing::Values(
        DuplicateRow{"RepeatsRenewTheWindow", 3, {{0, "A"}, {2, "A"}, {4, "A"}, {6, "A"}}, {"A"}},
        DuplicateRow{"AfterTheWindow", 3, {{0, "A"}, {3.5, "A"}}, {"A", "A"}},
        DuplicateRow{"OtherValuesBetween", 3, {{0, "A"}, {0.3, "B"}, {0.6, "A"}}, {"A", "B", "A"}},
        DuplicateRow{"NoWindow", 0, {{0, "A"}, {0.01, "A"}, {0.01, "A"}}, {"A", "A"}},
        DuplicateRow{"TrailingBlanksDoNotCount", 3, {{0, "A"}, {1, "A  "}}, {"A"}},
        // From 23:59:59: the repeat half a second later is dropped, the one after midnight typed.
        DuplicateRow{"MidnightForgets", 999, {{0, "A"}, {0.5, "A"}, {1.5, "A"}}, {"A", "A"},
                     8640000 - 99}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(ReadingEngineTest, FullKeyQueueIsLoggedNotLost) {
    engine_.typeReading = [](std::string_view) { return false; };
    engine_.deliverReading("X1");
    EXPECT_NE(log_.display().find("Keyboard queue full: X1 was not typed"), std::string::npos);
}

}  // namespace
