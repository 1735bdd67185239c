// The running copies of the host program from a Toolhelp snapshot, the host's IPv4 address from
// Winsock and the IP Helper, and the Windows forms of paths (separators, the current folder in
// its long form), under Windows or Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel/desktop.h"
#include "qel_util/desktop/desktop.h"
#include "qel_util/desktop/desktop_system.h"
#include "qel_util/files/file_system.h"

namespace {

// With a null module this is the running test program's path; `n` counts the characters written,
// without the terminator.
std::wstring ownPath() {
    wchar_t path[MAX_PATH * 2] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return std::wstring(path, n);
}

// Passing -1 makes the size include the terminating zero, which `resize` then drops. The `n > 0 ?
// n : 1` keeps a failed size query from leaving an empty string that `resize` would shrink below
// zero.
std::string utf8(const std::wstring &w) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// Both '\\' and '/' end a folder, also mixed in one UNC path. A path ending in a separator gives
// an empty name.
TEST(ProgramFileNameOnWindows, EitherSeparatorEndsAFolder) {
    struct Case {
        const char *path, *name;
    } cases[] = {
        {"C:\\Program Files\\Qel\\HOST.EXE", "HOST.EXE"},
        {"C:/Program Files/Qel/host.exe", "host.exe"},
        {"\\\\server\\share\\dir/mixed\\host.exe", "host.exe"},
        {"host.exe", "host.exe"},
        {"C:\\folder\\", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(qel::desktop::programFileName(c.path), c.name) << c.path;
}

// Copies of this test program under names of the test's own, started suspended: in the process
// list, but running nothing. Other copies of the test program itself may run beside this one
// (tests run in parallel), so the counts are of names no other test uses.
class RunningCopiesOnWindows : public ::testing::Test {
protected:
    // One folder per process under the temp folder. ERROR_ALREADY_EXISTS is accepted, so a folder
    // left by an earlier process with the same id is reused.
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
        dir_ = std::wstring(temp) + L"qel-procs-" + std::to_wstring(::GetCurrentProcessId());
        ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(::CreateDirectoryW((dir_ + L"\\other").c_str(), nullptr) ||
                    ::GetLastError() == ERROR_ALREADY_EXISTS);
        name_ = L"qelcount" + std::to_wstring(::GetCurrentProcessId());
    }
    // Each copy is ended and waited for, so that its program file is no longer in use when
    // `DeleteFileW` runs. The subfolder goes before its parent because `RemoveDirectoryW` removes
    // only empty folders.
    void TearDown() override {
        for (const PROCESS_INFORMATION &pi : started_) {
            ::TerminateProcess(pi.hProcess, 0);
            ::WaitForSingleObject(pi.hProcess, 10000);
            ::CloseHandle(pi.hThread);
            ::CloseHandle(pi.hProcess);
        }
        for (const std::wstring &f : files_) ::DeleteFileW(f.c_str());
        ::RemoveDirectoryW((dir_ + L"\\other").c_str());
        ::RemoveDirectoryW(dir_.c_str());
    }
    // Copies this test program itself so the copy is a runnable program; FALSE lets it overwrite a
    // file left from before.
    std::wstring copy(const std::wstring &relative) {
        const std::wstring path = dir_ + L"\\" + relative;
        EXPECT_TRUE(::CopyFileW(ownPath().c_str(), path.c_str(), FALSE)) << ::GetLastError();
        files_.push_back(path);
        return path;
    }
    // The path is quoted because it may hold spaces. `CreateProcessW` may write into the command
    // line, hence the writable string.
    void start(const std::wstring &program) {
        std::wstring commandLine = L"\"" + program + L"\" --gtest_list_tests";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                     nullptr, &si, &pi))
            << ::GetLastError();
        // The handles are kept so TearDown can end each copy and close them.
        started_.push_back(pi);
    }
    std::wstring dir_, name_;
    std::vector<std::wstring> files_;
    std::vector<PROCESS_INFORMATION> started_;
};

// The names carry ".exe". b differs from a only in folder and letter case, so `name` counts a, a
// and b, giving 3. c is counted only under its own name, giving 1.
TEST_F(RunningCopiesOnWindows, CountsEveryCopyWhateverItsFolderOrLetterCase) {
    const std::string name = utf8(name_) + ".exe";
    const std::wstring a = copy(name_ + L".exe");
    const std::wstring b = copy(L"other\\QELCount" + std::to_wstring(::GetCurrentProcessId()) + L".EXE");
    const std::wstring c = copy(name_ + L"x.exe");
    EXPECT_EQ(qel::desktop::countRunning(name), 0);
    start(a);
    start(a);
    start(b);
    start(c);
    EXPECT_EQ(qel::desktop::countRunning(name), 3);
    EXPECT_EQ(qel::desktop::countRunning(utf8(name_) + "x.exe"), 1);
}

