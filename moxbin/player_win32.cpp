// Playing media on Windows with the system's own multimedia calls (winmm), always present: WAV
// files through PlaySoundW on the calling thread, every other format and the video window through
// the media control interface's command strings (mciSendStringW), which hand the file to whatever
// decoder the machine has. The GStreamer environment variables have no meaning here.
#include "moxbin/player.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <map>
#include <mutex>

// Header-only: the conversions are inline, so Moxbin takes them without linking the runtime.
#include "runtime/utf16_win32.h"

namespace moxbin {

using rt::utf8FromWide;
using rt::wideFromUtf8;
namespace {

std::atomic<int64_t> gFinished{0};
std::atomic<int64_t> gFailed{0};

bool endsWithIgnoringCase(const std::wstring &text, std::wstring_view tail) {
    return text.size() >= tail.size() &&
           CompareStringOrdinal(text.c_str() + (text.size() - tail.size()), static_cast<int>(tail.size()), tail.data(),
                                static_cast<int>(tail.size()), TRUE) == CSTR_EQUAL;
}

std::string mciErrorText(MCIERROR error) {
    wchar_t text[256] = {};
    if (!mciGetErrorStringW(error, text, 256) || text[0] == L'\0')
        return "media control error " + std::to_string(error);
    return utf8FromWide(text);
}

// Sends one command string; 0 or the error, whose text goes to *why.
MCIERROR command(const std::wstring &text, std::string *why) {
    const MCIERROR e = mciSendStringW(text.c_str(), nullptr, 0, nullptr);
    if (e != 0 && why != nullptr) *why = mciErrorText(e);
    return e;
}

// A file name inside a command string: in double quotes (no file name holds one).
std::wstring quoted(const std::wstring &path) { return L"\"" + path + L"\""; }

// Aliases are unique in the process: every player and video device has its own.
std::wstring newAlias(const wchar_t *kind) {
    static std::atomic<uint32_t> next{1};
    return std::wstring(kind) + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(next.fetch_add(1));
}

PlayResult failed(std::string *why, std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    ++gFailed;
    return PlayResult::Failed;
}

struct Videos {
    std::mutex mutex;
    std::map<int32_t, std::wstring> aliases;
    int32_t next = 1;
};

Videos &videos() {
    static Videos v;
    return v;
}

}  // namespace

bool mediaPlayerAvailable(std::string *) { return true; }  // winmm is part of every Windows

PlayResult playToEnd(const std::string &path, std::string *why) {
    const std::wstring file = wideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (file.empty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failed(why, "no such file: " + path);
    if (endsWithIgnoringCase(file, L".wav")) {
        // SND_NODEFAULT: a file that cannot play is a failure, not the system's default sound.
        if (PlaySoundW(file.c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT)) {
            ++gFinished;
            return PlayResult::Finished;
        }
        return failed(why, "the sound could not be played (no sound device, or not a WAV file): " + path);
    }
    const std::wstring alias = newAlias(L"qelplay");
    std::string reason;
    if (command(L"open " + quoted(file) + L" alias " + alias, &reason) != 0)
        return failed(why, reason + ": " + path);
    const MCIERROR e = command(L"play " + alias + L" wait", &reason);
    command(L"close " + alias, nullptr);
    if (e != 0) return failed(why, reason + ": " + path);
    ++gFinished;
    return PlayResult::Finished;
}

PlayCounts playCounts() { return {gFinished.load(), gFailed.load()}; }

int32_t openVideo(const std::string &path, uintptr_t window, std::string *why) {
    const std::wstring file = wideFromUtf8(path);
    // A window handle crosses the 32-bit ABI as its low 32 bits; 64-bit Windows extends a 32-bit
    // handle with its sign.
    const auto hwnd = window <= 0xFFFFFFFFu
                          ? reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(window))))
                          : reinterpret_cast<HWND>(window);
    if (window == 0 || !IsWindow(hwnd)) {
        if (why != nullptr) *why = "no such window";
        return 0;
    }
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (why != nullptr) *why = "no such file: " + path;
        return 0;
    }
    const std::wstring alias = newAlias(L"qelvideo");
    if (command(L"open " + quoted(file) + L" alias " + alias + L" wait", why) != 0) return 0;
    // Drawn into the caller's window; times in milliseconds for PLAYMOVIE.
    if (command(L"window " + alias + L" handle " + std::to_wstring(reinterpret_cast<uintptr_t>(hwnd)) + L" wait",
                why) != 0 ||
        command(L"set " + alias + L" time format milliseconds wait", why) != 0) {
        command(L"close " + alias + L" wait", nullptr);
        return 0;
    }
    Videos &v = videos();
    std::lock_guard lock(v.mutex);
    const int32_t device = v.next++;
    v.aliases[device] = alias;
    return device;
}

int32_t playVideo(int32_t device, uint32_t fromMs, uint32_t toMs) {
    std::wstring alias;
    {
        Videos &v = videos();
        std::lock_guard lock(v.mutex);
        const auto it = v.aliases.find(device);
        if (it == v.aliases.end()) return kVideoInvalidDevice;
        alias = it->second;
    }
    std::wstring text = L"play " + alias;
    if (fromMs != 0) text += L" from " + std::to_wstring(fromMs);
    if (toMs != 0) text += L" to " + std::to_wstring(toMs);
    return command(text, nullptr) == 0 ? kVideoDone : kVideoFailed;
}

int32_t closeVideo(int32_t device) {
    std::wstring alias;
    {
        Videos &v = videos();
        std::lock_guard lock(v.mutex);
        const auto it = v.aliases.find(device);
        if (it == v.aliases.end()) return kVideoInvalidDevice;
        alias = it->second;
        v.aliases.erase(it);
    }
    command(L"close " + alias + L" wait", nullptr);
    return kVideoDone;
}

}  // namespace moxbin
