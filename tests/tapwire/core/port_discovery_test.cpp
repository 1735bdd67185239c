/*
 * Builds small Linux-style trees in a temporary folder and checks the port list read from them.
 * discoverPorts reads one of two sources. The first is the folder named by QEL_PORTS_DIR, whose
 * symlinks map COM names to devices. Otherwise it reads the serial ports found under a given sys
 * root, plus the user's map folder under XDG_CONFIG_HOME. buildPortChoices then turns that list
 * into a fixed run of coloured choices. The fixture saves both variables before each test and
 * restores them afterwards, and it deletes the temporary root, so a test may set or unset them
 * freely.
 */
#include "tapwire/core/port_discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class PortDiscoveryTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; a nullopt
    // records that the variable was unset before the test.
    void SetUp() override {
        char pattern[] = "/tmp/tapwire-ports-XXXXXX";
        root_ = mkdtemp(pattern);
        for (const char *name : {"QEL_PORTS_DIR", "XDG_CONFIG_HOME"}) {
            const char *v = getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    // A variable that was absent is unset again rather than left holding a test's value, which
    // would steer the next test's discovery.
    void TearDown() override {
        for (auto &[name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }
    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PortDiscoveryTest, PresentPortsAreBlackTheOthersGreyAndTheChoiceStopsAtFifty) {
    const fs::path map = root_ / "ports";
    fs::create_directories(map);
    setenv("QEL_PORTS_DIR", map.c_str(), 1);
    // The file all four links point at, so each of them counts as present.
    std::ofstream(root_ / "adapter") << "";
    // Made in an order that is neither the text order of the names (COM1, COM12, COM4, COM51)
    // nor its reverse, and whose number order (1, 4, 12, 51) is another: only a list put in text
    // order comes out so, whatever order the folder gives its entries in.
    for (const char *name : {"COM4", "COM1", "COM51", "COM12"}) fs::create_symlink(root_ / "adapter", map / name);
    // A dangling link: its target does not exist, so COM7 must be left out of the list.
    fs::create_symlink(root_ / "unplugged", map / "COM7");  // entry whose device is absent now
    std::ofstream(map / "notes.txt") << "not a port";

    // The sys root is never created here, so only the map folder contributes ports.
    const auto present = tapwire::discoverPorts((root_ / "sys").string());
    // Six entries were made; the dangling COM7 and the plain notes.txt drop out.
    ASSERT_EQ(present.size(), 4u);
    EXPECT_EQ(present[0].noPort, "COM1");
    EXPECT_EQ(present[1].noPort, "COM12");
    EXPECT_EQ(present[2].noPort, "COM4");
    EXPECT_EQ(present[3].noPort, "COM51");
    // devicePath is the link's target, not the link in the map folder.
    EXPECT_EQ(present[2].devicePath, (root_ / "adapter").string());

    const auto choices = tapwire::buildPortChoices(present);
    // Always fifty choices, COM1 to COM50, so the present COM51 has no choice of its own.
    ASSERT_EQ(choices.size(), 50u);
    for (size_t i = 0; i < 50; ++i) {
        // Indices 0, 3 and 11 are COM1, COM4 and COM12, the present ports within the fifty.
        const bool shown = i == 0 || i == 3 || i == 11;
        EXPECT_EQ(choices[i].affComm, "COM" + std::to_string(i + 1));
        EXPECT_EQ(choices[i].normalFg, shown ? tapwire::kColorBlack : tapwire::kColorGrey) << i;
        EXPECT_EQ(choices[i].selectedFg, choices[i].normalFg);
        EXPECT_EQ(choices[i].normalBg, tapwire::kColorDefault);
        // present is the index into the discovered list, or negative when the port is absent.
        EXPECT_EQ(choices[i].present >= 0, shown) << i;
    }
    // choices[3] is COM4, which sits at index 2 of the text-ordered list.
    EXPECT_EQ(present[static_cast<size_t>(choices[3].present)].noPort, "COM4");
}

TEST_F(PortDiscoveryTest, WithoutAMapFolderThePresentSerialPortsGetTheirNumbers) {
    unsetenv("QEL_PORTS_DIR");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    const fs::path sys = root_ / "sys";
    const fs::path usb = sys / "devices/usb1/1-1";
    fs::create_directories(usb / "1-1:1.0");
    // The USB attributes sit in the device folder, one level above the interface folder that the
    // tty's device link points to.
    std::ofstream(usb / "idVendor") << "067b\n";
    std::ofstream(usb / "idProduct") << "2303\n";
    std::ofstream(usb / "product") << "USB-Serial Controller\n";
    fs::create_directories(sys / "class/tty/ttyUSB0");
    fs::create_directory_symlink(usb / "1-1:1.0", sys / "class/tty/ttyUSB0/device");
    fs::create_directories(sys / "devices/platform/s0");
    fs::create_directories(sys / "class/tty/ttyS0");
    fs::create_directory_symlink(sys / "devices/platform/s0", sys / "class/tty/ttyS0/device");
    std::ofstream(sys / "class/tty/ttyS0/type") << "4\n";
    // COM2 is named in the user's map folder: the entry wins over the second present port.
    fs::create_directories(root_ / "config/qel/ports");
    fs::create_symlink("/dev/null", root_ / "config/qel/ports/COM2");

    const auto present = tapwire::discoverPorts(sys.string());
    // ttyS0 takes COM1; the USB port would take the second number, but the map entry COM2 takes it
    // instead.
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0].noPort, "COM1");
    EXPECT_EQ(present[0].devicePath, "/dev/ttyS0");
    EXPECT_EQ(present[1].noPort, "COM2");
    EXPECT_EQ(present[1].devicePath, "/dev/null");
}

TEST_F(PortDiscoveryTest, EachPresentPortIsLabelledWithItsDeviceAndWhatItCallsItself) {
    unsetenv("QEL_PORTS_DIR");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    const fs::path sys = root_ / "sys";
    const fs::path usb = sys / "devices/usb1/1-2";
    fs::create_directories(usb / "1-2:1.0");
    std::ofstream(usb / "idVendor") << "0403\n";
    std::ofstream(usb / "idProduct") << "6001\n";
    std::ofstream(usb / "manufacturer") << "FTDI\n";
    std::ofstream(usb / "product") << "FT232R USB UART\n";
    std::ofstream(usb / "serial") << "A10K5XYZ\n";
    fs::create_directories(sys / "class/tty/ttyUSB0");
    fs::create_directory_symlink(usb / "1-2:1.0", sys / "class/tty/ttyUSB0/device");
    // A map entry through a by-id style link: the label names the node at the end of it.
    fs::create_directories(root_ / "config/qel/ports");
    fs::create_directories(root_ / "by-id");
    std::ofstream(root_ / "node") << "";
    // Two links in a chain: the map entry points at the by-id link, which points at the node.
    fs::create_symlink(root_ / "node", root_ / "by-id/usb-Maker_Reader");
    fs::create_symlink(root_ / "by-id/usb-Maker_Reader", root_ / "config/qel/ports/COM5");

    const auto present = tapwire::discoverPorts(sys.string());
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0].noPort, "COM1");
    // description combines the manufacturer, the product and the two id texts.
    EXPECT_EQ(present[0].description, "FTDI FT232R USB UART (0403:6001)");
    // label joins the node path, the product and the serial text in parentheses.
    EXPECT_EQ(present[0].label, "/dev/ttyUSB0, FT232R USB UART (A10K5XYZ)");
    EXPECT_EQ(present[1].noPort, "COM5");
    EXPECT_EQ(present[1].label, (root_ / "node").string());
    EXPECT_EQ(tapwire::deviceLabel(present, "COM5"), (root_ / "node").string());
    // deviceLabel looks up by COM name and gives an empty text for a name not in the list.
    EXPECT_EQ(tapwire::deviceLabel(present, "COM2"), "");
}

TEST_F(PortDiscoveryTest, NoPortsAtAllMakesEveryChoiceGrey) {
    // A missing map folder and a missing sys root give an empty list, so every choice is grey.
    setenv("QEL_PORTS_DIR", (root_ / "missing").c_str(), 1);
    const auto choices = tapwire::buildPortChoices(tapwire::discoverPorts((root_ / "sys").string()));
    ASSERT_EQ(choices.size(), 50u);
    for (const auto &c : choices) EXPECT_EQ(c.normalFg, tapwire::kColorGrey);
}

}  // namespace
