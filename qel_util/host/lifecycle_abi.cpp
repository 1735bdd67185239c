// QEL_UTIL_INIT, QEL_UTIL_KILL and QEL_PLAY: the library's calls into Moxbin.
#include <string>

#include "moxbin.h"
#include "qel/utilities.h"
#include "qel_util/host/lifecycle.h"
#include "qel_util/text/os_text.h"
#include "runtime/texts.h"

namespace {

qel::Lifecycle &lifecycle() {
    static qel::Lifecycle instance({&MoxbinInit, &MoxbinKill});
    return instance;
}

}  // namespace

extern "C" {

QEL_API void QEL_UTIL_INIT(void *errorManager, void *iniManager) {
    lifecycle().init(errorManager, iniManager);
}

QEL_API void QEL_UTIL_KILL(void) { lifecycle().kill(); }

QEL_API void QEL_PLAY(const char *path, int32_t len, int32_t flags) {
    try {
        const auto given = qel::pathArgument(path, len);
        if (!given) return;
        // Not cut at 255 characters: on Linux a cut path names another file, or none.
        const auto name = qel::utf8From1252(rt::trimRight(*given));
        if (!name || name->empty()) return;
        // Moxbin's result is not examined: playing reports nothing to the caller.
        (void)Qel_Play(name->c_str(), flags);
    } catch (...) {
        // Out of memory: nothing is played, nothing is reported.
    }
}

}  // extern "C"
