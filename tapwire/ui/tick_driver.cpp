#include "tapwire/ui/tick_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tapwire::ui {

TickDriver::TickDriver(Core &core, QObject *parent) : QObject(parent), core_(core) {
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &TickDriver::onTick);
    pump_.setTimerType(Qt::PreciseTimer);
    pump_.setSingleShot(true);
    connect(&pump_, &QTimer::timeout, this, &TickDriver::onPump);
    if (const char *engine = std::getenv("TAPWIRE_READING"); engine && std::strcmp(engine, "ticks") == 0)
        core_.setReadingOnThread(false);
    // From the reading thread: only a queued call, run here by the event loop.
    core_.setOnFoundWaiting([this] { QMetaObject::invokeMethod(this, [this] { onFound(); }, Qt::QueuedConnection); });
    core_.keys().onQueued = [this] {
        if (running_ && !pump_.isActive()) pump_.start(0);
    };
    core_.modes().onModeChanged = [this] { syncTicks(); };
}

TickDriver::~TickDriver() {
    // The engine calls this under its lock: once cleared, no call can reach a driver that is gone.
    core_.setOnFoundWaiting(nullptr);
    core_.keys().onQueued = nullptr;
    core_.modes().onModeChanged = nullptr;
}

void TickDriver::start() {
    if (running_) return;
    running_ = true;
    syncTicks();
    // What the reading thread found, and the keys queued, while stopped.
    onFound();
}

void TickDriver::stop() {
    running_ = false;
    tick_.stop();
    pump_.stop();
}

void TickDriver::syncTicks() {
    if (running_ && core_.needsTicks()) {
        if (!tick_.isActive()) tick_.start();
    } else {
        tick_.stop();
    }
}

void TickDriver::onTick() {
    core_.tick();
    if (!pump_.isActive()) pumpLater();
}

void TickDriver::onFound() {
    if (!running_) return;
    core_.deliverFound();
    if (!pump_.isActive()) pumpLater();
}

void TickDriver::onPump() {
    core_.pumpKeys();
    pumpLater();
}

void TickDriver::pumpLater() {
    if (!core_.keys().idle()) pump_.start(core_.keys().nextPumpMs());
}

}  // namespace tapwire::ui
