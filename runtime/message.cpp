#include "runtime/message.h"

#include <cstdio>
#include <mutex>

namespace rt {
namespace {

std::mutex gMutex;
MessageHook gHook;

Answer firstButton(Buttons b) {
    switch (b) {
        case Buttons::YesNo:
        case Buttons::YesNoCancel: return Answer::Yes;
        case Buttons::RetryCancel: return Answer::Retry;
        default: return Answer::Ok;
    }
}

}  // namespace

MessageHook setMessageHook(MessageHook hook) {
    std::lock_guard lock(gMutex);
    MessageHook previous = std::move(gHook);
    gHook = std::move(hook);
    return previous;
}

Answer showMessage(const Message &message) {
    MessageHook hook;
    {
        std::lock_guard lock(gMutex);
        hook = gHook;
    }
    // Called outside the lock: a hook may show a modal box for as long as the user likes.
    if (hook) return hook(message);
    std::fprintf(stderr, "%s: %s\n", message.caption.c_str(), message.text.c_str());
    return firstButton(message.buttons);
}

}  // namespace rt
