// The modes of the core and their owner, on simulated ports: every transition from every mode,
// the port test beside reading, closing and unplugging in each mode.
#include "tapwire/core/modes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tapwire/core/core.h"
#include "tests/support/core_driver.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/recording_key_backend.h"
#include "tests/tapwire/core/core_test_rows.h"

namespace tapwire {

const char *nameOf(Mode m) {
    switch (m) {
        case Mode::Idle: return "Idle";
        case Mode::Reading: return "Reading";
        case Mode::PortTest: return "PortTest";
        case Mode::Console: return "Console";
    }
    return "?";
}
void PrintTo(Mode m, std::ostream *os) { *os << nameOf(m); }

}  // namespace tapwire

namespace {

using namespace std::chrono_literals;
using tapwire::Mode;
using tapwire::nameOf;

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ModesTest : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
        core_ = std::make_unique<tapwire::Core>(portsDir() + "/app", keyboard_);
        core_->modes().onActiveChanged = [this](bool on) { told_.push_back(on); };
    }
    void TearDown() override {
        core_->close();
        core_.reset();
        DevsimTest::TearDown();
    }
    tapwire::Modes &modes() { return core_->modes(); }
    // COM1 configured (and COM2 when asked), then the core put in `mode` with COM1 in use.
    void enter(Mode mode, bool withCom2 = false) {
        device(0);
        live_ = {activeRow("COM1"), tapwire::PortRow{}};
        if (withCom2) {
            device(1);
            live_[1] = activeRow("COM2");
        }
        ASSERT_TRUE(modes().useLiveTable(live_));
        switch (mode) {
            case Mode::Idle: break;
            case Mode::Reading: ASSERT_TRUE(modes().startReading()); break;
            case Mode::PortTest:
                ASSERT_TRUE(modes().enterPortTest([this](const std::string &r) { passes_.push_back(r); }));
                modes().useTestRow(&modes().workingCopy().at(0));
                break;
            case Mode::Console:
                ASSERT_TRUE(modes().enterConsole());
                modes().useTestRow(&modes().workingCopy().at(0));
                break;
        }
        ASSERT_EQ(modes().mode(), mode);
        ASSERT_EQ(core_->portOpen(0), mode != Mode::Idle);
    }
    const std::string &log() const { return core_->log().display(); }

    tapwire::test::RecordingKeyBackend keyboard_;
    std::unique_ptr<tapwire::Core> core_;
    tapwire::PortTable live_;
    std::vector<bool> told_;            // what onActiveChanged reported
    std::vector<std::string> passes_;   // what the port test received
};

TEST_F(ModesTest, APortTestWhileReadingIsRefusedAndReadingGoesOn) {
    enter(Mode::Reading, /*withCom2=*/true);
    EXPECT_FALSE(modes().enterPortTest([this](const std::string &r) { passes_.push_back(r); }));
    EXPECT_FALSE(modes().enterConsole());
    EXPECT_EQ(modes().mode(), Mode::Reading);
    EXPECT_EQ(core_->settings().qparaPc, live_);
    EXPECT_TRUE(core_->portOpen(0));
    EXPECT_TRUE(core_->portOpen(1));

    device(1).sendLine("STILL-TYPED");
    ASSERT_TRUE(device(1).waitSent(2s));
    tapwire::test::driveUntil(*core_, [&] { return log().find("Read: STILL-TYPED") != std::string::npos; });
    EXPECT_EQ(occurrences(log(), "Read: STILL-TYPED"), 1u) << log();
    EXPECT_FALSE(keyboard_.transitions().empty()) << "typed, not taken by a test";
    EXPECT_TRUE(passes_.empty());
    EXPECT_EQ(told_, (std::vector<bool>{true}));
}

TEST_F(ModesTest, ThePortTestLeavesTheLiveTableAloneUntilItIsLeft) {
    enter(Mode::PortTest, /*withCom2=*/true);
    tapwire::PortTable &working = modes().workingCopy();
    working.at(1).portSpd = 19200;  // an edit on the second row
    modes().useTestRow(&working.at(1));
    EXPECT_FALSE(core_->portOpen(0));
    EXPECT_TRUE(core_->portOpen(1));
    modes().tick();
    EXPECT_EQ(passes_.size(), 1u);
    EXPECT_EQ(core_->settings().qparaPc, live_) << "the port table reading uses is not the test's";
    EXPECT_FALSE(modes().reading());
    EXPECT_FALSE(core_->engine().active());
    EXPECT_TRUE(modes().polling());

    const tapwire::PortTable edited = working;
    ASSERT_TRUE(modes().leavePortTest());
    EXPECT_EQ(modes().mode(), Mode::Idle);
    EXPECT_EQ(core_->settings().qparaPc, edited);
    EXPECT_FALSE(core_->portOpen(0));
    EXPECT_FALSE(core_->portOpen(1));
    EXPECT_FALSE(modes().polling());
    EXPECT_TRUE(modes().testTable().empty());
    EXPECT_EQ(occurrences(log(), "Close Com: COM2"), 1u) << log();
    modes().tick();
    EXPECT_EQ(passes_.size(), 1u) << "the passes stop with the test";
    EXPECT_TRUE(told_.empty()) << "the port test is not reading";
}

