// Playing a media file to its end, for the library's sounds and the Moxbin stand-in. The player
// is GStreamer's playbin, loaded on first use (one file per OS beside this header), so nothing is
// needed at load time and a program that never plays needs no GStreamer installed.
//
// Sinks: GStreamer's automatic audio and video sinks, or the elements named by the environment
// variables QEL_AUDIO_SINK and QEL_VIDEO_SINK (for example "fakesink", which needs no sound card
// and no display: tests and headless machines).
#pragma once

#include <cstdint>
#include <string>

namespace rt {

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

}  // namespace rt
