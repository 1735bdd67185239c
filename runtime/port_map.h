// Port names and where they lead: COM<n+1> for port number n, resolved through the port-map folder
// or, when it has no entry, to the present serial ports in a stable order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rt::ports {

std::string comName(int portNumber);                 // 0 -> "COM1"
std::optional<int> portNumberOf(const std::string &comName);  // "COM3" -> 2 (case-insensitive)

// $QEL_PORTS_DIR when set (even to a folder that does not exist), else "qel/ports" in the user's
// settings folder: $XDG_CONFIG_HOME/qel/ports, else ~/.config/qel/ports on Linux.
std::string mapFolder();
// True when QEL_PORTS_DIR is set: then only the folder's entries count.
bool mapFolderIsExclusive();

struct PresentPort {
    std::string kernelName;   // "ttyUSB0"
    std::string devicePath;   // "/dev/ttyUSB0"
    std::string description;  // "FTDI FT232R USB UART (0403:6001)", or the driver name
    std::string product;      // a USB device's own name, "FT232R USB UART"; empty otherwise
    std::string serial;       // a USB device's serial number, "A10K5XYZ"; empty when it has none
};

// Serial ports present on the machine, in the order that gives implicit COM numbers: ttyS* with a
// UART by number, then ttyUSB*, then ttyACM*, then other serial devices by name. Virtual
// consoles, pseudo-terminals and ttyS* without a UART are not ports. sysfsRoot is for tests.
std::vector<PresentPort> listPresent(const std::string &sysfsRoot = "/sys");

// The serial devices present, in no particular order: the part of listPresent() each OS does its
// own way (Linux reads sysfs under sysfsRoot).
std::vector<PresentPort> scanSerialDevices(const std::string &sysfsRoot);

// The first line of a small text file (a port-map entry, a sysfs attribute), without the blanks
// around it; empty when the file cannot be read.
std::string firstLineOf(const std::string &path);

// The folders where a port coming or going shows (a window watches them to refresh its port
// list): on Linux /dev, /dev/serial/by-id and the port-map folder; on Windows the port-map
// folder (devices arrive there through the system's device notifications instead).
std::vector<std::string> watchFolders();

// The device a port number leads to, or nothing when the number names no port.
std::optional<std::string> resolve(int portNumber, const std::string &sysfsRoot = "/sys");

}  // namespace rt::ports
