// Waiting on several ports at once, waking the waiter, and giving a port up from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "qel/serial.h"
#include "tests/support/serial_port_test.h"

namespace {

using namespace std::chrono_literals;

class WaitComTest : public SerialPortTest {};

TEST_F(WaitComTest, SaysWhichPortsHaveBytesOrLostTheirLine) {
    openDevice(0);
    devsim::Device &com2 = openDevice(1);
    devsim::Device &com3 = openDevice(2);
    const int16_t ports[] = {0, 1, 2, 7};  // COM8 is not open
    uint8_t states[4] = {9, 9, 9, 9};
    // A port that is not open ends the wait at once.
    EXPECT_EQ(QEL_WAIT_COM(ports, states, 4, 10000), 1);
    EXPECT_EQ(states[0], QEL_WAIT_NOTHING);
    EXPECT_EQ(states[3], QEL_WAIT_LOST);

    EXPECT_EQ(QEL_WAIT_COM(ports, states, 3, 0), QEL_WAIT_TIMED_OUT) << "nothing yet";
    com2.send("x");
    ASSERT_TRUE(com2.waitSent(2s));
    EXPECT_EQ(QEL_WAIT_COM(ports, states, 3, 10000), 1);
    EXPECT_EQ(states[0], QEL_WAIT_NOTHING);
    EXPECT_EQ(states[1], QEL_WAIT_READABLE);
    EXPECT_EQ(states[2], QEL_WAIT_NOTHING);

    com3.unplug();
    EXPECT_EQ(QEL_WAIT_COM(ports, states, 3, 10000), 2);
    EXPECT_EQ(states[1], QEL_WAIT_READABLE);
    EXPECT_EQ(states[2], QEL_WAIT_LOST);
    EXPECT_EQ(THEDEVICEISREADY(2), QEL_READY_LINE_LOST);
    // No buffer for the states is fine too.
    EXPECT_EQ(QEL_WAIT_COM(ports, nullptr, 3, 10000), 2);
}

TEST_F(WaitComTest, AWakeEndsTheWaitOnceAndAnEarlyWakeIsKeptForTheNextWait) {
    openDevice(0);
    const int16_t port = 0;
    QEL_WAKE_COM();
    EXPECT_EQ(QEL_WAIT_COM(&port, nullptr, 1, 10000), QEL_WAIT_WOKEN) << "the wake before the wait";
    EXPECT_EQ(QEL_WAIT_COM(&port, nullptr, 1, 0), QEL_WAIT_TIMED_OUT) << "taken by that wait";

    auto waiting = std::async(std::launch::async, [&] { return QEL_WAIT_COM(&port, nullptr, 1, 60000); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    QEL_WAKE_COM();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), -1);
    // With no port at all, only a wake (or the time) ends it.
    EXPECT_EQ(QEL_WAIT_COM(nullptr, nullptr, 0, 1), QEL_WAIT_TIMED_OUT);
}

TEST_F(WaitComTest, AnInterruptEndsAReadersWaitAndTheNextOpenIsClean) {
    devsim::Device &dev = openDevice(0);
    dev.send("HALF");  // half a line: the reader waits for the rest
    ASSERT_TRUE(dev.waitSent(2s));
    // A limit of 300 s: only the interrupt can end this wait in the bound below.
    auto reading = std::async(std::launch::async, [] {
        char pending[100] = "";
        char result[20];
        READ_STANDARD(0, "13&10", 5, 30000, pending, sizeof pending, result, sizeof result);
        return std::string(pending);
    });
    EXPECT_EQ(reading.wait_for(50ms), std::future_status::timeout);
    QEL_INTERRUPT_COM(0);
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reading.get(), "HALF") << "the part stays pending, as after a time-out";
    EXPECT_EQ(THEDEVICEISREADY(0), QEL_READY_LINE_LOST);
    const int16_t port = 0;
    EXPECT_EQ(QEL_WAIT_COM(&port, nullptr, 1, 10000), 1) << "an interrupted port ends waits at once";

    // Closed and opened again, the port is an ordinary port.
    QEL_CLOSE_COM(0, 0);
    char message[200] = "";
    ASSERT_EQ(QEL_INIT_COM(0, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message, nullptr, 0), QEL_COM_OPENED)
        << message;
    EXPECT_EQ(THEDEVICEISREADY(0) & QEL_READY_LINE_LOST, 0);
    EXPECT_EQ(QEL_WAIT_COM(&port, nullptr, 1, 0), QEL_WAIT_TIMED_OUT);
    QEL_INTERRUPT_COM(5);  // a port that is not open: nothing happens
}

}  // namespace
