#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tapwire/core/port_discovery.h"
#include "tests/runtime/serial_device_map_win32.h"

namespace {

// The port list from the test's own serial device map, with an empty settings folder.
class PortDiscoveryWin32 : public qel_test::SerialDeviceMapTest {};

// The ports are listed by the COM names Windows gave them, not by their rank among the present
// ones, in text order of the name, and the port choice shows those names in black. The system
// lists them in the order of their numbers (COM3, COM12, COM20), the map in the order they were
// entered (COM20, COM3, COM12): text order (COM12, COM20, COM3) is neither, nor their reverse.
TEST_F(PortDiscoveryWin32, PresentPortsByTheirRealComNames) {
    value(L"\\Device\\Serial0", L"COM20");
    value(L"\\Device\\USBSER000", L"COM3");
    value(L"\\Device\\VCP0", L"COM12");
    const auto present = tapwire::discoverPorts(source());
    ASSERT_EQ(present.size(), 3u);
    EXPECT_EQ(present[0].noPort, "COM12");
    EXPECT_EQ(present[0].devicePath, "\\\\.\\COM12");
    EXPECT_EQ(present[0].description, "\\Device\\VCP0");
    EXPECT_EQ(present[1].noPort, "COM20");
    EXPECT_EQ(present[2].noPort, "COM3");
    EXPECT_EQ(present[2].devicePath, "\\\\.\\COM3");
    EXPECT_EQ(present[2].label, "\\\\.\\COM3, \\Device\\USBSER000");
    EXPECT_EQ(tapwire::deviceLabel(present, "COM3"), present[2].label);

    const auto choices = tapwire::buildPortChoices(present);
    ASSERT_EQ(choices.size(), 50u);
    for (size_t i = 0; i < choices.size(); ++i) {
        const bool shown = i == 2 || i == 11 || i == 19;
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
