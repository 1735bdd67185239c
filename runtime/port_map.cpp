/*
 * The platform-neutral half of the port map: COM names and numbers, the map folder, and resolving
 * a port number to a device path. resolve looks first for an entry named COM<n+1> in mapFolder(),
 * either a symbolic link or a text file whose first line names the target. With no entry it asks
 * the platform's unmappedDevice, unless QEL_PORTS_DIR makes the folder the only source.
 */
#include "runtime/port_map.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/folders.h"

namespace rt::ports {
namespace fs = std::filesystem;

std::string firstLineOf(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    // Strips a trailing "\r" as well, so an entry saved with Windows line ends still names the
    // right path.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string{} : line.substr(start);
}

std::string comName(int portNumber) { return "COM" + std::to_string(portNumber + 1); }

std::optional<int> portNumberOf(const std::string &name) {
    if (name.size() < 4) return std::nullopt;
    std::string prefix = name.substr(0, 3);
    for (char &c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (prefix != "COM") return std::nullopt;
    const std::string digits = name.substr(3);
    // At most five digits keeps strtol within int; "COM0" gives 0 and fails the next check, and
    // "com12" gives 11.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    long n = std::strtol(digits.c_str(), nullptr, 10);
    if (n < 1) return std::nullopt;
    return static_cast<int>(n - 1);
}

bool mapFolderIsExclusive() { return std::getenv("QEL_PORTS_DIR") != nullptr; }

std::string mapFolder() {
    if (const char *dir = std::getenv("QEL_PORTS_DIR")) return dir;
    return userConfigFolder() + "/qel/ports";
}

std::vector<PresentPort> listPresent(const std::string &source) {
    std::vector<PresentPort> ports = scanSerialDevices(source);
    numberPorts(ports);
    return ports;
}

std::optional<std::string> resolve(int portNumber, const std::string &source) {
    if (portNumber < 0) return std::nullopt;
    const fs::path entry = fs::path(mapFolder()) / comName(portNumber);
    std::error_code ec;
    // A missing entry sets ec, so neither branch below runs and the port falls through to the
    // unmapped device.
    auto status = fs::symlink_status(entry, ec);
    if (!ec && fs::is_symlink(status)) {
        fs::path target = fs::read_symlink(entry, ec);
        if (ec) return std::nullopt;
        // A relative link target is taken from the map folder, not from the current directory.
        if (!target.has_root_directory()) target = entry.parent_path() / target;
        return target.string();
    }
    if (!ec && fs::is_regular_file(status)) {
        std::string target = firstLineOf(entry.string());
        if (target.empty()) return std::nullopt;
        fs::path p(target);
        // Relative to the folder unless it starts at a root: a Windows device path such as
        // \\.\COM7 has no drive, and must not be put under the folder's.
        if (!p.has_root_directory()) p = entry.parent_path() / p;
        return p.string();
    }
    // Tests point QEL_PORTS_DIR at a folder of simulated devices; they must never reach a real one.
    if (mapFolderIsExclusive()) return std::nullopt;
    return unmappedDevice(portNumber, source);
}

}  // namespace rt::ports
