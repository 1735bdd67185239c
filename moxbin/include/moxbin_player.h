/* Moxbin's player, for QEL_UTIL's media functions only.
 *
 * Not part of Moxbin's documented interface (moxbin.h: MoxbinInit, MoxbinKill, Qel_Play): QEL_UTIL
 * calls these so that a process holds one player, Moxbin's, and loads GStreamer (Windows: the
 * system's multimedia calls) in one place. A host program has no use for them; they may change
 * with QEL_UTIL.
 *
 * Paths are zero-terminated UTF-8. A reason is written to `why` (cut to whyCapacity - 1 bytes,
 * zero-terminated) when a call fails and gives one; otherwise `why` is left as it was. `why` may
 * be NULL with whyCapacity 0. Every call is safe from any thread and never throws.
 *
 * Sinks (GStreamer): its automatic audio and video sinks, or the elements named by the
 * environment variables QEL_AUDIO_SINK and QEL_VIDEO_SINK; a video drawn into the caller's window
 * uses the element named by QEL_VIDEO_WINDOW_SINK, else ximagesink.
 */
#ifndef MOXBIN_PLAYER_H
#define MOXBIN_PLAYER_H

#include <stdint.h>

#include "moxbin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of MoxbinPlayToEnd. */
#define MOXBIN_PLAY_FINISHED 0    /* played to the end of the stream */
#define MOXBIN_PLAY_FAILED 1      /* missing, unreadable, or of no format that can be played */
#define MOXBIN_PLAY_UNAVAILABLE 2 /* no player: GStreamer or its playbin element is not installed */

/* Results of the video device calls, numbered as the Windows multimedia interface numbers its
 * errors. */
#define MOXBIN_VIDEO_INVALID_DEVICE 257 /* no such device (never opened, or closed) */
#define MOXBIN_VIDEO_FAILED 277         /* the device refused the command */

/* 1 when a player can be made; 0, with the reason, when not. */
MOXBIN_API int32_t MoxbinPlayerAvailable(char *why, int32_t whyCapacity);

/* Plays the file on the calling thread until it ends: a MOXBIN_PLAY_* result (with the reason
 * when not FINISHED). */
MOXBIN_API int32_t MoxbinPlayToEnd(const char *path, char *why, int32_t whyCapacity);

/* How many plays of MoxbinPlayToEnd and Qel_Play have finished and failed in this process (test
 * and diagnostic counters). A NULL pointer is skipped. */
MOXBIN_API void MoxbinPlayCounts(int64_t *finished, int64_t *failed);

/* Opens the file paused on its first frame, drawn into the caller's window (an X11 window id; a
 * window handle on Windows): the device number (1, 2, ...), or 0 with the reason. */
MOXBIN_API int32_t MoxbinOpenVideo(const char *path, uintptr_t window, char *why, int32_t whyCapacity);

/* Starts playing and returns at once; a non-zero fromMs or toMs (milliseconds) sets the start or
 * the end. 0, or a MOXBIN_VIDEO_* error. */
MOXBIN_API int32_t MoxbinPlayVideo(int32_t device, uint32_t fromMs, uint32_t toMs);

/* Stops and frees the device, waiting until it has stopped: 0, or MOXBIN_VIDEO_INVALID_DEVICE. */
MOXBIN_API int32_t MoxbinCloseVideo(int32_t device);

#ifdef __cplusplus
}
#endif

#endif
