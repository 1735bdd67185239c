// The player's C interface for QEL_UTIL (include/moxbin_player.h) over moxbin/player.h: plain C
// types across the boundary, nothing thrown through it.
#include "moxbin_player.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "moxbin/player.h"

// The C header's error numbers must equal the player's constants, because MoxbinPlayVideo and
// MoxbinCloseVideo pass the player's results through unchanged; a mismatch stops the build.
static_assert(MOXBIN_VIDEO_INVALID_DEVICE == moxbin::kVideoInvalidDevice &&
              MOXBIN_VIDEO_FAILED == moxbin::kVideoFailed);

namespace {

// The reason, cut to the caller's capacity; nothing is written without one, or without room for
// the terminator.
void giveReason(const std::string &reason, char *why, int32_t capacity) {
    if (reason.empty() || why == nullptr || capacity <= 0) return;
    // capacity is at least 1 here, so capacity - 1 cannot go negative. Example: capacity 5 and the
    // reason "no such file" (12 bytes) copy "no s" and put the terminator at why[4].
    const std::size_t n = std::min(reason.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(why, reason.data(), n);
    why[n] = '\0';
}

}  // namespace

extern "C" {

MOXBIN_API int32_t MoxbinPlayerAvailable(char *why, int32_t whyCapacity) {
    try {
        std::string reason;
        // Only an unavailable player writes a reason; the available case returns before `why` is
        // touched.
        if (moxbin::mediaPlayerAvailable(&reason)) return 1;
        giveReason(reason, why, whyCapacity);
    } catch (...) {
        // Only building or copying strings can throw here, so any exception is reported as lack of
        // memory.
        giveReason("out of memory", why, whyCapacity);
    }
    return 0;
}

MOXBIN_API int32_t MoxbinPlayToEnd(const char *path, char *why, int32_t whyCapacity) {
    try {
        std::string reason;
        // A null path is passed on as the empty string, so no std::string is ever built from a
        // null pointer.
        switch (moxbin::playToEnd(path != nullptr ? path : "", &reason)) {
            case moxbin::PlayResult::Finished: return MOXBIN_PLAY_FINISHED;
            case moxbin::PlayResult::Unavailable:
                giveReason(reason, why, whyCapacity);
                return MOXBIN_PLAY_UNAVAILABLE;
            // Failed falls through to the shared reason and MOXBIN_PLAY_FAILED below, the same
            // result an exception ends in.
            case moxbin::PlayResult::Failed: break;
        }
        giveReason(reason, why, whyCapacity);
    } catch (...) {
        giveReason("out of memory", why, whyCapacity);
    }
    return MOXBIN_PLAY_FAILED;
}

MOXBIN_API void MoxbinPlayCounts(int64_t *finished, int64_t *failed) {
    // No try block is needed: playCounts only reads two atomic counters.
    const moxbin::PlayCounts counts = moxbin::playCounts();
    if (finished != nullptr) *finished = counts.finished;
    if (failed != nullptr) *failed = counts.failed;
}

MOXBIN_API int32_t MoxbinOpenVideo(const char *path, uintptr_t window, char *why, int32_t whyCapacity) {
    try {
        std::string reason;
        const int32_t device = moxbin::openVideo(path != nullptr ? path : "", window, &reason);
        // 0 is the only failure result; a device number leaves `why` as it was.
        if (device == 0) giveReason(reason, why, whyCapacity);
        return device;
    } catch (...) {
        giveReason("out of memory", why, whyCapacity);
        return 0;
    }
}

MOXBIN_API int32_t MoxbinPlayVideo(int32_t device, uint32_t fromMs, uint32_t toMs) {
    try {
        return moxbin::playVideo(device, fromMs, toMs);
    } catch (...) {
        // There is no reason buffer in this call, so an exception can only be reported as a
        // refused command.
        return MOXBIN_VIDEO_FAILED;
    }
}

MOXBIN_API int32_t MoxbinCloseVideo(int32_t device) {
    try {
        return moxbin::closeVideo(device);
    } catch (...) {
        return MOXBIN_VIDEO_FAILED;
    }
}

}  // extern "C"
