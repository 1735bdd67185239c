// A port closed by one thread while another thread's call is waiting on it: the waiting call ends
// at once, as on a lost line, without touching a closed device; the port opens again afresh, and an
// exchange begun before the close never goes on with the port opened again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "qel/readers.h"
#include "qel/serial.h"
#include "qel_util/serial/serial_system_posix.h"
#include "runtime/clock.h"
#include "tests/support/serial_port_test.h"

namespace {

using namespace std::chrono_literals;
using qel::com::posix::SystemCalls;

// Far beyond the bounds below: a call waiting this long is ended by nothing but the close.
constexpr int32_t kLongWaitMs = 120000;
constexpr int16_t kLongLimit = 12000;  // hundredths
constexpr auto kBound = 20s;

// Tells the test when a wait on a port has begun: the layer's long waits all come down to one poll
// of the system with a long time-out.
struct LongPolls {
    std::mutex mutex;
    std::condition_variable cv;
    int begun = 0;

    static LongPolls &get() {
        static LongPolls polls;
        return polls;
    }
    static int poll(struct pollfd *fds, nfds_t count, int timeoutMs) {
        if (timeoutMs >= kLongWaitMs / 4) {
            LongPolls &p = get();
            {
                std::lock_guard lock(p.mutex);
                ++p.begun;
            }
            p.cv.notify_all();
        }
        return qel::com::posix::realSystemCalls().poll(fds, count, timeoutMs);
    }
    bool waitBegun(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, bound, [&] { return begun > 0; });
    }
};

SystemCalls withLongPollsSeen() {
    SystemCalls calls = qel::com::posix::realSystemCalls();
    calls.poll = LongPolls::poll;
    return calls;
}

