// The component export: Windows-1252 texts in and out, the C++ API of component.h behind it.
#include <string>

#include "qel/desktop.h"
#include "qel_util/components/component.h"
#include "qel_util/text/os_text.h"
#include "runtime/text_1252.h"
#include "runtime/texts.h"

namespace {

// The Windows number for a name the system cannot take, which host programs know.

}  // namespace

extern "C" {

QEL_API int32_t QEL_REGISTER_COMOBJECT(const char *source, int32_t sourceLen, const char *installed,
                                       int32_t installedLen, const char *key, int32_t keyLen, char *messageKey,
                                       int32_t messageKeyCapacity, char *messageArgument,
                                       int32_t messageArgumentCapacity, char *, int32_t, char *errorNumber,
                                       int32_t errorNumberCapacity) {
    const auto givenSource = qel::pathArgument(source, sourceLen);
    const auto givenInstalled = qel::pathArgument(installed, installedLen);
    if (!givenSource || !givenInstalled) return QEL_COMPONENT_INVALID_NAME;  // as a copy refused by the system, no message
    const std::string_view from = rt::trimRight(*givenSource);
    const std::string_view to = rt::trimRight(*givenInstalled);
    const auto result = qel::component::install(rt::utf8From1252(from), rt::utf8From1252(to), from, to,
                                                rt::argText(key, keyLen));
    if (result.hasMessage) {
        rt::putCString(messageKey, messageKeyCapacity, result.messageKey);
        rt::putCString(messageArgument, messageArgumentCapacity, result.messageArgument);
    }
    if (result.hasErrorNumber) rt::putCString(errorNumber, errorNumberCapacity, result.errorNumber);
    return result.code;
}

}  // extern "C"
