// Moxbin's player: a media file played to its end, and the video devices. Moxbin is the one home of
// the player in a process: Qel_Play uses it here, and the library's sounds and video window reach
// it through the C interface of include/moxbin_player.h, so GStreamer is loaded (on first use, one
// file per OS beside this header) by Moxbin alone and a program that never plays needs no
// GStreamer installed.
//
// GStreamer rather than libcanberra for the sounds too: the Moxbin stand-in and the video window
// need GStreamer anyway, so one library loaded on demand serves every sound, cue and video; it
// plays any format the host's cue files come in (canberra: WAV and Vorbis only), a thread can wait
// for a sound's end (a cue's player lives as long as its sound), and a test or a machine without
// sound card picks a sink by name.
//
// Sinks: GStreamer's automatic audio and video sinks, or the elements named by the environment
// variables QEL_AUDIO_SINK and QEL_VIDEO_SINK (for example "fakesink", which needs no sound card
// and no display: tests and headless machines).
#pragma once

#include <cstdint>
#include <string>

namespace moxbin {

enum class PlayResult {
    Finished,     // played to the end of the stream
    Failed,       // the file is missing, unreadable or of no format GStreamer can play
    Unavailable,  // GStreamer or its playbin element is not installed
};

// True when a player can be made; otherwise why not, in English, in *why.
bool mediaPlayerAvailable(std::string *why);

// Plays the file (UTF-8 path) on the calling thread until it ends. A failure's reason goes to
// *why when given.
PlayResult playToEnd(const std::string &path, std::string *why);

// How many plays have finished and failed in this process (test and diagnostic counters).
struct PlayCounts {
    int64_t finished = 0;
    int64_t failed = 0;
};
PlayCounts playCounts();

// ---- Video devices: a video drawn into a window of the caller ---------------------------------
// Results of the device calls, numbered as the Windows multimedia interface numbers its errors.
inline constexpr int32_t kVideoDone = 0;
inline constexpr int32_t kVideoInvalidDevice = 257;  // no such device (never opened, or closed)
inline constexpr int32_t kVideoFailed = 277;         // the device refused the command

// Opens the file (UTF-8) paused on its first frame, drawn into the X11 window `window` (by the
// element named by QEL_VIDEO_WINDOW_SINK, else ximagesink); the device number (1, 2, ...), or 0
// with the reason in *why. Wayland has no way to draw into another program's window: without an
// X11 display (or XWayland) this fails.
int32_t openVideo(const std::string &path, uintptr_t window, std::string *why);
// Starts playing and returns at once; a non-zero from or to (milliseconds) sets the start or end.
// 0, or an error above.
int32_t playVideo(int32_t device, uint32_t fromMs, uint32_t toMs);
// Stops and frees the device, waiting until it has stopped; 0, or kVideoInvalidDevice.
int32_t closeVideo(int32_t device);

}  // namespace moxbin
