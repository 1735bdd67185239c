// QEL_RUN, QEL_OPEN_WITH and QEL_EXECUTE_PGM_SHARE over the launcher.
#include <string_view>

#include "qel/media.h"
#include "qel_util/utilities/launch.h"
#include "runtime/texts.h"

extern "C" {

QEL_API int32_t QEL_RUN(const char *program, int32_t programLen, const char *parameters,
                        int32_t parametersLen, uint8_t wait, int32_t /*ownerWindow*/) {
    try {
        return qel::runProgram(rt::argText(program, programLen), rt::argText(parameters, parametersLen), wait);
    } catch (...) {
        return 8;  // out of memory
    }
}

QEL_API void QEL_OPEN_WITH(const char *file, int32_t len, int32_t language, uint8_t mode) {
    try {
        qel::openWith(rt::argText(file, len), language, mode);
    } catch (...) {
        // Out of memory: nothing was started.
    }
}

QEL_API int32_t QEL_EXECUTE_PGM_SHARE(const char *commandLine, int32_t len, uint8_t mode,
                                      int32_t language, char *result, int32_t capacity) {
    try {
        qel::executeProgram(rt::argText(commandLine, len), mode, language);
    } catch (...) {
        // Out of memory: nothing was started.
    }
    if (result != nullptr && capacity > 0) result[0] = '\0';
    return 0;
}

}  // extern "C"
