// "tapwire --headless" on Windows as a user or a service starts it: in a folder holding RS232.ini,
// reading a scanner on a COM port, the log echoed to its standard output and written to the log
// file, a second copy in the folder refused. The scanner is a pseudo-terminal that
// scripts/test-windows.sh serves (tests/wine/serial_peers.py) as QEL_WINE_SCANNER_PORT. (Ctrl+C
// ending it cleanly is tests/wine/headless_ctrl_c_test.sh: Wine sends no console event from one
// program to another, GenerateConsoleCtrlEvent fails there, but turns a SIGINT into Ctrl+C.)
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/app_folder.h"
#include "tests/support/wine_serial_ports.h"

namespace {

namespace fs = std::filesystem;

std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// CMake gives the program's path as the build machine names it; under Wine a path from the Unix
// root is on drive Z:.
std::wstring programPath() {
    std::string path = TAPWIRE_EXE;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char &c : path)
        if (c == '/') c = '\\';
    return fs::path(path).wstring();
}

std::string readAll(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True when a log file of the app folder (LOG\LogNN.TXT) holds `text`.
bool logHolds(const fs::path &folder, const std::string &text) {
    std::error_code ec;
    for (const auto &entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().parent_path().filename() == "LOG" &&
            readAll(entry.path()).find(text) != std::string::npos)
            return true;
    return false;
}

// Waits, bounded, until a log file of the folder holds `text`, woken by the system's notices of
// changes in the folder. The program writes a line to its log file after it has shown it on its
// standard output, so the one does not prove the other.
bool waitForLogged(const fs::path &folder, const std::string &text, std::chrono::milliseconds bound) {
    HANDLE changes = FindFirstChangeNotificationW(
        folder.c_str(), TRUE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (changes == INVALID_HANDLE_VALUE) return false;
    const auto end = std::chrono::steady_clock::now() + bound;
    bool found = logHolds(folder, text);
    while (!found) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || WaitForSingleObject(changes, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) break;
        // A change made from here on is kept for the next wait.
        FindNextChangeNotification(changes);
        found = logHolds(folder, text);
    }
    FindCloseChangeNotification(changes);
    return found || logHolds(folder, text);
}

// A program started by a test, its standard output and error read from a pipe by a thread of the
// test as they come: a wait for a line ends when that line arrives (or the program ends), not on a
// poll. The program is ended, if still running, when the test is done with it.
class Started {
public:
    Started(const fs::path &folder, const std::wstring &arguments) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE write = nullptr;
        EXPECT_TRUE(CreatePipe(&read_, &write, &inherit, 0)) << "CreatePipe failed: " << GetLastError();
        // Only the program's end of the pipe goes to it (and to no program started later).
        SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = write;
        startup.hStdError = write;
        std::wstring line = L"\"" + programPath() + L"\" " + arguments;
        // A process group of its own, so that a console event can be sent to it alone.
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                                            nullptr, folder.c_str(), &startup, &process_);
        EXPECT_TRUE(started) << "CreateProcess failed: " << GetLastError();
        // The pipe ends once the program's copy of its end is closed: the program has ended.
        CloseHandle(write);
        reader_ = std::thread([this] { readUntilTheEnd(); });
    }
    ~Started() {
        if (process_.hProcess != nullptr) {
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, 10000);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        reader_.join();
        CloseHandle(read_);
    }
    Started(const Started &) = delete;
    Started &operator=(const Started &) = delete;

    HANDLE process() const { return process_.hProcess; }

    // Waits, bounded, until the output holds `text`; false when the program ended without it.
    bool waitForText(const std::string &text, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, bound, [&] { return text_.find(text) != std::string::npos || ended_; });
        return text_.find(text) != std::string::npos;
    }
    // Everything the program wrote, once it has ended (bounded).
    std::string textAtTheEnd(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, bound, [&] { return ended_; });
        return text_;
    }

private:
    void readUntilTheEnd() {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(read_, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard lock(mutex_);
            text_.append(buffer, n);
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    HANDLE read_ = nullptr;
    PROCESS_INFORMATION process_{};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
};

class HeadlessWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = environment("QEL_WINE_SCANNER_PORT");
        reading_ = environment("QEL_WINE_SCANNER_READING");
        ASSERT_FALSE(port_.empty() || reading_.empty()) << "run through scripts/test-windows.sh";
        root_ = fs::temp_directory_path() / ("tapwire-headless-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path root_;
    std::string port_;
    std::string reading_;
};

TEST_F(HeadlessWindowsTest, ReadsTheScannerAndLogs) {
    qel::test::SerialPeersLock peers;  // the scanner is one test's at a time
    const fs::path folder = tapwire::test::makeAppFolder(root_, {"", "", 0, 0, {{port_, "13"}}});
    Started tapwire(folder, L"--headless --keyboard=none");
    ASSERT_NE(tapwire.process(), nullptr);

    const bool read = tapwire.waitForText("Read: " + reading_, std::chrono::seconds(20));
    // The log file of the day holds the reading too.
    const bool logged = read && waitForLogged(folder, reading_, std::chrono::seconds(20));
    TerminateProcess(tapwire.process(), 99);
    const std::string text = tapwire.textAtTheEnd();
    EXPECT_TRUE(read) << text;
    EXPECT_NE(text.find("Start reading serial port"), std::string::npos) << text;
    EXPECT_EQ(text.find("Port lost"), std::string::npos) << text;
    EXPECT_TRUE(logged);
}

TEST_F(HeadlessWindowsTest, ASecondCopyInTheSameFolderIsRefused) {
    qel::test::SerialPeersLock peers;  // the scanner is one test's at a time
    const fs::path folder = tapwire::test::makeAppFolder(root_, {"", "", 0, 0, {{port_, "13"}}});
    Started first(folder, L"--headless --keyboard=none");
    ASSERT_TRUE(first.waitForText("Start reading serial port", std::chrono::seconds(20))) << first.textAtTheEnd(std::chrono::milliseconds(0));

    Started second(folder, L"--headless --keyboard=none");
    const DWORD waited = WaitForSingleObject(second.process(), 20000);
    DWORD status = 0;
    GetExitCodeProcess(second.process(), &status);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(status, 1u);
    const std::string refused = second.textAtTheEnd();
    EXPECT_NE(refused.find("Application already in use"), std::string::npos) << refused;
}

}  // namespace
