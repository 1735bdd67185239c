// The reading thread: owns the ports it reads from Start to Stop, and hands what it finds to the
// thread that started it.
//
// A window's thread cannot read: the library's read waits up to a tenth of a second for the rest
// of a line, and a reader exchange (an RFID inventory) waits for the reader's answer. The thread
// sleeps until one of its ports has bytes (or loses its line), runs passes while they find
// something, and queues each reading, in the order found, with the messages it has to show
// ("Port lost: ...", "Port back: ..."). The caller's thread takes them (take()) and filters, logs
// and types them there: the log, the status and the key queue stay on one thread.
//
// The thread is handed the port sessions at start() (the ports already open) and hands them back
// at stop(): nothing else can reach a port meanwhile. What others may ask while it runs (is a port
// open, which ports are lost) it publishes under a lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tapwire/core/port_sessions.h"
#include "tapwire/core/settings.h"

namespace tapwire {

// Readings found by the reading thread that may wait for the caller's thread; beyond this one is
// dropped, and the log says so.
constexpr size_t kFoundCapacity = 4096;

class ReadingThread {
public:
    struct Found {
        bool reading = false;  // a reading, or a message to show
        std::string text;
        int32_t at = 0;        // time of day it was read
    };

    ReadingThread() : open_(kPortStates, false) {}
    ~ReadingThread();  // stops the thread if it runs; the sessions it held are dropped unclosed
    ReadingThread(const ReadingThread &) = delete;
    ReadingThread &operator=(const ReadingThread &) = delete;

    // Starts reading the open ports of `sessions` named by `table`. window: the one the ports were
    // opened with, to close a lost one and open it again. Ignored while it runs.
    void start(PortSessions sessions, const PortTable &table, uint16_t window);
    // Ends a slow exchange at once (the library's port interrupt), waits for the thread, and hands
    // the sessions back, their ports still open except those that were lost.
    PortSessions stop();
    bool running() const { return thread_.joinable(); }

    // Called on the reading thread when what it found begins to wait for take() (once until that
    // runs). It must not call into the thread object: it only asks the caller's thread to take
    // soon. Set and cleared at any time (under the queue's lock).
    void setOnFoundWaiting(std::function<void()> callback);
    // What was found since the last call, in order.
    std::deque<Found> take();

    // As the thread last published them.
    bool portOpen(int portNumber) const;
    // The ports whose device went away: watched and opened again as soon as their device is back.
    std::vector<PortRow> lostPorts() const;

private:
    void run();
    void post(Found found);
    void publish();
    // The ports the thread waits on: open, read by a pass, once each. asked: one of them asks its
    // reader, so the passes must come on a timer.
    std::vector<int16_t> portsToWatch(bool &asked) const;
    void dropLostLines();
    void bringBackLostPorts();

    static constexpr int64_t kPassMs = 10;
    static constexpr int64_t kLostWatchMs = 100;

    // The thread's own, from start() to stop().
    PortSessions sessions_;
    PortTable table_;
    std::vector<ReadRow> rows_;
    std::vector<PortRow> lost_;
    uint16_t window_ = 0;

    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex publishedMutex_;  // guards the two that follow
    std::vector<bool> open_;
    std::vector<PortRow> publishedLost_;

    std::mutex foundMutex_;  // guards what follows
    std::deque<Found> found_;
    size_t foundReadings_ = 0;
    bool foundSignalled_ = false;
    std::function<void()> onFoundWaiting_;
};

}  // namespace tapwire
