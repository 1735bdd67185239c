// The system part of the USB scanner exports (one file per OS: usb_hid_linux.cpp): finding HID
// devices, and the devices, events and notifications behind the int32_t handles of the table
// (handle_table.h, the same everywhere).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::usb {

struct Found {
    int32_t handle = 0;             // the open device
    int32_t inputReportLength = 0;  // with the report-ID byte
    std::string spacedManufacturer;
};

// Opens every attached HID device whose manufacturer makes it a scanner; the others are left
// closed. In the order the system lists them.
std::vector<Found> openScanners();

// A new event, signalled; 0 when none can be made.
int32_t createEvent();

// Waits at most 100 ms for one input report of the device. True with the report (its ID byte
// first, a zero one for a device without report IDs) when one came; false when none came, the
// handles are not a device and an event, or the device is gone. The event is reset either way.
bool readReport(int32_t event, int32_t device, int32_t inputReportLength, std::string &report);

// Drops the reports the device has queued.
void clearDevice(int32_t device);

// Closes a device, an event or a notification handle; anything else is ignored.
void closeHandle(int32_t handle);

// Arrival and removal of HID devices, handed to the host's callback from a thread of the library.
using Notify = void (*)(int32_t window, int32_t arrived, const char *device, void *context);
void setNotifyCallback(Notify callback, void *context);
int32_t registerNotification(int32_t window);  // 0 without a callback, or when nothing can watch
void unregisterNotification(int32_t handle);

}  // namespace qel::usb
