// A message hook for tests: installed for the recorder's lifetime, it keeps every message and
// answers each with `answer` (which a test may change between messages); the hook before it comes
// back when the recorder goes.
#pragma once

#include <utility>
#include <vector>

#include "runtime/message.h"

namespace rt::test {

class MessageRecorder {
public:
    explicit MessageRecorder(rt::Answer initial = rt::Answer::Ok) : answer(initial) {
        previous_ = rt::setMessageHook([this](const rt::Message &m) {
            messages.push_back(m);
            return this->answer;
        });
    }
    ~MessageRecorder() { rt::setMessageHook(std::move(previous_)); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    std::vector<rt::Message> messages;
    rt::Answer answer;

private:
    rt::MessageHook previous_;
};

}  // namespace rt::test
