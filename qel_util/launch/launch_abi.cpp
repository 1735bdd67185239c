// QEL_RUN, QEL_OPEN_WITH and QEL_EXECUTE_PGM_SHARE over the launcher.
#include <string_view>

#include "qel/media.h"
#include "qel_util/launch/launch.h"
#include "qel_util/launch/launch_os.h"
#include "qel_util/text/os_text.h"
#include "runtime/texts.h"

extern "C" {

// ownerWindow is accepted but not read. A text that pathArgument cannot turn into a path is
// reported as file not found.
QEL_API int32_t QEL_RUN(const char *program, int32_t programLen, const char *parameters,
                        int32_t parametersLen, uint8_t wait, int32_t /*ownerWindow*/) {
    try {
        const auto name = qel::pathArgument(program, programLen);
        const auto arguments = qel::pathArgument(parameters, parametersLen);
        if (!name || !arguments) return qel::kLaunchFileNotFound;
        return qel::runProgram(*name, *arguments, wait);
    } catch (...) {
        // Any exception, not only memory exhaustion, becomes 8 here instead of crossing the C
        // boundary.
        return 8;  // out of memory
    }
}

// Returns nothing, so an exception cannot be reported and is swallowed.
QEL_API void QEL_OPEN_WITH(const char *file, int32_t len, int32_t language, uint8_t mode) {
    try {
        const auto given = qel::pathArgument(file, len);
        if (given)
            qel::openWith(*given, language, mode);
        else
            qel::showLaunchFailure(qel::kLaunchFileNotFound, language, std::nullopt);
    } catch (...) {
        // Out of memory: nothing was started.
    }
}

// Always returns 0. result only ever receives an empty string, written when it is non-null and
// capacity is positive.
QEL_API int32_t QEL_EXECUTE_PGM_SHARE(const char *commandLine, int32_t len, uint8_t mode,
                                      int32_t language, char *result, int32_t capacity) {
    try {
        const auto given = qel::pathArgument(commandLine, len);
        if (given)
            qel::executeProgram(*given, mode, language);
        else if (mode == 1)
            qel::showLaunchFailure(qel::kLaunchFileNotFound, language, std::nullopt);
        else
            qel::showLaunchFailure(qel::kLaunchFileNotFound, language, rt::argText(commandLine, len));
    } catch (...) {
        // Out of memory: nothing was started.
    }
    // This runs after a caught exception too, so a supplied buffer is always left empty.
    if (result != nullptr && capacity > 0) result[0] = '\0';
    return 0;
}

}  // extern "C"
