// USB scanners on Windows, as far as Wine lets them be tried: Wine here has no HID device, so the
// scan finds none and the caller's list is left as it was; events, handles that are not what a
// call expects, and the arrival notifications' registration. A real scanner (its manufacturer
// string, its report length, an overlapped read that returns a report, an arrival) cannot be
// tried without a device.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "qel/usb.h"
#include "qel_util/usb/usb_hid_system.h"

namespace {

TEST(UsbHidWindows, NoDeviceUnderWineLeavesTheListAsItWas) {
    QEL_USB_DEVICE records[3];
    std::memset(records, 0x5A, sizeof records);
    int32_t count = 1;  // one record of the caller's own already
    EXPECT_EQ(QEL_INIT_USB(records, 3, &count), 0);
    EXPECT_EQ(count, 1);
    for (const QEL_USB_DEVICE &r : records) EXPECT_EQ(r.deviceHandle, 0x5A5A5A5A);
    EXPECT_EQ(QEL_INIT_USB(nullptr, 0, nullptr), 0);
    EXPECT_TRUE(qel::usb::openScanners().empty());
}

TEST(UsbHidWindows, EventsAreHandlesOfTheTableNotDevices) {
    const int32_t first = QEL_CREATE_EVENT();
    const int32_t second = QEL_CREATE_EVENT();
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    char result[32] = "untouched";
    char maker[] = "O E M";
    struct Case {
        int32_t event, device, length;
    } cases[] = {
        {first, second, 16},  // an event passed as the device
        {first, 0, 16},
        {0, first, 16},
        {first, 987654, 16},  // never a handle
        {first, first, 0},
    };
    for (const Case &c : cases) {
        QEL_READ_USB(c.event, c.device, c.length, maker, sizeof maker, result, sizeof result);
        EXPECT_STREQ(result, "untouched") << c.event << " " << c.device;
        std::string report = "kept";
        EXPECT_FALSE(qel::usb::readReport(c.event, c.device, c.length, report));
        EXPECT_EQ(report, "kept");
    }
    QEL_CLEAR_USB(first);  // not a device: ignored
    QEL_CLOSE_HANDLE(first);
    QEL_CLOSE_HANDLE(first);  // already closed: ignored
    QEL_CLOSE_HANDLE(second);
    const int32_t third = QEL_CREATE_EVENT();
    EXPECT_NE(third, first) << "a closed handle's number is not given again at once";
    EXPECT_NE(third, second);
    QEL_CLOSE_HANDLE(third);
}

std::atomic<int> gNotified{0};

// The message-only windows the registrations keep, all of this process.
int watchWindows() {
    int n = 0;
    for (HWND w = nullptr; (w = ::FindWindowExW(HWND_MESSAGE, w, L"QelUsbHidWatch", nullptr)) != nullptr;) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(w, &pid);
        EXPECT_EQ(pid, ::GetCurrentProcessId());
        ++n;
    }
    return n;
}
void onDevice(int32_t, int32_t, const char *, void *) { ++gNotified; }

TEST(UsbHidWindows, NotificationsNeedACallbackAndStopOnUnregister) {
    QEL_SET_USB_NOTIFY(nullptr, nullptr);
    EXPECT_EQ(QEL_REGISTER_NOTIFICATION_USB(1234), 0) << "no callback: nothing to tell";
    int context = 0;
    QEL_SET_USB_NOTIFY(onDevice, &context);
    const int32_t first = QEL_REGISTER_NOTIFICATION_USB(1234);
    const int32_t second = QEL_REGISTER_NOTIFICATION_USB(5678);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    // Each registration keeps a message-only window of this process, which ends with it.
    EXPECT_EQ(watchWindows(), 2);
    QEL_UNREGISTER_NOTIFICATION_USB(first);
    EXPECT_EQ(watchWindows(), 1);
    QEL_UNREGISTER_NOTIFICATION_USB(first);  // already gone: ignored
    const int32_t event = QEL_CREATE_EVENT();
    QEL_UNREGISTER_NOTIFICATION_USB(event);   // not a notification: left alone
    QEL_CLOSE_HANDLE(second);                 // a notification closes like any handle
    EXPECT_EQ(watchWindows(), 0);
    EXPECT_EQ(gNotified.load(), 0) << "no device came or went";
    // The event was not closed by the unregistration: it is still an event of the table.
    char result[8] = "same";
    char maker[] = "O E M";
    QEL_READ_USB(event, event, 16, maker, sizeof maker, result, sizeof result);
    EXPECT_STREQ(result, "same");
    QEL_CLOSE_HANDLE(event);
    QEL_SET_USB_NOTIFY(nullptr, nullptr);
}

}  // namespace
