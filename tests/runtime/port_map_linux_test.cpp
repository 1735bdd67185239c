/*
 * Tests rt::ports on Linux against a fake sysfs tree built under a temporary folder. listPresent
 * reads the tty class entries there, and resolve turns a zero-based COM index into a device path,
 * looking first in a map folder and otherwise at the n-th present port. comName and portNumberOf
 * convert between indices and COM names. The fixture points XDG_CONFIG_HOME into the temporary
 * folder and clears QEL_PORTS_DIR, then restores both, so the map folder the module picks is
 * always one the test controls.
 */
#include "runtime/port_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A folder that stands in for /sys, and the environment a port map is read from.
class PortMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/qel-portmap-XXXXXX";
        root_ = mkdtemp(pattern);
        // Both variables are saved before they are changed, so TearDown can put back the caller's
        // environment.
        saveEnv("QEL_PORTS_DIR");
        saveEnv("XDG_CONFIG_HOME");
        // QEL_PORTS_DIR is cleared because, when set, it replaces the map folder and hides present
        // ports (PortsDirVariableExcludesPresentPorts).
        unsetenv("QEL_PORTS_DIR");
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    void TearDown() override {
        // A variable that was unset before the test is unset again rather than set to an empty
        // string.
        for (auto &[name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }
    void saveEnv(const std::string &name) {
        const char *v = getenv(name.c_str());
        // The optional tells "unset" apart from "set to an empty string".
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    static void write(const fs::path &p, const std::string &text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // A tty class entry; `device` empty means a virtual terminal without a device link.
    void tty(const std::string &name, const fs::path &device, const std::string &type = "") {
        fs::path dir = root_ / "sys/class/tty" / name;
        fs::create_directories(dir);
        // The device link points at a real directory under the fake devices tree; sysfs-style
        // files such as the USB ids are placed in that directory's parents.
        if (!device.empty()) {
            fs::create_directories(device);
            fs::create_directory_symlink(device, dir / "device");
        }
        // The type file ends with a newline, as sysfs files do, so the module must trim it before
        // comparing.
        if (!type.empty()) write(dir / "type", type + "\n");
    }
    std::string sysfs() const { return (root_ / "sys").string(); }

    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Expected order: ttyS2 before ttyS10 (number, not text), with ttyS1 (type 0) and tty1 (no device
// link) left out, then ttyUSB in number order, then ttyACM0.
TEST_F(PortMapTest, PresentPortsInStableOrderWithDescriptions) {
    const fs::path platform = root_ / "sys/devices/platform/serial8250";
    tty("ttyS10", platform / "s10", "4");
    tty("ttyS2", platform / "s2", "4");
    tty("ttyS1", platform / "s1", "0");  // no UART behind it
    tty("tty1", "");                     // a virtual console
    const fs::path usb = root_ / "sys/devices/pci0/usb1/1-1";
    write(usb / "idVendor", "0403\n");
    write(usb / "idProduct", "6001\n");
    write(usb / "manufacturer", "FTDI\n");
    write(usb / "product", "FT232R USB UART\n");
    tty("ttyUSB1", usb / "1-1:1.1");
    tty("ttyUSB0", usb / "1-1:1.0");
    tty("ttyACM0", root_ / "sys/devices/pci0/usb2/2-1/2-1:1.0");

    auto ports = rt::ports::listPresent(sysfs());
    std::vector<std::string> names;
    for (auto &p : ports) names.push_back(p.kernelName);
    EXPECT_EQ(names, (std::vector<std::string>{"ttyS2", "ttyS10", "ttyUSB0", "ttyUSB1", "ttyACM0"}));
    EXPECT_EQ(ports[2].devicePath, "/dev/ttyUSB0");
    // The description is built from the USB device two levels above the interface: manufacturer,
    // product, then idVendor:idProduct.
    EXPECT_EQ(ports[2].description, "FTDI FT232R USB UART (0403:6001)");

    // Without a map entry, COM<n+1> is the n-th present port.
    EXPECT_EQ(rt::ports::resolve(0, sysfs()), "/dev/ttyS2");
    // Index 4 is the fifth present port, ttyACM0; index 5 is past the list and -1 is never valid.
    EXPECT_EQ(rt::ports::resolve(4, sysfs()), "/dev/ttyACM0");
    EXPECT_EQ(rt::ports::resolve(5, sysfs()), std::nullopt);
    EXPECT_EQ(rt::ports::resolve(-1, sysfs()), std::nullopt);
}

TEST_F(PortMapTest, MapEntriesComeFirstAsLinksOrFiles) {
    tty("ttyS0", root_ / "sys/devices/platform/s0", "4");
    const fs::path folder = root_ / "config/qel/ports";
    fs::create_directories(folder);
    // The link target does not exist, yet resolve returns it as written, so map links are read,
    // not followed.
    fs::create_symlink("/dev/serial/by-id/usb-scanner", folder / "COM1");
    // A file entry is trimmed of blanks and CRLF; a relative path in it resolves against the map
    // folder.
    write(folder / "COM3", "  /dev/ttyUSB7  \r\n");
    write(folder / "COM4", "relative-device\n");

    EXPECT_EQ(rt::ports::mapFolder(), folder.string());
    EXPECT_EQ(rt::ports::resolve(0, sysfs()), "/dev/serial/by-id/usb-scanner");
    EXPECT_EQ(rt::ports::resolve(2, sysfs()), "/dev/ttyUSB7");
    EXPECT_EQ(rt::ports::resolve(3, sysfs()), (folder / "relative-device").string());
    // COM2 has no map entry, and index 1 falls past the single present port.
    EXPECT_EQ(rt::ports::resolve(1, sysfs()), std::nullopt);  // COM2: beyond the one present port
}

TEST_F(PortMapTest, PortsDirVariableExcludesPresentPorts) {
    tty("ttyS0", root_ / "sys/devices/platform/s0", "4");
    const fs::path folder = root_ / "only";
    // With the variable set, only its folder counts: no entry means nullopt even though ttyS0 is
    // present.
    setenv("QEL_PORTS_DIR", folder.c_str(), 1);
    EXPECT_EQ(rt::ports::resolve(0, sysfs()), std::nullopt);  // never a real device in tests
    write(folder / "COM1", "/dev/pts/99\n");
    EXPECT_EQ(rt::ports::resolve(0, sysfs()), "/dev/pts/99");
}

TEST(PortNames, NumbersAndNames) {
    EXPECT_EQ(rt::ports::comName(0), "COM1");
    EXPECT_EQ(rt::ports::comName(19), "COM20");
    EXPECT_EQ(rt::ports::portNumberOf("COM3"), 2);
    // Names are matched without regard to letter case; portNumberOf rejects a zero or negative
    // number, trailing text, a non-digit and an overlong number.
    EXPECT_EQ(rt::ports::portNumberOf("com12"), 11);
    for (const char *bad : {"COM", "COM0", "COMx", "LPT1", "COM1 ", "COM-1", "COM123456"})
        EXPECT_EQ(rt::ports::portNumberOf(bad), std::nullopt) << bad;
}

}  // namespace
