// The USB scanner exports: caller-owned records, handles of the library's table.
#include "qel/usb.h"
#include "qel_util/usb/usb_hid.h"
#include "qel_util/usb/usb_hid_system.h"
#include "runtime/texts.h"

extern "C" {

// Hands each found device to the next record, starting at the index *count already holds, and
// returns how many scanners were opened, whether they got a record or not; devices past capacity,
// or with no records or count given, are closed at once. Example: *count 2, capacity 3, three
// found: record 2 filled, two devices closed, *count becomes 3, returns 3.
QEL_API int32_t QEL_INIT_USB(QEL_USB_DEVICE *records, int32_t capacity, int32_t *count) {
    const std::vector<qel::usb::Found> found = qel::usb::openScanners();
    int32_t at = count ? *count : 0;
    for (const qel::usb::Found &f : found) {
        if (records == nullptr || count == nullptr || at < 0 || at >= capacity) {
            qel::usb::closeHandle(f.handle);  // no room: an open device nobody holds would leak
            continue;
        }
        QEL_USB_DEVICE &r = records[at++];
        r.deviceHandle = f.handle;
        r.inputReportLength = f.inputReportLength;
        rt::putCString(r.manufacturer, sizeof r.manufacturer, f.spacedManufacturer);
    }
    // A negative starting count is left as it was, and every device was closed above.
    if (count && at >= 0) *count = at;
    return static_cast<int32_t>(found.size());
}

QEL_API int32_t QEL_CREATE_EVENT(void) { return qel::usb::createEvent(); }

QEL_API void QEL_READ_USB(int32_t event, int32_t device, int32_t inputReportLength, char *manufacturer,
                          int32_t manufacturerCapacity, char *result, int32_t resultCapacity) {
    std::string report;
    // When no report arrives, the result buffer is left untouched.
    if (!qel::usb::readReport(event, device, inputReportLength, report)) return;
    rt::putCString(result, resultCapacity,
                   qel::usb::readingOf(report, rt::argCString(manufacturer, manufacturerCapacity)));
}

QEL_API void QEL_CLEAR_USB(int32_t device) { qel::usb::clearDevice(device); }

QEL_API void QEL_CLOSE_HANDLE(int32_t handle) { qel::usb::closeHandle(handle); }

// On Linux, registerNotification gives 0 while no callback is set, so this must come first.
QEL_API void QEL_SET_USB_NOTIFY(QEL_USB_NOTIFY callback, void *context) {
    qel::usb::setNotifyCallback(callback, context);
}

QEL_API int32_t QEL_REGISTER_NOTIFICATION_USB(int32_t window) { return qel::usb::registerNotification(window); }

QEL_API void QEL_UNREGISTER_NOTIFICATION_USB(int32_t notification) {
    qel::usb::unregisterNotification(notification);
}

}  // extern "C"
