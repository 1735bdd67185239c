// Running copies of a program and the host's address: the rules on tables of cases, then the real
// /proc and the real resolver of this machine (whose host name maps to a loopback address).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "qel/desktop.h"
#include "qel_util/desktop/desktop.h"
#include "qel_util/desktop/desktop_system.h"

// `environ` is handed to `posix_spawn` so each child starts with this test's own environment.
extern char **environ;

namespace fs = std::filesystem;
using qel::desktop::Interface;
using qel::desktop::ProcessProgram;

namespace {

// `programFileName` keeps what follows the last '/', drops a trailing " (deleted)", which Linux
// appends to the program path of a process whose file was removed, and gives an empty name for a
// path ending in '/'.
TEST(ProgramFileName, LastPartWithoutTheDeletedMark) {
    EXPECT_EQ(qel::desktop::programFileName("/usr/bin/host"), "host");
    EXPECT_EQ(qel::desktop::programFileName("/opt/q/Host Prog (deleted)"), "Host Prog");
    EXPECT_EQ(qel::desktop::programFileName("host"), "host");
    EXPECT_EQ(qel::desktop::programFileName("/a/b/"), "");
}

// One row of the copy count. Going by the rows, the flag on a `ProcessProgram` marks a name cut to
// its first 15 bytes.
struct CountCase {
    const char *name;
    std::string own;
    std::vector<ProcessProgram> processes;
    int32_t expected;
};

class CountCopies : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountCopies, Counts) {
    EXPECT_EQ(qel::desktop::countCopies(GetParam().own, GetParam().processes), GetParam().expected);
}

// Names each instance after its row, so a failure reads as
// Table/CountCopies.Counts/LetterCaseIgnored.
INSTANTIATE_TEST_SUITE_P(
    Table, CountCopies,
    ::testing::Values(
        CountCase{"OnlyTheCaller", "host", {{"host", false}, {"bash", false}}, 1},
        CountCase{"LetterCaseIgnored", "Host", {{"host", false}, {"HOST", false}, {"hosts", false}}, 2},
        CountCase{"ShortNameMatchesFirst15Bytes",
                  "a-very-long-program-name",
                  {{"a-very-long-pro", true}, {"a-very-long-pro", false}, {"a-very-long-program-name", false}},
                  2},
        CountCase{"ShortNameOfAShortProgram", "host", {{"host", true}, {"hos", true}}, 1},
        CountCase{"EmptyOwnNameCountsNothing", "", {{"", false}, {"", true}}, 0},
        CountCase{"NoProcesses", "host", {}, 0}),
    [](const auto &row) { return std::string(row.param.name); });

uint32_t ip(const char *dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

// `resolved` holds what the host name resolves to, and `defaultRoute` is the name of the default
// route's interface, empty for none.
struct AddressCase {
    const char *name;
    std::vector<uint32_t> resolved;
    std::vector<Interface> interfaces;
    std::string defaultRoute;
    std::string expected;  // empty: none
};

class ChooseAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ChooseAddress, Chooses) {
    const auto &c = GetParam();
    const auto got = qel::desktop::chooseAddress(c.resolved, c.interfaces, c.defaultRoute);
    EXPECT_EQ(got ? qel::desktop::dotted(*got) : std::string(), c.expected);
}

// By the rows below, lo is the loopback and docker0 is down. wlan0 is the first up interface that
// is not loopback, and eth0 follows it.
const std::vector<Interface> kInterfaces = {{"lo", ip("127.0.0.1"), true, true},
                                            {"docker0", ip("172.17.0.1"), false, false},
                                            {"wlan0", ip("10.0.0.7"), true, false},
                                            {"eth0", ip("192.168.1.20"), true, false}};

// Traced rules: the first resolved address that is not 127.x wins. If only 127.x answers come
// back, the default route's interface is used when it is up. Otherwise the first up non-loopback
// interface in list order is used, here wlan0 with 10.0.0.7. No resolved answer at all, or only
// the loopback to fall back on, gives none.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseAddress,
    ::testing::Values(
        AddressCase{"ResolvedAddressFirst", {ip("192.0.2.5"), ip("192.0.2.6")}, kInterfaces, "eth0", "192.0.2.5"},
        AddressCase{"LoopbackAnswerSkipped", {ip("127.0.1.1"), ip("198.51.100.1")}, kInterfaces, "eth0",
                    "198.51.100.1"},
        AddressCase{"DebianHostsGivesDefaultRouteInterface", {ip("127.0.1.1")}, kInterfaces, "eth0", "192.168.1.20"},
        AddressCase{"NoDefaultRouteGivesFirstUpInterface", {ip("127.0.1.1")}, kInterfaces, "", "10.0.0.7"},
        AddressCase{"DefaultRouteOnADownInterfaceIgnored", {ip("127.0.0.1")}, kInterfaces, "docker0", "10.0.0.7"},
        AddressCase{"OnlyLoopbackGivesNothing", {ip("127.0.1.1")}, {{"lo", ip("127.0.0.1"), true, true}}, "", ""},
        AddressCase{"UnresolvedNameGivesNothing", {}, kInterfaces, "eth0", ""}),
    [](const auto &row) { return std::string(row.param.name); });

// Bytes are printed from the high one down: 0xC0, 0xA8, 0x01, 0x14 gives 192.168.1.20.
TEST(Dotted, HighByteFirst) {
    EXPECT_EQ(qel::desktop::dotted(0xC0A80114u), "192.168.1.20");
    EXPECT_EQ(qel::desktop::dotted(0u), "0.0.0.0");
    EXPECT_EQ(qel::desktop::dotted(0xFFFFFFFFu), "255.255.255.255");
}

