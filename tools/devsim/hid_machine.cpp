/*
 * Builds a fake machine tree under a root folder and plugs simulated HID scanners into it. Each
 * plug writes a USB device folder holding a manufacturer file and a report descriptor, links that
 * folder from sys/class/hidraw, and makes a FIFO dev/hidrawN that send() writes reports into; the
 * map of plugged devices keeps each FIFO's descriptor until unplug() removes the files and closes
 * it.
 */
#include "tools/devsim/hid_machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace devsim {
namespace fs = std::filesystem;

HidMachine::HidMachine(std::string root) : root_(std::move(root)) {
    fs::create_directories(root_ + "/sys/class/hidraw");
    fs::create_directories(root_ + "/sys/devices");
    fs::create_directories(root_ + "/dev");
}

// Unplugs the lowest-numbered device each round, since unplug() erases it from the map.
HidMachine::~HidMachine() {
    while (!plugged_.empty()) unplug(plugged_.begin()->first);
}

std::string HidMachine::descriptor(int bytes, bool numbered) {
    std::string d = {'\x06', '\x00', '\xFF', '\x09', '\x01', '\xA1', '\x01'};  // vendor page, application
    if (numbered) d += {'\x85', '\x02'};                                     // report ID 2
    // The report count goes out as two little-endian bytes: for 300 bytes, 300 & 0xFF gives 0x2C
    // and 300 >> 8 gives 0x01.
    d += {'\x75', '\x08', '\x96', static_cast<char>(bytes & 0xFF), static_cast<char>((bytes >> 8) & 0xFF)};
    d += {'\x81', '\x02', '\xC0'};  // input (data, variable), end of collection
    return d;
}

int HidMachine::plug(const Scanner &scanner) {
    // Numbers only grow, so an unplugged device's number and paths are never reused; the sysfs
    // folders count from 1 while the node counts from 0, so hidraw0 lives under 1-1.
    const int n = next_++;
    const std::string usb = root_ + "/sys/devices/usb1/1-" + std::to_string(n + 1);
    const std::string hid = usb + "/1-" + std::to_string(n + 1) + ":1.0/0003:05E0:1200." + std::to_string(n + 1);
    fs::create_directories(hid);
    std::ofstream(usb + "/manufacturer") << scanner.manufacturer << "\n";
    std::ofstream(hid + "/report_descriptor", std::ios::binary) << descriptor(scanner.reportBytes, scanner.numbered);
    const std::string name = "hidraw" + std::to_string(n);
    fs::create_directories(root_ + "/sys/class/hidraw/" + name);
    fs::create_directory_symlink(hid, root_ + "/sys/class/hidraw/" + name + "/device");
    const std::string node = root_ + "/dev/" + name;
    if (::mkfifo(node.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + node);
    // Read and write: the FIFO stays open whether or not the host has it open.
    const int writer = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) throw std::runtime_error("cannot open " + node);
    plugged_[n] = {scanner, writer};
    return n;
}

void HidMachine::send(int n, std::string_view report) {
    const auto it = plugged_.find(n);
    if (it == plugged_.end()) return;
    const Scanner &s = it->second.scanner;
    // Cut to the ID byte plus reportBytes, then zero-padded: with 16 bytes and a 5-byte report
    // this gives 17 bytes, of which an unnumbered device writes the last 16.
    std::string bytes(report.substr(0, static_cast<size_t>(s.reportBytes) + 1));
    bytes.resize(static_cast<size_t>(s.reportBytes) + 1, '\0');
    if (!s.numbered) bytes.erase(0, 1);  // hidraw gives an unnumbered report without the ID byte
    // The FIFO is non-blocking, so a write that finds it too full comes back short or failed
    // instead of waiting for the host.
    if (::write(it->second.writer, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("the report did not fit in the node");
}

void HidMachine::unplug(int n) {
    const auto it = plugged_.find(n);
    if (it == plugged_.end()) return;
    const std::string name = "hidraw" + std::to_string(n);
    // Errors land in ec and are ignored, so a file that is already gone does not stop the rest of
    // the removal.
    std::error_code ec;
    fs::remove(root_ + "/dev/" + name, ec);
    fs::remove_all(root_ + "/sys/class/hidraw/" + name, ec);
    fs::remove_all(root_ + "/sys/devices/usb1/1-" + std::to_string(n + 1), ec);
    ::close(it->second.writer);
    plugged_.erase(it);
}

}  // namespace devsim
