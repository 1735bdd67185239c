/* QEL_UTIL — what the library shares with its host at run time: the messages it shows.
 * Calling rules: see qel/export.h.
 *
 * The library never opens a window. Every message it has for the user (for example the error
 * counters of DEBUGDISPLAYCOMMERRORS, or the warning of QEL_INIT_COM that a debug file cannot be
 * written) goes to the hook the host installs here, which shows it the host's way and returns the
 * button chosen. With no hook installed the message is written to stderr as "<caption>: <text>"
 * and a question is answered with the button that changes nothing: OK for QEL_BUTTONS_OK,
 * No for QEL_BUTTONS_YES_NO and QEL_BUTTONS_YES_NO_CANCEL, Cancel for QEL_BUTTONS_OK_CANCEL and
 * QEL_BUTTONS_RETRY_CANCEL.
 */
#ifndef QEL_RUNTIME_H
#define QEL_RUNTIME_H

#include "qel/export.h"

QEL_EXTERN_C_BEGIN

/* Icon codes: the kind of message. */
#define QEL_ICON_NONE 0
#define QEL_ICON_INFORMATION 1
#define QEL_ICON_WARNING 2
#define QEL_ICON_ERROR 3
#define QEL_ICON_QUESTION 4

/* Buttons codes: the buttons the user chooses from. */
#define QEL_BUTTONS_OK 0
#define QEL_BUTTONS_OK_CANCEL 1
#define QEL_BUTTONS_YES_NO 2
#define QEL_BUTTONS_YES_NO_CANCEL 3
#define QEL_BUTTONS_RETRY_CANCEL 4

/* Answer codes: the button chosen. */
#define QEL_ANSWER_OK 1
#define QEL_ANSWER_CANCEL 2
#define QEL_ANSWER_YES 3
#define QEL_ANSWER_NO 4
#define QEL_ANSWER_RETRY 5

/* A message hook. text and caption are zero-terminated Windows-1252 texts, valid during the call
 * only; icon is a QEL_ICON_* code, buttons a QEL_BUTTONS_* code. Returns the QEL_ANSWER_* code of
 * the button chosen; an answer that is not one of the buttons offered counts as the answer given
 * with no hook (see above). context is handed through as installed.
 *
 * The hook is called on the thread that calls the library function showing the message, which
 * waits for the answer; several threads may call it at once. It may call the library, show further
 * messages and install another hook. */
typedef int32_t (*QEL_MESSAGE_HOOK)(void *context, const char *text, const char *caption,
                                    int32_t icon, int32_t buttons);

/* Installs hook (with its context) in place of the previous one; NULL removes it. Safe from any
 * thread.
 *
 * Before it returns, every call of the previous hook still running on another thread has
 * returned, and the previous hook is never called again: the host may free the previous context
 * as soon as this returns. A call running on the calling thread (a hook replacing itself) is not
 * waited for. So never call this from a thread that a running hook call waits on (for example the
 * thread a hook hands its message box to): that wait would never end. */
QEL_API void QEL_SET_MESSAGE_HOOK(QEL_MESSAGE_HOOK hook, void *context);

QEL_EXTERN_C_END

#endif