// The system clock, except that a reader's pause either passes at once or, when `holdFirstPause`
// is set, holds the first pause until the test lets it go on.
class PauseClock final : public rt::Clock {
public:
    rt::Moment now() override { return system_.now(); }
    int64_t steadyMillis() override { return system_.steadyMillis(); }
    bool waitFor(const std::function<bool(int64_t)> &event, int64_t timeoutMs) override {
        return system_.waitFor(event, timeoutMs);
    }
    void sleepFor(int64_t) override {
        std::unique_lock lock(mutex_);
        if (!holdFirstPause_ || paused_) return;
        paused_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
    }
    void holdFirstPause() {
        std::lock_guard lock(mutex_);
        holdFirstPause_ = true;
    }
    bool waitPaused(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, bound, [&] { return paused_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    rt::SystemClock system_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool holdFirstPause_ = false, paused_ = false, released_ = false;
};

class PortCloseTest : public SerialPortTest {
protected:
    void SetUp() override {
        SerialPortTest::SetUp();
        {
            std::lock_guard lock(LongPolls::get().mutex);
            LongPolls::get().begun = 0;
        }
        previousCalls_ = qel::com::posix::setSystemCalls(&calls_);
        previousClock_ = rt::setClock(&clock_);
    }
    void TearDown() override {
        clock_.release();  // never leaves a call held when a check above failed
        SerialPortTest::TearDown();
        rt::setClock(previousClock_);
        qel::com::posix::setSystemCalls(previousCalls_);
    }
    // Port 0 opened again after the close: a fresh port, which reads what the device sends now.
    void expectOpensAgainAndReads(devsim::Device &dev) {
        dev.setSilent(false);
        char message[200] = "";
        ASSERT_EQ(QEL_INIT_COM(0, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message,
                               nullptr, 0),
                  QEL_COM_OPENED)
            << message;
        EXPECT_EQ(THEDEVICEISREADY(0) & QEL_READY_LINE_LOST, 0) << "the new port's line is not lost";
        deliver(dev, "AFTER\r\n");
        char pending[100] = "";
        char result[20];
        READ_STANDARD(0, "13&10", 5, 100, pending, sizeof pending, result, sizeof result);
        EXPECT_EQ(withoutPadding(std::string(result, sizeof result)), "AFTER");
    }

    PauseClock clock_;

private:
    const SystemCalls calls_ = withLongPollsSeen();
    const SystemCalls *previousCalls_ = nullptr;
    rt::Clock *previousClock_ = nullptr;
};

// One call that waits on port 0 far longer than the test's bound, and what it gives when its line
// is lost: the same answer is expected when the port is closed under it.
struct WaitingCall {
    const char *name;
    void (*prepare)(devsim::Device &dev);
    std::string (*run)(const std::string &file);
    std::string lostLineAnswer;
};

void nothing(devsim::Device &) {}
void halfALine(devsim::Device &dev) {
    dev.send("HALF");
    ASSERT_TRUE(dev.waitSent(2s));
}
void silent(devsim::Device &dev) { dev.setSilent(true); }

const WaitingCall kWaitingCalls[] = {
    {"WaitCom", nothing,
     [](const std::string &) {
         const int16_t port = 0;
         uint8_t state = 9;
         const int32_t n = QEL_WAIT_COM(&port, &state, 1, kLongWaitMs);
         return std::to_string(n) + " state " + std::to_string(state);
     },
     "1 state " + std::to_string(QEL_WAIT_LOST)},
    {"ReadStandardWaitingForTheRestOfALine", halfALine,
     [](const std::string &) {
         char pending[100] = "";
         char result[20];
         const int16_t status = READ_STANDARD(0, "13&10", 5, kLongLimit, pending, sizeof pending,
                                              result, sizeof result);
         return std::to_string(status) + " pending " + pending;
     },
     "0 pending HALF"},
    {"RfidExchangeWithASilentReader", silent,
     [](const std::string &) {
         char result[40];
         return std::to_string(TALK_RFID_DL920(0, "\x00\x01\x00\x06", 4, kLongLimit, result,
                                               sizeof result));
     },
     std::to_string(QEL_DL920_TALK_NO_REPLY)},
    {"ImageDownloadWaitingForItsStart", silent,
     [](const std::string &file) {
         return std::to_string(READ_RVSI_DOWNLOAD_IMAGE(0, "IMG", 3, 0, 0, file.data(),
                                                        static_cast<int32_t>(file.size()), "", 0, 0));
     },
     std::to_string(QEL_DOWNLOAD_LINE_LOST)},
};

class ClosedUnderACall : public PortCloseTest,
                         public ::testing::WithParamInterface<WaitingCall> {};

TEST_P(ClosedUnderACall, EndsAtOnceAsOnALostLineAndThePortOpensAgain) {
    const WaitingCall &row = GetParam();
    devsim::Device &dev = openDevice(0);
    row.prepare(dev);
    const std::string file = (std::filesystem::path(portsDir()) / "image.bin").string();
    auto call = std::async(std::launch::async, [&] { return row.run(file); });
    ASSERT_TRUE(LongPolls::get().waitBegun(kBound)) << "the call never began to wait";

    QEL_CLOSE_COM(0, 0);
    ASSERT_EQ(call.wait_for(kBound), std::future_status::ready)
        << "the close did not end the call's wait";
    EXPECT_EQ(call.get(), row.lostLineAnswer);
    EXPECT_EQ(THEDEVICEISREADY(0), 0) << "closed";

    expectOpensAgainAndReads(dev);
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedUnderACall, ::testing::ValuesIn(kWaitingCalls),
                         [](const ::testing::TestParamInfo<WaitingCall> &row) {
                             return std::string(row.param.name);
                         });

TEST_F(PortCloseTest, AnExchangeNeverGoesOnWithThePortOpenedAgain) {
    devsim::Device &dev = openDevice(0);
    clock_.holdFirstPause();
    // The command goes out, then the exchange pauses for the answer: meanwhile another thread
    // closes the port and opens it again, and the device sends a line to the new open.
    auto exchange = std::async(std::launch::async, [] {
        char pending[100] = "";
        char result[40];
        const int16_t status = TALK_DATAMARS(0, "13", 2, "VER", 3, 25, 1, pending, sizeof pending,
                                             result, sizeof result);
        return std::to_string(status) + " " + std::string(result, sizeof result);
    });
    ASSERT_TRUE(clock_.waitPaused(kBound));
    ASSERT_TRUE(dev.waitReceived(4, kBound));
    EXPECT_EQ(dev.received(), "VER\r");

    QEL_CLOSE_COM(0, 0);
    char message[200] = "";
    ASSERT_EQ(QEL_INIT_COM(0, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message,
                           nullptr, 0),
              QEL_COM_OPENED)
        << message;
    deliver(dev, "NEW-OPEN\r");
    clock_.release();

    ASSERT_EQ(exchange.wait_for(kBound), std::future_status::ready);
    // Its port was closed under it: nothing waits there, which is no answer (as on a lost line).
    EXPECT_EQ(withoutPadding(exchange.get()), "0");
    // The new open's line is still there for its own reader.
    char pending[100] = "";
    char result[20];
    READ_STANDARD(0, "13", 2, 100, pending, sizeof pending, result, sizeof result);
    EXPECT_EQ(withoutPadding(std::string(result, sizeof result)), "NEW-OPEN");
}

}  // namespace
