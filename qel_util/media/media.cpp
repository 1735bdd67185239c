#include "qel_util/media/media.h"

#include "qel/media.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "moxbin_player.h"
#include "qel_util/launch/launch_os.h"
#include "qel_util/text/os_text.h"
#include "runtime/message.h"
#include "runtime/texts.h"

namespace qel {
namespace {

constexpr std::string_view kPictures4 = ".bmp .dib .emf .gif .ico .jpg .jpe .pcx .png .tif .wmf";
constexpr std::string_view kPictures5 = ".jpeg .jfif .tiff";
constexpr std::string_view kVideos4 =
    ".aif .amf .asf .avi .cda .far .itz .ivf .kar .m1v .m2v .mdz .mp2 .mpa .mpe .mpg .wma .wmp "
    ".wms .wmv .wmx";
constexpr std::string_view kVideos5 = ".aiff .mpeg .mpv2";

std::string lower1252(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) {
            c = static_cast<char>(b + 32);
        } else if (b == 0x8A || b == 0x8C || b == 0x8E) {
            c = static_cast<char>(b + 16);
        } else if (b == 0x9F) {
            c = static_cast<char>(0xFF);
        }
    }
    return out;
}

// Whether the text is one whole entry of the blank-separated list. The lists were once searched
// as one text, where the tail "p .d" of a name matched across ".bmp .dib"; whole entries only.
bool inList(std::string_view list, std::string_view tail) {
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find(' ', pos);
        if (end == std::string_view::npos) end = list.size();
        if (list.substr(pos, end - pos) == tail) return true;
        pos = end + 1;
    }
    return false;
}

uint8_t matches(std::string_view name, std::string_view list4, std::string_view list5) {
    const std::string lower = lower1252(rt::trimRight(name));
    if (lower.size() <= 4) return 0;
    const std::string_view s = lower;
    if (inList(list4, s.substr(s.size() - 4))) return 1;
    if (inList(list5, s.substr(s.size() - 5))) return 1;
    return 0;
}

struct Cue {
    std::string_view name;
    int32_t number;
    std::string_view themeEvent;  // freedesktop sound theme event, for the WAV: cues
};

constexpr Cue kNamedCues[] = {
    {"PICTURE", 7016, ""},
    {"WAV:WARN", 3001, "dialog-warning"},
    {"WAV:ERROR", 3002, "dialog-error"},
    {"WAV:BUZZER", 3003, "bell"},
    {"WAV:IMRCV", 3004, "message-new-instant"},
    {"WAV:WARNHIST", 3005, "dialog-warning"},
};

std::string_view themeEventOf(int32_t number) {
    for (const Cue &c : kNamedCues) {
        if (c.number == number) return c.themeEvent;
    }
    return {};
}

std::string environment(const char *name) {
    const char *v = std::getenv(name);
    return v != nullptr ? v : "";
}

void showPlayerMessage(std::string text) {
    rt::showMessage({std::move(text), "Erreur", rt::Icon::Information, rt::Buttons::Ok});
}

// Moxbin's reasons are short English sentences (GStreamer's own texts at most).
constexpr int32_t kReasonCapacity = 1024;

// A cue's player: lives as long as its sound. It runs on a thread with the default stack (audio
// libraries need far more than the 8 KB a cue thread was once given) and frees everything itself.
void playCue(int32_t number) {
    const std::optional<std::string> file = cueFile(number);
    if (!file) {
        // The system's text for the error, a blank and the failing step in double quotes.
        showPlayerMessage(std::string(std::strerror(ENOENT)) + ": " + std::to_string(number) +
                          ".wav \"FindResource\"");
        return;
    }
    char why[kReasonCapacity] = "";
    if (MoxbinPlayToEnd(file->c_str(), why, kReasonCapacity) == MOXBIN_PLAY_UNAVAILABLE) showPlayerMessage(why);
}

}  // namespace

uint8_t isPictureName(std::string_view name) { return matches(name, kPictures4, kPictures5); }
uint8_t isVideoName(std::string_view name) { return matches(name, kVideos4, kVideos5); }

uint8_t pictureOrVideoPresent(std::string_view name, int16_t kind) {
    const std::string_view clipped = rt::trimRight(name);
    if (rt::trimLeft(clipped).empty()) return QEL_MEDIA_BLANK;
    const auto path = utf8From1252(clipped);
    if (!path || !isFile(*path)) return QEL_MEDIA_MISSING;
    return (kind == 1 ? isPictureName(clipped) : isVideoName(clipped)) != 0 ? QEL_MEDIA_FOUND
                                                                             : QEL_MEDIA_MISSING;
}

std::string placeholderPicture(int32_t number, int32_t reason) {
    std::string name;
    if (reason == QEL_MEDIA_MISSING) name = "~C:\\qel\\images\\bmp\\Invalid_" + std::to_string(number) + ".bmp";
    else if (reason == QEL_MEDIA_BLANK) name = "~C:\\qel\\images\\bmp\\Pasphot_" + std::to_string(number) + ".bmp";
    name.resize(255, ' ');
    return name;
}

std::optional<int32_t> cueNumber(std::string_view text) {
    const std::string upper = rt::toUpper1252(rt::trimRight(text));
    if (upper.size() == 3 && upper[0] == 'S' && upper[1] >= '0' && upper[1] <= '9' &&
        upper[2] >= '0' && upper[2] <= '9') {
        const int n = (upper[1] - '0') * 10 + (upper[2] - '0');
        if (n >= 1 && n <= 15) return 7000 + n;
    }
    for (const Cue &c : kNamedCues) {
        if (upper == c.name) return c.number;
    }
    return std::nullopt;
}

std::vector<std::string> cueFolders() {
    std::vector<std::string> folders;
    if (const std::string dir = environment("QEL_SOUNDS_DIR"); !dir.empty()) folders.push_back(dir);
    if (const std::string dir = runningProgramFolder(); !dir.empty()) folders.push_back(dir + "/sounds");
    std::string data = environment("XDG_DATA_HOME");
    if (data.empty() && !environment("HOME").empty()) data = environment("HOME") + "/.local/share";
    if (!data.empty()) folders.push_back(data + "/qel/sounds");
    return folders;
}

std::optional<std::string> cueFile(int32_t number) {
    for (const std::string &dir : cueFolders()) {
        const std::string file = dir + "/" + std::to_string(number) + ".wav";
        if (isFile(file)) return file;
    }
    const std::string_view event = themeEventOf(number);
    if (event.empty()) return std::nullopt;
    std::string dirs = environment("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::string_view rest = dirs;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            std::string file(dir);
            file.append("/sounds/freedesktop/stereo/").append(event).append(".oga");
            if (isFile(file)) return file;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

int32_t playSound(std::string_view text) {
    // Cue names compare in upper case; a file name is used as given, since file names are
    // case-sensitive here. Neither is cut at 255 characters.
    const std::optional<int32_t> cue = cueNumber(text);
    std::optional<std::string> file;
    if (!cue) {
        const auto path = utf8From1252(rt::trimRight(text));
        if (!path || !isFile(*path)) return 0;
        file = *path;
    }
    // Moxbin's player, the process's only one.
    char why[kReasonCapacity] = "";
    if (MoxbinPlayerAvailable(why, kReasonCapacity) == 0) {
        showPlayerMessage(why);
        return 0;
    }
    if (cue) {
        std::thread(playCue, *cue).detach();
    } else {
        std::thread([path = *file] { MoxbinPlayToEnd(path.c_str(), nullptr, 0); }).detach();
    }
    return 1;
}

}  // namespace qel
