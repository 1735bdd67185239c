// The single-instance guard on Windows: a named mutex under the lock name of the folder.
#include "tapwire/app/instance_guard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

using tapwire::InstanceGuard;
using tapwire::instanceLockName;
using tapwire::instanceName;
using Status = InstanceGuard::Status;

// Folders of this test run only, so that tests run side by side do not hold each other's names.
std::string folder(const std::string &leaf) {
    return "C:\\tapwire-guard-test\\" + std::to_string(GetCurrentProcessId()) + "\\" + leaf;
}

// --- Names ---------------------------------------------------------------------------------------

TEST(InstanceLockNameWindows, IsAGuidAndAHashThatWindowsTakesAsAMutexName) {
    for (const std::string &dir : {std::string("C:\\"), std::string("C:\\Program Files\\Tapwire"),
                                   std::string("\\\\server\\share\\shop"), "D:\\" + std::string(300, 'x')}) {
        const std::string name = instanceLockName(dir);
        ASSERT_EQ(name.size(), 55u) << name;
        EXPECT_EQ(name.substr(0, 38), instanceName(dir));
        EXPECT_EQ(name[38], '-');
        EXPECT_EQ(name.find_first_not_of("{}-0123456789ABCDEF"), std::string::npos) << name;
        EXPECT_EQ(name.find('\\'), std::string::npos) << "a backslash would name a namespace: " << name;
    }
    // Worked by hand: "TAPWIRE" then "C:\": C 67 -> (8+67)%16 = B, ':' 58 -> (9+58)%16 = 3,
    // '\' 92 -> (10+92)%16 = 6; from digit 11 on the seed has ended: (i+32)%16 = i%16.
    EXPECT_EQ(instanceName("C:\\"), "{533BE8CB-36BC-DEF0-1234-56789ABCDEF0}");
}

struct SameFolderRow {
    const char *name;
    std::string a, b;
    bool same;
};
void PrintTo(const SameFolderRow &row, std::ostream *os) { *os << row.name; }

class InstanceLockNameFolders : public ::testing::TestWithParam<SameFolderRow> {};

