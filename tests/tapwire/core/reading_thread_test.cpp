// The reading thread: its passes, run when a port has bytes, with what they find
// handed to the caller's thread in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qel/serial.h"
#include "tapwire/core/reading_engine.h"
#include "tests/tapwire/core/reading_fixture.h"
#include "tests/tapwire/core/core_test_rows.h"

namespace {

using namespace std::chrono_literals;

class ReadingThreadTest : public ReadingFixture {
protected:
    void SetUp() override {
        ReadingFixture::SetUp();
        engine_.setOnFoundWaiting([this] { ++signals_; });
    }
    std::atomic<int> signals_{0};
};

TEST_F(ReadingThreadTest, ReadingsAreHandedOverInOrderAndTypedOnTheCallersThread) {
    devsim::Device &com1 = device(0);
    settings_.qparaPc = {activeRow("COM1")};
    engine_.startReading(0);

    // More readings than a tick could take, and one repeated at once (the duplicate window of 0
    // still drops an immediate repetition only when it is within the same hundredth: none here
    // are the same).
    std::vector<std::string> sent;
    for (int i = 0; i < 300; ++i) sent.push_back("R" + std::to_string(100000 + i));
    std::string burst;
    for (const std::string &r : sent) burst += r + "\r\n";
    com1.send(burst, {.chunkSize = 64, .delayBefore = 0ms, .chunkGap = 0ms, .baud = 0});
    ASSERT_TRUE(deliverUntil([&] { return typed_.size() >= sent.size(); })) << typed_.size();
    EXPECT_EQ(typed_, sent);
    EXPECT_GE(signals_.load(), 1);
    EXPECT_LE(signals_.load(), static_cast<int>(sent.size())) << "one call per batch, not per reading";
    EXPECT_TRUE(logged("Read: R100299"));

    engine_.stopReading(0);
    EXPECT_FALSE(engine_.active());
    EXPECT_EQ(engine_.statusMessage(), "Close Com: COM1");
}

TEST_F(ReadingThreadTest, ReadingsFromFivePortsCompletingInOnePassKeepTableOrder) {
    // COM6 holds half a line, first in the table: each pass waits on it for the rest, long enough
    // for the five others to complete their lines meanwhile. The pass then goes on in table order,
    // whatever order the lines arrived in.
    devsim::Device &hold = device(5);
    const std::vector<int> order = {2, 0, 4, 1, 3};  // table order: COM3 COM1 COM5 COM2 COM4
    settings_.qparaPc = {activeRow("COM6")};
    for (int port : order) {
        device(port);
        settings_.qparaPc.push_back(activeRow("COM" + std::to_string(port + 1)));
    }
    engine_.startReading(0);
    hold.send("HALF");
    ASSERT_TRUE(hold.waitSent(2s));
    for (auto it = order.rbegin(); it != order.rend(); ++it) device(*it).sendLine("FROM-COM" + std::to_string(*it + 1));
    ASSERT_TRUE(deliverUntil([&] { return typed_.size() >= order.size(); }));
    EXPECT_EQ(typed_, (std::vector<std::string>{"FROM-COM3", "FROM-COM1", "FROM-COM5", "FROM-COM2", "FROM-COM4"}));
}

TEST_F(ReadingThreadTest, LineNoiseOnFourPortsDoesNotKeepOutTheFifth) {
    for (int port = 0; port < 5; ++port) {
        device(port);
        settings_.qparaPc.push_back(activeRow("COM" + std::to_string(port + 1)));
    }
    engine_.startReading(0);
    // Four devices that never send a terminator, a few bytes every millisecond for two seconds.
    const std::string noise(2000, 'x');
    for (int port = 0; port < 4; ++port)
        device(port).send(noise, {.chunkSize = 2, .delayBefore = 0ms, .chunkGap = 1ms, .baud = 0});
    device(4).sendLine("CLEAN-1", "\r\n", {.chunkSize = 0, .delayBefore = 200ms, .chunkGap = 0ms, .baud = 0});
    ASSERT_TRUE(deliverUntil([&] { return !typed_.empty(); }, 10s)) << log_.display();
    EXPECT_EQ(typed_, (std::vector<std::string>{"CLEAN-1"}));
    // Stop while the noise still comes: the passes waiting on it end, the ports close.
    engine_.stopReading(0);
    EXPECT_FALSE(engine_.active());
    EXPECT_FALSE(engine_.portOpen(0));
    EXPECT_FALSE(engine_.portOpen(4));
}

TEST_F(ReadingThreadTest, AnUnpluggedDeviceIsReadAgainOnceBackWithoutStopAndStart) {
    device(0);
    devsim::Device &com2 = device(1);
    settings_.qparaPc = {activeRow("COM1"), activeRow("COM2")};
    engine_.startReading(0);
    device(0).unplug();
    ASSERT_TRUE(deliverUntil([&] { return logged("Port lost: COM1"); })) << log_.display();
    com2.sendLine("OTHER-GOES-ON");
    ASSERT_TRUE(deliverUntil([&] { return typed_.size() == 1; }));

    devsim::Device &back = replug(0);
    ASSERT_TRUE(deliverUntil([&] { return logged("Port back: COM1 (plugged in again); reading it again"); }))
        << log_.display();
    back.sendLine("AGAIN");
    ASSERT_TRUE(deliverUntil([&] { return typed_.size() == 2; }));
    EXPECT_EQ(typed_, (std::vector<std::string>{"OTHER-GOES-ON", "AGAIN"}));
    const std::string &d = log_.display();
    EXPECT_EQ(d.find("Port lost: COM1"), d.rfind("Port lost: COM1")) << "said once";
    EXPECT_TRUE(engine_.active());
}

TEST_F(ReadingThreadTest, StopDuringAWaitForTheRestOfALineLogsWhatWasReadAndClosesEverything) {
    devsim::Device &com1 = device(0);
    devsim::Device &com2 = device(1);
    settings_.qparaPc = {activeRow("COM1"), activeRow("COM2")};
    engine_.startReading(0);
    com2.sendLine("BEFORE-STOP");
    ASSERT_TRUE(com2.waitSent(2s));
    // The thread is left inside the wait for the rest of COM1's line when Stop comes; the reading
    // it found before is still logged and typed, before the stop's own line.
    com1.send("HALF", {.chunkSize = 1, .delayBefore = 0ms, .chunkGap = 20ms, .baud = 0});
    ASSERT_TRUE(com1.waitSent(2s));
    engine_.stopReading(0);
    EXPECT_EQ(typed_, (std::vector<std::string>{"BEFORE-STOP"})) << log_.display();
    const std::string &d = log_.display();  // newest first
    EXPECT_LT(d.find("Stop reading serial port"), d.find("Read: BEFORE-STOP"));
    EXPECT_EQ(d.find("HALF"), std::string::npos);
    EXPECT_FALSE(engine_.portOpen(0));
    EXPECT_FALSE(engine_.portOpen(1));

    // And reading starts again on the same ports, the interrupt gone with the close.
    engine_.startReading(0);
    com1.sendLine("NEXT");
    ASSERT_TRUE(deliverUntil([&] { return typed_.size() == 2; }));
    EXPECT_EQ(typed_.back(), "NEXT");
}

TEST_F(ReadingThreadTest, AReaderThatMustBeAskedIsAskedOnATimer) {
    // An RFID reader answers only when asked: waiting for its bytes would wait for ever.
    EXPECT_EQ(QEL_MODEL_ASKS_READER("rfid dl920  ", 12), 1);
    EXPECT_EQ(QEL_MODEL_ASKS_READER("SYMBOL", 6), 0);
    devsim::Device &reader = device(0);
    settings_.qparaPc = {activeRow("COM1", "RFID DL920")};
    engine_.startReading(0);
    // A frame starts with the number of bytes that follow it; nobody answers, so each question
    // waits out its limit and the next one follows.
    ASSERT_TRUE(reader.waitReceived(1, 3s));
    const size_t frame = static_cast<unsigned char>(reader.received().at(0)) + 1u;
    ASSERT_TRUE(reader.waitReceived(3 * frame, 5s)) << "asked again and again";
    EXPECT_EQ(reader.received().substr(frame, frame), reader.received().substr(0, frame));
    engine_.stopReading(0);
}

}  // namespace
