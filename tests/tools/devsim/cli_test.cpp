// qel-devsim as a user runs it: a child process, watched through its standard streams, with the
// host side opened through the port-map entry it announces.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/devsim_fixture.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds kBound = 10s;  // only reached when something is broken

// Reads from `fd` into `buf` until `done(buf)` holds, end of file, or `bound` passes.
bool readUntil(int fd, std::string &buf, const std::function<bool(const std::string &)> &done,
               std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done(buf)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[512];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0)
            buf.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return done(buf);
    }
    return true;
}

auto hasLine(const std::string &line) {
    return [line](const std::string &out) { return out.find(line + "\n") != std::string::npos; };
}

// The simulator as a child process with its three standard streams on pipes.
class Cli {
public:
    explicit Cli(std::vector<std::string> args) {
        args.insert(args.begin(), QEL_DEVSIM_EXE);
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~Cli() {
        closeStdin();
        if (pid_ > 0) {  // a test that failed half-way: do not leave the child behind
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) ::close(stdout_);
        if (stderr_ >= 0) ::close(stderr_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool waitOutput(const std::function<bool(const std::string &)> &done) { return readUntil(stdout_, out_, done, kBound); }
    const std::string &output() const { return out_; }
    void type(const std::string &text) { ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void closeStdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }

    // Exit status once the child has ended (both its output streams at end of file), or nullopt
    // when it is still running after the bound.
    std::optional<int> exitStatus() {
        auto eof = [](const std::string &) { return false; };
        readUntil(stdout_, out_, eof, kBound);
        readUntil(stderr_, err_, eof, kBound);
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) {
            // End of file comes with the exit; give the kernel the bound to finish it.
            const auto deadline = std::chrono::steady_clock::now() + kBound;
            pid_t r = 0;
            while ((r = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
                pollfd none{-1, 0, 0};
                ::poll(&none, 1, 10);
            }
            if (r != pid_) return std::nullopt;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string &errors() const { return err_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string out_, err_;
};

bool exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

using devsim_Cli = DevsimTest;

TEST_F(devsim_Cli, TypedLinesBecomeReadingsUntilEndOfInput) {
    // No --ports-dir: the fixture's QEL_PORTS_DIR is the default.
    Cli cli({"line-scanner", "--com", "com7"});
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(cli.waitOutput([](const std::string &out) { return out.find('\n') != std::string::npos; }));
    std::smatch m;
    const std::string first = cli.output().substr(0, cli.output().find('\n'));
    ASSERT_TRUE(std::regex_match(first, m, std::regex("qel-devsim: line scanner on (/dev/pts/[0-9]+), registered as COM7 in (.*)")))
        << first;
    EXPECT_EQ(m[2].str(), portsDir());
    const std::string entry = portsDir() + "/COM7";
    char target[256] = {};
    ASSERT_GT(::readlink(entry.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(m[1].str(), target);

    const int host = ::open(entry.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(host, 0);
    cli.type("4711\n");
    std::string got;
    EXPECT_TRUE(readUntil(host, got, [](const std::string &s) { return s.size() >= 6; }, kBound));
    EXPECT_EQ(got, "4711\r\n");
    ASSERT_EQ(::write(host, "A\x0D", 2), 2);
    EXPECT_TRUE(cli.waitOutput(hasLine("host sent: 41 0D")));
    EXPECT_THAT(cli.output(), HasSubstr("\nsent: 4711\n"));

    // The last line is sent at end of input, and the simulator stays until the host has read it.
    cli.type("last-without-newline");
    cli.closeStdin();
    got.clear();
    readUntil(host, got, [](const std::string &s) { return s.size() >= 22; }, kBound);
    EXPECT_EQ(got, "last-without-newline\r\n");
    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    ::close(host);
    EXPECT_FALSE(exists(entry));
}

TEST_F(devsim_Cli, TermSignalEndsItAndRemovesTheEntry) {
    Cli cli({"line-scanner", "--ports-dir", portsDir() + "/elsewhere", "--interval-ms", "5", "--terminator", "3", "123"});
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(cli.waitOutput(hasLine("sent: 123")));
    EXPECT_TRUE(exists(portsDir() + "/elsewhere/COM1"));
    ::kill(cli.pid(), SIGTERM);
    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    EXPECT_FALSE(exists(portsDir() + "/elsewhere/COM1"));
}

struct BadArgsRow {
    const char *name;
    std::vector<std::string> args;
    const char *message;
};

void PrintTo(const BadArgsRow &row, std::ostream *os) { *os << row.name; }

class BadArguments : public DevsimTest, public ::testing::WithParamInterface<BadArgsRow> {};

TEST_P(BadArguments, AreRefusedWithAMessage) {
    Cli cli(GetParam().args);
    ASSERT_TRUE(cli.started());
    EXPECT_EQ(cli.exitStatus(), 2);
    EXPECT_THAT(cli.errors(), HasSubstr(GetParam().message));
    EXPECT_EQ(cli.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    devsim, BadArguments,
    ::testing::Values(BadArgsRow{"NoModel", {}, "no device model given"},
                      BadArgsRow{"UnknownModel", {"rfid-reader"}, "unknown device model 'rfid-reader'"},
                      BadArgsRow{"UnknownOption", {"line-scanner", "--bogus"}, "unknown option '--bogus'"},
                      BadArgsRow{"BadNumber", {"line-scanner", "--baud", "fast"}, "--baud: 'fast' is not a number"},
                      BadArgsRow{"MissingValue", {"line-scanner", "--chunk"}, "--chunk needs a value"},
                      BadArgsRow{"BadTerminator", {"line-scanner", "--terminator=13&x"}, "--terminator: '13&x'"},
                      BadArgsRow{"BadComName", {"line-scanner", "--com", "LPT1"}, "--com: 'LPT1' is not a port name"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
