#include "tapwire/core/reading_engine.h"

#include <cstdint>

#include "runtime/clock.h"
#include "runtime/texts.h"

namespace tapwire {

void ReadingEngine::show(std::string message) {
    status_ = std::move(message);
    log_.showAndLog(status_);
}

void ReadingEngine::deliverWaiting() {
    for (ReadingThread::Found &f : thread_.take()) {
        if (f.reading)
            deliverReading(f.text, f.at);
        else
            show(std::move(f.text));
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
    if (active_) return;
    show("Start reading serial port");
    OpenReport r = sessions_.openPorts(settings_.qparaPc, window, false, 20);
    // With no active row the report is empty: say what to do rather than log a blank line.
    show(r.report.empty() ? std::string(kNoActiveEquipment) : r.report);
    setActive(true);
    thread_.start(std::move(sessions_), settings_.qparaPc, window);
}

void ReadingEngine::takeBack() {
    if (thread_.running()) sessions_ = thread_.stop();
    // What was read before the stop is still logged and typed, before the stop's own line.
    deliverWaiting();
}

void ReadingEngine::stopReading(uint16_t window) {
    takeBack();
    show("Stop reading serial port");
    setActive(false);
    const std::string closed = sessions_.closePorts(settings_.qparaPc, "", window);
    if (!closed.empty()) show(closed);
}

void ReadingEngine::endReadingQuietly(uint16_t window) {
    takeBack();
    setActive(false);
    sessions_.closePorts(settings_.qparaPc, "", window);
}

}  // namespace tapwire
