// Component installs on Windows, their registrations in the real registry (HKEY_CLASSES_ROOT under
// a key of the test's own, removed afterwards). The component file is a DLL without registration
// entries (the Moxbin stand-in), so the library writes and clears the registration itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "qel/desktop.h"
#include "qel_util/components/component.h"
#include "runtime/utf16_win32.h"

namespace {

struct Call {
    int32_t code = 0;
    std::string messageKey, messageArgument;
};

// Through the C++ entry the export uses (the export's own file brings the window functions along).
Call install(const std::string &source, const std::string &installed, const std::string &key) {
    const qel::component::Outcome o = qel::component::install(source, installed, source, installed, key);
    Call c;
    c.code = o.code;
    c.messageKey = o.hasMessage ? o.messageKey : "untouched";
    c.messageArgument = o.hasMessage ? o.messageArgument : "untouched";
    return c;
}

std::string moduleFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return rt::utf8FromWide(p.substr(0, p.find_last_of(L"\\/")));
}

class ComponentWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        folder_ = rt::utf8FromWide(temp) + "qel_component_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(rt::wideFromUtf8(folder_).c_str(), nullptr);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, rt::wideFromUtf8(key_).c_str());
    }
    void TearDown() override {
        DeleteFileW(rt::wideFromUtf8(folder_ + "\\widget.dll").c_str());
        RemoveDirectoryW(rt::wideFromUtf8(folder_).c_str());
        RegDeleteTreeW(HKEY_CLASSES_ROOT, rt::wideFromUtf8(key_).c_str());
    }
    std::string folder_;
    const std::string key_ = "QelWin32Test.Widget";
};

TEST_F(ComponentWin32, RegistrationsLiveInTheRegistry) {
    EXPECT_EQ(qel::component::registeredValue(key_), "");
    ASSERT_TRUE(qel::component::setRegisteredValue(key_, "C:\\old\\widget.dll"));
    // What another program reads from the registry.
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof value;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, rt::wideFromUtf8(key_).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(value), L"C:\\old\\widget.dll");
    EXPECT_EQ(qel::component::registeredValue(key_ + "  "), "C:\\old\\widget.dll");
    ASSERT_TRUE(qel::component::setRegisteredValue(key_, ""));
    EXPECT_EQ(qel::component::registeredValue(key_), "");
}

TEST_F(ComponentWin32, AComponentIsInstalledOnceAndRegistered) {
    const std::string source = moduleFolder() + "\\..\\moxbin\\moxbin.dll";
    const std::string installed = folder_ + "\\widget.dll";
    const Call first = install(source, installed, key_);
    EXPECT_EQ(first.code, QEL_COMPONENT_INSTALLED);
    EXPECT_EQ(first.messageKey, "MSG:OcxEnregistre");
    EXPECT_EQ(first.messageArgument, key_);
    EXPECT_EQ(qel::component::registeredValue(key_), installed);
    EXPECT_EQ(install(source, installed, key_).code, QEL_COMPONENT_UNCHANGED);  // nothing more to do
    const Call missing = install(folder_ + "\\none.dll", installed, key_);
    EXPECT_EQ(missing.code, QEL_COMPONENT_SOURCE_MISSING);
    EXPECT_EQ(missing.messageKey, "MSG:FileNotFoundX");
    EXPECT_EQ(missing.messageArgument, folder_ + "\\none.dll");
    // Checked before anything is unregistered: the installed component stays as it was.
    EXPECT_EQ(qel::component::registeredValue(key_), installed);
    EXPECT_NE(GetFileAttributesW(rt::wideFromUtf8(installed).c_str()), INVALID_FILE_ATTRIBUTES);

    // A newer source replaces the installed file whole (a rename over it) and registers again.
    const std::string newer = folder_ + "\\newer.dll";
    HANDLE h = CreateFileW(rt::wideFromUtf8(newer).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "version 2", 9, &written, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER later;
    later.LowPart = now.dwLowDateTime;
    later.HighPart = now.dwHighDateTime;
    later.QuadPart += 864000000000ull;  // a day on
    now.dwLowDateTime = later.LowPart;
    now.dwHighDateTime = later.HighPart;
    SetFileTime(h, nullptr, nullptr, &now);
    CloseHandle(h);
    const Call replaced = install(newer, installed, key_);
    DeleteFileW(rt::wideFromUtf8(newer).c_str());
    EXPECT_EQ(replaced.code, QEL_COMPONENT_INSTALLED);
    EXPECT_EQ(qel::component::registeredValue(key_), installed);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(rt::wideFromUtf8(installed).c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 9u);
    EXPECT_EQ(GetFileAttributesW(rt::wideFromUtf8(installed + ".qel-new").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
