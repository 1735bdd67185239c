// User-visible messages. The library and Tapwire's core never open a window themselves: they hand
// each message to the current hook, which Tapwire replaces by a real message box and tests by a
// recorder. The default hook writes the message to stderr and answers with the first button.
#pragma once

#include <functional>
#include <string>

namespace rt {

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
// Answers: the button the user chose.
enum class Answer { Ok = 1, Cancel = 2, Yes = 3, No = 4, Retry = 5 };

struct Message {
    std::string text;     // Windows-1252 bytes; "|" is not special here
    std::string caption;
    Icon icon = Icon::Information;
    Buttons buttons = Buttons::Ok;
};

using MessageHook = std::function<Answer(const Message &)>;

// Installs a hook (an empty one restores the default) and returns the previous one.
MessageHook setMessageHook(MessageHook hook);
Answer showMessage(const Message &message);

}  // namespace rt
