#include <gtest/gtest.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <string>

#include "runtime/file_lock.h"
#include "temp_folder_win32.h"

namespace {

using Status = rt::FileLock::Status;

// What the child (this test program started again, see ChildTakesTheLock) reports by its exit code.
constexpr DWORD kChildSawBusy = 3, kChildHeld = 4, kChildFailed = 5, kChildHeldAndDied = 6;

// Runs this test program again as a child that tries the lock at `path`; `mode` is "probe" (try,
// release, report) or "die" (take it and end without releasing). The child's exit code.
DWORD runChild(const std::string &path, const char *mode, bool inheritHandles = false) {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    EXPECT_GT(n, 0u);
    std::wstring command = L"\"" + std::wstring(exe) +
                           L"\" --gtest_filter=FileLockChild.DISABLED_Act --gtest_also_run_disabled_tests";
    SetEnvironmentVariableA("QEL_LOCK_CHILD_PATH", path.c_str());
    SetEnvironmentVariableA("QEL_LOCK_CHILD_MODE", mode);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(exe, command.data(), nullptr, nullptr, inheritHandles, 0, nullptr,
                                        nullptr, &si, &pi);
    SetEnvironmentVariableA("QEL_LOCK_CHILD_PATH", nullptr);
    SetEnvironmentVariableA("QEL_LOCK_CHILD_MODE", nullptr);
    EXPECT_TRUE(started) << GetLastError();
    if (!started) return ~0u;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = ~0u;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// The child's side; not run on its own (the program starts it with the variables set).
TEST(FileLockChild, DISABLED_Act) {
    const char *path = std::getenv("QEL_LOCK_CHILD_PATH");
    const char *mode = std::getenv("QEL_LOCK_CHILD_MODE");
    if (path == nullptr || mode == nullptr) GTEST_SKIP();
    rt::FileLock lock = rt::FileLock::tryLock(path);
    if (std::string(mode) == "die" && lock.status() == Status::Held) {
        // Ends holding the lock: no destructor runs, the system must drop it.
        TerminateProcess(GetCurrentProcess(), kChildHeldAndDied);
    }
    std::exit(lock.status() == Status::Busy ? static_cast<int>(kChildSawBusy)
              : lock.status() == Status::Held ? static_cast<int>(kChildHeld)
                                              : static_cast<int>(kChildFailed));
}

TEST(FileLockWin32, HeldBusyForOtherHandlesAndFreeAfterRelease) {
    qel_test::TempFolder dir;
    const std::string path = dir.file("Tapwire-\xC3\xA9.lock");  // a name beyond ASCII, in UTF-8
    {
        rt::FileLock held = rt::FileLock::tryLock(path);
        ASSERT_EQ(held.status(), Status::Held) << held.error();
        // A second handle in this very process is refused like another process.
        rt::FileLock second = rt::FileLock::tryLock(path);
        EXPECT_EQ(second.status(), Status::Busy);
        EXPECT_EQ(runChild(path, "probe"), kChildSawBusy);
        // Moving the lock keeps it held.
        rt::FileLock moved = std::move(held);
        EXPECT_EQ(moved.status(), Status::Held);
        EXPECT_EQ(rt::FileLock::tryLock(path).status(), Status::Busy);
    }
    EXPECT_EQ(rt::FileLock::tryLock(path).status(), Status::Held);
    EXPECT_EQ(runChild(path, "probe"), kChildHeld);
    EXPECT_TRUE(std::filesystem::exists(dir / std::u8string(u8"Tapwire-\u00e9.lock")));
}

TEST(FileLockWin32, DroppedWhenTheHolderEndsAndNotInherited) {
    qel_test::TempFolder dir;
    const std::string path = dir.file("Instance.lock");
    ASSERT_EQ(runChild(path, "die"), kChildHeldAndDied);
    EXPECT_EQ(rt::FileLock::tryLock(path).status(), Status::Held);

    // A child started with handle inheritance on gets no copy of the lock's handle: once this
    // process lets go, the lock is free although the child saw it busy.
    {
        rt::FileLock held = rt::FileLock::tryLock(path);
        ASSERT_EQ(held.status(), Status::Held);
        EXPECT_EQ(runChild(path, "probe", true), kChildSawBusy);
    }
    EXPECT_EQ(runChild(path, "probe", true), kChildHeld);
}

TEST(FileLockWin32, FailuresSayWhy) {
    qel_test::TempFolder dir;
    rt::FileLock missingFolder = rt::FileLock::tryLock(dir.file("no-such-folder/x.lock"));
    EXPECT_EQ(missingFolder.status(), Status::Failed);
    EXPECT_EQ(missingFolder.error(), ENOENT);
    rt::FileLock folder = rt::FileLock::tryLock(qel_test::utf8Of(dir.path()));
    EXPECT_EQ(folder.status(), Status::Failed);
    EXPECT_NE(folder.error(), 0);
    rt::FileLock none;
    EXPECT_EQ(none.status(), Status::Failed);
    EXPECT_EQ(none.error(), 0);
}

// The lock a writer takes on an open file (records) and the "in use" lock are the same lock, so
// a writer waits for the other; neither stops a reader of the file's bytes.
TEST(FileLockWin32, WritersLockExcludesWritersNotReaders) {
    qel_test::TempFolder dir;
    const std::string path = dir.file("Log07.TXT");
    const int fd = _wopen((dir / "Log07.TXT").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_write(fd, "record\r\n", 8), 8);
    ASSERT_TRUE(rt::lockOpenFile(fd));
    EXPECT_EQ(rt::FileLock::tryLock(path).status(), Status::Busy);

    HANDLE reader = CreateFileW((dir / "Log07.TXT").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    char buf[16] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(reader, buf, sizeof buf, &got, nullptr)) << GetLastError();
    EXPECT_EQ(std::string(buf, got), "record\r\n");
    CloseHandle(reader);

    _close(fd);
    EXPECT_EQ(rt::FileLock::tryLock(path).status(), Status::Held);
}

}  // namespace
