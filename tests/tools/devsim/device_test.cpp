// The simulated device seen from the host side: a descriptor opened on the slave through the
// port-map entry, the way the serial layer opens a port.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/devsim_fixture.h"
#include "tools/devsim/device.h"
#include "tools/devsim/personalities.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ::testing::HasSubstr;

// Generous: only reached when something is broken.
constexpr std::chrono::milliseconds kBound = 5s;

class HostPort {
public:
    // Opens the slave path the way the serial layer does. O_NOCTTY keeps the pty from becoming the
    // process's controlling terminal. O_NONBLOCK makes read return EAGAIN rather than block, so
    // read() below waits only through poll. A failed open leaves fd_ at -1, which tests check
    // through fd().
    explicit HostPort(const std::string &path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        termios tio{};
        // cfmakeraw turns off echo and line-end translation, so NUL, 0xFF, CR and LF reach the
        // test as sent. If tcgetattr fails, the line keeps its current settings.
        if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    // Copying is deleted, so each descriptor has a single owner and is closed exactly once.
    ~HostPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    HostPort(const HostPort &) = delete;
    HostPort &operator=(const HostPort &) = delete;

    int fd() const { return fd_; }

    // What arrives within `bound`, stopping as soon as `want` bytes are in.
    std::string read(size_t want, std::chrono::milliseconds bound) {
        std::string got;
        // The deadline is fixed once, so `bound` caps the whole call, not each poll.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (got.size() < want) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // The loop ends when time is up or poll sees nothing before the deadline; whatever has
            // arrived by then is returned short.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[256];
            // Reads at most the bytes still wanted, so later bytes stay queued for the next call:
            // with want 17 and 10 bytes in, this reads at most 7.
            ssize_t n = ::read(fd_, buf, std::min(sizeof buf, want - got.size()));
            // A zero return (end of file) or a real error ends the loop; EAGAIN or EINTR after
            // poll just goes round again.
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        return got;
    }

    void write(std::string_view bytes) {
        // An ASSERT in a helper returns only from this helper; the failure is recorded, but the
        // calling test goes on.
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int fd_;
};

std::optional<std::string> linkTarget(const std::string &path) {
    char buf[256];
    // readlink does not NUL-terminate, so the string is built from the returned length. A missing
    // path or a path that is not a symlink gives nullopt.
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

bool exists(const std::string &path) {
    struct stat st {};
    // lstat checks the entry itself, so a symlink whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// A hang-up as the serial layer will meet it: poll reports it, read gives end of file or EIO and
// write fails.
void expectHungUp(HostPort &host) {
    pollfd p{host.fd(), POLLIN, 0};
    // Exactly one descriptor must become ready within kBound; a timeout returns 0 and fails here.
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(kBound.count())), 1) << "no hang-up reported";
    EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0) << "revents " << p.revents;
    char c;
    ssize_t n = ::read(host.fd(), &c, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << "read gave " << n << " errno " << errno;
    EXPECT_EQ(::write(host.fd(), "x", 1), -1);
}

// Suite names start with devsim_ so that `ctest -R devsim` selects exactly the simulator's tests.
using devsim_Device = DevsimTest;
using devsim_LineScanner = DevsimTest;

// ---- sending ---------------------------------------------------------------------------------

struct SendRow {
    const char *name;
    devsim::SendOptions opts;
};

// Lets gtest print the row's name in failure messages instead of a byte dump of the options.
void PrintTo(const SendRow &row, std::ostream *os) { *os << row.name; }

class SendPacing : public DevsimTest, public ::testing::WithParamInterface<SendRow> {};

// Two sends are queued back to back, and the host must get their exact concatenation. This holds
// only if the second never overtakes the first and no byte is lost or altered under any pacing.
TEST_P(SendPacing, BytesArriveCompleteAndInOrder) {
    devsim::Device &dev = device(0);
    HostPort host(portsDir() + "/COM1");
    ASSERT_GE(host.fd(), 0);
    // NUL, 0xFF and line ends must pass untouched: the line is raw.
    const std::string first = "\x02" "A\0B\xFF" "C\r\n"s;
    const std::string second = "\n\r\0\x7F\x80tail"s;
    dev.send(first, GetParam().opts);
    dev.send(second, GetParam().opts);
    EXPECT_EQ(host.read(first.size() + second.size(), kBound), first + second);
    EXPECT_TRUE(dev.waitSent(kBound));
}

// Every row must deliver the same bytes; only the SendOptions differ, and each row's name says
// what its options do.
INSTANTIATE_TEST_SUITE_P(devsim, SendPacing,
                         ::testing::Values(SendRow{"Whole", {}},
                                           SendRow{"ChunksWithGaps", {3, 0ms, 5ms, 0}},
                                           SendRow{"ByteByByteAt9600Baud", {1, 0ms, 0ms, 9600}},
                                           SendRow{"WholeAt1200Baud", {0, 0ms, 0ms, 1200}},
                                           SendRow{"AfterADelay", {0, 20ms, 0ms, 0}}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(devsim_Device, SendLineAppendsTheTerminator) {
    devsim::Device &dev = device(0);
    HostPort host(portsDir() + "/COM1");
    dev.sendLine("123");
    dev.sendLine("45", "\x03");
    // The expected bytes show that sendLine appends CR LF by default and that a second argument
    // replaces it: 3+2 + 2+1 = 8 bytes.
    EXPECT_EQ(host.read(8, kBound), "123\r\n45\x03");
}

// After waitSent, the three bytes sit in the pty unread. waitHostRead(0ms) is false until the host
// drains them, and then unreadByHost drops to 0.
TEST_F(devsim_Device, KnowsWhatTheHostHasNotReadYet) {
    devsim::Device &dev = device(0);
    HostPort host(portsDir() + "/COM1");
    dev.send("abc");
    ASSERT_TRUE(dev.waitSent(kBound));
    EXPECT_EQ(dev.unreadByHost(), 3u);
    EXPECT_FALSE(dev.waitHostRead(0ms));
    EXPECT_EQ(host.read(3, kBound), "abc");
    EXPECT_TRUE(dev.waitHostRead(kBound));
    EXPECT_EQ(dev.unreadByHost(), 0u);
}

// ---- recording and answering -----------------------------------------------------------------

TEST_F(devsim_Device, RecordsWhatTheHostWrites) {
    devsim::Device &dev = device(0);
    HostPort host(portsDir() + "/COM1");
    const std::string command = "\x01READ\0\xFF\r"s;
    host.write(command);
    ASSERT_TRUE(dev.waitReceived(command.size(), kBound));
    // The record keeps raw bytes, including NUL and 0xFF.
    EXPECT_EQ(dev.received(), command);

    dev.clearReceived();
    EXPECT_EQ(dev.received(), "");
    host.write("Z");
    // Counts start again from the cleared record, so waiting for 1 byte here means "Z" itself.
    ASSERT_TRUE(dev.waitReceived(1, kBound));
    EXPECT_EQ(dev.received(), "Z");
}

TEST_F(devsim_Device, ResponderAnswersEachCommand) {
    devsim::Device &dev = device(0);
    // A command may come in pieces: the responder keeps what it has until the CR.
    std::string pending;
    // `pending` is captured by value in a mutable lambda, so it persists across calls as the
    // responder's own buffer. "PI" yields nothing; "NG\rV\r" makes it "PING\rV\r", which produces
    // "OK PING" and then "OK V".
    dev.setResponder([pending](std::string_view chunk, devsim::Device &d) mutable {
        pending.append(chunk);
        for (size_t cr; (cr = pending.find('\r')) != std::string::npos; pending.erase(0, cr + 1))
            d.sendLine("OK " + pending.substr(0, cr));
    });
    HostPort host(portsDir() + "/COM1");
    host.write("PI");
    // Waiting until "PI" is recorded makes the command reach the device as two separate writes,
    // not one.
    ASSERT_TRUE(dev.waitReceived(2, kBound));
    host.write("NG\rV\r");
    // 15 bytes = "OK PING\r\n" (9) + "OK V\r\n" (6).
    EXPECT_EQ(host.read(15, kBound), "OK PING\r\nOK V\r\n");
}

// A model's view of the bytes is complete only once its responder returned; and a responder set
// after bytes were recorded never gets those bytes.
TEST_F(devsim_Device, ResponderSeesOnlyLaterBytesAndHandledWaitsForIt) {
    devsim::Device &dev = device(0);
    HostPort host(portsDir() + "/COM1");
    host.write("OLD");
    ASSERT_TRUE(dev.waitReceived(3, kBound));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Shared, so the test can read what the responder saw after the device's copy of the lambda
    // has run.
    auto seen = std::make_shared<std::string>();
    dev.setResponder([released, seen](std::string_view chunk, devsim::Device &) {
        released.wait_for(5s);  // bounded, so a failed check cannot hang the device's shutdown
        seen->append(chunk);
    });
    host.write("NEW");
    // Recording does not wait for the responder: all 6 bytes count as received while the responder
    // is still blocked.
    ASSERT_TRUE(dev.waitReceived(6, kBound));
    // With the responder blocked, the 3 new bytes are not handled yet, so waiting for 6 handled
    // bytes times out.
    EXPECT_FALSE(dev.waitHandled(6, 50ms));
    release.set_value();
    ASSERT_TRUE(dev.waitHandled(6, kBound));
    // "OLD" came before the responder was set, so it is never passed to it.
    EXPECT_EQ(*seen, "NEW");
}

// ---- faults ----------------------------------------------------------------------------------

TEST_F(devsim_Device, SilenceDropsQueuedAndNewSends) {
    devsim::Device &dev = device(0);
    HostPort host(portsDir() + "/COM1");
    // The 60s value is meant to keep "late" queued past setSilent.
    dev.send("late", {0, 60s, 0ms, 0});  // still waiting when the device falls silent
    dev.setSilent(true);
    EXPECT_TRUE(dev.silent());
    dev.send("lost");
    // The queue counts as sent once silence discards it; nothing reaches the host.
    EXPECT_TRUE(dev.waitSent(kBound));

    dev.setSilent(false);
    dev.send("kept");
    // Anything dropped would have come first.
    EXPECT_EQ(host.read(4, kBound), "kept");
}

TEST_F(devsim_Device, UnplugHangsUpTheHostAndKeepsTheRecord) {
    devsim::Device &dev = device(0);
    HostPort host(portsDir() + "/COM1");
    host.write("abc");
    ASSERT_TRUE(dev.waitReceived(3, kBound));

    dev.unplug();
    EXPECT_TRUE(dev.unplugged());
    expectHungUp(host);
    // Unplugging removes the port-map entry as well as hanging up the host.
    EXPECT_FALSE(exists(portsDir() + "/COM1"));
    dev.send("ignored");
    // Sends after unplug are dropped, yet waitSent still reports done.
    EXPECT_TRUE(dev.waitSent(kBound));
    EXPECT_EQ(dev.received(), "abc");
    dev.unplug();  // twice is harmless
}

TEST_F(devsim_Device, ResponderCanUnplugTheDevice) {
    devsim::Device &dev = device(0);
    // unplug is called from inside the device's own responder call.
    dev.setResponder([](std::string_view chunk, devsim::Device &d) {
        if (chunk.find('Q') != std::string_view::npos) d.unplug();
    });
    HostPort host(portsDir() + "/COM1");
    host.write("Q");
    expectHungUp(host);
    EXPECT_TRUE(dev.unplugged());
}

// ---- port map --------------------------------------------------------------------------------

TEST_F(devsim_Device, FixtureRegistersPortNumberAsComName) {
    const std::string entry = portsDir() + "/COM2";
    // A regular file left at COM2 must be replaced by the symlink.
    std::ofstream(entry) << "/dev/stale\n";  // a leftover entry is replaced
    // Index 1 maps to COM2, so names are index plus one; asking again gives the same Device
    // object.
    devsim::Device &dev = device(1);
    EXPECT_EQ(&device(1), &dev);
    EXPECT_EQ(dev.comName(), "COM2");
    EXPECT_EQ(dev.portsDir(), portsDir());
    EXPECT_EQ(linkTarget(entry), dev.devicePath());
    // The fixture also exports its folder through QEL_PORTS_DIR.
    EXPECT_STREQ(std::getenv("QEL_PORTS_DIR"), portsDir().c_str());
}

TEST_F(devsim_Device, EntryLivesAsLongAsItsDevice) {
    const std::string entry = portsDir() + "/maps/COM5";  // the folder is created when missing
    // The "maps" subfolder does not exist yet, so open must create it.
    auto older = devsim::Device::open(portsDir() + "/maps", "COM5");
    EXPECT_EQ(linkTarget(entry), older->devicePath());
    // A second device with the same name takes over the entry.
    auto newer = devsim::Device::open(portsDir() + "/maps", "COM5");
    EXPECT_EQ(linkTarget(entry), newer->devicePath());

    older.reset();  // must not take the newer device's entry with it
    EXPECT_EQ(linkTarget(entry), newer->devicePath());
    newer.reset();
    // Once the last owner is gone, the entry is removed.
    EXPECT_FALSE(exists(entry));
}

TEST_F(devsim_Device, OpenFailureSaysWhat) {
    const std::string file = portsDir() + "/plain-file";
    std::ofstream(file) << "x";
    try {
        // The folder cannot be created below a plain file; the error text must name the folder
        // that failed.
        devsim::Device::open(file + "/ports", "COM1");
        FAIL() << "opened a device in a folder below a file";
    } catch (const std::runtime_error &e) {
        EXPECT_THAT(e.what(), HasSubstr(file + "/ports"));
    }
    // A name reaching outside the ports folder is rejected.
    EXPECT_THROW(devsim::Device::open(portsDir(), "../COM1"), std::runtime_error);
}

// ---- line scanner ----------------------------------------------------------------------------

TEST_F(devsim_LineScanner, SendsEachReadingOnce) {
    devsim::Device &dev = device(0);
    HostPort host(portsDir() + "/COM1");
    devsim::LineScannerConfig config;
    config.terminator = "\x03";
    config.readings = {"4006381333931", "42"};
    config.interval = 1ms;
    config.chunkSize = 2;
    devsim::LineScanner scanner(config);
    std::vector<std::string> reported;
    scanner.onReading([&](const std::string &r) { reported.push_back(r); });
    scanner.start(dev);
    ASSERT_TRUE(scanner.waitDone(kBound));
    // 17 bytes = 13 + 1 + 2 + 1: each reading once, with the 0x03 terminator, and no repeat since
    // loop is off.
    EXPECT_EQ(host.read(17, kBound), "4006381333931\x03" "42\x03");
    // onReading is called once per reading, in sending order.
    EXPECT_THAT(reported, ::testing::ElementsAre("4006381333931", "42"));
}

TEST_F(devsim_LineScanner, LoopsUntilStopped) {
    devsim::Device &dev = device(0);
    HostPort host(portsDir() + "/COM1");
    devsim::LineScannerConfig config;
    config.readings = {"A", "B"};
    config.interval = 1ms;
    config.loop = true;
    devsim::LineScanner scanner(config);
    scanner.start(dev);
    // 12 bytes = four 3-byte lines, so the list wrapped round at least once; the default
    // terminator is CR LF.
    EXPECT_EQ(host.read(12, kBound), "A\r\nB\r\nA\r\nB\r\n");
    EXPECT_FALSE(scanner.waitDone(0ms));
    scanner.stop();
}

struct TerminatorRow {
    const char *name;
    const char *codes;
    // nullopt marks codes that must be rejected as a whole.
    std::optional<std::string> bytes;
};

void PrintTo(const TerminatorRow &row, std::ostream *os) { *os << row.name; }

// No fixture is needed because parsing touches no device.
class TerminatorCodes : public ::testing::TestWithParam<TerminatorRow> {};

TEST_P(TerminatorCodes, Parses) { EXPECT_EQ(devsim::parseTerminatorCodes(GetParam().codes), GetParam().bytes); }

// Decimal codes are joined by '&'. Each code keeps only its low eight bits (266 → 10, 511 → 255).
// Zeros, empty pieces and blanks add nothing, and any non-decimal piece rejects the whole string.
INSTANTIATE_TEST_SUITE_P(devsim, TerminatorCodes,
                         ::testing::Values(TerminatorRow{"CrLf", "13&10", "\r\n"},
                                           TerminatorRow{"Single", "3", "\x03"},
                                           TerminatorRow{"Empty", "", ""},
                                           TerminatorRow{"ZeroAddsNothing", "2&0&3", "\x02\x03"},
                                           TerminatorRow{"EmptyPieceAddsNothing", "13&&10&", "\r\n"},
                                           TerminatorRow{"LowEightBits", "266&511", "\n\xFF"},
                                           TerminatorRow{"BlanksAroundPieces", " 13 & 10 ", "\r\n"},
                                           TerminatorRow{"NotDecimal", "0x0D", std::nullopt},
                                           TerminatorRow{"Negative", "-1", std::nullopt},
                                           TerminatorRow{"Letter", "13&x", std::nullopt}),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
