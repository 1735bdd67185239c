#include "runtime/message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace rt {
static void PrintTo(Answer a, std::ostream *os) {
    static const char *const names[] = {"?", "Ok", "Cancel", "Yes", "No", "Retry", "Save", "Discard"};
    const int n = static_cast<int>(a);
    *os << (n >= 1 && n <= 7 ? names[n] : names[0]);
}
}  // namespace rt

namespace {

using namespace std::chrono_literals;

// Nobody is there to answer: the message goes to stderr and a question gets the answer that
// changes nothing (never Yes, never Retry), so an unattended host cannot be talked into a
// destructive step.
TEST(MessageWithoutHook, GoesToStderrAndAnswersTheHarmlessButton) {
    struct Row {
        rt::Buttons buttons;
        rt::Answer answer;
    };
    const Row rows[] = {
        {rt::Buttons::Ok, rt::Answer::Ok},
        {rt::Buttons::OkCancel, rt::Answer::Cancel},
        {rt::Buttons::YesNo, rt::Answer::No},
        {rt::Buttons::YesNoCancel, rt::Answer::No},
        {rt::Buttons::RetryCancel, rt::Answer::Cancel},
        {rt::Buttons::SaveDiscardCancel, rt::Answer::Cancel},
    };
    const rt::MessageHook previous = rt::setMessageHook({});
    for (const Row &r : rows) {
        SCOPED_TRACE(static_cast<int>(r.buttons));
        testing::internal::CaptureStderr();
        const rt::Answer answer =
            rt::showMessage({"Delete the file?", "Files", rt::Icon::Question, r.buttons});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Files: Delete the file?\n");
        EXPECT_EQ(answer, r.answer);
    }
    rt::setMessageHook(previous);
}

// Whoever replaces the hook may free what the old one uses as soon as the call returns: a call of
// the old hook still running on another thread must have returned by then.
TEST(MessageHookReplacement, WaitsForACallInProgressOnAnotherThread) {
    std::mutex m;
    std::condition_variable cv;
    bool oldHookEntered = false;
    bool released = false;
    bool newHookSeen = false;
    std::vector<std::string> events;

    rt::setMessageHook([&](const rt::Message &msg) {
        if (msg.text == "probe") return rt::Answer::Ok;
        std::unique_lock lock(m);
        oldHookEntered = true;
        cv.notify_all();
        cv.wait_for(lock, 10s, [&] { return released; });
        events.push_back("old hook returns");
        return rt::Answer::Ok;
    });
    std::thread caller([] { rt::showMessage({"slow", "Test"}); });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return oldHookEntered; }));
    }

    std::thread replacer([&] {
        rt::setMessageHook([&](const rt::Message &) {
            std::lock_guard lock(m);
            newHookSeen = true;
            return rt::Answer::Ok;
        });
        std::lock_guard lock(m);
        events.push_back("replaced");
        cv.notify_all();
    });
    // The new hook answers once the replacement is in place; until then the old one answers.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        rt::showMessage({"probe", "Test"});
        std::lock_guard lock(m);
        if (newHookSeen || std::chrono::steady_clock::now() > deadline) break;
    }
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(newHookSeen);
        // Time for a replacement that does not wait to come back before the old call ends; one
        // that waits comes back only after the release below.
        cv.wait_for(lock, 200ms, [&] { return !events.empty(); });
        released = true;
        cv.notify_all();
    }
    caller.join();
    replacer.join();
    EXPECT_EQ(events, (std::vector<std::string>{"old hook returns", "replaced"}));
    rt::setMessageHook({});
}

// A hook may replace itself while it runs (a host closing from inside a message): the replacement
// does not wait for the call it is made from.
TEST(MessageHookReplacement, FromInsideTheHookItselfDoesNotWaitForItself) {
    int calls = 0;
    rt::setMessageHook([&](const rt::Message &) {
        ++calls;
        rt::setMessageHook({});
        return rt::Answer::Yes;
    });
    EXPECT_EQ(rt::showMessage({"Quit?", "Test", rt::Icon::Question, rt::Buttons::YesNo}), rt::Answer::Yes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rt::showMessage({"Quit?", "Test", rt::Icon::Question, rt::Buttons::YesNo}), rt::Answer::No);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 1);
}

}  // namespace
