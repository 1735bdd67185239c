// Simulated USB HID scanners: a folder that stands for "/" of a machine (QEL_HID_ROOT), with
// sys/class/hidraw entries leading to USB devices that carry a manufacturer and a report
// descriptor, and dev/hidrawN nodes (FIFOs) through which the scanner sends its input reports.
// This machine has no /dev/uhid, so the kernel cannot be asked to make a virtual HID device.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace devsim {

class HidMachine {
public:
    // Makes the folders under `root` (which must exist). Unplugs everything when destroyed.
    explicit HidMachine(std::string root);
    ~HidMachine();
    HidMachine(const HidMachine &) = delete;
    HidMachine &operator=(const HidMachine &) = delete;

    struct Scanner {
        std::string manufacturer;  // as the USB device names itself: "Symbol Technologies"
        int reportBytes = 16;      // input report bytes, without the report-ID byte
        bool numbered = false;     // reports carry a report ID (2)
    };
    // Plugs a device in; returns its number N (dev/hidrawN).
    int plug(const Scanner &scanner);
    // Sends one input report as the host sees it: the report-ID byte first (0 for a device
    // without IDs, which the node then does not carry), padded with zero bytes or cut to the
    // report's length.
    void send(int n, std::string_view report);
    // Takes the device away: its node and its sysfs entry go.
    void unplug(int n);

    const std::string &root() const { return root_; }
    // A report descriptor of one vendor input report of `bytes` bytes, with report ID 2 or none.
    static std::string descriptor(int bytes, bool numbered);

private:
    struct Plugged {
        Scanner scanner;
        int writer = -1;
    };
    std::string root_;
    std::map<int, Plugged> plugged_;
    int next_ = 0;
};

}  // namespace devsim
