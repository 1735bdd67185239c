// Picture and video names, placeholder pictures and sounds (QEL_ESTUNEIMAGE, QEL_ESTUNVIDEO,
// QEL_EXISTE_PHOTOVIDEO, QEL_PHOTO_NON_DISPONIBLE, QEL_EXECUTE_PLAY_SOUND_SHARE).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// 1 when the clipped name, lower-cased, is longer than four characters and ends with a whole
// entry of the picture (video and sound) extension lists; else 0.
uint8_t isPictureName(std::string_view name);
uint8_t isVideoName(std::string_view name);

// 3 for a blank name; 2 when no such file exists (tested on the name as given: file names are
// case-sensitive here) or it is not of the kind (1 picture, other video); else 1.
uint8_t pictureOrVideoPresent(std::string_view name, int16_t kind);

// The placeholder picture name for reason 2 or 3, blank-padded to 255 characters; blanks for any
// other reason.
std::string placeholderPicture(int32_t number, int32_t reason);

// The cue's sound number ("S01" 7001 ... "WAV:WARNHIST" 3005), for the clipped, upper-cased text.
std::optional<int32_t> cueNumber(std::string_view text);

// The folders searched for cue files "<number>.wav", in order: $QEL_SOUNDS_DIR, the running
// program's folder + "/sounds", $XDG_DATA_HOME/qel/sounds (~/.local/share/qel/sounds).
std::vector<std::string> cueFolders();

// The file that plays for a cue: the first "<number>.wav" of cueFolders(); for the WAV: cues the
// freedesktop sound theme's event next (sounds/freedesktop/stereo/<event>.oga in the XDG data
// folders); nothing when none exists.
std::optional<std::string> cueFile(int32_t number);

// QEL_EXECUTE_PLAY_SOUND_SHARE: 1 when a cue's player thread or a sound file's playback was
// started, 0 when there is nothing to play (or no GStreamer, said through the message hook).
int32_t playSound(std::string_view text);

}  // namespace qel
