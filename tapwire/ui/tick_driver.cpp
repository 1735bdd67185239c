#include "tapwire/ui/tick_driver.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace tapwire::ui {

namespace {
int64_t nowMs() { return QDeadlineTimer::current(Qt::PreciseTimer).deadline(); }
}  // namespace

TickDriver::TickDriver(Core &core, QObject *parent) : QObject(parent), core_(core) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TickDriver::onTimer);
    // From the reading thread: only a queued call, run here by the event loop.
    core_.setOnFoundWaiting([this] { QMetaObject::invokeMethod(this, [this] { wake(); }, Qt::QueuedConnection); });
    // These two come from inside the core (a reading being typed, a mode change): the run they ask
    // for comes from the event loop, never from inside the call.
    core_.keys().onQueued = [this] { wake(); };
    core_.modes().onModeChanged = [this] { wake(); };
}

TickDriver::~TickDriver() {
    // The thread calls this under its lock: once cleared, no call can reach a driver that is gone.
    core_.setOnFoundWaiting(nullptr);
    core_.keys().onQueued = nullptr;
    core_.modes().onModeChanged = nullptr;
}

void TickDriver::start() {
    if (running_) return;
    running_ = true;
    // What the reading thread found, and the keys queued, while stopped.
    wake();
}

void TickDriver::stop() {
    running_ = false;
    timer_.stop();
}

void TickDriver::wake() {
    if (running_) timer_.start(0);
}

void TickDriver::onTimer() {
    if (!running_) return;
    const int64_t now = nowMs();
    const int64_t next = core_.run(now);
    if (next == Core::kNotTimed) return;
    timer_.start(static_cast<int>(std::clamp<int64_t>(next - now, 0, 60'000)));
}

}  // namespace tapwire::ui
