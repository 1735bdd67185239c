// The reading engine: while reading is on, every tick asks the open ports of the port table, in
// table order, for one complete reading; an accepted reading is logged and typed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tapwire/core/activity_log.h"
#include "tapwire/core/port_sessions.h"
#include "tapwire/core/settings.h"

namespace tapwire {

constexpr size_t kReadingWidth = 99;  // characters of a reading that Tapwire keeps
// What the library's device status says, alone, once a port's line is lost (device unplugged).
constexpr int32_t kLineLostStatus = 0x100;
constexpr const char *kNoActiveEquipment =
    "No active equipment: tick \"Actif:\" for a port on the \"RS-232 Interface\" tab and Save";

class ReadingEngine {
public:
    ReadingEngine(Settings &settings, PortSessions &sessions, ActivityLog &log)
        : settings_(settings), sessions_(sessions), log_(log) {}

    // One pass over the port table: the first reading found (earlier rows first), or empty. A port
    // that two rows name is read once, with the first of them (the later one could not open it).
    std::string pollPorts();
    // Duplicate filter, log line, keystrokes.
    void deliverReading(std::string_view reading);

    // "Start Reading": logs, opens the active rows' ports, turns reading on.
    void startReading(uint16_t window);
    // "Stop Reading": logs, turns reading off, closes the open ports.
    void stopReading(uint16_t window);
    // One timer tick: nothing while reading is off.
    void tick();

    bool active() const { return active_; }
    void setActive(bool on);  // the port test turns reading on and off without opening ports

    // Types prefix key, reading, suffix key; false when the keys could not be queued.
    std::function<bool(std::string_view reading)> typeReading;
    // While set (the port test of the "RS-232 Interface" tab), each tick's pass goes here,
    // reading or not, instead of being delivered.
    std::function<void(const std::string &reading)> testPass;
    // Called when reading turns on or off (the window enables and disables its tabs).
    std::function<void(bool active)> onActiveChanged;

    const std::string &statusMessage() const { return status_; }
    const std::string &lastReading() const { return lastReading_; }

private:
    void show(std::string message);
    void dropLostPorts();
    void dropLostPort(const PortRow &row, PortState &st);

    Settings &settings_;
    PortSessions &sessions_;
    ActivityLog &log_;
    static constexpr int kLineCheckTicks = 10;
    uint16_t window_ = 0;  // the one the ports were opened with, to close a lost one
    int ticksSinceLineCheck_ = 0;
    bool active_ = false;
    std::string status_;
    std::string lastReading_;
    int32_t lastReadingTime_ = 0;
};

}  // namespace tapwire
