/*
 * Tests the POSIX single-instance guard and the names it locks under. instanceSeed turns a folder
 * into an upper-case seed, instanceName maps the seed to a GUID-shaped name, and instanceLockName
 * adds what tells apart folders that share that name. forceRunRequested scans the command line,
 * and defaultLockDir picks where lock files go. InstanceGuard::acquire takes a flock on
 * "<lockDir>/<name>.lock": it holds it, reports it in use, or reports it unavailable with an
 * errno. Forked children show that a dead holder's lock is free again.
 */
#include "tapwire/app/instance_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tapwire::InstanceGuard;
using tapwire::instanceName;
using Status = InstanceGuard::Status;

// --- Instance names ------------------------------------------------------------------------------

TEST(InstanceName, ShortSeedWorkedByHand) {
    // Seed "TAPWIRE/": T 84 -> (1+84)%16 = 5, A 65 -> 3, P 80 -> 3, W 87 -> B, I 73 -> E, R 82 -> 8,
    // E 69 -> C, / 47 -> 7; from digit 9 on the seed has ended: (i+32)%16 = i%16.
    EXPECT_EQ(instanceName("/"), "{533BE8C7-9ABC-DEF0-1234-56789ABCDEF0}");
}

class InstanceNameShape : public ::testing::TestWithParam<std::string> {};

// Each folder of the suite must give 38 characters: braces around 32 hex digits in groups of
// 8-4-4-4-12.
TEST_P(InstanceNameShape, IsAGuidOfUpperCaseDigits) {
    const std::string dir = GetParam();
    const std::string name = instanceName(dir);
    ASSERT_EQ(name.size(), 38u);
    EXPECT_EQ(name.front(), '{');
    EXPECT_EQ(name.back(), '}');
    std::string digits;
    // Positions 9, 14, 19 and 24 are the hyphens; the other 32 positions are collected as digits.
    for (size_t pos = 1; pos < 37; ++pos) {
        if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
            EXPECT_EQ(name[pos], '-') << "position " << pos;
        } else {
            EXPECT_NE(std::string("0123456789ABCDEF").find(name[pos]), std::string::npos) << name;
            digits += name[pos];
        }
    }
    ASSERT_EQ(digits.size(), 32u);
    EXPECT_EQ(digits[0], '5');  // every seed starts with "T"
    // Digit i follows the seed's i-th character, or a blank once the seed has ended.
    const std::string seed = tapwire::instanceSeed(dir);
    // The bytes are read as unsigned char so that UTF-8 bytes above 127 stay positive. For
    // example, digit 2 with seed byte 'A' (65) is "0123456789ABCDEF"[(2+65)%16], which is '3'.
    for (int i = 1; i <= 32; ++i) {
        const int c = static_cast<size_t>(i) <= seed.size() ? static_cast<unsigned char>(seed[static_cast<size_t>(i - 1)]) : ' ';
        EXPECT_EQ(digits[static_cast<size_t>(i - 1)], "0123456789ABCDEF"[(i + c) % 16]) << "digit " << i << " of " << name;
    }
    // "/" gives the 8-character seed "TAPWIRE/", so digits 9 to 32 come from blanks. The
    // 300-character folder yields a seed of 32 characters or more, so its last digit follows the
    // seed and this check is skipped.
    if (seed.size() < 32) {
        EXPECT_EQ(digits[31], '0');  // (32 + 32) mod 16
    }
}

// The folders include a UTF-8 accented name and one far beyond the 63-character cut.
INSTANTIATE_TEST_SUITE_P(Folders, InstanceNameShape,
                         ::testing::Values("/", "/home/ana/shop", "/srv/tapwire/scanner-1",
                                           "/home/ana/caf\xC3\xA9", "/" + std::string(300, 'x')));

TEST(InstanceName, SeedIsTheUpperCaseFolderCutTo63Characters) {
    EXPECT_EQ(tapwire::instanceSeed("/home/ana/Shop"), "TAPWIRE/HOME/ANA/SHOP");
    EXPECT_EQ(tapwire::instanceSeed("/home/ana/shop   "), "TAPWIRE/HOME/ANA/SHOP");  // trailing blanks
    EXPECT_EQ(tapwire::instanceSeed("/home/ana/my shop"), "TAPWIRE/HOME/ANA/MY SHOP");
    // UTF-8 bytes are left alone (é stays C3 A9; a code-page rule would turn A9 into nothing useful).
    EXPECT_EQ(tapwire::instanceSeed("/caf\xC3\xA9"), "TAPWIRE/CAF\xC3\xA9");
    const std::string longDir = "/" + std::string(100, 'd');
    // The seed is "TAPWIRE" (7 characters) followed by the folder, cut to 63. That keeps 56
    // characters of the folder: the "/" and 55 letters.
    EXPECT_EQ(tapwire::instanceSeed(longDir), "TAPWIRE/" + std::string(55, 'D'));

    // Instance names ignore letter case and trailing blanks, but a different or extra last
    // character changes them.
    EXPECT_EQ(instanceName("/home/ana/shop"), instanceName("/HOME/ANA/SHOP"));
    EXPECT_EQ(instanceName("/home/ana/shop"), instanceName("/home/ana/shop  "));
    EXPECT_NE(instanceName("/home/ana/shop"), instanceName("/home/ana/shoq"));
    EXPECT_NE(instanceName("/home/ana/shop"), instanceName("/home/ana/shop2"));
}

