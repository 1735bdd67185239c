// Port names and where they lead: COM<n+1> for port number n, resolved through the port-map folder
// or, when it has no entry, to the system's serial ports (on Linux the present ones in a stable
// order; Windows names its ports itself).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rt::ports {

std::string comName(int portNumber);                 // 0 -> "COM1"
std::optional<int> portNumberOf(const std::string &comName);  // "COM3" -> 2 (case-insensitive)

// $QEL_PORTS_DIR when set (even to a folder that does not exist), else "qel/ports" in the user's
// settings folder: $XDG_CONFIG_HOME/qel/ports, else ~/.config/qel/ports on Linux;
// %APPDATA%\qel\ports on Windows.
std::string mapFolder();
// True when QEL_PORTS_DIR is set: then only the folder's entries count.
bool mapFolderIsExclusive();

struct PresentPort {
    std::string kernelName;   // "ttyUSB0"; on Windows the port's COM name, "COM3"
    std::string devicePath;   // "/dev/ttyUSB0"; on Windows "\\.\COM3"
    std::string description;  // "FTDI FT232R USB UART (0403:6001)", or the driver name; on
                              // Windows the system's device name, "\Device\Serial0"
    std::string product;      // a USB device's own name, "FT232R USB UART"; empty otherwise
    std::string serial;       // a USB device's serial number, "A10K5XYZ"; empty when it has none
    int portNumber = -1;      // the n of COM<n+1> the port answers to without a map entry
};

// Where the system lists its serial ports, given to the functions below as `source`: on Linux
// the sysfs root; on Windows a registry key, "HKLM\HARDWARE\DEVICEMAP\SERIALCOMM" or one of
// the same layout a test writes under HKCU. The default means the system's own list on both.
inline constexpr const char *kSystemPorts = "/sys";

// Serial ports present on the machine, each with its port number, in the order of the numbers.
// On Linux the numbers are implicit: ttyS* with a UART by number, then ttyUSB*, then ttyACM*,
// then other serial devices by name (virtual consoles, pseudo-terminals and ttyS* without a UART
// are not ports). On Windows the system names the ports itself and each keeps its COM name.
std::vector<PresentPort> listPresent(const std::string &source = kSystemPorts);

// The part of the port map each OS does its own way.
// The serial devices present, in no particular order (Linux reads sysfs under `source`, Windows
// the registry key `source`).
std::vector<PresentPort> scanSerialDevices(const std::string &source);
// Puts the ports found in the order of their port numbers, giving each its number where the
// system gives none; ports that cannot have one are left out.
void numberPorts(std::vector<PresentPort> &ports);
// The device port number n leads to when the map folder has no entry for it, or nothing: on
// Linux the n-th present port, on Windows the system's device for COM<n+1>, present or not
// (opening it says whether it is there).
std::optional<std::string> unmappedDevice(int portNumber, const std::string &source);

// The device node a device path ends at, for a person to recognise ("/dev/ttyUSB0" for a
// /dev/serial/by-id link); the path as given when it cannot be followed. Windows device names
// ("\\.\COM3") are not files and stay as they are.
std::string deviceNodeOf(const std::string &devicePath);

// What the system can say, without opening it, about the device a port leads to being there now
// (a USB adapter may be unplugged).
enum class Presence {
    absent,   // it is not: on Linux no device node; on Windows a path that names no file
    present,  // it is: on Linux the device node exists; on Windows the system lists the port under
              // `source` (see kSystemPorts) or knows the device name
    unknown,  // only opening it can tell: on Windows a port the system neither lists nor knows by
              // name (\\.\COM7 is no file to look at, a driver may list nothing, and Wine's ports
              // are links to its host's devices that neither list shows)
};
Presence devicePresence(const std::string &devicePath, const std::string &source = kSystemPorts);

// The first line of a small text file (a port-map entry, a sysfs attribute), without the blanks
// around it; empty when the file cannot be read.
std::string firstLineOf(const std::string &path);

// The folders where a port coming or going shows (a window watches them to refresh its port
// list): on Linux /dev, /dev/serial/by-id and the port-map folder; on Windows the port-map
// folder (devices arrive there through the system's device notifications instead).
std::vector<std::string> watchFolders();

// The device a port number leads to, or nothing when the number names no port.
std::optional<std::string> resolve(int portNumber, const std::string &source = kSystemPorts);

}  // namespace rt::ports
