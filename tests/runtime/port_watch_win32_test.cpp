// The Windows port listener: what its message-only window makes of device notifications. The
// system sends none for Wine's ports, so the test sends them to the window itself, found by its
// class, as the system would (SendMessage returns once the window has handled it).
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/port_watch.h"

namespace {

struct Change {
    std::string name;
    bool arrived;
    bool operator==(const Change &) const = default;
};

// A port notification naming `name`, laid out as the system makes one.
std::vector<unsigned char> portNotification(const wchar_t *name, DWORD type = DBT_DEVTYP_PORT) {
    const size_t size = offsetof(DEV_BROADCAST_PORT_W, dbcp_name) + (wcslen(name) + 1) * sizeof(wchar_t);
    std::vector<unsigned char> bytes(size);
    DEV_BROADCAST_PORT_W head{};
    head.dbcp_size = static_cast<DWORD>(size);
    head.dbcp_devicetype = type;
    std::memcpy(bytes.data(), &head, offsetof(DEV_BROADCAST_PORT_W, dbcp_name));
    std::memcpy(bytes.data() + offsetof(DEV_BROADCAST_PORT_W, dbcp_name), name, (wcslen(name) + 1) * sizeof(wchar_t));
    return bytes;
}

std::vector<unsigned char> interfaceNotification() {
    DEV_BROADCAST_DEVICEINTERFACE_W head{};
    head.dbcc_size = sizeof head;
    head.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::vector<unsigned char> bytes(sizeof head);
    std::memcpy(bytes.data(), &head, sizeof head);
    return bytes;
}

HWND listenerWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, rt::ports::kPortArrivalsWindowClass, nullptr); }

TEST(PortArrivalsWin32, PortsComingAndGoingAreToldAndNothingElse) {
    std::mutex mutex;
    std::vector<Change> told;
    {
        rt::ports::PortArrivals arrivals([&](const std::string &name, bool arrived) {
            std::lock_guard lock(mutex);
            told.push_back({name, arrived});
        });
        ASSERT_TRUE(arrivals.listening());
        const HWND window = listenerWindow();
        ASSERT_NE(window, nullptr);

        const struct {
            const char *name;
            WPARAM event;
            std::vector<unsigned char> data;
            std::vector<Change> expected;
        } rows[] = {
            {"a port plugged in", DBT_DEVICEARRIVAL, portNotification(L"COM5"), {{"COM5", true}}},
            {"a port pulled out", DBT_DEVICEREMOVECOMPLETE, portNotification(L"COM5"), {{"COM5", false}}},
            {"a COM port interface plugged in", DBT_DEVICEARRIVAL, interfaceNotification(), {{"", true}}},
            {"a port asked whether it may go", DBT_DEVICEQUERYREMOVE, portNotification(L"COM5"), {}},
            {"a volume plugged in", DBT_DEVICEARRIVAL, portNotification(L"E", DBT_DEVTYP_VOLUME), {}},
        };
        for (const auto &row : rows) {
            {
                std::lock_guard lock(mutex);
                told.clear();
            }
            std::vector<unsigned char> data = row.data;
            SendMessageW(window, WM_DEVICECHANGE, row.event, reinterpret_cast<LPARAM>(data.data()));
            std::lock_guard lock(mutex);
            EXPECT_EQ(told, row.expected) << row.name;
        }
        told.clear();
    }
    // Once the listener is gone, so is its window, and nothing more is told.
    EXPECT_EQ(listenerWindow(), nullptr);
    EXPECT_TRUE(told.empty());
}

}  // namespace
