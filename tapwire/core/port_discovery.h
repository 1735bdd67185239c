// Which serial ports are present, and the port choice of the port editor: always COM1 to COM50,
// the present ones in black and the others in grey (an adapter that is not plugged in now can
// still be chosen).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapwire {

constexpr int kPortChoices = 50;
constexpr int32_t kColorBlack = 0;
constexpr int32_t kColorGrey = 8421504;  // RGB 128, 128, 128
constexpr int32_t kColorDefault = -1;

struct PresentPort {          // a row of MYQUEUEPORT
    std::string noPort;       // NO_PORT: "COM3"
    std::string devicePath;   // where the name leads, e.g. /dev/serial/by-id/usb-…
    std::string description;  // "FTDI FT232R USB UART (0403:6001)", or the driver's name
    // What a user recognises the port by: the device the name resolves to and, for a USB
    // device, its product name and serial: "/dev/ttyUSB0, FT232R USB UART (A10K5XYZ)".
    std::string label;
    bool operator==(const PresentPort &) const = default;
};

struct PortChoice {           // a row of QCOM
    std::string affComm;      // AFF_COMM: "COM1" … "COM50"
    int32_t normalFg = kColorGrey, normalBg = kColorDefault;
    int32_t selectedFg = kColorGrey, selectedBg = kColorDefault;
    int present = -1;         // index into the present ports, -1 when absent
};

// The present ports under their COM names (port-map entries whose device exists, then, unless the
// map folder is exclusive, the present serial ports not named by an entry), in ascending text
// order of the name. sysfsRoot is for tests.
std::vector<PresentPort> discoverPorts(const std::string &sysfsRoot = "/sys");
// The label of the present port named `com` ("COM3"), or empty when it is absent.
std::string deviceLabel(const std::vector<PresentPort> &present, const std::string &com);
// The fifty choices, coloured by presence.
std::vector<PortChoice> buildPortChoices(const std::vector<PresentPort> &present);
// The choices in the order the port choice shows them: the present ports first, then the absent
// ones, each in number order, so that a user setting up a reader finds the ports of this machine
// at the top and a new row starts on one of them.
std::vector<PortChoice> presentFirst(std::vector<PortChoice> choices);

}  // namespace tapwire
