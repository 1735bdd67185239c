// Helpers shared by the UI tests: waiting for a condition while the event loop runs, and the
// recorder for message boxes.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/message_recorder.h"

namespace tapwire::test {

// Runs the event loop until `condition` holds or `bound` has passed; the condition's last value.
inline bool waitUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    QDeadlineTimer deadline(bound);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QTest::qWait(5);
    }
    return true;
}


}  // namespace tapwire::test
