// What the program's drivers (tapwire/ui/tick_driver.h, tapwire/app/headless.h) do for a Core,
// without Qt, for the core's tests: the core's schedule run every millisecond, until a condition
// holds or a bound passes.
#pragma once

#include <chrono>
#include <thread>

#include "tapwire/core/core.h"

namespace tapwire::test {

inline int64_t steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class Condition>
bool driveUntil(Core &core, Condition done,
                std::chrono::milliseconds bound = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        core.run(steadyNowMs());
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}


}  // namespace tapwire::test
