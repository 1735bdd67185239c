// The message hook Tapwire installs: every message of the core and the library as a Qt message
// box, modal, with the icon and buttons asked for.
#pragma once

#include <functional>

#include "runtime/message.h"

namespace tapwire::ui {

rt::Answer showMessageBox(const rt::Message &message);

// Shows the messages of Tapwire's core in `box` (the Qt message box unless a test says otherwise)
// for as long as it lives; the previous hook comes back when it goes.
class MessageBoxHook {
public:
    using Box = std::function<rt::Answer(const rt::Message &)>;
    explicit MessageBoxHook(Box box = &showMessageBox);
    ~MessageBoxHook();
    MessageBoxHook(const MessageBoxHook &) = delete;
    MessageBoxHook &operator=(const MessageBoxHook &) = delete;

private:
    Box box_;
    rt::MessageHook previous_;
};

}  // namespace tapwire::ui
