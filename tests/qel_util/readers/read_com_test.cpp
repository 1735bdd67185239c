// Reading through the dispatcher and the line readers, against simulated devices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "qel/serial.h"
#include "qel_util/readers/read_com.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/clock.h"
#include "tests/support/serial_port_test.h"

namespace {

using namespace std::chrono_literals;

class ReadCom : public SerialPortTest {
protected:
    // One QEL_READ_COM call as Tapwire makes it: 20-character model, 10-character terminator
    // field, pending text of capacity 1000. Returns the reading without its padding.
    std::string read(const char *model, const char *terminator = "13&10", int16_t port = 0) {
        char modelField[21], terminatorField[11];
        std::snprintf(modelField, sizeof modelField, "%-20s", model);
        std::snprintf(terminatorField, sizeof terminatorField, "%-10s", terminator);
        char result[1001];
        EXPECT_EQ(QEL_READ_COM(port, modelField, 20, terminatorField, 10, 2, pending_,
                               sizeof pending_, result, sizeof result),
                  1000);
        EXPECT_EQ(std::strlen(result), 1000u);
        std::string reading(result);
        return reading.substr(0, reading.find_last_not_of(' ') + 1);
    }
    char pending_[1000] = "";
};

TEST_F(ReadCom, IdlePortGivesABlankReadingAtOnce) {
    devsim::Device &dev = openDevice();
    EXPECT_EQ(read("Standard"), "");
    EXPECT_STREQ(pending_, "");
    EXPECT_EQ(dev.received(), "");  // a line reader never talks to the device
}

TEST_F(ReadCom, ReadingsAreFramedByTheTerminatorOnePerCall) {
    devsim::Device &dev = openDevice();
    deliver(dev, "ABC\r\nDEF\r\n");
    EXPECT_EQ(read("Standard"), "ABC");
    EXPECT_STREQ(pending_, "DEF\r\n");
    EXPECT_EQ(read("Standard"), "DEF");
    EXPECT_STREQ(pending_, "");
    EXPECT_EQ(read("Standard"), "");
}

TEST_F(ReadCom, PendingReadingsNeedNoNewBytes) {
    openDevice();
    std::strcpy(pending_, "ABC\r\nDEF\r\n");
    EXPECT_EQ(read("MC V3 Reader Driver"), "ABC");
    EXPECT_EQ(read("DataMars-2"), "DEF");
}

TEST_F(ReadCom, ImmediateRepetitionsAreDropped) {
    devsim::Device &dev = openDevice();
    deliver(dev, "ABC\r\nABC\r\nABC\r\nXYZ\r\nABC\r\n");
    EXPECT_EQ(read("Standard"), "ABC");
    EXPECT_STREQ(pending_, "XYZ\r\nABC\r\n");  // only the run right after the reading goes
    EXPECT_EQ(read("Standard"), "XYZ");
    EXPECT_EQ(read("Standard"), "ABC");
}

TEST_F(ReadCom, HalfALineWaitsForTheLimitThenCompletesLater) {
    devsim::Device &dev = openDevice();
    deliver(dev, "12345");
    EXPECT_EQ(read("Standard"), "");
    EXPECT_STREQ(pending_, "12345");
    deliver(dev, "678\r");
    EXPECT_EQ(read("Standard", "13"), "12345678");
}

TEST_F(ReadCom, RestOfALineArrivingWithinTheLimitCompletesTheReading) {
    devsim::Device &dev = openDevice();
    deliver(dev, "ABC");
    dev.send("DEF\r\n", {.delayBefore = 30ms});
    EXPECT_EQ(read("Standard"), "ABCDEF");
}

TEST_F(ReadCom, EmptyTerminatorReturnsEverythingPending) {
    devsim::Device &dev = openDevice();
    for (const char *model : {"symbol", "Standard"}) {
        for (const char *terminator : {"", "32", "0"}) {
            deliver(dev, "A1\r\nB2");
            EXPECT_EQ(read(model, terminator), "A1\r\nB2") << model << " [" << terminator << "]";
            EXPECT_STREQ(pending_, "");
        }
    }
}

TEST_F(ReadCom, PendingTextNeverExceedsItsCapacityAndDropsNulBytes) {
    devsim::Device &dev = openDevice();
    deliver(dev, std::string("AB\0CDE\rGHIJKLMNOP", 18));
    char small[8] = "";
    char result[16];
    QEL_READ_COM(0, "Standard", 8, "13", 2, 2, small, sizeof small, result, sizeof result);
    // 7 bytes taken, as many as the pending text holds: "ABCDE", CR, the NUL dropped. The rest
    // waits in the port for the next call instead of being cut off.
    EXPECT_STREQ(small, "");
    EXPECT_EQ(qel::com::count(0), 11);
    EXPECT_EQ(std::string(result), "ABCDE" + std::string(10, ' '));  // cut to its capacity
}

TEST_F(ReadCom, ReadStandardFillsAFixedResult) {
    devsim::Device &dev = openDevice();
    deliver(dev, "0123456789\r");
    char pending[100] = "";
    char result[6];
    EXPECT_EQ(READ_STANDARD(0, "13", 2, 10, pending, sizeof pending, result, sizeof result), 0);
    EXPECT_EQ(std::string(result, sizeof result), "012345");  // cut, no terminator written
    std::strcpy(pending, "AB\r");
    EXPECT_EQ(READ_LS4000(0, "13", 2, 10, pending, sizeof pending, result, sizeof result), 0);
    EXPECT_EQ(std::string(result, sizeof result), "AB    ");
}

TEST_F(ReadCom, ReadTestCollectsUntilTheLineIsQuiet) {
    devsim::Device &dev = openDevice();
    char pending[1000] = "";
    char result[1000];
    EXPECT_EQ(READ_TEST(0, 5, pending, sizeof pending, result, sizeof result), 0);
    EXPECT_STREQ(result, "");  // nothing waiting, nothing pending

    dev.send("line 1\r\n");
    dev.send("line 2\r\n", {.delayBefore = 20ms});
    dev.send("line 3\r\n", {.delayBefore = 20ms});
    ASSERT_EQ(qel::com::wait(0, 2000), rt::WaitResult::Readable);
    EXPECT_EQ(READ_TEST(0, 20, pending, sizeof pending, result, sizeof result), 0);
    EXPECT_STREQ(result, "line 1\r\nline 2\r\nline 3\r\n");
    EXPECT_STREQ(pending, "");
}

TEST_F(ReadCom, TimeLimitRunsOnTheReplaceableClock) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "half");
    const int64_t before = clock.steadyMillis();
    EXPECT_EQ(read("Standard"), "");
    // The reader waited on the port until the limit, on the test's clock: 0.1 s and a hundredth.
    EXPECT_GE(clock.steadyMillis() - before, 100);
    EXPECT_LE(clock.steadyMillis() - before, 120);
    EXPECT_STREQ(pending_, "half");
}

