#include "tapwire/core/reading_thread.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "qel/serial.h"
#include "runtime/clock.h"
#include "runtime/port_map.h"

namespace tapwire {

ReadingThread::~ReadingThread() { stop(); }

void ReadingThread::setOnFoundWaiting(std::function<void()> callback) {
    std::lock_guard lock(foundMutex_);
    onFoundWaiting_ = std::move(callback);
}

void ReadingThread::post(Found found) {
    std::lock_guard lock(foundMutex_);
    if (found.reading) {
        if (foundReadings_ >= kFoundCapacity) {
            // The caller has not taken the readings for a long while: say which one is gone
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

std::deque<ReadingThread::Found> ReadingThread::take() {
    std::deque<Found> found;
    std::lock_guard lock(foundMutex_);
    found.swap(found_);
    foundReadings_ = 0;
    foundSignalled_ = false;
    return found;
}

void ReadingThread::publish() {
    std::lock_guard lock(publishedMutex_);
    for (size_t port = 0; port < open_.size(); ++port) open_[port] = sessions_.isOpen(static_cast<int>(port));
    publishedLost_ = lost_;
}

bool ReadingThread::portOpen(int portNumber) const {
    if (portNumber < 0 || portNumber >= kPortStates) return false;
    std::lock_guard lock(publishedMutex_);
    return open_[static_cast<size_t>(portNumber)];
}

std::vector<PortRow> ReadingThread::lostPorts() const {
    std::lock_guard lock(publishedMutex_);
    return publishedLost_;
}

std::vector<int16_t> ReadingThread::portsToWatch(bool &asked) const {
    asked = false;
    std::vector<int16_t> ports;
    for (const ReadRow &r : rows_) {
        if (!sessions_.isOpen(r.row.portAdr)) continue;
        ports.push_back(r.row.portAdr);
        asked = asked || r.asked;
    }
    return ports;
}

void ReadingThread::dropLostLines() {
    const std::vector<PortRow> lost = sessions_.lostLines(table_);
    if (lost.empty()) return;
    for (const PortRow &row : lost) {
        // The other ports go on reading; this one is watched and opened again once it is back.
        sessions_.closeLost(row, window_);
        const auto same = [&](const PortRow &r) { return r.portAdr == row.portAdr; };
        if (std::none_of(lost_.begin(), lost_.end(), same)) lost_.push_back(row);
        post({false, portLostMessage(row, true), 0});
    }
    publish();
}

void ReadingThread::bringBackLostPorts() {
    bool changed = false;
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
        sessions_.openPorts(PortTable{*it}, window_, false, 0);
        if (!sessions_.isOpen(it->portAdr)) {
            ++it;  // not there, or not ready to be opened yet: the next check tries again
            continue;
        }
        post({false, "Port back: " + it->portCom + " (plugged in again); reading it again", 0});
        it = lost_.erase(it);
        changed = true;
    }
    if (changed) publish();
}

void ReadingThread::run() {
    rt::Clock &clock = rt::clock();
    bool checkLines = true;
    int64_t lastWatch = clock.steadyMillis();
    int64_t lastPass = 0;
    // Wakes after which a pass found nothing: bytes that no pass takes (a reader that leaves
    // them) would keep the wait awake; after a few, the passes fall back to a 10 ms pace.
    int emptyWakes = 0;
    while (!stopping_) {
        if (checkLines) {
            checkLines = false;
            dropLostLines();
        }
        if (!lost_.empty() && clock.steadyMillis() - lastWatch >= kLostWatchMs) {
            lastWatch = clock.steadyMillis();
            bringBackLostPorts();
        }
        bool found = false;
        lastPass = clock.steadyMillis();
        std::string reading = sessions_.readOnce(rows_, found);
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
        if (asked || emptyWakes >= 4) timeout = std::max<int64_t>(0, lastPass + kPassMs - clock.steadyMillis());
        if (!lost_.empty()) {
            const int64_t watch = std::max<int64_t>(0, lastWatch + kLostWatchMs - clock.steadyMillis());
            timeout = timeout < 0 ? watch : std::min(timeout, watch);
        }
        std::vector<uint8_t> states(waitOn.size());
        const auto n = static_cast<int32_t>(waitOn.size());
        const auto ms = static_cast<int32_t>(std::min<int64_t>(timeout, INT32_MAX));
        int32_t ready = 0;
        if (emptyWakes >= 4) {
            // Bytes that the passes leave would wake the wait at once: sleep out the pace first.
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

void ReadingThread::start(PortSessions sessions, const PortTable &table, uint16_t window) {
    if (running()) return;
    sessions_ = std::move(sessions);
    table_ = table;
    rows_ = rowsToRead(table_);
    lost_.clear();
    window_ = window;
    publish();
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

PortSessions ReadingThread::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        // A pass may be inside a slow exchange (a reader's answer, the rest of a line): the
        // interrupt ends its waits at once. The ports are closed right after, so nothing else sees
        // them so.
        for (const PortRow &row : table_) QEL_INTERRUPT_COM(row.portAdr);
        QEL_WAKE_COM();
        thread_.join();
        stopping_ = false;
    }
    lost_.clear();
    table_.clear();
    rows_.clear();
    // Moved out: the thread's sessions are empty until the next start(), and nothing is open.
    PortSessions handedBack = std::move(sessions_);
    publish();
    return handedBack;
}

}  // namespace tapwire
