#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/port_map.h"
#include "tests/runtime/serial_device_map_win32.h"

namespace {

class PortMapWin32 : public qel_test::SerialDeviceMapTest {};

TEST_F(PortMapWin32, PresentPortsKeepTheComNamesTheSystemGave) {
    value(L"\\Device\\VCP0", L"COM10");
    value(L"\\Device\\Serial0", L"COM1");
    value(L"\\Device\\USBSER000", L"COM3");
    value(L"\\Device\\com0com10", L"CNCA0");  // a port no COM number reaches
    const DWORD notText = 7;
    ASSERT_EQ(RegSetValueExW(key_, L"\\Device\\Odd", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&notText),
                             sizeof notText),
              ERROR_SUCCESS);

    const auto ports = rt::ports::listPresent(source());
    ASSERT_EQ(ports.size(), 3u);
    const struct {
        const char *com, *device, *description;
        int number;
    } expected[] = {{"COM1", "\\\\.\\COM1", "\\Device\\Serial0", 0},
                    {"COM3", "\\\\.\\COM3", "\\Device\\USBSER000", 2},
                    {"COM10", "\\\\.\\COM10", "\\Device\\VCP0", 9}};
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].kernelName, expected[i].com);
        EXPECT_EQ(ports[i].devicePath, expected[i].device);
        EXPECT_EQ(ports[i].description, expected[i].description);
        EXPECT_EQ(ports[i].portNumber, expected[i].number);
    }

    // Without a map entry a number leads to the system's device, present or not.
    EXPECT_EQ(rt::ports::resolve(9, source()), "\\\\.\\COM10");
    EXPECT_EQ(rt::ports::resolve(1, source()), "\\\\.\\COM2");
    EXPECT_EQ(rt::ports::resolve(-1, source()), std::nullopt);
}

TEST_F(PortMapWin32, MapEntriesComeFirstAndTheVariableExcludesTheRest) {
    value(L"\\Device\\Serial0", L"COM11");
    const std::filesystem::path folder = dir_ / "qel" / "ports";
    EXPECT_EQ(std::filesystem::path(rt::ports::mapFolder()), folder);
    std::filesystem::create_directories(folder);
    // COM1 to COM9 are device names in every folder of Windows ("COM1", "COM1.txt"): no file
    // can have them, so the map folder can name only the ports from COM10 on.
    std::ofstream(folder / "COM11") << "  \\\\.\\COM7  \r\n";
    EXPECT_EQ(rt::ports::resolve(10, source()), "\\\\.\\COM7");
    EXPECT_EQ(rt::ports::resolve(11, source()), "\\\\.\\COM12");

    _putenv_s("QEL_PORTS_DIR", qel_test::utf8Of(dir_ / "only").c_str());
    EXPECT_EQ(rt::ports::resolve(10, source()), std::nullopt);  // never a real device in tests
}

// A port the system lists, or a device name it knows, is there; a port that neither names is
// not called missing (only an open can tell); a path that is no device name is a file to look at.
TEST_F(PortMapWin32, PresenceAsFarAsTheSystemCanTellWithoutAnOpen) {
    using rt::ports::Presence;
    value(L"\\Device\\USBSER000", L"COM44");
    const std::string file = qel_test::utf8Of(dir_.path() / L"device-file");
    std::ofstream(dir_.path() / L"device-file") << "x";
    const struct {
        const char *name;
        std::string path;
        Presence expected;
    } rows[] = {
        {"listed", "\\\\.\\COM44", Presence::present},
        {"listed, in other letters", "\\\\.\\com44", Presence::present},
        {"known to the system by name", "\\\\.\\NUL", Presence::present},
        {"neither listed nor known", "\\\\.\\COM199", Presence::unknown},
        {"a file that is there", file, Presence::present},
        {"a file that is not", file + "-gone", Presence::absent},
    };
    for (const auto &row : rows) EXPECT_EQ(rt::ports::devicePresence(row.path, source()), row.expected) << row.name;
}

TEST_F(PortMapWin32, AKeyThatIsNotThereListsNothing) {
    EXPECT_TRUE(rt::ports::listPresent(source() + "\\missing").empty());
    EXPECT_TRUE(rt::ports::listPresent("HKXX\\Software").empty());
    // The system's own list can be read (Wine's may be empty); every port in it has its number.
    for (const auto &port : rt::ports::listPresent()) EXPECT_GE(port.portNumber, 0) << port.kernelName;
}

}  // namespace
