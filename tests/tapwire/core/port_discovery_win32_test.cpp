#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tapwire/core/port_discovery.h"
#include "tests/runtime/temp_folder_win32.h"

namespace {

// The port list from a serial device map of the test's own under HKCU (laid out as the system's
// HARDWARE\DEVICEMAP\SERIALCOMM), with an empty settings folder and no QEL_PORTS_DIR.
class PortDiscoveryWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        keyPath_ = L"Software\\QelTest\\Discovery-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key_, nullptr),
                  ERROR_SUCCESS);
        for (const char *name : {"QEL_PORTS_DIR", "APPDATA"}) {
            const char *v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        _putenv_s("QEL_PORTS_DIR", "");
        _putenv_s("APPDATA", qel_test::utf8Of(dir_.path()).c_str());
    }
    void TearDown() override {
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, keyPath_.c_str());
        for (auto &[name, value] : saved_) _putenv_s(name.c_str(), value ? value->c_str() : "");
    }
    void value(const wchar_t *device, const std::wstring &com) {
        ASSERT_EQ(RegSetValueExW(key_, device, 0, REG_SZ, reinterpret_cast<const BYTE *>(com.c_str()),
                                 static_cast<DWORD>((com.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    std::string source() const {
        std::string narrow;
        for (wchar_t c : keyPath_) narrow += static_cast<char>(c);
        return "HKCU\\" + narrow;
    }

    qel_test::TempFolder dir_;
    std::wstring keyPath_;
    HKEY key_{};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The ports are listed by the COM names Windows gave them, not by their rank among the present
// ones, and the port choice shows those names in black.
TEST_F(PortDiscoveryWin32, PresentPortsByTheirRealComNames) {
    value(L"\\Device\\USBSER000", L"COM3");
    value(L"\\Device\\VCP0", L"COM12");
    const auto present = tapwire::discoverPorts(source());
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0].noPort, "COM12");  // text order
    EXPECT_EQ(present[0].devicePath, "\\\\.\\COM12");
    EXPECT_EQ(present[0].description, "\\Device\\VCP0");
    EXPECT_EQ(present[1].noPort, "COM3");
    EXPECT_EQ(present[1].devicePath, "\\\\.\\COM3");
    EXPECT_EQ(present[1].label, "\\\\.\\COM3, \\Device\\USBSER000");
    EXPECT_EQ(tapwire::deviceLabel(present, "COM3"), present[1].label);

    const auto choices = tapwire::buildPortChoices(present);
    ASSERT_EQ(choices.size(), 50u);
    for (size_t i = 0; i < choices.size(); ++i) {
        const bool shown = i == 2 || i == 11;
        EXPECT_EQ(choices[i].normalFg, shown ? tapwire::kColorBlack : tapwire::kColorGrey) << i;
    }
}

// A port-map entry counts while the system has its device: "\\.\NUL" is always there,
// "\\.\COM199" is a port no machine here has.
TEST_F(PortDiscoveryWin32, MapEntriesCountWhileTheirDeviceIsThere) {
    const std::wstring folder = (dir_.path() / L"ports").wstring();
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const auto entry = [&](const wchar_t *name, const char *device) {
        HANDLE file = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, device, static_cast<DWORD>(strlen(device)), &written, nullptr);
        CloseHandle(file);
    };
    entry(L"COM20", "\\\\.\\NUL\r\n");
    entry(L"COM21", "\\\\.\\COM199\r\n");
    _putenv_s("QEL_PORTS_DIR", qel_test::utf8Of(folder).c_str());
    const auto present = tapwire::discoverPorts(source());
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].noPort, "COM20");
    EXPECT_EQ(present[0].devicePath, "\\\\.\\NUL");
}

}  // namespace
