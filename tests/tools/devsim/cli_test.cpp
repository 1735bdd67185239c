// qel-devsim as a user runs it: a child process, watched through its standard streams, with the
// host side opened through the port-map entry it announces.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/devsim_cli.h"
#include "tests/support/devsim_fixture.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using devsim_test::Cli;
using devsim_test::hasLine;
using devsim_test::readUntil;

constexpr std::chrono::milliseconds kBound = 10s;  // only reached when something is broken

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
