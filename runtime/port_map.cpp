#include "runtime/port_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace rt::ports {
namespace fs = std::filesystem;

namespace {

std::string readFirstLine(const fs::path &p) {
    std::ifstream in(p);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string{} : line.substr(start);
}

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
        std::string type = readFirstLine(ttyDir / "type");
        if (type.empty() || type == "0") return false;
    }
    return true;
}

std::string usbDescription(const fs::path &ttyDir) {
    // Walk up from the tty's device to the USB device that carries idVendor / product.
    std::error_code ec;
    fs::path dev = fs::canonical(ttyDir / "device", ec);
    for (int i = 0; !ec && i < 6 && dev.has_parent_path() && dev != dev.root_path(); ++i) {
        if (fs::exists(dev / "idVendor", ec)) {
            std::string vendor = readFirstLine(dev / "idVendor");
            std::string productId = readFirstLine(dev / "idProduct");
            std::string maker = readFirstLine(dev / "manufacturer");
            std::string product = readFirstLine(dev / "product");
            std::string text = maker;
            if (!product.empty()) text += (text.empty() ? "" : " ") + product;
            if (text.empty()) text = "USB serial device";
            return text + " (" + vendor + ":" + productId + ")";
        }
        dev = dev.parent_path();
    }
    return {};
}

std::string driverName(const fs::path &ttyDir) {
    std::error_code ec;
    fs::path driver = fs::read_symlink(ttyDir / "device" / "driver", ec);
    return ec ? std::string{} : driver.filename().string();
}

}  // namespace

std::string comName(int portNumber) { return "COM" + std::to_string(portNumber + 1); }

std::optional<int> portNumberOf(const std::string &name) {
    if (name.size() < 4) return std::nullopt;
    std::string prefix = name.substr(0, 3);
    for (char &c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (prefix != "COM") return std::nullopt;
    const std::string digits = name.substr(3);
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    long n = std::strtol(digits.c_str(), nullptr, 10);
    if (n < 1) return std::nullopt;
    return static_cast<int>(n - 1);
}

bool mapFolderIsExclusive() { return std::getenv("QEL_PORTS_DIR") != nullptr; }

std::string mapFolder() {
    if (const char *dir = std::getenv("QEL_PORTS_DIR")) return dir;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/qel/ports";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/qel/ports";
    return ".config/qel/ports";
}

std::vector<PresentPort> listPresent(const std::string &sysfsRoot) {
    std::vector<std::pair<OrderKey, PresentPort>> found;
    std::error_code ec;
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "tty";
    for (const auto &entry : fs::directory_iterator(classDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isSerialPort(entry.path(), name)) continue;
        PresentPort port{name, "/dev/" + name, usbDescription(entry.path())};
        if (port.description.empty()) port.description = driverName(entry.path());
        found.emplace_back(orderKey(name), std::move(port));
    }
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<PresentPort> out;
    out.reserve(found.size());
    for (auto &f : found) out.push_back(std::move(f.second));
    return out;
}

std::optional<std::string> resolve(int portNumber, const std::string &sysfsRoot) {
    if (portNumber < 0) return std::nullopt;
    const fs::path entry = fs::path(mapFolder()) / comName(portNumber);
    std::error_code ec;
    auto status = fs::symlink_status(entry, ec);
    if (!ec && fs::is_symlink(status)) {
        fs::path target = fs::read_symlink(entry, ec);
        if (ec) return std::nullopt;
        if (target.is_relative()) target = entry.parent_path() / target;
        return target.string();
    }
    if (!ec && fs::is_regular_file(status)) {
        std::string target = readFirstLine(entry);
        if (target.empty()) return std::nullopt;
        fs::path p(target);
        if (p.is_relative()) p = entry.parent_path() / p;
        return p.string();
    }
    // Tests point QEL_PORTS_DIR at a folder of simulated devices; they must never reach a real one.
    if (mapFolderIsExclusive()) return std::nullopt;
    auto present = listPresent(sysfsRoot);
    if (static_cast<size_t>(portNumber) >= present.size()) return std::nullopt;
    return present[static_cast<size_t>(portNumber)].devicePath;
}

}  // namespace rt::ports
