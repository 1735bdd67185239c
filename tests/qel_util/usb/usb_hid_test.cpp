// USB scanners on a simulated machine (QEL_HID_ROOT): which devices are listed, how a reading is
// cut out of a report, the caller's list and its capacity, handles that are not what a call
// expects, a device that goes away, and arrival and removal told to the host.
#include "qel_util/usb/usb_hid.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "qel/usb.h"
#include "tools/devsim/hid_machine.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

TEST(UsbHidRules, SpacedManufacturerNamesAndWhichAreScanners) {
    const struct {
        const char *name;
        const char *spaced;
        bool scanner;
    } cases[] = {
        {"Symbol Technologies", "S Y M B O L   T E C H N O L O G I E S", true},
        {"oem", "O E M", true},
        {"Acme OEM scanners", "A C M E   O E M   S C A N N E R S", true},
        {"Logitech", "L O G I T E C H", false},
        {"Symbo", "S Y M B O", false},
        {"", "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qel::usb::spacedManufacturer(c.name), c.spaced) << c.name;
        EXPECT_EQ(qel::usb::isScanner(qel::usb::spacedManufacturer(c.name)), c.scanner) << c.name;
    }
    EXPECT_LE(qel::usb::spacedManufacturer(std::string(200, 'x')).size(), 127u);
}

TEST(UsbHidRules, TheReadingIsCutOutOfTheReport) {
    const std::string symbol = "S Y M B O L", other = "O E M";
    const struct {
        std::string report;
        const std::string &maker;
        std::string reading;
    } cases[] = {
        {"\x00\x07\x00" "ABC123\x00\x00\x00"s, symbol, "ABC123"},  // zero from byte 2 on, then to the next zero
        {"\x00\x00\x07\x00" "X\x00"s, symbol, "X"},                  // the zero at byte 1 does not count
        {"\x00\x07\x00" "NOEND"s, symbol, "NOEND"},                  // no end marker: to the end
        {"\x00" "ABC"s, symbol, "ABC"},                              // no start zero: from byte 1
        {"\x00\x00" "4006381333931\r\x00\x00"s, other, "4006381333931"},
        {"\x00\x00" "NO RETURN\x00\x00"s, other, "NO RETURN\x00\x00"s},  // to the end of the report
        {"\x02\x05\x00" "12\r"s, other, "12"},
        {""s, other, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(qel::usb::readingOf(c.report, c.maker), c.reading) << c.report;
}

TEST(UsbHidRules, InputReportLengthFromTheReportDescriptor) {
    using devsim::HidMachine;
    auto layout = qel::usb::parseReportDescriptor(HidMachine::descriptor(16, false));
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->inputLength, 17);  // with the ID byte the host counts
    EXPECT_FALSE(layout->numbered);
    layout = qel::usb::parseReportDescriptor(HidMachine::descriptor(300, true));
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->inputLength, 301);
    EXPECT_TRUE(layout->numbered);
    // Two reports: the longer one sets the length.
    const std::string two = "\x85\x01\x75\x08\x95\x04\x81\x02\x85\x02\x75\x08\x95\x20\x81\x02"s;
    EXPECT_EQ(qel::usb::parseReportDescriptor(two)->inputLength, 33);
    EXPECT_FALSE(qel::usb::parseReportDescriptor("\x75\x08\x95\x04\x91\x02"s).has_value());  // output only
    EXPECT_FALSE(qel::usb::parseReportDescriptor("\x75\x08\x96\x04"s).has_value());          // cut short
    EXPECT_FALSE(qel::usb::parseReportDescriptor("").has_value());
}

class UsbHidTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel-hid-XXXXXX";
        root_ = mkdtemp(pattern);
        setenv("QEL_HID_ROOT", root_.c_str(), 1);
        machine_ = std::make_unique<devsim::HidMachine>(root_.string());
    }
    void TearDown() override {
        for (const QEL_USB_DEVICE &d : devices_) QEL_CLOSE_HANDLE(d.deviceHandle);
        machine_.reset();
        unsetenv("QEL_HID_ROOT");
        fs::remove_all(root_);
    }
    std::vector<QEL_USB_DEVICE> list(int32_t capacity, int32_t *found = nullptr) {
        std::vector<QEL_USB_DEVICE> records(static_cast<size_t>(capacity) + 1);
        records.back().deviceHandle = -7;  // past the capacity: must stay untouched
        int32_t count = 0;
        const int32_t n = QEL_INIT_USB(records.data(), capacity, &count);
        if (found) *found = n;
        EXPECT_EQ(records.back().deviceHandle, -7);
        records.resize(static_cast<size_t>(count));
        devices_.insert(devices_.end(), records.begin(), records.end());
        return records;
    }
    std::string read(int32_t event, const QEL_USB_DEVICE &d, const char *before = "kept", int32_t capacity = 64) {
        char result[64];
        std::strcpy(result, before);
        char maker[128];
        std::strcpy(maker, d.manufacturer);
        QEL_READ_USB(event, d.deviceHandle, d.inputReportLength, maker, sizeof maker, result, capacity);
        return result;
    }
    fs::path root_;
    std::unique_ptr<devsim::HidMachine> machine_;
    std::vector<QEL_USB_DEVICE> devices_;
};

