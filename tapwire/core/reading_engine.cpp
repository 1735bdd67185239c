#include "tapwire/core/reading_engine.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel/serial.h"
#include "runtime/clock.h"
#include "runtime/port_map.h"
#include "runtime/texts.h"

namespace tapwire {

ReadingEngine::~ReadingEngine() { stopThread(); }

void ReadingEngine::show(std::string message) {
    status_ = std::move(message);
    log_.showAndLog(status_);
}

void ReadingEngine::note(std::string message) {
    if (onReadingThread())
        post({false, std::move(message), 0});
    else
        show(std::move(message));
}

namespace {
// The engine whose reading thread this is (the thread object itself is still being assigned when
// the thread begins, so it cannot be asked).
thread_local const ReadingEngine *tReadingFor = nullptr;
}  // namespace

bool ReadingEngine::onReadingThread() const { return tReadingFor == this; }

void ReadingEngine::setReadingOnThread(bool on) {
    if (!active_) onThread_ = on;
}

void ReadingEngine::setOnFoundWaiting(std::function<void()> callback) {
    std::lock_guard lock(foundMutex_);
    onFoundWaiting_ = std::move(callback);
}

void ReadingEngine::post(Found found) {
    std::lock_guard lock(foundMutex_);
    if (found.reading) {
        if (foundReadings_ >= kFoundCapacity) {
            // The window has not taken the readings for a long while: say which one is gone
            // rather than let the queue grow without end.
            found = {false, "Reading queue full: " + found.text + " was dropped", 0};
        } else {
            ++foundReadings_;
        }
    }
    found_.push_back(std::move(found));
    if (foundSignalled_) return;
    foundSignalled_ = true;
    // Under the lock, so that the callback cannot be cleared (and its owner gone) meanwhile; it
    // only posts to the other thread.
    if (onFoundWaiting_) onFoundWaiting_();
}

void ReadingEngine::deliverWaiting() {
    std::deque<Found> found;
    {
        std::lock_guard lock(foundMutex_);
        found.swap(found_);
        foundReadings_ = 0;
        foundSignalled_ = false;
    }
    for (Found &f : found) {
        if (f.reading)
            deliverReading(f.text, f.at);
        else
            show(std::move(f.text));
    }
}

std::vector<int16_t> ReadingEngine::portsToWatch(bool &asked) const {
    asked = false;
    std::vector<int16_t> seen;  // a port is read with the first row that names it
    std::vector<int16_t> ports;
    for (const PortRow &row : threadTable_) {
        const PortState *st = sessions_.state(row.portAdr);
        if (!st || !st->open) continue;
        if (std::find(seen.begin(), seen.end(), row.portAdr) != seen.end()) continue;
        seen.push_back(row.portAdr);
        // A port the passes never read would keep the wait awake with its bytes.
        if (rt::toUpper1252(rt::trimRight(row.modele)) == "METTLER TOLEDO") continue;
        ports.push_back(row.portAdr);
        if (QEL_MODEL_ASKS_READER(row.modele.data(), static_cast<int32_t>(row.modele.size())) == 1)
            asked = true;
    }
    return ports;
}

void ReadingEngine::run() {
    tReadingFor = this;
    rt::Clock &clock = rt::clock();
    bool checkLines = true;
    int64_t lastWatch = clock.steadyMillis();
    int64_t lastPass = 0;
    // Wakes after which a pass found nothing: bytes that no pass takes (a reader that leaves
    // them) would keep the wait awake; after a few, the passes fall back to the tick's pace.
    int emptyWakes = 0;
    while (!stopping_) {
        if (checkLines) {
            checkLines = false;
            dropLostPorts(threadTable_, window_);
        }
        if (!lost_.empty() && clock.steadyMillis() - lastWatch >= kLostWatchMs) {
            lastWatch = clock.steadyMillis();
            bringBackLostPorts(window_);
        }
        bool found = false;
        lastPass = clock.steadyMillis();
        std::string reading = pollPorts(threadTable_, found);
        // A reading taken from its port is handed over even when Stop came during the pass: the
        // pass may have gone on to it after Stop cut short a wait on an earlier port.
        if (!reading.empty()) post({true, std::move(reading), clock.now().time});
        if (stopping_) break;
        if (found) {
            emptyWakes = 0;
            continue;  // one reading per pass, and the next pass at once
        }

        bool asked = false;
        std::vector<int16_t> waitOn = portsToWatch(asked);
        int64_t timeout = -1;  // nothing timed: sleep until a port has bytes
        if (asked || emptyWakes >= 4) timeout = std::max<int64_t>(0, lastPass + kTickMs - clock.steadyMillis());
        if (!lost_.empty()) {
            const int64_t watch = std::max<int64_t>(0, lastWatch + kLostWatchMs - clock.steadyMillis());
            timeout = timeout < 0 ? watch : std::min(timeout, watch);
        }
        std::vector<uint8_t> states(waitOn.size());
        const auto n = static_cast<int32_t>(waitOn.size());
        const auto ms = static_cast<int32_t>(std::min<int64_t>(timeout, INT32_MAX));
        int32_t ready = 0;
        if (emptyWakes >= 4) {
            // Bytes that the passes leave would wake the wait at once: sleep out the tick first.
            QEL_WAIT_COM(nullptr, nullptr, 0, ms);
            ready = QEL_WAIT_COM(waitOn.data(), states.data(), n, 0);
        } else {
            ready = QEL_WAIT_COM(waitOn.data(), states.data(), n, ms);
        }
        if (ready == QEL_WAIT_TIMED_OUT || ready == QEL_WAIT_WOKEN) {
            emptyWakes = 0;
            continue;
        }
        ++emptyWakes;  // reset by the next pass if it finds something
        if (std::find(states.begin(), states.end(), uint8_t{QEL_WAIT_LOST}) != states.end()) checkLines = true;
    }
}

void ReadingEngine::startThread() {
    threadTable_ = settings_.qparaPc;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void ReadingEngine::stopThread() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    // A pass may be inside a slow exchange (a reader's answer, the rest of a line): the interrupt
    // ends its waits at once. The ports are closed right after, so nothing else sees them so.
    for (const PortRow &row : threadTable_) QEL_INTERRUPT_COM(row.portAdr);
    QEL_WAKE_COM();
    thread_.join();
    stopping_ = false;
}

std::string ReadingEngine::pollPorts(const PortTable &table) {
    bool found = false;
    return pollPorts(table, found);
}

std::string ReadingEngine::pollPorts(const PortTable &table, bool &found) {
    found = false;
    std::vector<int16_t> polled;  // a port named by two rows is read with the first row's settings
    for (const PortRow &row : table) {
        PortState *st = sessions_.state(row.portAdr);
        if (!st || !st->open) continue;
        if (std::find(polled.begin(), polled.end(), row.portAdr) != polled.end()) continue;
        polled.push_back(row.portAdr);
        // Scales share the table but are read by other software.
        if (rt::toUpper1252(rt::trimRight(row.modele)) == "METTLER TOLEDO") continue;

        const std::string model = rt::padTo(row.modele, kModelWidth);
        const std::string terminator = rt::padTo(row.caractere, kTerminatorWidth);
        char result[1001];
        QEL_READ_COM(row.portAdr, model.data(), static_cast<int32_t>(model.size()),
                     terminator.data(), static_cast<int32_t>(terminator.size()), 2, st->pending,
                     kPendingCapacity, result, sizeof result);
        std::string reading(rt::trimRight(result));
        if (reading.empty()) continue;
        found = true;
        if (reading.rfind("S-IND", 0) == 0) continue;  // the reader's own status lines
        if (reading.size() > kReadingWidth) reading.resize(kReadingWidth);
        return reading;  // one reading per pass
    }
    return {};
}

void ReadingEngine::dropLostPorts(const PortTable &table, uint16_t window) {
    for (const PortRow &row : table) {
        PortState *st = sessions_.state(row.portAdr);
        if (!st || !st->open || THEDEVICEISREADY(row.portAdr) != kLineLostStatus) continue;
        if (onLineLost && !onReadingThread())
            onLineLost(row);
        else
            dropLostPort(row, window, active_);
    }
}

void ReadingEngine::dropLostPort(const PortRow &row, uint16_t window, bool watch) {
    PortState *st = sessions_.state(row.portAdr);
    if (!st || !st->open) return;
    // The other ports go on reading. Closing this one stops the question being asked every tick
    // and frees the name, so that the device can be opened again once it is back; the half line
    // it left would otherwise be glued to the first reading after that.
    QEL_CLOSE_COM(row.portAdr, window);
    st->open = false;
    st->pending[0] = '\0';
    if (!watch) {
        note("Port lost: " + row.portCom +
             " (unplugged, or the device closed the line); Stop then Start Reading opens it again");
        return;
    }
    const auto same = [&](const PortRow &r) { return r.portAdr == row.portAdr; };
    if (std::none_of(lost_.begin(), lost_.end(), same)) lost_.push_back(row);
    note("Port lost: " + row.portCom +
         " (unplugged, or the device closed the line); it is opened again as soon as it is back");
}

void ReadingEngine::bringBackLostPorts(uint16_t window) {
    for (auto it = lost_.begin(); it != lost_.end();) {
        // Where the system can say that the device is missing (Linux: no device node), asking it
        // is cheaper than an open every tenth of a second. Where it cannot (a Windows port that no
        // list of the system names) the open is the question.
        const std::optional<std::string> path = rt::ports::resolve(it->portAdr);
        if (!path || rt::ports::devicePresence(*path) == rt::ports::Presence::absent) {
            ++it;
            continue;
        }
        // Not flushed: what the device sent since it came back is its first reading. Quiet: no
        // box, and the report of a failed open is dropped, since the watch asks again and again
        // until the device is back.
        const PortTable one{*it};
        sessions_.openPorts(one, window, false, 0);
        if (!sessions_.isOpen(it->portAdr)) {
            ++it;  // not there, or not ready to be opened yet: the next check tries again
            continue;
        }
        note("Port back: " + it->portCom + " (plugged in again); reading it again");
        it = lost_.erase(it);
    }
}

void ReadingEngine::deliverReading(std::string_view reading) {
    deliverReading(reading, rt::clock().now().time);
}

void ReadingEngine::deliverReading(std::string_view reading, int32_t now) {
    reading = rt::trimRight(reading);
    if (reading.empty()) return;
    if (!lastReading_.empty()) {
        // After midnight the clock restarts from small values: forget the last reading then.
        if (lastReadingTime_ > now ||
            int64_t{lastReadingTime_} + int64_t{settings_.glo.duplicateDelais} * 100 < now)
            lastReading_.clear();
    }
    if (reading == lastReading_) {
        lastReadingTime_ = now;  // a value that keeps coming stays suppressed
        return;
    }
    lastReading_ = std::string(reading);
    lastReadingTime_ = now;
    // The keys go first: writing the log line and showing it take longer than typing, and the
    // user waits for the keys, not for the log.
    const bool queued = !typeReading || typeReading(reading);
    show("Read: " + std::string(reading));
    if (!queued) show("Keyboard queue full: " + std::string(reading) + " was not typed");
}

void ReadingEngine::setActive(bool on) {
    if (active_ == on) return;
    active_ = on;
    if (onActiveChanged) onActiveChanged(on);
}

void ReadingEngine::startReading(uint16_t window) {
    window_ = window;
    lost_.clear();
    show("Start reading serial port");
    OpenReport r = sessions_.openPorts(settings_.qparaPc, window, false, 20);
    // With no active row the report is empty: say what to do rather than log a blank line.
    show(r.report.empty() ? std::string(kNoActiveEquipment) : r.report);
    setActive(true);
    if (onThread_) startThread();
}

void ReadingEngine::stopReading(uint16_t window) {
    // What was read before the stop is still logged and typed, before the stop's own line.
    stopThread();
    deliverWaiting();
    show("Stop reading serial port");
    setActive(false);
    lost_.clear();
    const std::string closed = sessions_.closePorts(settings_.qparaPc, "", window);
    if (!closed.empty()) show(closed);
}

void ReadingEngine::endReadingQuietly(uint16_t window) {
    stopThread();
    deliverWaiting();
    setActive(false);
    lost_.clear();
    sessions_.closePorts(settings_.qparaPc, "", window);
}

std::string ReadingEngine::pass(const PortTable &table, uint16_t window) {
    bool found = false;
    return pass(table, window, found);
}

std::string ReadingEngine::pass(const PortTable &table, uint16_t window, bool &found) {
    // Asking for the line status costs as much as the read itself; a tenth of a second is soon
    // enough to notice an unplugged device.
    if (++ticksSinceLineCheck_ >= kLineCheckTicks) {
        ticksSinceLineCheck_ = 0;
        dropLostPorts(table, window);
        if (active_ && !lost_.empty()) bringBackLostPorts(window);
    }
    return pollPorts(table, found);
}

void ReadingEngine::tick() {
    if (!active_ || thread_.joinable()) return;
    // One reading per pass, but a pass that found one is followed at once by another: readings
    // that arrive faster than the ticks would otherwise pile up in the pending texts until they
    // overflow. A pass that finds nothing ends the tick; so do the pass and time bounds, so that
    // a device that never falls silent (or a slow reader exchange) cannot hold the tick forever.
    const int64_t start = rt::clock().steadyMillis();
    bool found = false;
    deliverReading(pass(settings_.qparaPc, window_, found));
    for (int passes = 1; found && passes < kPassesPerTick && active_ &&
                         rt::clock().steadyMillis() - start < kTickBudgetMs;
         ++passes)
        deliverReading(pollPorts(settings_.qparaPc, found));
}

}  // namespace tapwire
