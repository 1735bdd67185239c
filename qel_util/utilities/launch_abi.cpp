// QEL_RUN, QEL_OPEN_WITH and QEL_EXECUTE_PGM_SHARE over the launcher.
#include <string_view>

#include "qel/media.h"
#include "qel_util/utilities/launch.h"

namespace {

std::string_view view(const char *text, int32_t len) {
    return text != nullptr && len > 0 ? std::string_view(text, static_cast<std::size_t>(len))
                                      : std::string_view();
}

}  // namespace

extern "C" {

QEL_API int32_t QEL_RUN(const char *program, int32_t programLen, const char *parameters,
                        int32_t parametersLen, uint8_t wait, int32_t /*ownerWindow*/) {
    try {
        return qel::runProgram(view(program, programLen), view(parameters, parametersLen), wait);
    } catch (...) {
        return 8;  // out of memory
    }
}

QEL_API void QEL_OPEN_WITH(const char *file, int32_t len, int32_t language, uint8_t mode) {
    try {
        qel::openWith(view(file, len), language, mode);
    } catch (...) {
        // Out of memory: nothing was started.
    }
}

QEL_API int32_t QEL_EXECUTE_PGM_SHARE(const char *commandLine, int32_t len, uint8_t mode,
                                      int32_t language, char *result, int32_t capacity) {
    try {
        qel::executeProgram(view(commandLine, len), mode, language);
    } catch (...) {
        // Out of memory: nothing was started.
    }
    if (result != nullptr && capacity > 0) result[0] = '\0';
    return 0;
}

}  // extern "C"
