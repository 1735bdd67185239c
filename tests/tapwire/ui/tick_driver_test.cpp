// The one driver that keeps a Core going, under the window and the headless loop alike: queued
// readings are typed in full whatever the key delay, and a stopped driver types nothing more.
#include "tapwire/ui/tick_driver.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <filesystem>

#include "tests/support/app_folder.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/recording_key_backend.h"
#include "tests/tapwire/ui/ui_test_support.h"

namespace fs = std::filesystem;

namespace {

using tapwire::ui::TickDriver;
using tapwire::test::waitUntil;

class TickDriverTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tapwire-ticks-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    tapwire::test::RecordingKeyBackend keyboard_;
};

TEST_P(TickDriverTest, TypesEveryQueuedReadingInFull) {
    tapwire::Core core(folder_.string(), keyboard_);
    core.globals().keyDelay = GetParam();  // each tick applies it
    TickDriver driver(core);
    driver.start();
    EXPECT_TRUE(driver.running());
    ASSERT_TRUE(core.keys().typeReading("", "aB", "<13>"));
    ASSERT_TRUE(waitUntil([&] { return core.keys().idle(); }, std::chrono::seconds(10))) << keyboard_.transitions();
    EXPECT_EQ(keyboard_.transitions(), "A+ A- LShift+ B+ B- LShift- Enter+ Enter-");
}

// No delay (everything at once), a delay shorter than a tick (the keys between ticks), and a
// longer one.
INSTANTIATE_TEST_SUITE_P(KeyDelays, TickDriverTest, ::testing::Values(0, 3, 25),
                         [](const auto &row) { return "Delay" + std::to_string(row.param) + "ms"; });

TEST_F(TickDriverTest, AStoppedDriverTypesNothingUntilStartedAgain) {
    tapwire::Core core(folder_.string(), keyboard_);
    TickDriver driver(core);
    driver.start();
    driver.start();  // a second start changes nothing
    driver.stop();
    EXPECT_FALSE(driver.running());
    ASSERT_TRUE(core.keys().typeReading("", "a", ""));
    // A marker timer of several tick periods, started now: Qt runs due timers in the order they
    // fall due, so a tick or key timer of the driver left running would have fired, and typed,
    // before the marker fires.
    bool marker = false;
    QTimer::singleShot(5 * TickDriver::kTickMs, Qt::PreciseTimer, [&] { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_FALSE(core.keys().idle());
    EXPECT_EQ(keyboard_.transitions(), "");

    driver.start();
    ASSERT_TRUE(waitUntil([&] { return core.keys().idle(); }));
    EXPECT_EQ(keyboard_.transitions(), "A+ A-");
}

// With a scanner: the reading thread's readings reach the keyboard through the event loop, and
// the 10 ms tick runs only while something needs it.
class DriverWithScannerTest : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
        folder_ = tapwire::test::makeAppFolder(portsDir(), {.startWith = "", .endWith = "<13>", .autoStart = 0,
                                                            .duplicateDelay = 0, .equipment = {{"COM1", "13&10"}}});
    }
    fs::path folder_;
    tapwire::test::RecordingKeyBackend keyboard_;
};

TEST_F(DriverWithScannerTest, ReadingsArrivingWhileOneIsTypedAreTypedAfterItInOrder) {
    devsim::Device &scanner = device(0);
    tapwire::Core core(folder_.string(), keyboard_);
    core.open();
    core.globals().keyDelay = 3;  // slow enough that the next readings complete during the first
    TickDriver driver(core);
    driver.start();
    ASSERT_TRUE(core.modes().startReading());
    // Reading on its thread needs no timer: once the start is dealt with, nothing is timed.
    EXPECT_TRUE(waitUntil([&] { return !driver.timed(); }));

    scanner.send("ab\r\n");
    ASSERT_TRUE(waitUntil([&] { return keyboard_.count("A-") == 1; })) << keyboard_.transitions();
    scanner.send("cd\r\nef\r\n");
    ASSERT_TRUE(waitUntil([&] { return keyboard_.count("Enter-") == 3 && core.keys().idle(); },
                          std::chrono::seconds(10)))
        << keyboard_.transitions();
    EXPECT_EQ(keyboard_.transitions(),
              "A+ A- B+ B- Enter+ Enter- C+ C- D+ D- Enter+ Enter- E+ E- F+ F- Enter+ Enter-");

    ASSERT_TRUE(core.modes().stopReading());
    // The port test polls on the tick; leaving it stops the tick again.
    int passes = 0;
    ASSERT_TRUE(core.modes().enterPortTest([&](const std::string &) { ++passes; }));
    EXPECT_TRUE(waitUntil([&] { return passes >= 3; }));
    EXPECT_TRUE(driver.timed());
    ASSERT_TRUE(core.modes().leavePortTest());
    EXPECT_TRUE(waitUntil([&] { return !driver.timed(); }));
    core.close();
}


}  // namespace
