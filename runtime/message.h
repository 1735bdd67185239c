// User-visible messages. The library and Tapwire's core never open a window themselves: they hand
// each message to the current hook, which Tapwire replaces by a real message box and tests by a
// recorder.
//
// With no hook installed a message is written to stderr as "<caption>: <text>" and a question gets
// the answer that changes nothing, since nobody saw it: OK for OK, Cancel for OK/Cancel,
// Retry/Cancel and Save/Discard/Cancel, No for Yes/No and Yes/No/Cancel.
//
// libqel_util.so has its own copy of this state (it links the runtime statically and shows none of
// its names); a host program reaches it through the QEL_SET_MESSAGE_HOOK export of qel/runtime.h.
// Tapwire links the library's objects instead, so its process holds this state once.
#pragma once

#include <functional>
#include <string>

namespace rt {

// The numbers are part of the library's C ABI (QEL_ICON_*, QEL_BUTTONS_*, QEL_ANSWER_*), up to
// RetryCancel and Retry. Save/Discard/Cancel comes after them and is Tapwire's own (its question
// before closing with unsaved settings): the library never asks it, so its hosts never see it.
enum class Icon { None = 0, Information = 1, Warning = 2, Error = 3, Question = 4 };
enum class Buttons { Ok = 0, OkCancel = 1, YesNo = 2, YesNoCancel = 3, RetryCancel = 4, SaveDiscardCancel = 5 };
// Answers: the button the user chose.
enum class Answer { Ok = 1, Cancel = 2, Yes = 3, No = 4, Retry = 5, Save = 6, Discard = 7 };

struct Message {
    std::string text;     // Windows-1252 bytes; "|" is not special here
    std::string caption;
    Icon icon = Icon::Information;
    Buttons buttons = Buttons::Ok;
};

using MessageHook = std::function<Answer(const Message &)>;

// Installs a hook (an empty one removes it) and returns the previous one. Safe from any thread.
// Before it returns, every call of the previous hook still running on another thread has returned,
// so whatever that hook uses may be freed as soon as this returns; a call running on the calling
// thread (a hook replacing itself) is not waited for. Never replace the hook from a thread that a
// running hook call waits on (the thread a hook hands its box to): that wait would never end.
MessageHook setMessageHook(MessageHook hook);

// Hands the message to the hook, outside any lock (a box may stay open as long as the user likes,
// and the hook may show further messages), or writes it to stderr when there is none.
Answer showMessage(const Message &message);

// The answer given when nobody is there to choose: see above.
Answer unattendedAnswer(Buttons buttons);

}  // namespace rt
