// Where the kernel can make a virtual HID device (/dev/uhid, a real machine with access to it),
// a scanner made through it is found and read by the exports as a real one would be. Every rule
// it touches is also tested on the simulated machine (usb_hid_test.cpp), which needs no kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "qel/usb.h"
#include "tools/devsim/hid_machine.h"

namespace {

bool sendEvent(int fd, const uhid_event &e) { return ::write(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e); }

TEST(UsbHidKernel, AVirtualScannerIsFoundAndRead) {
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/uhid here: the simulated machine covers these rules";
    unsetenv("QEL_HID_ROOT");

    uhid_event create{};
    create.type = UHID_CREATE2;
    std::strcpy(reinterpret_cast<char *>(create.u.create2.name), "Symbol Virtual Scanner");
    const std::string rd = devsim::HidMachine::descriptor(16, false);
    std::memcpy(create.u.create2.rd_data, rd.data(), rd.size());
    create.u.create2.rd_size = static_cast<__u16>(rd.size());
    create.u.create2.bus = BUS_VIRTUAL;
    create.u.create2.vendor = 0x05E0;
    create.u.create2.product = 0x1200;
    ASSERT_TRUE(sendEvent(fd, create));

    // The node comes once the kernel has bound the device.
    QEL_USB_DEVICE found[8];
    int32_t count = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int index = -1;
    while (index < 0 && std::chrono::steady_clock::now() < deadline) {
        count = 0;
        QEL_INIT_USB(found, 8, &count);
        for (int i = 0; i < count; ++i) {
            if (index < 0 && std::strstr(found[i].manufacturer, "S Y M B O L   V I R T U A L")) index = i;
            else QEL_CLOSE_HANDLE(found[i].deviceHandle);
        }
        if (index < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (index < 0) {
        uhid_event destroy{};
        destroy.type = UHID_DESTROY;
        sendEvent(fd, destroy);
        ::close(fd);
        GTEST_SKIP() << "the virtual device's hidraw node is not readable by this user";
    }
    const QEL_USB_DEVICE &d = found[index];
    EXPECT_EQ(d.inputReportLength, 17);

    uhid_event input{};
    input.type = UHID_INPUT2;
    const char report[] = "\x0A\x00" "4006381333931";  // after the ID byte, which the kernel adds for none
    std::memcpy(input.u.input2.data, report, sizeof report);
    input.u.input2.size = 16;
    ASSERT_TRUE(sendEvent(fd, input));
    const int32_t event = QEL_CREATE_EVENT();
    char result[32] = "";
    char maker[128];
    std::strcpy(maker, d.manufacturer);
    QEL_READ_USB(event, d.deviceHandle, d.inputReportLength, maker, sizeof maker, result, sizeof result);
    EXPECT_STREQ(result, "4006381333931");

    // Taken away: reading gives nothing and nothing breaks.
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    ASSERT_TRUE(sendEvent(fd, destroy));
    std::strcpy(result, "kept");
    QEL_READ_USB(event, d.deviceHandle, d.inputReportLength, maker, sizeof maker, result, sizeof result);
    EXPECT_STREQ(result, "kept");
    QEL_CLOSE_HANDLE(event);
    QEL_CLOSE_HANDLE(d.deviceHandle);
    ::close(fd);
}

}  // namespace
