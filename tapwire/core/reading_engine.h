// The reading engine: "Start Reading" opens the active rows' ports and hands them to the reading
// thread (reading_thread.h), which reads them until "Stop Reading" takes them back and closes
// them. On the thread that started reading, deliverWaiting() takes what the thread found, in the
// order found: readings pass the duplicate filter and are typed and logged; the thread's messages
// ("Port lost: ...") are shown. The log, the status and the key queue stay on that one thread.
//
// The port test and the console do not read through the engine: they own port sessions of their
// own (modes.h). While reading, the ports are the thread's alone; Stop interrupts a slow exchange
// through the library's port interrupt, so that it ends at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tapwire/core/activity_log.h"
#include "tapwire/core/port_sessions.h"
#include "tapwire/core/reading_thread.h"
#include "tapwire/core/settings.h"

namespace tapwire {

constexpr const char *kNoActiveEquipment =
    "No active equipment: tick \"Actif:\" for a port on the \"RS-232 Interface\" tab and Save";

class ReadingEngine {
public:
    // labels: what the open reports name each port's device with (may be null); it must outlive
    // the engine.
    ReadingEngine(Settings &settings, ActivityLog &log, const DeviceLabels *labels = nullptr)
        : settings_(settings), log_(log), sessions_(labels) {}
    ReadingEngine(const ReadingEngine &) = delete;
    ReadingEngine &operator=(const ReadingEngine &) = delete;

    // Called on the reading thread when what it found begins to wait for deliverWaiting() (once
    // until that runs). It must not call into the engine: it only asks the caller's thread to run
    // deliverWaiting() soon. Set and cleared at any time.
    void setOnFoundWaiting(std::function<void()> callback) { thread_.setOnFoundWaiting(std::move(callback)); }
    // On the thread that started reading: logs and types what the reading thread found, in the
    // order found, and shows its port messages ("Port lost: ...").
    void deliverWaiting();

    // Duplicate filter, log line, keystrokes. at: the time of day the reading was read (the
    // duplicate window runs from it); now when not given.
    void deliverReading(std::string_view reading);
    void deliverReading(std::string_view reading, int32_t at);
    // Shows a message in the status and logs it (what the engine says, and the port test's port
    // messages, go the same way).
    void show(std::string message);

    // "Start Reading": logs, opens the active rows' ports, hands them to the reading thread.
    void startReading(uint16_t window);
    // "Stop Reading": takes the ports back from the thread, delivers what it found, logs, closes
    // the open ports.
    void stopReading(uint16_t window);
    // Reading off and the open ports closed without a word: the program is closing.
    void endReadingQuietly(uint16_t window);

    // Reading is on: set by startReading only, cleared by stopReading and endReadingQuietly.
    bool active() const { return active_; }
    // Whether the port is open for reading (as the reading thread last said, while it reads).
    bool portOpen(int portNumber) const {
        return thread_.running() ? thread_.portOpen(portNumber) : sessions_.isOpen(portNumber);
    }
    // The ports whose device went away while reading: watched and opened again as soon as their
    // device is back. Empty while reading is off.
    std::vector<PortRow> lostPorts() const { return thread_.lostPorts(); }

    // Types prefix key, reading, suffix key (it may send the first keys at once, before the
    // reading is logged); false when the keys could not be queued.
    std::function<bool(std::string_view reading)> typeReading;
    // Called when reading turns on or off.
    std::function<void(bool active)> onActiveChanged;

    const std::string &statusMessage() const { return status_; }
    const std::string &lastReading() const { return lastReading_; }

private:
    void setActive(bool on);
    void takeBack();

    Settings &settings_;
    ActivityLog &log_;
    // The reading ports' sessions while reading is off; the thread's from Start to Stop.
    PortSessions sessions_;
    ReadingThread thread_;
    bool active_ = false;
    std::string status_;
    std::string lastReading_;
    int32_t lastReadingTime_ = 0;
};

}  // namespace tapwire
