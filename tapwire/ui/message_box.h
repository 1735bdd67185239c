// The message hook Tapwire installs: every message of the core and the library as a Qt message
// box, modal, with the icon and buttons asked for.
#pragma once

#include <QObject>
#include <functional>

#include "runtime/message.h"

namespace tapwire::ui {

rt::Answer showMessageBox(const rt::Message &message);

// Shows every message of Tapwire's core and of the library in `box` (the Qt message box unless a
// test says otherwise) for as long as it lives. The program holds one runtime, the library's
// included, so one hook takes them all. It goes in as the runtime's C++ hook rather than through
// QEL_SET_MESSAGE_HOOK: Tapwire's own question before closing (Save/Discard/Cancel) has no code in
// the library's C interface, and the C call cannot give back the hook it replaces.
//
// The box is always shown on the thread that made this object (the window's thread). A message
// from another thread (the reading thread reopening a port) never waits there: the window's
// thread would be waiting for that thread at the same moment when it stops reading or ends, and
// both would wait forever. Such a message is handed to the window's thread to be noted (the log
// and the status line, through setNoticeForOtherThreads; without one, a box shown there without
// anyone waiting for it), and its caller gets the answer of a message nobody saw at once. When
// the hook goes, the previous hook comes back.
class MessageBoxHook {
public:
    using Box = std::function<rt::Answer(const rt::Message &)>;
    explicit MessageBoxHook(Box box = &showMessageBox);
    ~MessageBoxHook();
    // Where messages raised on other threads go, run on the window's thread; empty: a box.
    void setNoticeForOtherThreads(std::function<void(const rt::Message &)> notice);
    MessageBoxHook(const MessageBoxHook &) = delete;
    MessageBoxHook &operator=(const MessageBoxHook &) = delete;

private:
    rt::Answer show(const rt::Message &message);

    Box box_;
    std::function<void(const rt::Message &)> notice_;  // the window's thread's only
    QObject windowThread_;  // lives on the window's thread: the box is shown through it
    rt::MessageHook previous_;
};

}  // namespace tapwire::ui
