/* Moxbin stand-in: the companion library that QEL_UTIL binds at load time.
 *
 * QEL_UTIL calls three entry points, with the plain C calling convention, and ignores their
 * results. The names carry no leading underscore: that "_" is the decoration a 32-bit Windows
 * compiler adds to every cdecl name by itself, so a Windows build of these sources gets the
 * decorated names _MoxbinInit, _MoxbinKill and _Qel_Play without writing them.
 *
 * The stand-in's own dependencies (GStreamer for playback) are loaded the first time they are
 * needed, so a host that never plays anything needs nothing beyond libc and libstdc++.
 */
#ifndef MOXBIN_H
#define MOXBIN_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(MOXBIN_BUILDING)
#    define MOXBIN_API __declspec(dllexport)
#  else
#    define MOXBIN_API __declspec(dllimport)
#  endif
#else
#  define MOXBIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the host's error manager and settings-file manager references (opaque; never
 * dereferenced) and counts the call. Safe from any thread. */
MOXBIN_API void MoxbinInit(void *errorManager, void *iniManager);

/* Counts the call; players still running go on to their end. Safe from any thread. */
MOXBIN_API void MoxbinKill(void);

/* Starts playing the media file at `path` (zero-terminated, UTF-8 or plain bytes as the file
 * system names it) and returns at once; the player frees itself at the end of the stream or on
 * an error. `flags` is reserved: every value plays the file. Returns 1 when a player was started,
 * 0 when not (no path, GStreamer or its playbin element missing, too many players: at most 16
 * play at once). A missing or unreadable file starts a player that fails at once.
 *
 * Sinks: the players use GStreamer's automatic audio and video sinks, or the elements named by
 * the environment variables QEL_AUDIO_SINK and QEL_VIDEO_SINK (for example "fakesink", which
 * needs no sound card or display). A failure's reason goes to stderr. */
MOXBIN_API int32_t Qel_Play(const char *path, int32_t flags);

/* ---- Diagnostics of the stand-in (not called by QEL_UTIL) ------------------------------------ */

typedef struct MoxbinState {
    void *errorManager;  /* as handed to the first MoxbinInit after the last reset, else NULL */
    void *iniManager;
    int32_t initCalls;
    int32_t killCalls;
    int32_t playsStarted;   /* Qel_Play calls that started a player */
    int32_t playsFinished;  /* players that reached the end of their stream */
    int32_t playsFailed;    /* players that stopped on an error */
} MoxbinState;

/* Copies the counters into *state. */
MOXBIN_API void MoxbinGetState(MoxbinState *state);

/* Waits until no player is running, at most timeoutMs milliseconds. 1 when none runs. */
MOXBIN_API int32_t MoxbinWaitIdle(int32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif
