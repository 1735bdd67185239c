// The tick engine: how Tapwire read its ports before the reading thread, kept here as the baseline
// that reading_stall_bench measures the thread against. It is not the product (Tapwire reads on a
// thread of its own, tapwire/core/reading_thread.h); it is the earlier design, rebuilt from the
// same port sessions so that the benchmark can still show what the thread spares the window.
//
// On a 10 ms timer of the event loop's thread it runs passes over the rows' ports: a pass that
// found something is followed at once by another, at most 64 in a tick and none begun once the
// tick has run 20 ms, so that a device that never falls silent cannot hold the loop forever.
// Every tenth tick it asks for the lines and closes the ports whose line is lost. Each wait of the
// reader (the rest of a started line) is spent on the event loop's thread: that is what the
// benchmark shows. The readings are only counted: nothing is logged or typed.
#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tapwire/core/port_sessions.h"
#include "tapwire/core/settings.h"

namespace tapwire::bench {

class TickReader {
public:
    static constexpr int kTickMs = 10;
    static constexpr int kPassesPerTick = 64;
    static constexpr std::chrono::milliseconds kTickBudget{20};
    static constexpr int kLineCheckTicks = 10;

    // Reads the ports of `table` (copied); `window` only names the window in the library's reports.
    TickReader(PortTable table, uint16_t window) : table_(std::move(table)), window_(window) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
    }
    ~TickReader() { stop(); }
    TickReader(const TickReader &) = delete;
    TickReader &operator=(const TickReader &) = delete;

    // Opens the ports of the table's active rows and starts the ticks; the open report (the
    // library's lines, one per row). Check isOpen() for each port the run needs.
    std::string start() {
        OpenReport report = sessions_.openPorts(table_, window_, false, 20);
        rows_ = rowsToRead(table_);
        timer_.start();
        return report.report + report.errors;
    }
    // Ends the ticks and closes the ports.
    void stop() {
        timer_.stop();
        sessions_.closePorts(table_, "", window_);
    }

    bool isOpen(int portNumber) const { return sessions_.isOpen(portNumber); }
    uint64_t ticks() const { return ticks_; }
    uint64_t passes() const { return passes_; }
    uint64_t readings() const { return readings_; }
    uint64_t lostPorts() const { return lostPorts_; }

private:
    void tick() {
        ++ticks_;
        // Asking for the line status costs as much as a read: a tenth of a second is soon enough.
        if (++ticksSinceLineCheck_ >= kLineCheckTicks) {
            ticksSinceLineCheck_ = 0;
            for (const PortRow &row : sessions_.lostLines(table_)) {
                sessions_.closeLost(row, window_);
                ++lostPorts_;
            }
        }
        const auto began = std::chrono::steady_clock::now();
        bool found = true;
        for (int pass = 0; found && pass < kPassesPerTick &&
                           (pass == 0 || std::chrono::steady_clock::now() - began < kTickBudget);
             ++pass) {
            ++passes_;
            if (!sessions_.readOnce(rows_, found).empty()) ++readings_;
        }
    }

    PortTable table_;
    uint16_t window_;
    PortSessions sessions_;
    std::vector<ReadRow> rows_;
    QTimer timer_;
    int ticksSinceLineCheck_ = 0;
    uint64_t ticks_ = 0;
    uint64_t passes_ = 0;
    uint64_t readings_ = 0;
    uint64_t lostPorts_ = 0;
};

}  // namespace tapwire::bench