// ---- Every transition from every mode ------------------------------------------------------------

enum class Event { StartReading, StopReading, EnterPortTest, LeavePortTest, EnterConsole, LeaveConsole };

struct TransitionRow {
    Mode from;
    Event event;
    bool done;
    Mode to;  // the mode afterwards (the same one when refused)
};

const char *nameOf(Event e) {
    const char *const names[] = {"StartReading", "StopReading", "EnterPortTest",
                                 "LeavePortTest", "EnterConsole", "LeaveConsole"};
    return names[static_cast<int>(e)];
}

void PrintTo(const TransitionRow &r, std::ostream *os) { *os << nameOf(r.from) << "_" << nameOf(r.event); }

class ModesTransition : public ModesTest, public ::testing::WithParamInterface<TransitionRow> {};

TEST_P(ModesTransition, IsDoneOrRefusedWithoutAChange) {
    const TransitionRow &r = GetParam();
    enter(r.from);
    modes().workingCopy().push_back(activeRow("COM9"));  // an edit, which a refusal must keep
    const tapwire::PortTable working = modes().workingCopy();
    const tapwire::PortTable tested = modes().testTable();
    auto onPass = [this](const std::string &reading) { passes_.push_back(reading); };
    bool done = false;
    switch (r.event) {
        case Event::StartReading: done = modes().startReading(); break;
        case Event::StopReading: done = modes().stopReading(); break;
        case Event::EnterPortTest: done = modes().enterPortTest(onPass); break;
        case Event::LeavePortTest: done = modes().leavePortTest(); break;
        case Event::EnterConsole: done = modes().enterConsole(); break;
        case Event::LeaveConsole: done = modes().leaveConsole(); break;
    }
    EXPECT_EQ(done, r.done);
    EXPECT_EQ(modes().mode(), r.to);
    if (!r.done) {
        EXPECT_EQ(core_->portOpen(0), r.from != Mode::Idle);
        EXPECT_EQ(core_->settings().qparaPc, live_);
        EXPECT_EQ(modes().workingCopy(), working);
        EXPECT_EQ(modes().testTable(), tested);
    }
    // Reading is the only mode with its ports open at once; a test or console begins with none.
    EXPECT_EQ(core_->portOpen(0), r.to == Mode::Reading || (!r.done && r.from != Mode::Idle));
    EXPECT_EQ(core_->engine().active(), r.to == Mode::Reading);
    EXPECT_EQ(modes().reading(), r.to == Mode::Reading);
    // Leaving a test or console puts its working copy in place of the port table.
    if (r.done && (r.from == Mode::PortTest || r.from == Mode::Console)) {
        EXPECT_EQ(core_->settings().qparaPc, working);
    }
}

constexpr Mode I = Mode::Idle, R = Mode::Reading, P = Mode::PortTest, C = Mode::Console;
constexpr bool Done = true, Refused = false;

INSTANTIATE_TEST_SUITE_P(
    Rows, ModesTransition,
    ::testing::Values(
        TransitionRow{I, Event::StartReading, Done, R}, TransitionRow{I, Event::StopReading, Refused, I},
        TransitionRow{I, Event::EnterPortTest, Done, P}, TransitionRow{I, Event::LeavePortTest, Refused, I},
        TransitionRow{I, Event::EnterConsole, Done, C}, TransitionRow{I, Event::LeaveConsole, Refused, I},
        TransitionRow{R, Event::StartReading, Refused, R}, TransitionRow{R, Event::StopReading, Done, I},
        TransitionRow{R, Event::EnterPortTest, Refused, R}, TransitionRow{R, Event::LeavePortTest, Refused, R},
        TransitionRow{R, Event::EnterConsole, Refused, R}, TransitionRow{R, Event::LeaveConsole, Refused, R},
        TransitionRow{P, Event::StartReading, Refused, P}, TransitionRow{P, Event::StopReading, Refused, P},
        TransitionRow{P, Event::EnterPortTest, Refused, P}, TransitionRow{P, Event::LeavePortTest, Done, I},
        TransitionRow{P, Event::EnterConsole, Done, C}, TransitionRow{P, Event::LeaveConsole, Refused, P},
        TransitionRow{C, Event::StartReading, Refused, C}, TransitionRow{C, Event::StopReading, Refused, C},
        TransitionRow{C, Event::EnterPortTest, Done, P}, TransitionRow{C, Event::LeavePortTest, Refused, C},
        TransitionRow{C, Event::EnterConsole, Refused, C}, TransitionRow{C, Event::LeaveConsole, Done, I}),
    [](const auto &row) {
        return std::string(nameOf(row.param.from)) + "_" + nameOf(row.param.event);
    });

