// The message hook Tapwire installs: every message of the core and the library as a Qt message
// box, modal, with the icon and buttons asked for.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

#include "runtime/message.h"

namespace tapwire::ui {

rt::Answer showMessageBox(const rt::Message &message);

// Shows every message of Tapwire's core and of the library in `box` (the Qt message box unless a
// test says otherwise) for as long as it lives. The library keeps its own copy of the runtime, so
// the hook goes into both: Tapwire's own, and the library's through QEL_SET_MESSAGE_HOOK.
//
// The box is always shown on the thread that made this object (the window's thread): a message
// from another thread waits there until the user has answered. When it goes, Tapwire's previous
// hook comes back and the library has none. Destroy it on the window's thread once no other thread
// can show a message any more: its removal waits for calls in progress, and those wait for the
// window's thread.
class MessageBoxHook {
public:
    using Box = std::function<rt::Answer(const rt::Message &)>;
    explicit MessageBoxHook(Box box = &showMessageBox);
    ~MessageBoxHook();
    MessageBoxHook(const MessageBoxHook &) = delete;
    MessageBoxHook &operator=(const MessageBoxHook &) = delete;

private:
    static int32_t libraryMessage(void *self, const char *text, const char *caption, int32_t icon,
                                  int32_t buttons);
    rt::Answer show(const rt::Message &message);

    Box box_;
    QObject windowThread_;  // lives on the window's thread: the box is shown through it
    rt::MessageHook previous_;
};

}  // namespace tapwire::ui
