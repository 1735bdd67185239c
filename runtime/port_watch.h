// Serial ports plugged in or out, as the system announces them. On Windows the announcements are
// the device notifications (WM_DEVICECHANGE) that a window receives; Linux announces nothing here:
// its ports come and go as device nodes in the folders of watchFolders() (port_map.h), which a
// folder watch sees.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace rt::ports {

// A port came (arrived) or went. name: the port's name as the system gives it ("COM5"); empty
// when the announcement says only that a serial port came or went.
using PortChange = std::function<void(const std::string &name, bool arrived)>;

// Listens, from construction to destruction, on a thread of its own, and calls onChange on that
// thread for each announcement (the callback only hands it on: the listener waits for it).
// Windows: a message-only window, registered for the arrivals and removals of COM port
// interfaces, also takes the port notifications (DBT_DEVTYP_PORT) that are sent to it.
class PortArrivals {
public:
    explicit PortArrivals(PortChange onChange);
    // Stops listening: once it returns, onChange is not running and is never called again.
    ~PortArrivals();
    PortArrivals(const PortArrivals &) = delete;
    PortArrivals &operator=(const PortArrivals &) = delete;

    // Whether announcements can come: false where the system makes none (Linux), or when the
    // listener could not be set up.
    bool listening() const;

    struct Listener;  // each system's own, in its file

private:
    std::unique_ptr<Listener> listener_;
};

// The class of the Windows listener's message-only window, by which a test finds it to send it a
// notification.
inline constexpr const wchar_t *kPortArrivalsWindowClass = L"QelPortArrivals";

}  // namespace rt::ports
