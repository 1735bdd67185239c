// The reading engine: while reading is on, every tick asks the open ports of the port table, in
// table order, for one complete reading; an accepted reading is logged and typed. The same pass,
// over another table, serves the port test and the console; which table a tick polls, and where
// its pass goes, is decided by the owner of the modes (modes.h), not by the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

    // One pass over a table: the first reading found (earlier rows first), or empty. A port that
    // two rows name is read once, with the first of them (the later one could not open it).
    std::string pollPorts(const PortTable &table);
    // One tick's pass over a table: every tenth one first drops the ports whose line is lost and,
    // while reading, opens again the lost ports whose device is back; then pollPorts. `window` is
    // the one the table's ports were opened with.
    std::string pass(const PortTable &table, uint16_t window);
    // The port's device is gone: closes it, empties its pending text and says so in the status
    // message and the log. The other ports are not touched. watch: the port is kept in
    // lostPorts() and opened again, with "Port back: ..." logged, once its device is back (while
    // reading; the port test and the console leave that to the user).
    void dropLostPort(const PortRow &row, uint16_t window, bool watch = false);
    // Duplicate filter, log line, keystrokes.
    void deliverReading(std::string_view reading);

    // "Start Reading": logs, opens the active rows' ports, turns reading on.
    void startReading(uint16_t window);
    // "Stop Reading": logs, turns reading off, closes the open ports.
    void stopReading(uint16_t window);
    // Reading off and the open ports closed without a word: the program is closing.
    void endReadingQuietly(uint16_t window);
    // One timer tick: a pass over the port table, delivered, and while a pass finds a reading
    // another one at once (at most 64 passes, and none begun once the tick has run 20 ms);
    // nothing while reading is off.
    void tick();

    // Reading is on: set by startReading only, cleared by stopReading and endReadingQuietly.
    bool active() const { return active_; }

    // Types prefix key, reading, suffix key; false when the keys could not be queued.
    std::function<bool(std::string_view reading)> typeReading;
    // Called when reading turns on or off.
    std::function<void(bool active)> onActiveChanged;
    // Called instead of dropLostPort when a pass finds a port's line lost (the owner of the modes
    // takes it); unset, the engine drops the port itself.
    std::function<void(const PortRow &row)> onLineLost;

    // The ports whose device went away while reading: watched on the lost-line check's cadence
    // and opened again as soon as their device is back. Emptied when reading starts or stops.
    const std::vector<PortRow> &lostPorts() const { return lost_; }

    const std::string &statusMessage() const { return status_; }
    const std::string &lastReading() const { return lastReading_; }

private:
    // As the public ones; `found` tells whether any port gave a result, even one that was then
    // dropped (a status line), so that another pass may find more.
    std::string pollPorts(const PortTable &table, bool &found);
    std::string pass(const PortTable &table, uint16_t window, bool &found);
    void show(std::string message);
    void setActive(bool on);
    void dropLostPorts(const PortTable &table, uint16_t window);
    void bringBackLostPorts(uint16_t window);

    Settings &settings_;
    PortSessions &sessions_;
    ActivityLog &log_;
    static constexpr int kLineCheckTicks = 10;
    // A tick's passes: enough to keep up with a port sending a thousand readings a second, and a
    // tick that has run for two ticks' time begins no further pass.
    static constexpr int kPassesPerTick = 64;
    static constexpr int64_t kTickBudgetMs = 20;
    uint16_t window_ = 0;  // the one the ports were opened with, to close a lost one
    int ticksSinceLineCheck_ = 0;
    bool active_ = false;
    std::string status_;
    std::string lastReading_;
    int32_t lastReadingTime_ = 0;
    std::vector<PortRow> lost_;
};

}  // namespace tapwire
