// CREATEVIDEOWINDOW, PLAYMOVIE and DESTROYVIDEOWINDOW over Moxbin's video devices.
#include <cstring>
#include <string>

#include "qel/media.h"
#include "moxbin_player.h"
#include "qel_util/text/os_text.h"
#include "runtime/message.h"
#include "runtime/texts.h"

// Moxbin numbers the device results as the header does.
static_assert(QEL_VIDEO_DONE == 0);
static_assert(MOXBIN_VIDEO_INVALID_DEVICE == QEL_VIDEO_NO_DEVICE);
static_assert(MOXBIN_VIDEO_FAILED == QEL_VIDEO_REFUSED);

extern "C" {

QEL_API int32_t CREATEVIDEOWINDOW(int32_t parentWindow, char *file, int32_t capacity) {
    try {
        if (parentWindow == 0 || file == nullptr || capacity <= 0) return 0;
        const std::size_t n = strnlen(file, static_cast<std::size_t>(capacity - 1));
        const auto path = qel::utf8From1252(rt::trimRight({file, n}));
        if (!path || path->empty()) return 0;
        char why[1024] = "";
        if (MoxbinPlayerAvailable(why, static_cast<int32_t>(sizeof why)) == 0) {
            rt::showMessage({why, "Erreur", rt::Icon::Information, rt::Buttons::Ok});
            return 0;
        }
        // A window handle is an X11 window id: 32 bits on the wire.
        return MoxbinOpenVideo(path->c_str(), static_cast<uint32_t>(parentWindow), nullptr, 0);
    } catch (...) {
        return 0;
    }
}

QEL_API int32_t PLAYMOVIE(int32_t device, uint32_t from, uint32_t to) {
    try {
        return MoxbinPlayVideo(device, from, to);
    } catch (...) {
        return MOXBIN_VIDEO_FAILED;
    }
}

QEL_API int32_t DESTROYVIDEOWINDOW(int32_t device) {
    try {
        return MoxbinCloseVideo(device);
    } catch (...) {
        return MOXBIN_VIDEO_FAILED;
    }
}

}  // extern "C"