TEST_F(UsbHidTest, ScannersAreListedAndReadOtherDevicesAreNot) {
    const int symbol = machine_->plug({"Symbol", 16, false});
    machine_->plug({"Logitech", 8, false});  // a mouse: not opened
    const int oem = machine_->plug({"OEM Scanners Inc", 32, true});
    int32_t found = 0;
    const auto devices = list(5, &found);
    EXPECT_EQ(found, 2);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_STREQ(devices[0].manufacturer, "S Y M B O L");
    EXPECT_EQ(devices[0].inputReportLength, 17);
    EXPECT_STREQ(devices[1].manufacturer, "O E M   S C A N N E R S   I N C");
    EXPECT_EQ(devices[1].inputReportLength, 33);
    EXPECT_NE(devices[0].deviceHandle, devices[1].deviceHandle);

    const int32_t event = QEL_CREATE_EVENT();
    ASSERT_NE(event, 0);
    machine_->send(symbol, "\x00\x0A\x00" "9780201633610\x00"s);
    EXPECT_EQ(read(event, devices[0]), "9780201633610");
    machine_->send(oem, "\x02\x00" "PALLET-0042\r"s);
    EXPECT_EQ(read(event, devices[1]), "PALLET-0042");
    // Nothing came within 100 ms: the result is left as it was.
    EXPECT_EQ(read(event, devices[0]), "kept");
    // A reading longer than the caller's room is cut, never written past it.
    machine_->send(oem, "\x02\x00" "0123456789\r"s);
    EXPECT_EQ(read(event, devices[1], "", 5), "0123");
    // Queued readings can be dropped.
    machine_->send(symbol, "\x00\x01\x00" "OLD\x00"s);
    machine_->send(symbol, "\x00\x01\x00" "OLDER\x00"s);
    QEL_CLEAR_USB(devices[0].deviceHandle);
    EXPECT_EQ(read(event, devices[0]), "kept");
    QEL_CLOSE_HANDLE(event);
}

TEST_F(UsbHidTest, TheCallersListIsNeverWrittenPastItsCapacity) {
    for (int i = 0; i < 3; ++i) machine_->plug({"Symbol", 16, false});
    int32_t found = 0;
    EXPECT_EQ(list(1, &found).size(), 1u);
    EXPECT_EQ(found, 3);  // more than there was room for: the caller sees the cut
    EXPECT_TRUE(list(0, &found).empty());
    EXPECT_EQ(found, 3);
    int32_t count = 0;
    EXPECT_EQ(QEL_INIT_USB(nullptr, 0, &count), 3);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(QEL_INIT_USB(nullptr, 0, nullptr), 3);
    // Appended after what the list holds.
    std::vector<QEL_USB_DEVICE> records(4);
    count = 2;
    EXPECT_EQ(QEL_INIT_USB(records.data(), 4, &count), 3);
    EXPECT_EQ(count, 4);
    for (int i = 2; i < 4; ++i) devices_.push_back(records[static_cast<size_t>(i)]);
}

TEST_F(UsbHidTest, HandlesThatAreNotWhatTheCallWantsChangeNothing) {
    const int n = machine_->plug({"Symbol", 16, false});
    const auto devices = list(2);
    ASSERT_EQ(devices.size(), 1u);
    const int32_t event = QEL_CREATE_EVENT();
    machine_->send(n, "\x00\x00\x00" "X\x00"s);
    QEL_USB_DEVICE wrong = devices[0];
    wrong.deviceHandle = event;  // an event given as the device
    EXPECT_EQ(read(event, wrong), "kept");
    wrong.deviceHandle = 0;
    EXPECT_EQ(read(event, wrong), "kept");
    EXPECT_EQ(read(devices[0].deviceHandle, devices[0]), "kept");  // a device given as the event
    wrong = devices[0];
    wrong.inputReportLength = 0;
    EXPECT_EQ(read(event, wrong), "kept");
    EXPECT_EQ(read(event, devices[0]), "X");  // the report waited for a right call

    // The device goes away: no reading, no crash; closing twice is harmless.
    machine_->unplug(n);
    EXPECT_EQ(read(event, devices[0]), "kept");
    QEL_CLOSE_HANDLE(devices[0].deviceHandle);
    QEL_CLOSE_HANDLE(devices[0].deviceHandle);
    EXPECT_EQ(read(event, devices[0]), "kept");
    QEL_CLEAR_USB(devices[0].deviceHandle);
    devices_.clear();
    QEL_CLOSE_HANDLE(event);
    QEL_CLOSE_HANDLE(123456);
}

struct Told {
    std::mutex mutex;
    std::vector<std::pair<int32_t, std::string>> events;  // arrived, device
    int32_t window = 0;
};

void tell(int32_t window, int32_t arrived, const char *device, void *context) {
    auto *told = static_cast<Told *>(context);
    std::lock_guard lock(told->mutex);
    told->window = window;
    told->events.emplace_back(arrived, device);
}

TEST_F(UsbHidTest, ArrivalAndRemovalAreToldToTheHost) {
    QEL_SET_USB_NOTIFY(nullptr, nullptr);
    EXPECT_EQ(QEL_REGISTER_NOTIFICATION_USB(77), 0);  // nobody to tell

    Told told;
    QEL_SET_USB_NOTIFY(tell, &told);
    const int32_t handle = QEL_REGISTER_NOTIFICATION_USB(77);
    ASSERT_NE(handle, 0);
    const int n = machine_->plug({"Symbol", 16, false});
    machine_->unplug(n);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard lock(told.mutex);
            if (told.events.size() >= 2 || std::chrono::steady_clock::now() > deadline) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QEL_UNREGISTER_NOTIFICATION_USB(handle);
    machine_->plug({"Symbol", 16, false});  // after the unregistration: not told
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QEL_SET_USB_NOTIFY(nullptr, nullptr);

    std::lock_guard lock(told.mutex);
    const std::string node = (root_ / "dev/hidraw0").string();
    ASSERT_EQ(told.events.size(), 2u);
    EXPECT_EQ(told.events[0], std::make_pair(int32_t{1}, node));
    EXPECT_EQ(told.events[1], std::make_pair(int32_t{0}, node));
    EXPECT_EQ(told.window, 77);
}

}  // namespace
