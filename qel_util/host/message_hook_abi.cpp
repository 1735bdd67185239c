// The host's side of the runtime's message hook. The library links its own copy of the runtime, so
// without this export its messages could only ever reach stderr, whatever the host installed in
// its own copy.
#include "qel/runtime.h"
#include "runtime/message.h"

namespace {

static_assert(QEL_ICON_NONE == static_cast<int>(rt::Icon::None) &&
              QEL_ICON_INFORMATION == static_cast<int>(rt::Icon::Information) &&
              QEL_ICON_WARNING == static_cast<int>(rt::Icon::Warning) &&
              QEL_ICON_ERROR == static_cast<int>(rt::Icon::Error) &&
              QEL_ICON_QUESTION == static_cast<int>(rt::Icon::Question));
static_assert(QEL_BUTTONS_OK == static_cast<int>(rt::Buttons::Ok) &&
              QEL_BUTTONS_OK_CANCEL == static_cast<int>(rt::Buttons::OkCancel) &&
              QEL_BUTTONS_YES_NO == static_cast<int>(rt::Buttons::YesNo) &&
              QEL_BUTTONS_YES_NO_CANCEL == static_cast<int>(rt::Buttons::YesNoCancel) &&
              QEL_BUTTONS_RETRY_CANCEL == static_cast<int>(rt::Buttons::RetryCancel));
static_assert(QEL_ANSWER_OK == static_cast<int>(rt::Answer::Ok) &&
              QEL_ANSWER_CANCEL == static_cast<int>(rt::Answer::Cancel) &&
              QEL_ANSWER_YES == static_cast<int>(rt::Answer::Yes) &&
              QEL_ANSWER_NO == static_cast<int>(rt::Answer::No) &&
              QEL_ANSWER_RETRY == static_cast<int>(rt::Answer::Retry));

// Whether the host answered with one of the buttons it was shown: anything else cannot be what the
// user chose.
bool offered(rt::Buttons buttons, int32_t answer) {
    switch (buttons) {
        case rt::Buttons::Ok: return answer == QEL_ANSWER_OK;
        case rt::Buttons::OkCancel: return answer == QEL_ANSWER_OK || answer == QEL_ANSWER_CANCEL;
        case rt::Buttons::YesNo: return answer == QEL_ANSWER_YES || answer == QEL_ANSWER_NO;
        case rt::Buttons::YesNoCancel:
            return answer == QEL_ANSWER_YES || answer == QEL_ANSWER_NO || answer == QEL_ANSWER_CANCEL;
        case rt::Buttons::RetryCancel: return answer == QEL_ANSWER_RETRY || answer == QEL_ANSWER_CANCEL;
        // Tapwire's own question, which the library never asks: a host has no code for it.
        case rt::Buttons::SaveDiscardCancel: return false;
    }
    return false;
}

}  // namespace

extern "C" {

QEL_API void QEL_SET_MESSAGE_HOOK(QEL_MESSAGE_HOOK hook, void *context) {
    try {
        if (hook == nullptr) {
            rt::setMessageHook({});
            return;
        }
        rt::setMessageHook([hook, context](const rt::Message &m) {
            const int32_t answer = hook(context, m.text.c_str(), m.caption.c_str(),
                                        static_cast<int32_t>(m.icon), static_cast<int32_t>(m.buttons));
            return offered(m.buttons, answer) ? static_cast<rt::Answer>(answer)
                                              : rt::unattendedAnswer(m.buttons);
        });
    } catch (...) {
        // Out of memory before anything changed: the previous hook stays.
    }
}

}  // extern "C"