TEST(RunningCopiesExportOnWindows, CountsTheCallerAndAgreesWithTheList) {
    const int32_t count = QELCHERCHEPROCESSID();
    EXPECT_GE(count, 1);
    const auto programs = qel::dsys::runningPrograms();
    ASSERT_TRUE(programs);
    EXPECT_LE(count, static_cast<int32_t>(programs->size()));
}

// Snapshot names are bare file names: the caller's file name, taken from the path
// `GetModuleFileNameW` gives, is among them, and no name holds a separator.
TEST(RunningCopiesExportOnWindows, TheSnapshotNamesTheProgramsByFileName) {
    const auto own = qel::dsys::ownProgramPath();
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, utf8(ownPath()));
    const auto programs = qel::dsys::runningPrograms();
    ASSERT_TRUE(programs);
    const std::string name = qel::desktop::programFileName(*own);
    EXPECT_TRUE(std::any_of(programs->begin(), programs->end(), [&](const auto &p) { return p.name == name; }));
    for (const auto &p : *programs) EXPECT_EQ(p.name.find_first_of("\\/"), std::string::npos) << p.name;
}

TEST(HostAddressOnWindows, TheLoopbackInterfaceIsListedAsSuch) {
    const auto list = qel::dsys::interfaces();
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const qel::desktop::Interface &i) {
        return i.address == 0x7F000001 && i.loopback && i.up;
    })) << "127.0.0.1 on the loopback interface";
}

TEST(HostAddressOnWindows, TheDefaultRouteIsOneOfTheInterfaces) {
    const std::string route = qel::dsys::defaultRouteInterface();
    if (route.empty()) GTEST_SKIP() << "this machine has no default route";
    const auto list = qel::dsys::interfaces();
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const auto &i) { return i.name == route && !i.loopback; }))
        << route;
}

// With the buffer prefilled with '#', index 100 must hold the terminating zero the function writes
// after its 100-character field.
TEST(HostAddressOnWindows, DottedAndPaddedOrBlank) {
    char text[101];
    std::fill(std::begin(text), std::end(text), '#');
    QEL_GET_ADDRESSE_IP(text, 101);
    const std::string result(text, 100);
    ASSERT_EQ(text[100], '\0');
    const std::string address = result.substr(0, result.find(' '));
    EXPECT_EQ(result.find_first_not_of(' ', address.size()), std::string::npos) << "blank after the address";
    const auto hostName = qel::dsys::hostName();
    ASSERT_TRUE(hostName && !hostName->empty()) << "gethostname";
    const auto resolved = qel::dsys::resolveIPv4(*hostName);
    const auto list = qel::dsys::interfaces();
    const bool usable = std::any_of(list.begin(), list.end(), [](const auto &i) { return i.up && !i.loopback; });
    // An empty field is expected when the name does not resolve, or when it resolves only to 127.x
    // and no up non-loopback interface is there to fall back on.
    if (resolved.empty() || (!usable && std::all_of(resolved.begin(), resolved.end(), [](uint32_t a) {
                                 return (a >> 24) == 127;
                             }))) {
        EXPECT_EQ(address, "") << "nothing to give";
        return;
    }
    ASSERT_FALSE(address.empty());
    // `rfind` at 0 tests the prefix: the address must not be 127.x.
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
    // One of the host's own addresses: resolved for its name, or an interface's.
    bool known = false;
    for (uint32_t a : resolved) known |= qel::desktop::dotted(a) == address;
    for (const auto &i : list) known |= qel::desktop::dotted(i.address) == address;
    EXPECT_TRUE(known) << address;
}

// The temp path is made long first because it may itself be in 8.3 form. A long name with spaces
// gets a short form that differs, which the assertion at 414 checks. `currentFolder` and
// `fontFile`, called from the short form, must both give the long form. `fontFile` also drops the
// name's trailing blanks and joins it under "\\FONT\\".
TEST(CurrentFolderOnWindows, LongFormWithBackslashes) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    wchar_t longTemp[MAX_PATH] = {};
    ASSERT_GT(::GetLongPathNameW(temp, longTemp, MAX_PATH), 0u);
    const std::wstring folder =
        std::wstring(longTemp) + L"Qel long folder name " + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    wchar_t shortForm[MAX_PATH] = {};
    ASSERT_GT(::GetShortPathNameW(folder.c_str(), shortForm, MAX_PATH), 0u);
    ASSERT_NE(std::wstring(shortForm), folder) << "the folder has an 8.3 name";
    wchar_t before[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(::SetCurrentDirectoryW(shortForm));
    const auto current = qel::fsys::currentFolder();
    const auto file = qel::desktop::fontFile("Some Font.ttf   ");
    ::SetCurrentDirectoryW(before);
    ::RemoveDirectoryW(folder.c_str());
    const std::string expected = utf8(folder);
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, expected);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->native, expected + "\\FONT\\Some Font.ttf");
    EXPECT_EQ(file->shown, expected + "\\FONT\\Some Font.ttf");
}

}  // namespace
