// qel-devsim hid-scanner as a user runs it: a program using the library finds the scanner under
// QEL_HID_ROOT and reads what is typed to the simulator.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "qel/usb.h"
#include "tests/support/devsim_cli.h"

namespace {

TEST(HidScannerCli, AProgramReadsWhatTheSimulatedScannerSends) {
    char pattern[] = "/tmp/qel-hid-cli-XXXXXX";
    const std::string root = mkdtemp(pattern);
    devsim_test::Cli sim({"hid-scanner", "--root", root, "--maker", "OEM Scanners"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(sim.waitOutput(devsim_test::hasLine("plugged: " + root + "/dev/hidraw0"))) << sim.output();

    setenv("QEL_HID_ROOT", root.c_str(), 1);
    QEL_USB_DEVICE d[2];
    int32_t count = 0;
    ASSERT_EQ(QEL_INIT_USB(d, 2, &count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(d[0].manufacturer, "O E M   S C A N N E R S");
    const int32_t event = QEL_CREATE_EVENT();
    sim.type("5012345678900\n");
    ASSERT_TRUE(sim.waitOutput(devsim_test::hasLine("sent: 5012345678900")));
    char result[32] = "";
    QEL_READ_USB(event, d[0].deviceHandle, d[0].inputReportLength, d[0].manufacturer, sizeof d[0].manufacturer,
                 result, sizeof result);
    EXPECT_STREQ(result, "5012345678900");

    sim.closeStdin();  // the end of the input unplugs it
    EXPECT_EQ(sim.exitStatus(), 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/dev/hidraw0"));
    QEL_CLOSE_HANDLE(event);
    QEL_CLOSE_HANDLE(d[0].deviceHandle);
    unsetenv("QEL_HID_ROOT");
    std::filesystem::remove_all(root);
}

}  // namespace
