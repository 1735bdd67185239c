#include "runtime/port_map.h"

#include <filesystem>
#include <fstream>
#include <system_error>

// The serial devices of a Linux system, as sysfs lists them under class/tty.

namespace rt::ports {
namespace fs = std::filesystem;

namespace {

// Virtual consoles and the like live under /sys/class/tty without a "device" link; a ttyS*
// entry of the 8250 driver exists for every possible port, and has type 0 when no UART answers.
bool isSerialPort(const fs::path &ttyDir, const std::string &name) {
    std::error_code ec;
    if (!fs::exists(ttyDir / "device", ec)) return false;
    if (name.rfind("ttyS", 0) == 0) {
        std::string type = firstLineOf(ttyDir / "type");
        if (type.empty() || type == "0") return false;
    }
    return true;
}

// Fills the description, product and serial from the USB device above the tty; false when the
// tty is not on USB.
bool describeUsb(const fs::path &ttyDir, PresentPort &port) {
    // Walk up from the tty's device to the USB device that carries idVendor / product.
    std::error_code ec;
    fs::path dev = fs::canonical(ttyDir / "device", ec);
    for (int i = 0; !ec && i < 6 && dev.has_parent_path() && dev != dev.root_path(); ++i) {
        if (fs::exists(dev / "idVendor", ec)) {
            std::string vendor = firstLineOf(dev / "idVendor");
            std::string productId = firstLineOf(dev / "idProduct");
            std::string maker = firstLineOf(dev / "manufacturer");
            std::string product = firstLineOf(dev / "product");
            std::string text = maker;
            if (!product.empty()) text += (text.empty() ? "" : " ") + product;
            if (text.empty()) text = "USB serial device";
            port.description = text + " (" + vendor + ":" + productId + ")";
            port.product = product;
            port.serial = firstLineOf(dev / "serial");
            return true;
        }
        dev = dev.parent_path();
    }
    return false;
}

std::string driverName(const fs::path &ttyDir) {
    std::error_code ec;
    fs::path driver = fs::read_symlink(ttyDir / "device" / "driver", ec);
    return ec ? std::string{} : driver.filename().string();
}

}  // namespace

std::vector<PresentPort> scanSerialDevices(const std::string &sysfsRoot) {
    std::vector<PresentPort> found;
    std::error_code ec;
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "tty";
    for (const auto &entry : fs::directory_iterator(classDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isSerialPort(entry.path(), name)) continue;
        PresentPort port{name, "/dev/" + name, {}, {}, {}};
        if (!describeUsb(entry.path(), port)) port.description = driverName(entry.path());
        found.push_back(std::move(port));
    }
    return found;
}

}  // namespace rt::ports