TEST(InstanceName, LockNameTellsApartFoldersTheInstanceNameConfuses) {
    // base is 29 characters long, so "dock1" and "dock2" first differ at path character 34. The 32
    // digits cover "TAPWIRE" and only the first 25 path characters.
    const std::string base = "/home/ana/warehouse/scanners/";
    // Past the 25th path character the instance name no longer looks, and "1" and "A" are 16
    // codes apart: both pairs share an instance name but not a lock name.
    EXPECT_EQ(instanceName(base + "dock1"), instanceName(base + "dock2"));
    // '1' is 49 and 'A' is 65; (i+49)%16 equals (i+65)%16 for every i.
    EXPECT_EQ(instanceName("/s1"), instanceName("/sA"));
    EXPECT_NE(tapwire::instanceLockName(base + "dock1"), tapwire::instanceLockName(base + "dock2"));
    EXPECT_NE(tapwire::instanceLockName("/s1"), tapwire::instanceLockName("/sA"));
    EXPECT_NE(tapwire::instanceLockName("/s1"), tapwire::instanceLockName("/S1"));  // two folders here
    EXPECT_EQ(tapwire::instanceLockName("/s1"), tapwire::instanceLockName("/s1  "));
    // rfind with position 0 is a prefix test: the lock name begins with the instance name.
    EXPECT_EQ(tapwire::instanceLockName("/s1").rfind(instanceName("/s1"), 0), 0u);
}

// --- Command line --------------------------------------------------------------------------------

struct SwitchRow {
    const char *name;
    std::vector<const char *> args;  // without the program name
    bool force;
};
void PrintTo(const SwitchRow &row, std::ostream *os) { *os << row.name; }

class InstanceForceRunSwitch : public ::testing::TestWithParam<SwitchRow> {};

TEST_P(InstanceForceRunSwitch, IsRecognised) {
    // argv[0] is the switch itself, so the "None" row shows the program name is skipped.
    std::vector<const char *> argv = {"/ForceRun"};  // the program's own name is never the switch
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    EXPECT_EQ(tapwire::forceRunRequested(static_cast<int>(argv.size()), argv.data()), GetParam().force);
}

// The slash form matches in any letter case and the Linux form only as "--force-run". A switch
// must match whole, with no missing slash, extra suffix, shorter prefix or single dash.
INSTANTIATE_TEST_SUITE_P(
    Switches, InstanceForceRunSwitch,
    ::testing::Values(SwitchRow{"None", {}, false}, SwitchRow{"AsDocumented", {"/ForceRun"}, true},
                      SwitchRow{"UpperCase", {"/FORCERUN"}, true}, SwitchRow{"LowerCase", {"/forcerun"}, true},
                      SwitchRow{"LinuxSpelling", {"--force-run"}, true},
                      SwitchRow{"AmongOthers", {"-v", "/ForceRun", "x"}, true},
                      SwitchRow{"WithoutSlash", {"ForceRun"}, false},
                      SwitchRow{"Longer", {"/ForceRunNow"}, false}, SwitchRow{"Shorter", {"/Force"}, false},
                      SwitchRow{"SingleDash", {"-force-run"}, false}),
    [](const auto &row) { return std::string(row.param.name); });

// The test changes the process environment, so the old value is saved first.
TEST(InstanceLockDir, IsTheRuntimeDirectoryElseAFolderOfTheUserInTmp) {
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/4321", 1);
    EXPECT_EQ(tapwire::defaultLockDir(), "/run/user/4321");
    // An empty XDG_RUNTIME_DIR is treated like an unset one, giving "/tmp/tapwire-<uid>".
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(tapwire::defaultLockDir(), "/tmp/tapwire-" + std::to_string(getuid()));
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(tapwire::defaultLockDir(), "/tmp/tapwire-" + std::to_string(getuid()));
    // When the variable was unset at the start, the unsetenv above already restored that state.
    if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// --- The guard -----------------------------------------------------------------------------------

class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/tapwire-guard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        lockDir_ = (dir_ / "locks").string();  // missing until the first acquire makes it
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string lockDir_;
    // Two names of different folders, used to show that guards of separate folders do not block
    // each other.
    const std::string shop_ = instanceName("/home/ana/shop");
    const std::string office_ = instanceName("/home/ana/office");
};

