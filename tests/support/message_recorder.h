// A message hook for tests: installed for the recorder's lifetime, it keeps every message and
// answers each with the same answer; the hook before it comes back when the recorder goes.
#pragma once

#include <utility>
#include <vector>

#include "runtime/message.h"

namespace rt::test {

class MessageRecorder {
public:
    explicit MessageRecorder(rt::Answer answer = rt::Answer::Ok) {
        previous_ = rt::setMessageHook([this, answer](const rt::Message &m) {
            messages.push_back(m);
            return answer;
        });
    }
    ~MessageRecorder() { rt::setMessageHook(std::move(previous_)); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    std::vector<rt::Message> messages;

private:
    rt::MessageHook previous_;
};

}  // namespace rt::test
