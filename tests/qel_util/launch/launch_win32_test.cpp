// Launching on Windows: this test program starts itself as the program to launch. Started with
// the first argument "--qel-record", it writes the arguments it received (parsed by
// CommandLineToArgvW, the system's documented parser) to the file named by QEL_RECORD_FILE and
// exits, before any test runs; "--qel-record-exit=N" makes it exit with N.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qel/media.h"
#include "qel_util/launch/launch.h"
#include "qel_util/launch/launch_os.h"
#include "runtime/utf16_win32.h"
#include "tests/support/message_recorder.h"

namespace {

// The recording side, run from a static initialiser so that GoogleTest never starts in the child.
// Each argument is written as its UTF-8 length, ":" and its bytes, one run per line.
const bool kRecorded = [] {
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return false;
    const std::wstring mode = argv[1];
    // A child that sends a message to a window of its parent, as a program starting up may, and
    // ends with 0 when the message was taken within five seconds.
    if (const std::wstring sendTo = L"--qel-send-to="; mode.rfind(sendTo, 0) == 0) {
        const auto window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(mode.c_str() + sendTo.size(), nullptr, 10)));
        DWORD_PTR answer = 0;
        ExitProcess(SendMessageTimeoutW(window, WM_USER + 7, 0, 0, SMTO_BLOCK, 5000, &answer) != 0 && answer == 42 ? 0u : 1u);
    }
    if (mode.rfind(L"--qel-record", 0) != 0) return false;
    std::string line;
    for (int i = 2; i < argc; ++i) {
        const std::string a = rt::utf8FromWide(argv[i]);
        line += std::to_string(a.size()) + ":" + a + " ";
    }
    line += "\n";
    wchar_t file[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"QEL_RECORD_FILE", file, MAX_PATH) != 0) {
        HANDLE h = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) ExitProcess(120);
        DWORD written = 0;
        WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(h);
    }
    const std::wstring exitPrefix = L"--qel-record-exit=";
    ExitProcess(mode.rfind(exitPrefix, 0) == 0 ? static_cast<UINT>(std::wcstoul(mode.c_str() + exitPrefix.size(), nullptr, 10))
                                               : 0u);
}();

std::string selfPath() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return rt::utf8FromWide(std::wstring(path, n));
}

class LaunchWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        record_ = std::wstring(temp) + L"qel_record_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        DeleteFileW(record_.c_str());
        ASSERT_TRUE(SetEnvironmentVariableW(L"QEL_RECORD_FILE", record_.c_str()));
    }
    void TearDown() override { DeleteFileW(record_.c_str()); }

    // The runs recorded so far, each as its list of arguments.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> out;
        HANDLE h = CreateFileW(record_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) return out;
        std::string text(1 << 20, '\0');
        DWORD got = 0;
        ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
        CloseHandle(h);
        text.resize(got);
        size_t pos = 0;
        std::vector<std::string> run;
        while (pos < text.size()) {
            if (text[pos] == '\n') {
                out.push_back(std::move(run));
                run.clear();
                ++pos;
                continue;
            }
            const size_t colon = text.find(':', pos);
            const size_t n = std::stoul(text.substr(pos, colon - pos));
            run.push_back(text.substr(colon + 1, n));
            pos = colon + 1 + n + 1;
        }
        return out;
    }

    std::wstring record_;
};

