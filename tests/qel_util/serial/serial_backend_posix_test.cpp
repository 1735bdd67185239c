// The POSIX serial backend when system calls fail: the calls are scripted through the backend's
// system-call table, in front of a simulated device that carries the bytes that do go out.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "qel_util/serial/serial_layer.h"
#include "qel_util/serial/serial_system_posix.h"
#include "runtime/clock.h"
#include "tests/support/serial_port_test.h"

namespace {

using namespace std::chrono_literals;
using qel::com::posix::SystemCalls;

// Kinds of scripted system call; kCallKinds sizes the per-kind arrays in Script.
enum Call { kOpen, kRead, kWrite, kPoll, kFlock, kTcgetattr, kTcsetattr, kCallKinds };

// What one scripted call does in place of the system.
struct Answer {
    int err = 0;                   // fails with this errno
    size_t bytes = SIZE_MAX;       // read or write: the real call, for at most this many bytes
    short revents = 0;             // poll: reports these events on the descriptor at once
    int64_t passesHundredths = 0;  // poll: the manual clock moves on this much meanwhile

    // A failure with errno e; the other fields keep their defaults, so no byte limit and no poll
    // events.
    static Answer fail(int e) { return {e, SIZE_MAX, 0, 0}; }
    // A successful call cut to at most n bytes, which lets a test force a partial read or write.
    static Answer upTo(size_t n) { return {0, n, 0, 0}; }
    // A poll answer that reports events e and may move the manual clock on by passes.
    static Answer events(short e, int64_t passes = 0) { return {0, SIZE_MAX, e, passes}; }
};

// The system calls as a test scripts them: each call takes the next answer of its kind, then the
// standing answer when there is one, and otherwise goes to the system.
struct Script {
    // next is the per-kind queue used first, and always is the fallback once the queue is empty.
    // calls counts every call, even those that end at the real system.
    std::deque<Answer> next[kCallKinds];
    std::optional<Answer> always[kCallKinds];
    int calls[kCallKinds] = {};
    // Set only by the write tests; poll answers move this clock.
    rt::ManualClock *clock = nullptr;

