// The reading engine: while reading is on, passes ask the open ports of the port table, in table
// order, for one complete reading; an accepted reading is logged and typed. The same pass, over
// another table, serves the port test and the console; which table is polled, and where the pass
// goes, is decided by the owner of the modes (modes.h), not by the engine.
//
// Reading runs on a thread of its own. The library's read waits up to a tenth of a second for the
// rest of a line, and a reader exchange (an RFID inventory) waits for the reader's answer: on the
// window's thread those waits froze the window, and a 10 ms tick could neither read faster than a
// reading a tick nor stay idle when nothing arrives. The thread sleeps until one of its ports has
// bytes (or loses its line), runs passes while they find something, and hands each reading, in
// the order found, to the thread that started reading, which filters duplicates, logs and types
// them there: the log, the status and the key queue stay on one thread. Asking the ports in
// their own resumable steps would have kept one thread, but every reader protocol of the library
// would have had to be rewritten around it, for the library's other callers too. The ports
// belong to the reading thread from Start to Stop; nothing else touches them meanwhile (the port
// test and the console cannot run while reading). Stop interrupts a slow exchange through the
// library's port interrupt, so that it ends at once.
//
// The 10 ms tick of earlier versions, run on the caller's thread, stays selectable
// (setReadingOnThread(false)): the benchmarks measure the thread against it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>


#include "qel/serial.h"
#include "tapwire/core/activity_log.h"
#include "tapwire/core/port_sessions.h"
#include "tapwire/core/settings.h"

namespace tapwire {

constexpr size_t kReadingWidth = 99;  // characters of a reading that Tapwire keeps
// What the library's device status says, alone, once a port's line is lost (device unplugged).
constexpr int32_t kLineLostStatus = QEL_READY_LINE_LOST;
constexpr const char *kNoActiveEquipment =
    "No active equipment: tick \"Actif:\" for a port on the \"RS-232 Interface\" tab and Save";

// Readings found by the reading thread that may wait for the window's thread; beyond this one is
// dropped, and the log says so.
constexpr size_t kFoundCapacity = 4096;

class ReadingEngine {
public:
    ReadingEngine(Settings &settings, PortSessions &sessions, ActivityLog &log)
        : settings_(settings), sessions_(sessions), log_(log) {}
    ~ReadingEngine();  // stops the reading thread, if it runs; closes nothing
    ReadingEngine(const ReadingEngine &) = delete;
    ReadingEngine &operator=(const ReadingEngine &) = delete;

    // On (the default): reading runs on a thread of its own, started by startReading and ended by
    // stopReading and endReadingQuietly; tick() does nothing. Off: tick() reads. Changed only
    // while reading is off (ignored otherwise).
    void setReadingOnThread(bool on);
    bool readingOnThread() const { return onThread_; }
    // Called on the reading thread when what it found begins to wait for deliverWaiting() (once
    // until that runs). It must not call into the engine: it only asks the caller's thread to run
    // deliverWaiting() soon. Set and cleared at any time (under the engine's lock).
    void setOnFoundWaiting(std::function<void()> callback);
    // On the thread that started reading: logs and types what the reading thread found, in the
    // order found, and shows its port messages ("Port lost: ...").
    void deliverWaiting();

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
    // Duplicate filter, log line, keystrokes. at: the time of day the reading was read (the
    // duplicate window runs from it); now when not given.
    void deliverReading(std::string_view reading);
    void deliverReading(std::string_view reading, int32_t at);

    // "Start Reading": logs, opens the active rows' ports, turns reading on.
    void startReading(uint16_t window);
    // "Stop Reading": logs, turns reading off, closes the open ports.
    void stopReading(uint16_t window);
    // Reading off and the open ports closed without a word: the program is closing.
    void endReadingQuietly(uint16_t window);
    // One timer tick: a pass over the port table, delivered, and while a pass finds a reading
    // another one at once (at most 64 passes, and none begun once the tick has run 20 ms);
    // nothing while reading is off or runs on its thread.
    void tick();

    // Reading is on: set by startReading only, cleared by stopReading and endReadingQuietly.
    bool active() const { return active_; }

    // Types prefix key, reading, suffix key (it may send the first keys at once, before the
    // reading is logged); false when the keys could not be queued.
    std::function<bool(std::string_view reading)> typeReading;
    // Called when reading turns on or off.
    std::function<void(bool active)> onActiveChanged;
    // Called instead of dropLostPort when a pass finds a port's line lost (the owner of the modes
    // takes it); unset, the engine drops the port itself.
    std::function<void(const PortRow &row)> onLineLost;

    // The ports whose device went away while reading: watched on the lost-line check's cadence
    // and opened again as soon as their device is back. Emptied when reading starts or stops.
    // The reading thread's own while it runs: ask only while it does not.
    const std::vector<PortRow> &lostPorts() const { return lost_; }

    const std::string &statusMessage() const { return status_; }
    const std::string &lastReading() const { return lastReading_; }

private:
    // As the public ones; `found` tells whether any port gave a result, even one that was then
    // dropped (a status line), so that another pass may find more.
    std::string pollPorts(const PortTable &table, bool &found);
    std::string pass(const PortTable &table, uint16_t window, bool &found);
    void show(std::string message);
    // show(), or, on the reading thread, handed to deliverWaiting().
    void note(std::string message);
    void setActive(bool on);
    // The reading thread.
    struct Found {
        bool reading = false;  // a reading, or a message to show
        std::string text;
        int32_t at = 0;        // time of day it was read
    };
    void run();
    void post(Found found);
    void startThread();
    void stopThread();
    bool onReadingThread() const;
    // The ports the thread waits on: open, read by a pass, once each. asked: one of them asks its
    // reader, so the passes must come on a timer.
    std::vector<int16_t> portsToWatch(bool &asked) const;
    void dropLostPorts(const PortTable &table, uint16_t window);
    void bringBackLostPorts(uint16_t window);

    Settings &settings_;
    PortSessions &sessions_;
    ActivityLog &log_;
    static constexpr int kLineCheckTicks = 10;
    static constexpr int64_t kTickMs = 10;
    static constexpr int64_t kLostWatchMs = 100;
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

    bool onThread_ = true;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    PortTable threadTable_;  // the live table as reading started: the thread's own copy
    std::mutex foundMutex_;  // guards what follows
    std::deque<Found> found_;
    size_t foundReadings_ = 0;
    bool foundSignalled_ = false;
    std::function<void()> onFoundWaiting_;
};

}  // namespace tapwire
