// The picture, video and sound exports over the media routines.
#include <string_view>

#include "qel/media.h"
#include "qel_util/media/media.h"
#include "qel_util/text/os_text.h"
#include "runtime/texts.h"

extern "C" {

// Exceptions are caught here so that none crosses the C boundary; any failure answers 0, the same
// as a name that is not a picture.
QEL_API uint8_t QEL_ESTUNEIMAGE(const char *name, int32_t len) {
    try {
        const auto given = qel::pathArgument(name, len);
        return given ? qel::isPictureName(*given) : 0;
    } catch (...) {
        return 0;
    }
}

QEL_API uint8_t QEL_ESTUNVIDEO(const char *name, int32_t len) {
    try {
        const auto given = qel::pathArgument(name, len);
        return given ? qel::isVideoName(*given) : 0;
    } catch (...) {
        return 0;
    }
}

QEL_API uint8_t QEL_EXISTE_PHOTOVIDEO(const char *name, int32_t len, int16_t kind) {
    try {
        const auto given = qel::pathArgument(name, len);
        // When no name can be taken from the arguments, the answer is QEL_MEDIA_MISSING rather
        // than QEL_MEDIA_BLANK, so such a call reads as a missing file.
        return given ? qel::pictureOrVideoPresent(*given, kind) : QEL_MEDIA_MISSING;
    } catch (...) {
        return QEL_MEDIA_MISSING;
    }
}

QEL_API int32_t QEL_PHOTO_NON_DISPONIBLE(int32_t number, int32_t reason, char *result,
                                         int32_t capacity) {
    try {
        return rt::putResult(result, capacity, qel::placeholderPicture(number, reason));
    } catch (...) {
        // Even on failure the caller's buffer receives a result, written from the empty text.
        return rt::putResult(result, capacity, "");
    }
}

// The module argument is ignored. The text is a cue name or a file path, and playback runs on a
// detached thread, so the call returns without waiting for the sound.
QEL_API int32_t QEL_EXECUTE_PLAY_SOUND_SHARE(int32_t /*module*/, const char *text, int32_t len) {
    try {
        const auto given = qel::pathArgument(text, len);
        return given ? qel::playSound(*given) : 0;
    } catch (...) {
        return 0;  // no thread could be started
    }
}

}  // extern "C"