// ---- Closing the program from each mode ----------------------------------------------------------

class ModesClose : public ModesTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(ModesClose, EndsIdleWithNoPortOpenAndSaysOnlyCloseApplication) {
    const Mode from = GetParam();
    enter(from);
    const std::string before = log();
    const tapwire::PortTable working = modes().workingCopy();
    core_->close();
    EXPECT_EQ(modes().mode(), Mode::Idle);
    EXPECT_FALSE(core_->portOpen(0));
    EXPECT_FALSE(core_->engine().active());
    EXPECT_FALSE(modes().polling());
    EXPECT_TRUE(modes().testTable().empty());
    // A test or console hands over its rows as leaving its tab would; otherwise the table stays.
    EXPECT_EQ(core_->settings().qparaPc, from == Mode::PortTest || from == Mode::Console ? working : live_);
    const std::string added = log().substr(0, log().size() - before.size());  // newest first
    EXPECT_EQ(occurrences(added, "\r\n"), 1u) << added;
    EXPECT_EQ(occurrences(added, ", Close application\r\n"), 1u) << added;
    EXPECT_EQ(told_, from == Mode::Reading ? (std::vector<bool>{true, false}) : std::vector<bool>{});
    modes().tick();
    EXPECT_EQ(modes().mode(), Mode::Idle);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModesClose, ::testing::Values(I, R, P, C),
                         [](const auto &row) { return std::string(nameOf(row.param)); });

// ---- A device unplugged in each mode -------------------------------------------------------------

struct UnplugRow {
    Mode mode;
    bool noticedByTicks;  // something checks the line: the reading thread, the port test's ticks
};
void PrintTo(const UnplugRow &r, std::ostream *os) { *os << nameOf(r.mode); }

class ModesUnplug : public ModesTest, public ::testing::WithParamInterface<UnplugRow> {};

TEST_P(ModesUnplug, ThePortIsDroppedAndSaidOnceAndTheModeStays) {
    const UnplugRow &r = GetParam();
    enter(r.mode);
    const std::string lost = "Port lost: COM1 (unplugged, or the device closed the line)";
    device(0).unplug();
    // The reading thread notices it by itself; the port test's passes check the line every tenth
    // tick; the console and Idle have nothing that looks.
    if (r.mode == Mode::Reading)
        ASSERT_TRUE(tapwire::test::driveUntil(*core_, [&] { return occurrences(log(), lost) > 0; })) << log();
    else
        for (int i = 0; i < 30; ++i) modes().tick();  // the port test checks the line every tenth
    EXPECT_EQ(modes().mode(), r.mode);
    EXPECT_EQ(occurrences(log(), lost), r.noticedByTicks ? 1u : 0u) << log();
    EXPECT_EQ(core_->portOpen(0), !r.noticedByTicks && r.mode != Mode::Idle);
    if (r.mode == Mode::PortTest) {
        EXPECT_EQ(passes_.size(), 30u) << "the test keeps its passes";
    }

    // Told of it (the console, which polls only inside its waits, is not by the ticks): dropped
    // if still open, and said once in all.
    modes().portLost(0);
    EXPECT_EQ(modes().mode(), r.mode);
    EXPECT_FALSE(core_->portOpen(0));
    EXPECT_EQ(occurrences(log(), lost), r.mode == Mode::Idle ? 0u : 1u) << log();

    // Plugged in again: reading opens it by itself; the port test and the console wait for the
    // user's next change.
    replug(0);
    if (r.mode == Mode::Reading)
        ASSERT_TRUE(tapwire::test::driveUntil(*core_, [&] { return occurrences(log(), "Port back: COM1") > 0; })) << log();
    else
        for (int i = 0; i < 30; ++i) modes().tick();  // the port test checks the line every tenth
    EXPECT_EQ(core_->portOpen(0), r.mode == Mode::Reading);
    EXPECT_EQ(occurrences(log(), "Port back: COM1"), r.mode == Mode::Reading ? 1u : 0u) << log();

    // Ending the mode still leaves everything as it should be.
    core_->close();
    EXPECT_EQ(modes().mode(), Mode::Idle);
    EXPECT_FALSE(core_->engine().active());
    EXPECT_EQ(core_->settings().qparaPc.at(0).portCom, "COM1");
}

INSTANTIATE_TEST_SUITE_P(Modes, ModesUnplug,
                         ::testing::Values(UnplugRow{I, false}, UnplugRow{R, true}, UnplugRow{P, true},
                                           UnplugRow{C, false}),
                         [](const auto &row) { return std::string(nameOf(row.param.mode)); });

}  // namespace