TEST_F(InstanceGuardTest, SameFolderIsRefusedOtherFoldersRunAndTheNameIsFreedAtTheEnd) {
    {
        InstanceGuard first = InstanceGuard::acquire(shop_, lockDir_);
        ASSERT_EQ(first.status(), Status::Held) << "errno " << first.error();
        // The lock file is named after the instance name inside the lock directory.
        EXPECT_EQ(first.path(), lockDir_ + "/" + shop_ + ".lock");
        // The directory made by acquire is open to its owner only (mode 0700).
        EXPECT_EQ(fs::status(lockDir_).permissions() & fs::perms::all, fs::perms::owner_all);

        // flock belongs to the open file, so a second guard in this very process is refused too.
        EXPECT_EQ(InstanceGuard::acquire(shop_, lockDir_).status(), Status::InUse);
        InstanceGuard other = InstanceGuard::acquire(office_, lockDir_);
        EXPECT_EQ(other.status(), Status::Held);

        InstanceGuard moved = std::move(first);  // the lock moves with the guard
        EXPECT_TRUE(moved.held());
        EXPECT_FALSE(first.held());
        // A second acquire still reports InUse, which shows the moved-to guard kept the lock.
        EXPECT_EQ(InstanceGuard::acquire(shop_, lockDir_).status(), Status::InUse);
    }
    // Leaving the scope destroys both guards, so the name can be taken again.
    EXPECT_EQ(InstanceGuard::acquire(shop_, lockDir_).status(), Status::Held);
}

TEST_F(InstanceGuardTest, UnsuitableLockDirectoryMeansNoGuard) {
    std::ofstream(dir_ / "file") << "x";
    fs::create_directory(dir_ / "real");
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");

    // Each unsuitable path gives Unavailable and a nonzero errno: a regular file, a path under a
    // file, and a symbolic link to a real directory.
    for (const fs::path &bad : {dir_ / "file", dir_ / "file" / "sub", dir_ / "link"}) {
        InstanceGuard g = InstanceGuard::acquire(shop_, bad.string());
        EXPECT_EQ(g.status(), Status::Unavailable) << bad;
        EXPECT_NE(g.error(), 0) << bad;
    }
    // A symbolic link where the lock file goes is not followed.
    fs::create_directory(lockDir_);
    // The link points at an existing regular file, so following it would have found a usable file.
    fs::create_symlink(dir_ / "file", lockDir_ + "/" + shop_ + ".lock");
    EXPECT_EQ(InstanceGuard::acquire(shop_, lockDir_).status(), Status::Unavailable);
}

enum class ChildEnd { ExitsWithoutCleanup, IsKilled };

class InstanceGuardChild : public InstanceGuardTest, public ::testing::WithParamInterface<ChildEnd> {};

TEST_P(InstanceGuardChild, LockOfADeadProcessIsFree) {
    // ready carries the child's result to the parent; release keeps the child blocked until the
    // parent closes its write end.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        InstanceGuard g = InstanceGuard::acquire(shop_, lockDir_);
        const char held = g.held() ? 'H' : 'F';
        // Exit code 2 marks a child that could not report; the parent's read then fails.
        if (write(ready[1], &held, 1) != 1) _exit(2);
        char c;
        // Retries the read only when it was interrupted; it returns 0 once release[1] is closed.
        while (read(release[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);  // no destructors: the guard is never released by our code
    }
    // The unused pipe ends are closed so that closing release[1] later delivers end-of-file to the
    // child.
    close(ready[1]);
    close(release[0]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'H');
    // While the child lives and holds the lock, the parent is refused like a second copy.
    EXPECT_EQ(InstanceGuard::acquire(shop_, lockDir_).status(), Status::InUse);

    if (GetParam() == ChildEnd::IsKilled) {
        kill(child, SIGKILL);
    }
    close(release[1]);  // lets a waiting child go on to _exit
    int status = 0;
    // Waiting for the child ensures its descriptors, and with them the flock, are gone before the
    // final acquire.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    if (GetParam() == ChildEnd::IsKilled) {
        EXPECT_TRUE(WIFSIGNALED(status));
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    EXPECT_EQ(InstanceGuard::acquire(shop_, lockDir_).status(), Status::Held);
}

// The suffixes "Exits" and "Killed" name the two ways the child ends.
INSTANTIATE_TEST_SUITE_P(Ends, InstanceGuardChild,
                         ::testing::Values(ChildEnd::ExitsWithoutCleanup, ChildEnd::IsKilled),
                         [](const auto &row) {
                             return std::string(row.param == ChildEnd::IsKilled ? "Killed" : "Exits");
                         });

}  // namespace
