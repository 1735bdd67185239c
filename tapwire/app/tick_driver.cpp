/*
 * Runs core_.tick() on a repeating 10 ms timer, and core_.pumpKeys() on a single-shot timer. That
 * timer is set again after each pump while keys wait, at the key delay but no sooner than 1 ms. A
 * tick starts the pump only when none is pending.
 */
#include "tapwire/app/tick_driver.h"

#include <algorithm>

namespace tapwire::app {

TickDriver::TickDriver(Core &core, QObject *parent) : QObject(parent), core_(core) {
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &TickDriver::onTick);
    pump_.setTimerType(Qt::PreciseTimer);
    pump_.setSingleShot(true);
    connect(&pump_, &QTimer::timeout, this, &TickDriver::onPump);
}

void TickDriver::start() {
    if (!tick_.isActive()) tick_.start();
}

void TickDriver::stop() {
    tick_.stop();
    pump_.stop();
}

void TickDriver::onTick() {
    core_.tick();
    if (!pump_.isActive()) pumpLater();
}

void TickDriver::onPump() {
    core_.pumpKeys();
    pumpLater();
}

void TickDriver::pumpLater() {
    if (!core_.keys().idle()) pump_.start(std::max(1, core_.keys().keyDelay()));
}

}  // namespace tapwire::app
