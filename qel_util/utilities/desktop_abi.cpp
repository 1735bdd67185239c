// The desktop exports: Windows-1252 texts in and out, the C++ API of desktop.h behind them.
#include <string>

#include "qel/desktop.h"
#include "qel_util/utilities/component.h"
#include "qel_util/utilities/desktop.h"
#include "qel_util/utilities/desktop_system.h"
#include "qel_util/utilities/os_text.h"
#include "qel_util/utilities/window_system.h"
#include "runtime/text_1252.h"
#include "runtime/texts.h"

namespace {

// The host address is padded to this width before it is copied into the caller's buffer.
constexpr size_t kAddressWidth = 100;

}  // namespace

extern "C" {

// Each pointer and length pair becomes a text through argText. The action itself is decided
// entirely in windowAction.
QEL_API uint8_t QEL_WIN_API(const char *title, int32_t titleLen, const char *action, int32_t actionLen,
                            const char *windowClass, int32_t windowClassLen) {
    return qel::desktop::windowAction(rt::argText(title, titleLen), rt::argText(action, actionLen),
                                      rt::argText(windowClass, windowClassLen));
}

QEL_API void QEL_SHOWWINDOW_API(int32_t window, const char *state, int32_t stateLen) {
    // The signed window value is reinterpreted as unsigned. The state text is mapped to a show
    // command before the window layer sees it.
    qel::wsys::showWindow(static_cast<uint32_t>(window), qel::desktop::showCommand(rt::argText(state, stateLen)));
}

QEL_API int32_t QELCHERCHEPROCESSID(void) {
    // When the system cannot give this program's path, the count is 0 rather than a guess.
    const auto own = qel::dsys::ownProgramPath();
    if (!own) return 0;
    // This counts the running processes whose program file name matches this process's own.
    return qel::desktop::countRunning(qel::desktop::programFileName(*own));
}

QEL_API int32_t QEL_GET_ADDRESSE_IP(char *result, int32_t capacity) {
    // padTo brings the address to kAddressWidth first. putResult then writes it within capacity
    // and returns the export's result.
    return rt::putResult(result, capacity, rt::padTo(qel::desktop::hostAddress(), kAddressWidth));
}

QEL_API int32_t QEL_LOADFONT(const char *name, int32_t len) {
    const auto given = qel::pathArgument(name, len);
    // When pathArgument yields no path, no load is attempted. The raw text is reported with the
    // word "load" and 0 is returned.
    if (given) return qel::desktop::loadFont(*given);
    qel::desktop::showFontFailure(rt::argText(name, len), "load");
    return 0;
}

QEL_API int32_t QEL_UNLOADFONT(const char *name, int32_t len) {
    const auto given = qel::pathArgument(name, len);
    // This mirrors QEL_LOADFONT: a name that yields no path is reported with "unload" and gives 0.
    if (given) return qel::desktop::unloadFont(*given);
    qel::desktop::showFontFailure(rt::argText(name, len), "unload");
    return 0;
}

// The unnamed buffer and capacity pair is accepted but never written.
QEL_API int32_t QEL_REGISTER_COMOBJECT(const char *source, int32_t sourceLen, const char *installed,
                                       int32_t installedLen, const char *key, int32_t keyLen, char *messageKey,
                                       int32_t messageKeyCapacity, char *messageArgument,
                                       int32_t messageArgumentCapacity, char *, int32_t, char *errorNumber,
                                       int32_t errorNumberCapacity) {
    const auto givenSource = qel::pathArgument(source, sourceLen);
    const auto givenInstalled = qel::pathArgument(installed, installedLen);
    if (!givenSource || !givenInstalled) return QEL_COMPONENT_INVALID_NAME;  // as a copy refused by the system, no message
    // Only trailing spaces are dropped. install receives both the UTF-8 paths and the original
    // Windows-1252 ones.
    const std::string_view from = rt::trimRight(*givenSource);
    const std::string_view to = rt::trimRight(*givenInstalled);
    const auto result = qel::component::install(rt::utf8From1252(from), rt::utf8From1252(to), from, to,
                                                rt::argText(key, keyLen));
    // The message buffers are written only when install produced a message. Otherwise they keep
    // whatever the caller put there.
    if (result.hasMessage) {
        rt::putCString(messageKey, messageKeyCapacity, result.messageKey);
        rt::putCString(messageArgument, messageArgumentCapacity, result.messageArgument);
    }
    // The error number buffer likewise stays untouched unless install reports one.
    if (result.hasErrorNumber) rt::putCString(errorNumber, errorNumberCapacity, result.errorNumber);
    return result.code;
}

}  // extern "C"
