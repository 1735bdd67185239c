// "tapwire --headless" on Windows as a user or a service starts it: in a folder holding RS232.ini,
// reading a scanner on a COM port, the log echoed to its standard output and written to the log
// file, a second copy in the folder refused. The scanner is a pseudo-terminal that
// scripts/test-windows.sh serves (tests/wine/serial_peers.py) as QEL_WINE_SCANNER_PORT. (Ctrl+C
// ending it cleanly is tests/wine/headless_ctrl_c_test.sh: Wine sends no console event from one
// program to another, GenerateConsoleCtrlEvent fails there, but turns a SIGINT into Ctrl+C.)
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

    // Starts the program in `folder` with its standard output and error into `out`, in a process
    // group of its own so that a console event can be sent to it alone.
    PROCESS_INFORMATION start(const fs::path &folder, const fs::path &out, const std::wstring &arguments) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = file;
        startup.hStdError = file;
        std::wstring line = L"\"" + programPath() + L"\" " + arguments;
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                                            nullptr, folder.c_str(), &startup, &process);
        CloseHandle(file);
        EXPECT_TRUE(started) << "CreateProcess failed: " << GetLastError();
        return process;
    }

    // Waits, bounded, until the file holds `text`.
    bool waitForText(const fs::path &file, const std::string &text, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (readAll(file).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    fs::path root_;
    std::string port_;
    std::string reading_;
};

TEST_F(HeadlessWindowsTest, ReadsTheScannerAndLogs) {
    qel::test::SerialPeersLock peers;  // the scanner is one test's at a time
    const fs::path folder = tapwire::test::makeAppFolder(root_, {"", "", 0, 0, {{port_, "13"}}});
    const fs::path out = root_ / "out.txt";
    PROCESS_INFORMATION p = start(folder, out, L"--headless --keyboard=none");
    ASSERT_NE(p.hProcess, nullptr);

    const bool read = waitForText(out, "Read: " + reading_, 20000);
    TerminateProcess(p.hProcess, 99);
    WaitForSingleObject(p.hProcess, 10000);
    CloseHandle(p.hProcess);
    CloseHandle(p.hThread);

    const std::string text = readAll(out);
    EXPECT_TRUE(read) << text;
    EXPECT_NE(text.find("Start reading serial port"), std::string::npos) << text;
    EXPECT_EQ(text.find("Port lost"), std::string::npos) << text;
    // The log file of the day holds the reading too.
    bool logged = false;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().parent_path().filename() == "LOG" &&
            readAll(entry.path()).find(reading_) != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);
}

TEST_F(HeadlessWindowsTest, ASecondCopyInTheSameFolderIsRefused) {
    qel::test::SerialPeersLock peers;  // the scanner is one test's at a time
    const fs::path folder = tapwire::test::makeAppFolder(root_, {"", "", 0, 0, {{port_, "13"}}});
    PROCESS_INFORMATION first = start(folder, root_ / "first.txt", L"--headless --keyboard=none");
    ASSERT_TRUE(waitForText(root_ / "first.txt", "Start reading serial port", 20000)) << readAll(root_ / "first.txt");

    PROCESS_INFORMATION second = start(folder, root_ / "second.txt", L"--headless --keyboard=none");
    const DWORD waited = WaitForSingleObject(second.hProcess, 20000);
    DWORD status = 0;
    GetExitCodeProcess(second.hProcess, &status);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(status, 1u);
    EXPECT_NE(readAll(root_ / "second.txt").find("Application already in use"), std::string::npos)
        << readAll(root_ / "second.txt");

    TerminateProcess(first.hProcess, 99);
    WaitForSingleObject(first.hProcess, 10000);
    for (PROCESS_INFORMATION *p : {&first, &second}) {
        CloseHandle(p->hProcess);
        CloseHandle(p->hThread);
    }
}

}  // namespace
