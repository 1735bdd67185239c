#include "runtime/port_map.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

// The serial devices of a Linux system, as sysfs lists them under class/tty.

namespace rt::ports {
namespace fs = std::filesystem;

namespace {

// Sort key: the family rank, then the number at the end of the name.
struct OrderKey {
    int family;
    long number;
    std::string name;
    bool operator<(const OrderKey &o) const {
        if (family != o.family) return family < o.family;
        if (number != o.number) return number < o.number;
        return name < o.name;
    }
};

OrderKey orderKey(const std::string &name) {
    auto numberAfter = [&](size_t prefix) {
        const std::string digits = name.substr(prefix);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1L;
        return std::strtol(digits.c_str(), nullptr, 10);
    };
    if (name.rfind("ttyUSB", 0) == 0) return {1, numberAfter(6), name};
    if (name.rfind("ttyACM", 0) == 0) return {2, numberAfter(6), name};
    if (name.rfind("ttyS", 0) == 0) return {0, numberAfter(4), name};
    return {3, 0, name};
}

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

std::vector<PresentPort> scanSerialDevices(const std::string &source) {
    std::vector<PresentPort> found;
    std::error_code ec;
    const fs::path classDir = fs::path(source) / "class" / "tty";
    for (const auto &entry : fs::directory_iterator(classDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isSerialPort(entry.path(), name)) continue;
        PresentPort port{name, "/dev/" + name, {}, {}, {}};
        if (!describeUsb(entry.path(), port)) port.description = driverName(entry.path());
        found.push_back(std::move(port));
    }
    return found;
}

void numberPorts(std::vector<PresentPort> &ports) {
    std::vector<std::pair<OrderKey, PresentPort>> found;
    for (PresentPort &port : ports) {
        OrderKey key = orderKey(port.kernelName);
        found.emplace_back(std::move(key), std::move(port));
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    ports.clear();
    for (auto &f : found) {
        f.second.portNumber = static_cast<int>(ports.size());
        ports.push_back(std::move(f.second));
    }
}

std::optional<std::string> unmappedDevice(int portNumber, const std::string &source) {
    if (portNumber < 0) return std::nullopt;
    const std::vector<PresentPort> present = listPresent(source);
    if (static_cast<size_t>(portNumber) >= present.size()) return std::nullopt;
    return present[static_cast<size_t>(portNumber)].devicePath;
}

std::string deviceNodeOf(const std::string &devicePath) {
    std::error_code ec;
    std::string node = fs::weakly_canonical(devicePath, ec).string();
    return ec || node.empty() ? devicePath : node;
}

Presence devicePresence(const std::string &devicePath, const std::string &) {
    // A device node comes with its device and goes with it: looking is the whole answer.
    std::error_code missing;
    return std::filesystem::exists(devicePath, missing) ? Presence::present : Presence::absent;
}

}  // namespace rt::ports
