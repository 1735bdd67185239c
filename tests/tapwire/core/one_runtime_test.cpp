// Tapwire holds one runtime with the library it calls: the clock Tapwire's side replaces governs the
// library's waits, and one message hook takes the messages of both sides, whichever side installed
// it. Linked as the program is (tapwire_core), the library reached through its C exports only.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "qel/runtime.h"
#include "qel/serial.h"
#include "runtime/clock.h"
#include "runtime/message.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/message_recorder.h"

namespace {

using namespace std::chrono_literals;

class OneRuntime : public DevsimTest {};

// With the manual clock a wait only looks at the port and moves the clock by its whole bound: a
// minute's wait on a silent port returns at once, the clock one minute on. A library with a clock
// of its own would wait the minute on the system clock.
TEST_F(OneRuntime, AClockReplacedOnTapwiresSideGovernsTheLibrarysWait) {
    device(0);
    char message[200] = "";
    ASSERT_EQ(QEL_INIT_COM(0, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message, nullptr, 0), 0)
        << message;
    QEL_WAIT_COM(nullptr, nullptr, 0, 0);  // takes a wake an earlier test may have left pending
    rt::ManualClock manual;
    rt::ScopedClock scoped(manual);
    const int64_t before = manual.steadyMillis();
    auto waiting = std::async(std::launch::async, [] {
        const int16_t port = 0;
        uint8_t state = 9;
        const int32_t ready = QEL_WAIT_COM(&port, &state, 1, 60000);
        return std::make_pair(ready, state);
    });
    const bool returned = waiting.wait_for(10s) == std::future_status::ready;
    if (!returned) QEL_WAKE_COM();  // a wait on another clock: end it, and fail
    ASSERT_TRUE(returned) << "QEL_WAIT_COM waited on a clock other than the one installed";
    const auto [ready, state] = waiting.get();
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(manual.steadyMillis() - before, 60000);
    QEL_CLOSE_COM(0, 0);
}

// What the export's hook saw.
std::vector<rt::Message> seenThroughExport;

int32_t recordThroughExport(void *, const char *text, const char *caption, int32_t icon, int32_t buttons) {
    seenThroughExport.push_back({text, caption, static_cast<rt::Icon>(icon), static_cast<rt::Buttons>(buttons)});
    return QEL_ANSWER_YES;
}

// A hook installed on one side receives the messages raised on the other.
TEST(OneRuntimeMessages, OneHookTakesTheMessagesOfBothSides) {
    // Installed through the library's export, a message raised by the runtime on Tapwire's side.
    {
        seenThroughExport.clear();
        QEL_SET_MESSAGE_HOOK(&recordThroughExport, nullptr);
        const rt::Answer answer =
            rt::showMessage({"Keep the changes?", "Settings", rt::Icon::Question, rt::Buttons::YesNo});
        QEL_SET_MESSAGE_HOOK(nullptr, nullptr);
        ASSERT_EQ(seenThroughExport.size(), 1u) << "the export's hook did not see Tapwire's message";
        EXPECT_EQ(seenThroughExport[0].text, "Keep the changes?");
        EXPECT_EQ(seenThroughExport[0].caption, "Settings");
        EXPECT_EQ(seenThroughExport[0].icon, rt::Icon::Question);
        EXPECT_EQ(seenThroughExport[0].buttons, rt::Buttons::YesNo);
        EXPECT_EQ(answer, rt::Answer::Yes);
    }
    // Installed in the runtime, as Tapwire's window does, a message the library raises in a C export.
    {
        rt::test::MessageRecorder recorder;
        DEBUGDISPLAYCOMMERRORS(2, 0);  // COM3 is not open
        ASSERT_EQ(recorder.messages.size(), 1u) << "Tapwire's hook did not see the library's message";
        EXPECT_EQ(recorder.messages[0].text, "Port not open");
        EXPECT_EQ(recorder.messages[0].caption, "COM3 errors");
    }
}

}  // namespace
