// What the program's driver (tapwire/ui/tick_driver.h) does for a Core, without Qt, for the
// core's tests: a tick while the core needs one, what the reading thread found delivered, the keys
// sent; every millisecond, until a condition holds or a bound passes.
#pragma once

#include <chrono>
#include <thread>

#include "tapwire/core/core.h"

namespace tapwire::test {

template <class Condition>
bool driveUntil(Core &core, Condition done,
                std::chrono::milliseconds bound = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (core.needsTicks()) core.tick();
        core.deliverFound();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace tapwire::test