TEST_P(InstanceLockNameFolders, OneNamePerFolderAsWindowsTellsThemApart) {
    const SameFolderRow &row = GetParam();
    if (row.same) {
        EXPECT_EQ(instanceLockName(row.a), instanceLockName(row.b));
    } else {
        EXPECT_NE(instanceLockName(row.a), instanceLockName(row.b));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, InstanceLockNameFolders,
    ::testing::Values(
        SameFolderRow{"LetterCase", "C:\\Shop", "c:\\SHOP", true},
        SameFolderRow{"TrailingBlanks", "C:\\Shop", "C:\\Shop  ", true},
        SameFolderRow{"AccentedLetterCase", "C:\\Caf\xC3\xA9", "C:\\CAF\xC3\x89", true},  // UTF-8 é, É
        SameFolderRow{"CyrillicLetterCase", "C:\\\xD0\xB4", "C:\\\xD0\x94", true},       // д, Д
        // The instance name alone confuses these: "1" and "A" are 16 codes apart, and nothing past
        // the 25th character of the path counts.
        SameFolderRow{"SixteenCodesApart", "C:\\s1", "C:\\sA", false},
        SameFolderRow{"LongCommonStart", "C:\\warehouse\\scanners\\dock1", "C:\\warehouse\\scanners\\dock2", false},
        SameFolderRow{"OtherDrive", "C:\\Shop", "D:\\Shop", false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(InstanceFolderIdentityWindows, IsTheUpperCasePath) {
    EXPECT_EQ(tapwire::folderIdentity("c:\\Program Files\\tapwire  "), "C:\\PROGRAM FILES\\TAPWIRE");
    EXPECT_EQ(tapwire::folderIdentity("C:\\caf\xC3\xA9"), "C:\\CAF\xC3\x89");
    // Not UTF-8: its ASCII letters still compare without case.
    EXPECT_EQ(tapwire::folderIdentity("c:\\caf\xE9"), "C:\\CAF\xE9");
    EXPECT_EQ(tapwire::defaultLockDir(), "");
}

// --- The mutex -----------------------------------------------------------------------------------

TEST(InstanceGuardWindows, SameFolderIsRefusedOtherFoldersRunAndTheNameIsFreedAtTheEnd) {
    const std::string shop = instanceLockName(folder("shop"));
    const std::string office = instanceLockName(folder("office"));
    {
        InstanceGuard first = InstanceGuard::acquire(shop, tapwire::defaultLockDir());
        ASSERT_EQ(first.status(), Status::Held) << "error " << first.error();
        EXPECT_EQ(first.path(), shop);
        EXPECT_EQ(first.error(), 0);

        // A second guard of this very process is refused like another copy's.
        EXPECT_EQ(InstanceGuard::acquire(shop, "").status(), Status::InUse);
        // The same folder spelt otherwise is the same folder.
        EXPECT_EQ(InstanceGuard::acquire(instanceLockName(folder("SHOP")), "").status(), Status::InUse);
        InstanceGuard other = InstanceGuard::acquire(office, "");
        EXPECT_EQ(other.status(), Status::Held);

        InstanceGuard moved = std::move(first);  // the mutex moves with the guard
        EXPECT_TRUE(moved.held());
        EXPECT_FALSE(first.held());
        EXPECT_EQ(InstanceGuard::acquire(shop, "").status(), Status::InUse);
    }
    EXPECT_EQ(InstanceGuard::acquire(shop, "").status(), Status::Held);
    EXPECT_EQ(InstanceGuard::acquire(office, "").status(), Status::Held);
}

TEST(InstanceGuardWindows, NamesWindowsWouldRefuseAreMadeAcceptable) {
    const std::string base = "tapwire-guard-test-" + std::to_string(GetCurrentProcessId());
    // A backslash ends a namespace ("Local\", "Global\"): CreateMutex refuses an unknown one.
    InstanceGuard slashed = InstanceGuard::acquire(base + "\\shop\\dock", "");
    ASSERT_EQ(slashed.status(), Status::Held) << "error " << slashed.error();
    EXPECT_EQ(slashed.path(), base + "_shop_dock");
    EXPECT_EQ(InstanceGuard::acquire(base + "_shop_dock", "").status(), Status::InUse);

    // Object names end at MAX_PATH characters.
    const std::string longName = base + std::string(400, 'n');
    InstanceGuard cut = InstanceGuard::acquire(longName, "");
    ASSERT_EQ(cut.status(), Status::Held) << "error " << cut.error();
    EXPECT_EQ(cut.path(), longName.substr(0, MAX_PATH));
    EXPECT_EQ(InstanceGuard::acquire(longName + "more", "").status(), Status::InUse);
}

// --- Another process -----------------------------------------------------------------------------

// Run as a child of the test below (TAPWIRE_GUARD_CHILD names the lock): holds the guard, says so
// through an event, and ends without releasing it once told to, or is killed before.
constexpr const char *kChildVariable = "TAPWIRE_GUARD_CHILD";

std::wstring wide(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(InstanceGuardWindowsChild, HoldsTheGuardForItsParent) {
    const char *name = std::getenv(kChildVariable);
    if (name == nullptr) GTEST_SKIP() << "run by InstanceGuardWindowsProcess only";
    InstanceGuard guard = InstanceGuard::acquire(name, "");
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(std::string(name) + "-ready").c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, wide(std::string(name) + "-go").c_str());
    if (!guard.held() || ready == nullptr || go == nullptr) ExitProcess(3);
    SetEvent(ready);
    WaitForSingleObject(go, INFINITE);
    ExitProcess(0);  // no destructors: the guard is never released by our code
}

enum class ChildEnd { ExitsWithoutCleanup, IsKilled };

class InstanceGuardWindowsProcess : public ::testing::TestWithParam<ChildEnd> {};

TEST_P(InstanceGuardWindowsProcess, ANameHeldByAnotherProcessIsInUseUntilItEnds) {
    const std::string name = instanceLockName(folder(GetParam() == ChildEnd::IsKilled ? "killed" : "exits"));
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, wide(name + "-ready").c_str());
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, wide(name + "-go").c_str());
    ASSERT_TRUE(ready && go);

    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring commandLine = L"\"" + std::wstring(program) +
                               L"\" --gtest_filter=InstanceGuardWindowsChild.HoldsTheGuardForItsParent";
    ASSERT_TRUE(SetEnvironmentVariableA(kChildVariable, name.c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &child);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    ASSERT_TRUE(started) << "error " << GetLastError();

    // The child says when it holds the name; a child that dies first ends the wait too.
    HANDLE waits[] = {ready, child.hProcess};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 60000);
    ASSERT_EQ(woke, WAIT_OBJECT_0) << "the child did not take the guard";
    EXPECT_EQ(InstanceGuard::acquire(name, "").status(), Status::InUse);

    if (GetParam() == ChildEnd::IsKilled) {
        TerminateProcess(child.hProcess, 9);
    } else {
        SetEvent(go);
    }
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(code, GetParam() == ChildEnd::IsKilled ? 9u : 0u);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(ready);
    CloseHandle(go);

    EXPECT_EQ(InstanceGuard::acquire(name, "").status(), Status::Held);
}

INSTANTIATE_TEST_SUITE_P(Ends, InstanceGuardWindowsProcess,
                         ::testing::Values(ChildEnd::ExitsWithoutCleanup, ChildEnd::IsKilled),
                         [](const auto &row) {
                             return std::string(row.param == ChildEnd::IsKilled ? "Killed" : "Exits");
                         });

}  // namespace
