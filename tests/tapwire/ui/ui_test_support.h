// Helpers shared by the UI tests: waiting for a condition while the event loop runs, and a
// recorder for message boxes.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "runtime/message.h"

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

// Installs itself as the message hook for its lifetime and keeps every message, answered "OK".
class MessageRecorder {
public:
    MessageRecorder() {
        previous_ = rt::setMessageHook([this](const rt::Message &m) {
            messages.push_back(m);
            return rt::Answer::Ok;
        });
    }
    ~MessageRecorder() { rt::setMessageHook(std::move(previous_)); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    std::vector<rt::Message> messages;

private:
    rt::MessageHook previous_;
};

}  // namespace tapwire::test
