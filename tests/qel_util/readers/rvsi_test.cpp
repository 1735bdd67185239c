// RVSI exchanges against a simulated reader: collected lines, silence, a partial line, the lone
// line feed, and the image download.
#include "qel_util/readers/rvsi.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qel/readers.h"
#include "qel/serial.h"
#include "runtime/clock.h"
#include "tests/support/serial_port_test.h"
#include "tools/devsim/rvsi_personalities.h"

namespace {

using namespace std::chrono_literals;

// This strips trailing blanks; an all-blank string becomes empty.
std::string unpadded(const std::string &s) {
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

class Rvsi : public SerialPortTest {
protected:
    struct Outcome {
        int16_t status;
        std::string result;
        std::string pending;
    };
    // The call runs on port 0 with the terminator text "13&10" and 1000-byte pending and result
    // buffers. Pending is passed in as the text carried over, and comes back up to its first NUL.
    Outcome talk(std::string_view command, int16_t limit, std::string pending = {}) {
        // Padding pending with NULs makes c_str() stop where the text the call left there ends.
        pending.resize(1000, '\0');
        std::string result(1000, '#');
        const int16_t status = TALK_RVSI(0, "13&10", 5, command.data(),
                                         static_cast<int32_t>(command.size()), limit,
                                         pending.data(), 1000, result.data(), 1000);
        return {status, unpadded(result), pending.c_str()};
    }
};

// A command of blanks sends nothing. Under the manual clock no time passes, so the call did not
// wait.
TEST_F(Rvsi, BlankCommandSendsNothing) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    const int64_t before = clock.steadyMillis();
    const Outcome o = talk("    ", 50);
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result, "");
    EXPECT_EQ(clock.steadyMillis(), before);
    EXPECT_FALSE(dev.waitReceived(1, 50ms));
}

// The command is trimmed and sent with a carriage return only. The reply lines come back joined,
// each ending in CR LF.
TEST_F(Rvsi, ThreeLinesThenSilence) {
    devsim::Device &dev = openDevice();
    devsim::RvsiReader reader({.answers = {{"VER", {"RVSI HawkEye", "FW 2.3", "OK"}}}});
    reader.start(dev);
    const Outcome o = talk("  VER ", 20);
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result, "RVSI HawkEye\r\nFW 2.3\r\nOK\r\n");
    EXPECT_EQ(dev.received(), "VER\r");
    reader.stop();
}

TEST_F(Rvsi, LinesThatKeepComingDuringTheReadAreCollectedToo) {
    devsim::Device &dev = openDevice();
    // A 60 ms gap between lines is well under the 200 ms limit, so every line is still collected.
    devsim::RvsiReader reader({.answers = {{"DUMP", {"L1", "L2", "L3", "L4"}}}, .lineGap = 60ms});
    reader.start(dev);
    // 20 hundredths of waiting, then each line arrives well within the limit of the one before.
    const Outcome o = talk("DUMP", 20);
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result, "L1\r\nL2\r\nL3\r\nL4\r\n");
    reader.stop();
}

// A reader that stays silent is not a failure: the status is OK and the result empty.
TEST_F(Rvsi, NothingByTheEndOfTheWait) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    devsim::RvsiReader reader({.silent = true});
    reader.start(dev);
    const Outcome o = talk("VER", 50);
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result, "");
    reader.stop();
}

// Text without its terminator makes the call fail with "Timed Out". The partial text stays in
// pending for the next call.
TEST_F(Rvsi, PartialLineTimesOutAndStaysPending) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "RVSI Hawk");
    const Outcome o = talk("VER", 10);
    EXPECT_EQ(o.status, QEL_READER_FAILED);
    EXPECT_EQ(o.result, "Timed Out");
    EXPECT_EQ(o.pending, "RVSI Hawk");
}

// A line feed without a carriage return is dropped, so "A\nB" becomes "AB". Two identical lines
// are both kept.
TEST_F(Rvsi, LoneLineFeedIsLostAndRepeatsAreKept) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "A\nB\r\nX\r\nX\r\n");
    const Outcome o = talk("VER", 10);
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result, "AB\r\nX\r\nX\r\n");
}

// Each test gets its own temporary folder, which is removed with everything in it afterwards.
class RvsiImage : public Rvsi {
protected:
    void SetUp() override {
        Rvsi::SetUp();
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/qel-rvsi-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        Rvsi::TearDown();
    }
    std::string folder_;
};

// A blank command returns QEL_DOWNLOAD_DONE without sending anything or creating the file.
TEST_F(RvsiImage, BlankCommandSendsNothingAndReturnsZero) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    const std::string file = folder_ + "/image.bin";
    EXPECT_EQ(READ_RVSI_DOWNLOAD_IMAGE(0, "   ", 3, 1, 0, file.data(),
                                       static_cast<int32_t>(file.size()), "4", 1, 0),
              QEL_DOWNLOAD_DONE);
    EXPECT_FALSE(dev.waitReceived(1, 50ms));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(RvsiImage, CommandThenTheImageIntoTheFile) {
    devsim::Device &dev = openDevice();
    const std::string image("\x89PNG\r\n\x1A\n\x00\x01", 10);
    devsim::RvsiReader reader({.image = image});
    reader.start(dev);
    // The file name and the count both carry trailing blanks. The checks below show the file lands
    // at image.bin and holds all 10 bytes of the image.
    const std::string file = folder_ + "/image.bin  ";
    const std::string count = "10   ";
    // The reader answers while the library pauses: the image is waiting when the transfer starts.
    const int16_t status = READ_RVSI_DOWNLOAD_IMAGE(0, " IMAGE ", 7, 1, 0, file.data(),
                                                    static_cast<int32_t>(file.size()),
                                                    count.data(), 5, 0);
    EXPECT_EQ(status, QEL_DOWNLOAD_DONE);
    // Six bytes are expected: "IMAGE" trimmed, plus its carriage return.
    ASSERT_TRUE(dev.waitReceived(6, 2s));
    EXPECT_EQ(dev.received(), "IMAGE\r");
    std::ifstream in(folder_ + "/image.bin", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), image);
    reader.stop();
}

}  // namespace