    // Counts the call before choosing, so calls also counts the ones that fall through. An empty
    // optional means the caller uses the real system call.
    std::optional<Answer> take(Call c) {
        ++calls[c];
        if (!next[c].empty()) {
            Answer a = next[c].front();
            next[c].pop_front();
            return a;
        }
        return always[c];
    }
};

// The lambdas in scriptedCalls capture nothing, so they reach the current script through this
// pointer. The fixture sets it in SetUp and clears it in TearDown.
Script *gScript = nullptr;

// Mimics a failing POSIX call: errno is set and -1 returned.
int failWith(int err) {
    errno = err;
    return -1;
}
const SystemCalls &real() { return qel::com::posix::realSystemCalls(); }

// Starts from a copy of the real table, so any entry not replaced stays real.
SystemCalls scriptedCalls() {
    SystemCalls calls = real();
    // For open, flock, tcgetattr and tcsetattr, any scripted answer is a failure with its err.
    calls.open = [](const char *path, int flags) {
        if (auto a = gScript->take(kOpen)) return failWith(a->err);
        return real().open(path, flags);
    };
    // A scripted answer without err still makes the real read, cut to a->bytes; SIZE_MAX leaves it
    // uncut.
    calls.read = [](int fd, void *buffer, size_t n) -> ssize_t {
        auto a = gScript->take(kRead);
        if (a && a->err) return failWith(a->err);
        return real().read(fd, buffer, a ? std::min(n, a->bytes) : n);
    };
    calls.write = [](int fd, const void *data, size_t n) -> ssize_t {
        auto a = gScript->take(kWrite);
        if (a && a->err) return failWith(a->err);
        // For example, upTo(2) against "HELLO" puts only "HE" on the wire for that call.
        return real().write(fd, data, a ? std::min(n, a->bytes) : n);
    };
    // A scripted poll never reaches the system. The clock moves first, even for a failure, so a
    // deadline check right after sees the time pass. Events go to the first descriptor only, and 0
    // events returns 0 as a timed-out poll would.
    calls.poll = [](struct pollfd *fds, nfds_t count, int timeoutMs) {
        auto a = gScript->take(kPoll);
        if (!a) return real().poll(fds, count, timeoutMs);
        if (a->passesHundredths && gScript->clock) gScript->clock->advance(a->passesHundredths);
        if (a->err) return failWith(a->err);
        fds[0].revents = a->revents;
        return a->revents ? 1 : 0;
    };
    calls.flock = [](int fd, int operation) {
        if (auto a = gScript->take(kFlock)) return failWith(a->err);
        return real().flock(fd, operation);
    };
    calls.tcgetattr = [](int fd, struct termios *tio) {
        if (auto a = gScript->take(kTcgetattr)) return failWith(a->err);
        return real().tcgetattr(fd, tio);
    };
    calls.tcsetattr = [](int fd, int when, const struct termios *tio) {
        if (auto a = gScript->take(kTcsetattr)) return failWith(a->err);
        return real().tcsetattr(fd, when, tio);
    };
    return calls;
}

class ScriptedSystem : public SerialPortTest {
protected:
    void SetUp() override {
        SerialPortTest::SetUp();
        // The script pointer is set before the scripted table is installed, so no scripted call
        // runs without a script.
        gScript = &script_;
        previous_ = qel::com::posix::setSystemCalls(&calls_);
    }
    void TearDown() override {
        // With the script empty, every scripted entry forwards to the real call during the base
        // teardown.
        script_ = Script{};  // closing goes to the system
        SerialPortTest::TearDown();
        // The table in use before SetUp is put back only after the base teardown has closed its
        // ports.
        qel::com::posix::setSystemCalls(previous_);
        gScript = nullptr;
    }
    Script script_;
    // Built once per fixture; previous_ keeps the table SetUp replaced.
    const SystemCalls calls_ = scriptedCalls();
    const SystemCalls *previous_ = nullptr;
};

// --- Writing ---------------------------------------------------------------------------------

struct WriteRow {
    const char *what;
    std::vector<Answer> writes;
    std::optional<Answer> everyWrite;
    std::vector<Answer> polls;
    std::optional<Answer> everyPoll;
    // Exact bytes the device must end up with; empty means no wait for arrival.
    std::string reachesTheDevice;
    bool writesAll;
    bool atTheTimeOut;  // gave up once the write time-out had passed, not sooner
    bool lineLost;
    friend void PrintTo(const WriteRow &row, std::ostream *os) { *os << row.what; }
};

class ScriptedWrite : public ScriptedSystem, public ::testing::WithParamInterface<WriteRow> {};

constexpr int32_t kWriteTimeoutMs = 300;

TEST_P(ScriptedWrite, EveryByteGoesOrTheWriteFailsCleanly) {
    const WriteRow &row = GetParam();
    // The manual clock: a wait for room passes its whole bound at once instead of in real time.
    rt::ManualClock clock;
    // For this scope, the library reads time from the manual clock.
    rt::ScopedClock guard(clock);
    script_.clock = &clock;
    devsim::Device &dev = openDevice();
    // Puts the write time-out for port 0 at kWriteTimeoutMs.
    qel::com::setOption(0, kWriteTimeoutMs);
    script_.next[kWrite].assign(row.writes.begin(), row.writes.end());
    script_.always[kWrite] = row.everyWrite;
    script_.next[kPoll].assign(row.polls.begin(), row.polls.end());
    script_.always[kPoll] = row.everyPoll;
    // Elapsed time is measured on the manual clock.
    const int64_t start = clock.steadyMillis();

    const int written = qel::com::writeText(0, "HELLO");

    // Cleared so the device checks and counter reads below go to the real system.
    script_ = Script{};
    EXPECT_EQ(written, row.writesAll ? 5 : -1);
    if (!row.reachesTheDevice.empty()) {
        ASSERT_TRUE(dev.waitReceived(row.reachesTheDevice.size(), 2s));
    }
    EXPECT_EQ(dev.received(), row.reachesTheDevice);
    auto counters = qel::com::counters(0);
    ASSERT_TRUE(counters);
    // bytesOut grows only when a write completes. On failure it stays 0 even though "HE" or "HEL"
    // reached the device, and writeFailures counts one for the failed writeText.
    EXPECT_EQ(counters->bytesOut, row.writesAll ? 5u : 0u);
    EXPECT_EQ(counters->writeFailures, row.writesAll ? 0u : 1u);
    // Only the EIO row expects the line to be marked lost.
    EXPECT_EQ(qel::com::ready(0) == qel::com::kReadyLineLost, row.lineLost);
    if (row.atTheTimeOut) {
        EXPECT_GE(clock.steadyMillis() - start, kWriteTimeoutMs);
    } else {
        EXPECT_LT(clock.steadyMillis() - start, kWriteTimeoutMs);
    }
}

// POLLOUT: poll reports room to write.
const short kRoom = POLLOUT;

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptedWrite,
    ::testing::Values(
        WriteRow{"an interrupted write is resumed", {Answer::fail(EINTR), Answer::fail(EINTR)},
                 {}, {}, {}, "HELLO", true, false, false},
        WriteRow{"partial writes are continued",
                 {Answer::upTo(2), Answer::fail(EINTR), Answer::upTo(1)}, {}, {}, {}, "HELLO",
                 true, false, false},
        WriteRow{"a full queue is waited on, through an interrupted poll",
                 {Answer::fail(EAGAIN), Answer::upTo(1), Answer::fail(EAGAIN)}, {},
                 {Answer::fail(EINTR), Answer::events(kRoom)}, {}, "HELLO", true, false, false},
        WriteRow{"a queue that stays full fails at the time-out", {}, Answer::fail(EAGAIN), {},
                 Answer::events(0), "", false, true, false},
        WriteRow{"no progress while poll reports room fails at the time-out",
                 {Answer::upTo(3)}, Answer::fail(EAGAIN), {}, Answer::events(kRoom, 1), "HEL",
                 false, true, false},
        WriteRow{"an error instead of room fails at once", {Answer::fail(EAGAIN)}, {},
                 {Answer::events(POLLERR)}, {}, "", false, false, false},
        WriteRow{"a device error after a partial write loses the line",
                 {Answer::upTo(2), Answer::fail(EIO)}, {}, {}, {}, "HE", false, false, true}),
    [](const auto &row) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'.
        std::string name = row.param.what;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// --- Reading and waiting ---------------------------------------------------------------------

TEST_F(ScriptedSystem, InterruptedReadIsResumed) {
    devsim::Device &dev = openDevice();
    deliver(dev, "K");
    script_ = Script{};  // counts from here (delivering waited on the port)
    script_.next[kRead] = {Answer::fail(EINTR), Answer::fail(EINTR)};
    EXPECT_EQ(qel::com::readByte(0), 'K');
    // Two scripted EINTR reads plus the real one make three calls, and none counts as a failure.
    EXPECT_EQ(script_.calls[kRead], 3);
    EXPECT_EQ(qel::com::counters(0)->readFailures, 0u);
}

TEST_F(ScriptedSystem, InterruptedWaitIsResumed) {
    devsim::Device &dev = openDevice();
    deliver(dev, "K");
    script_ = Script{};  // counts from here (delivering waited on the port)
    script_.next[kPoll] = {Answer::fail(EINTR)};
    EXPECT_EQ(qel::com::wait(0, 2000), rt::WaitResult::Readable);
    // One interrupted poll plus the real one make two calls.
    EXPECT_EQ(script_.calls[kPoll], 2);
    EXPECT_EQ(qel::com::readByte(0), 'K');
}

TEST_F(ScriptedSystem, EmptyQueueIsNothingWaitingNotAFailure) {
    openDevice();
    // EAGAIN on a read means nothing is waiting: -1, no failure counted, and the line not lost.
    script_.next[kRead] = {Answer::fail(EAGAIN)};
    EXPECT_EQ(qel::com::readByte(0), -1);
    EXPECT_EQ(qel::com::counters(0)->readFailures, 0u);
    EXPECT_NE(qel::com::ready(0), qel::com::kReadyLineLost);
}

TEST_F(ScriptedSystem, ReadErrorLosesTheLineUntilTheNextOpen) {
    devsim::Device &dev = openDevice();
    deliver(dev, "KL");
    // A single EIO on a read is enough to mark the line lost.
    script_.next[kRead] = {Answer::fail(EIO)};
    EXPECT_EQ(qel::com::readByte(0), -1);
    script_ = Script{};
    // The device itself still works and a byte waits, yet the port answers as lost.
    EXPECT_EQ(qel::com::ready(0), qel::com::kReadyLineLost);
    EXPECT_EQ(qel::com::wait(0, 2000), rt::WaitResult::Closed);
    EXPECT_EQ(qel::com::counters(0)->readFailures, 1u);
    // A lost line stays open, so it still has to be closed.
    EXPECT_TRUE(qel::com::isOpen(0));
    QEL_CLOSE_COM(0, 0);
    openDevice();
    // The new open clears the lost state.
    EXPECT_NE(qel::com::ready(0), qel::com::kReadyLineLost);
}

// --- Opening -----------------------------------------------------------------------------------

struct OpenRow {
    const char *what;
    Call failing;
    int err;
    int code;
    friend void PrintTo(const OpenRow &row, std::ostream *os) { *os << row.what; }
};

class ScriptedOpen : public ScriptedSystem, public ::testing::WithParamInterface<OpenRow> {};

TEST_P(ScriptedOpen, ErrnoBecomesItsOpenCodeAndNothingStaysOpen) {
    const OpenRow &row = GetParam();
    device(0);
    // The mapping from errno is checked on its own before the same errno is injected into the one
    // failing call.
    EXPECT_EQ(qel::com::posix::openCodeForErrno(row.err), row.code);
    script_.next[row.failing] = {Answer::fail(row.err)};
    // An empty settings object means default line settings.
    EXPECT_EQ(qel::com::open(0, {}), row.code);
    // One call of the failing kind shows the open gives up without retrying.
    EXPECT_EQ(script_.calls[row.failing], 1);
    EXPECT_FALSE(qel::com::isOpen(0));
    // Whatever the failed open had opened is closed again: the exclusive hold is gone.
    script_ = Script{};
    EXPECT_EQ(qel::com::open(0, {}), qel::com::kOpened);
}

// A failure in flock or tcgetattr comes after the device file itself has opened. EWOULDBLOCK from
// flock matches the locked-device case in the open tests, and ENOTTY from tcgetattr matches the
// plain-file case.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptedOpen,
    ::testing::Values(OpenRow{"ENOENT", kOpen, ENOENT, qel::com::kInvalidPort},
                      OpenRow{"ENOTDIR", kOpen, ENOTDIR, qel::com::kInvalidPort},
                      OpenRow{"ENODEV", kOpen, ENODEV, qel::com::kInvalidPort},
                      OpenRow{"ENXIO", kOpen, ENXIO, qel::com::kInvalidPort},
                      OpenRow{"ENOTTY", kOpen, ENOTTY, qel::com::kInvalidPort},
                      OpenRow{"ELOOP", kOpen, ELOOP, qel::com::kInvalidPort},
                      OpenRow{"ENAMETOOLONG", kOpen, ENAMETOOLONG, qel::com::kInvalidPort},
                      OpenRow{"EIO", kOpen, EIO, qel::com::kNoUart},
                      OpenRow{"EBUSY", kOpen, EBUSY, qel::com::kInUseElsewhere},
                      OpenRow{"ENOMEM", kOpen, ENOMEM, qel::com::kOutOfMemory},
                      OpenRow{"EACCES", kOpen, EACCES, qel::com::kCannotOpen},
                      OpenRow{"EPERM", kOpen, EPERM, qel::com::kCannotOpen},
                      OpenRow{"EROFS", kOpen, EROFS, qel::com::kCannotOpen},
                      OpenRow{"EMFILE", kOpen, EMFILE, qel::com::kCannotOpen},
                      OpenRow{"EWOULDBLOCK_from_flock", kFlock, EWOULDBLOCK,
                              qel::com::kInUseElsewhere},
                      OpenRow{"ENOTTY_from_tcgetattr", kTcgetattr, ENOTTY,
                              qel::com::kInvalidPort},
                      OpenRow{"EIO_from_tcsetattr", kTcsetattr, EIO, qel::com::kNoUart}),
    [](const auto &row) { return std::string(row.param.what); });

}  // namespace