TEST_F(ReadCom, LineNoiseThatFillsThePendingTextDoesNotJamThePort) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    // 2,000 bytes without a terminator: more than the pending text and one poll can hold.
    std::string noise;
    for (int i = 0; i < 2000; ++i) noise += static_cast<char>('!' + i % 90);
    for (const char *model : {"Standard", "symbol"}) {
        SCOPED_TRACE(model);
        deliver(dev, noise);
        EXPECT_EQ(read(model), "");
        EXPECT_EQ(std::strlen(pending_), 0u);  // it could never end in a reading
        deliver(dev, "4006381333931\r\n");
        EXPECT_EQ(read(model), "4006381333931");
    }
}

TEST_F(ReadCom, ABurstLongerThanThePendingTextLosesNoReading) {
    devsim::Device &dev = openDevice();
    // 300 distinct readings in one go: nearly twice what the pending text holds. What does not
    // fit must wait in the port, not be cut off.
    std::string burst;
    std::vector<std::string> sent;
    for (int i = 0; i < 300; ++i) {
        sent.push_back("R" + std::to_string(1000 + i));
        burst += sent.back() + "\r\n";
    }
    deliver(dev, burst);
    std::vector<std::string> got;
    for (size_t i = 0; i < sent.size(); ++i) got.push_back(read("Standard"));
    EXPECT_EQ(got, sent);
    EXPECT_STREQ(pending_, "");
}

TEST_F(ReadCom, BlanksWithNothingAfterThemAreNotKeptForTheNextReading) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "   ");
    EXPECT_EQ(read("Standard"), "");
    EXPECT_STREQ(pending_, "");
    deliver(dev, "X\r\n");
    EXPECT_EQ(read("Standard"), "X");

    // Blanks left after a reading, with nothing arriving after them, go the same way.
    deliver(dev, "Y\r\n  ");
    EXPECT_EQ(read("Standard"), "Y");
    EXPECT_STREQ(pending_, "  ");
    EXPECT_EQ(read("Standard"), "");
    EXPECT_STREQ(pending_, "");
}

TEST_F(ReadCom, BlanksFollowedByTheRestOfTheLineStayPartOfTheReading) {
    devsim::Device &dev = openDevice();
    deliver(dev, "   ");
    dev.send("123\r\n", {.delayBefore = 30ms});
    EXPECT_EQ(read("Standard"), "   123");
}

TEST_F(ReadCom, UnpluggedPortGivesBlankReadings) {
    devsim::Device &dev = openDevice();
    deliver(dev, "part");
    EXPECT_EQ(read("Standard"), "");
    dev.unplug();
    EXPECT_EQ(read("Standard"), "");
    EXPECT_STREQ(pending_, "part");
}

}  // namespace
