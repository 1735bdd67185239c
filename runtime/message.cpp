#include "runtime/message.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rt {
namespace {

// One installed hook and the number of its calls in progress. A call keeps its slot alive, so a
// replaced hook is never destroyed under a running call.
struct Slot {
    MessageHook hook;
    int running = 0;
};

std::mutex gMutex;
std::condition_variable gCallEnded;
std::shared_ptr<Slot> gSlot;
// The slots whose hook this thread is inside of, innermost last. Made by the first call and freed
// when the last one ends: a thread_local with a destructor, in a program linked statically by
// mingw-w64, is destroyed after its thread's storage is gone.
thread_local std::vector<const Slot *> *tInside = nullptr;

// Ends the bookkeeping of one call, also when the hook throws.
class RunningCall {
public:
    explicit RunningCall(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {
        if (tInside == nullptr) tInside = new std::vector<const Slot *>;
        tInside->push_back(slot_.get());
    }
    ~RunningCall() {
        tInside->pop_back();
        if (tInside->empty()) {
            delete tInside;
            tInside = nullptr;
        }
        {
            std::lock_guard lock(gMutex);
            --slot_->running;
        }
        gCallEnded.notify_all();
    }
    RunningCall(const RunningCall &) = delete;
    RunningCall &operator=(const RunningCall &) = delete;

private:
    std::shared_ptr<Slot> slot_;
};

}  // namespace

Answer unattendedAnswer(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok: return Answer::Ok;
        case Buttons::YesNo:
        case Buttons::YesNoCancel: return Answer::No;
        case Buttons::OkCancel:
        case Buttons::RetryCancel:
        // Discard would lose what nobody decided to lose, and Save would write a file nobody
        // asked for; an end that cannot wait for an answer does not ask at all.
        case Buttons::SaveDiscardCancel: return Answer::Cancel;
    }
    return Answer::Cancel;
}

MessageHook setMessageHook(MessageHook hook) {
    auto next = hook ? std::make_shared<Slot>(Slot{std::move(hook), 0}) : nullptr;
    std::unique_lock lock(gMutex);
    std::shared_ptr<Slot> previous = std::exchange(gSlot, std::move(next));
    if (!previous) return {};
    const int ownCalls =
        tInside == nullptr ? 0 : static_cast<int>(std::count(tInside->begin(), tInside->end(), previous.get()));
    gCallEnded.wait(lock, [&] { return previous->running == ownCalls; });
    // A copy: when the hook replaces itself, the function is still running on this thread.
    return previous->hook;
}

Answer showMessage(const Message &message) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(gMutex);
        slot = gSlot;
        if (slot) ++slot->running;
    }
    if (slot) {
        RunningCall call(slot);
        return slot->hook(message);
    }
    std::fprintf(stderr, "%s: %s\n", message.caption.c_str(), message.text.c_str());
    return unattendedAnswer(message.buttons);
}

}  // namespace rt