// Copies of a program of our own under names no other process has, counted through /proc.
class RunningCopies : public ::testing::Test {
protected:
    // `mkdtemp` replaces the XXXXXX in place. The pid in the name keeps parallel runs of this
    // program from counting each other's copies.
    void SetUp() override {
        char pattern[] = "/tmp/qel-procs-XXXXXX";
        dir_ = mkdtemp(pattern);
        name_ = "qelcount" + std::to_string(getpid());
    }
    // `waitpid` reaps every killed child so none stays behind. The error_code form of `remove_all`
    // keeps a failed removal from throwing during teardown.
    void TearDown() override {
        for (pid_t p : children_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The copy's file name becomes the name /proc shows for the process.
    fs::path copyOfSleep(const std::string &name) {
        const fs::path p = dir_ / name;
        fs::copy_file("/bin/sleep", p);
        return p;
    }
    // "600" keeps each copy asleep for the whole test, and TearDown kills it.
    void start(const fs::path &program) {
        std::string path = program.string(), seconds = "600";
        char *argv[] = {path.data(), seconds.data(), nullptr};
        pid_t pid = 0;
        // posix_spawn returns once the child runs the new program, so /proc shows it already.
        ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
        children_.push_back(pid);
    }
    fs::path dir_;
    std::string name_;
    std::vector<pid_t> children_;
};

// a runs twice, and b sits in another folder with other letter case: 3 for `name_`. c's name only
// starts with `name_`, so it is left out there and counted alone as 1.
TEST_F(RunningCopies, CountsEveryCopyWhateverItsFolderOrLetterCase) {
    const fs::path a = copyOfSleep(name_);
    fs::create_directory(dir_ / "other");
    const fs::path b = dir_ / "other" / ("QELCount" + std::to_string(getpid()));
    fs::copy_file("/bin/sleep", b);
    const fs::path c = copyOfSleep(name_ + "x");
    EXPECT_EQ(qel::desktop::countRunning(name_), 0);
    start(a);
    start(a);
    start(b);
    start(c);
    EXPECT_EQ(qel::desktop::countRunning(name_), 3);
    EXPECT_EQ(qel::desktop::countRunning(name_ + "x"), 1);
}

// Removing the file makes /proc show the path with " (deleted)", which must not stop these two
// copies from counting.
TEST_F(RunningCopies, ProgramFileDeletedWhileRunningStillCounts) {
    const fs::path a = copyOfSleep(name_);
    start(a);
    start(a);
    fs::remove(a);
    EXPECT_EQ(qel::desktop::countRunning(name_), 2);
}

TEST(RunningCopiesExport, CountsTheCallerAndAgreesWithTheList) {
    const auto own = qel::dsys::ownProgramPath();
    ASSERT_TRUE(own);
    // The caller is itself a running copy of its own program, so the count is at least 1.
    const int32_t count = QELCHERCHEPROCESSID();
    EXPECT_GE(count, 1);
    // Other copies of this test program may run beside it (tests run in parallel), but never more
    // than the process list shows.
    const auto programs = qel::dsys::runningPrograms();
    ASSERT_TRUE(programs);
    EXPECT_LE(count, static_cast<int32_t>(programs->size()));
}

// The interface addresses as this test reads them, apart from the library.
std::set<std::string> upInterfaceAddresses() {
    std::set<std::string> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // Keeps only IPv4 addresses of interfaces that are up and not loopback, the only ones the
        // library may give back here.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            (i->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, text, sizeof text);
        out.insert(text);
    }
    freeifaddrs(list);
    return out;
}

TEST(HostAddressExport, LoopbackHostNameGivesAnInterfaceAddress) {
    char host[256] = {};
    // One byte is held back so the name keeps a terminating zero even when `gethostname` cuts it.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const auto resolved = qel::dsys::resolveIPv4(host);
    // What this machine offers decides what can be checked: a machine without a name or a
    // network has no address to give.
    if (resolved.empty()) GTEST_SKIP() << "the host name does not resolve here";
    const auto interfaces = upInterfaceAddresses();
    if (interfaces.empty()) GTEST_SKIP() << "no interface but the loopback one is up here";

    char result[128];
    // The result is a fixed field of 100 characters: the dotted address, then spaces.
    const int32_t n = QEL_GET_ADDRESSE_IP(result, sizeof result);
    ASSERT_EQ(n, 100);
    const std::string text(result, 100);
    const std::string address = text.substr(0, text.find(' '));
    EXPECT_EQ(text.find_first_not_of(' ', address.size()), std::string::npos);
    if ((resolved.front() >> 24) == 127) {
        EXPECT_TRUE(interfaces.count(address)) << address;
        const std::string route = qel::dsys::defaultRouteInterface();
        if (!route.empty())
            for (const auto &i : qel::dsys::interfaces()) {
                if (i.name == route && i.up) {
                    EXPECT_EQ(address, qel::desktop::dotted(i.address));
                }
            }
    } else {
        EXPECT_EQ(address, qel::desktop::dotted(resolved.front()));
    }
}

// The field is cut to the caller's size with a terminating zero in the last byte, and the return
// stays 100. A null buffer of size 0 is accepted and still returns 100.
TEST(HostAddressExport, ResultCutToTheCallersBuffer) {
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(QEL_GET_ADDRESSE_IP(small, sizeof small), 100);
    EXPECT_EQ(small[4], '\0');
    EXPECT_EQ(QEL_GET_ADDRESSE_IP(nullptr, 0), 100);
}

}  // namespace