TEST_F(LaunchWin32, ArgumentsArriveExactlyAsGiven) {
    const std::vector<std::vector<std::string>> cases = {
        {"plain", "two words", ""},
        {"say \"hi\"", "\"", "\\\"", "a\\\\\"b"},
        {"C:\\Program Files\\", "trailing\\\\", "back\\slash", "tab\there"},
        {std::string(600, 'x') + " " + std::string(40, '\\')},
        {"caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 inside: the wide command line carries the characters
    };
    for (const auto &args : cases) {
        std::vector<std::string> argv{selfPath(), "--qel-record"};
        argv.insert(argv.end(), args.begin(), args.end());
        const qel::Spawned s = qel::spawnProgram(argv, true);
        EXPECT_EQ(s.error, 0);
        EXPECT_EQ(s.exitCode, 0);
    }
    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(recorded[i], cases[i]) << "case " << i;
}

// A host's thread owns windows; a child that sends one of them a message while the host waits for
// it is answered, not left waiting for a host that waits for it.
TEST_F(LaunchWin32, WaitingForAChildStillAnswersMessagesSentToTheHostsWindows) {
    WNDCLASSW type{};
    type.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == WM_USER + 7 ? 42 : DefWindowProcW(w, m, wp, lp);
    };
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"QelLaunchHost";
    RegisterClassW(&type);
    HWND host = CreateWindowExW(0, L"QelLaunchHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                type.hInstance, nullptr);
    ASSERT_NE(host, nullptr);
    const std::string handle = std::to_string(reinterpret_cast<uintptr_t>(host));
    const qel::Spawned s = qel::spawnProgram({selfPath(), "--qel-send-to=" + handle}, true);
    DestroyWindow(host);
    EXPECT_EQ(s.error, 0);
    EXPECT_EQ(s.exitCode, 0) << "the child's message to the host's window was not answered";
}

TEST_F(LaunchWin32, SplittingFollowsTheSystemsParser) {
    // Each line split here and by CommandLineToArgvW (after a program name) gives the same.
    const std::string lines[] = {
        R"(a b  c)", R"("a b" c)", R"(C:\dir\file.txt "C:\Program Files\x")", R"(a\\\"b "c\\" d)",
        R"("unterminated quote)", R"(x"y z"w)", R"(\\server\share\f)",
    };
    for (const std::string &line : lines) {
        int argc = 0;
        LPWSTR *argv = CommandLineToArgvW(rt::wideFromUtf8("prog " + line).c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        std::vector<std::string> system;
        for (int i = 1; i < argc; ++i) system.push_back(rt::utf8FromWide(argv[i]));
        LocalFree(argv);
        EXPECT_EQ(qel::splitArguments(line, false), system) << line;
    }
    EXPECT_EQ(qel::splitArguments(R"("C:\Program Files\p.exe" -x)", true),
              (std::vector<std::string>{"C:\\Program Files\\p.exe", "-x"}));
    EXPECT_EQ(qel::splitArguments(R"(C:\bin\p.exe\ "-x")", true), (std::vector<std::string>{"C:\\bin\\p.exe\\", "-x"}));
}

TEST_F(LaunchWin32, RunWaitsAndGivesTheExitCodeOrTheError) {
    const std::string self = selfPath();
    struct Case {
        std::string program, parameters;
        uint8_t wait;
        int32_t result;
    } cases[] = {
        {self, "--qel-record-exit=7 \"C:\\a b\\c.txt\" x", 1, 7},
        {self, "--qel-record-exit=300", 1, 300},
        {self, "--qel-record", 0, QEL_RUN_STARTED},
        {"C:\\no\\such\\program.exe", "", 1, QEL_LAUNCH_PATH_NOT_FOUND},  // in a folder that does not exist
        {self.substr(0, self.find_last_of("\\/") + 1) + "qel_no_such_program.exe", "", 1, QEL_LAUNCH_FILE_NOT_FOUND},  // missing from one that does
        {"no_such_program_anywhere", "", 1, QEL_LAUNCH_FILE_NOT_FOUND},
        {"   ", "x", 1, QEL_RUN_BLANK_PROGRAM},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QEL_RUN(c.program.data(), static_cast<int32_t>(c.program.size()), c.parameters.data(),
                          static_cast<int32_t>(c.parameters.size()), c.wait, 0),
                  c.result)
            << c.program << " " << c.parameters;
    }
    // The run not waited for ends on its own; its record arrives.
    for (int i = 0; i < 500 && runs().size() < 3; ++i) Sleep(10);
    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0], (std::vector<std::string>{"C:\\a b\\c.txt", "x"}));
}

TEST_F(LaunchWin32, ExecuteNeverGoesThroughTheCommandInterpreter) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring batch = std::wstring(temp) + L"qel_never.bat";
    HANDLE h = CreateFileW(batch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "@exit 9\r\n", 9, &written, nullptr);
    CloseHandle(h);
    const qel::Spawned s = qel::spawnProgram({rt::utf8FromWide(batch), "&", "calc"}, true);
    DeleteFileW(batch.c_str());
    EXPECT_EQ(s.error, qel::kLaunchAccessDenied);

    // A command line whose operators would chain a second command is one program's arguments.
    rt::test::MessageRecorder recorder;
    const std::string line = "\"" + selfPath() + "\" --qel-record a&b | c > d";
    char result[8] = "x";
    QEL_EXECUTE_PGM_SHARE(line.data(), static_cast<int32_t>(line.size()), 0, 2, result, 8);
    EXPECT_EQ(std::string(result), "");
    EXPECT_TRUE(recorder.messages.empty());
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], (std::vector<std::string>{"a&b", "|", "c", ">", "d"}));

    const std::string missing = "C:\\nowhere\\missing.exe arg";
    QEL_EXECUTE_PGM_SHARE(missing.data(), static_cast<int32_t>(missing.size()), 0, 2, result, 8);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, "The specified path was not found.\nC:\\nowhere\\missing.exe arg");
}

TEST_F(LaunchWin32, DocumentsOpenWithTheProgramTheRegistryAssociates) {
    // A file type of the test's own, its "open" command this program (quoted, with "%1").
    const std::wstring command = L"\"" + rt::wideFromUtf8(selfPath()) + L"\" --qel-record --opened \"%1\"";
    HKEY classes = HKEY_CLASSES_ROOT;
    ASSERT_EQ(RegSetKeyValueW(classes, L".qelwintest", nullptr, REG_SZ, L"QelWinTest.Document", 40), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(classes, L"QelWinTest.Document\\shell\\open\\command", nullptr, REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::string document = rt::utf8FromWide(temp) + "a doc & more.qelwintest";
    HANDLE h = CreateFileW(rt::wideFromUtf8(document).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    rt::test::MessageRecorder recorder;
    QEL_OPEN_WITH(document.data(), static_cast<int32_t>(document.size()), 2, 1);
    EXPECT_EQ(QEL_RUN(document.data(), static_cast<int32_t>(document.size()), "", 0, 1, 0), 0);
    const std::string orphan = rt::utf8FromWide(temp) + "orphan.qelnothing";
    h = CreateFileW(rt::wideFromUtf8(orphan).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
    QEL_OPEN_WITH(orphan.data(), static_cast<int32_t>(orphan.size()), 1, 1);

    DeleteFileW(rt::wideFromUtf8(document).c_str());
    DeleteFileW(rt::wideFromUtf8(orphan).c_str());
    RegDeleteTreeW(classes, L"QelWinTest.Document");
    RegDeleteTreeW(classes, L".qelwintest");

    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), 2u);
    for (const auto &run : recorded) EXPECT_EQ(run, (std::vector<std::string>{"--opened", document}));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, "Il n'y a pas d'association pour le type de fichier sp\xE9" "cifi\xE9.");
}

}  // namespace
