#include "moxbin.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <string>
#include <thread>

#include "moxbin/player.h"

namespace {

// At most this many players at once: a host that plays in a loop must not pile up pipelines.
constexpr int32_t kMaxPlayers = 16;

struct State {
    std::mutex mutex;
    std::condition_variable idle;
    MoxbinState counters{};
    int32_t running = 0;
};

State &state() {
    static State s;
    return s;
}

}  // namespace

namespace {

void playerEnded(bool finished) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (finished) ++s.counters.playsFinished;
    else ++s.counters.playsFailed;
    if (--s.running == 0) s.idle.notify_all();
}

// Plays on a thread of its own, so that the caller returns at once; the caller has long gone
// when a failure is known, so its reason can only go to stderr.
bool startPlayer(const std::string &path) {
    if (!moxbin::mediaPlayerAvailable(nullptr)) return false;
    std::thread([path] {
        std::string why;
        const bool finished = moxbin::playToEnd(path, &why) == moxbin::PlayResult::Finished;
        if (!finished) std::fprintf(stderr, "moxbin: cannot play %s: %s\n", path.c_str(), why.c_str());
        playerEnded(finished);
    }).detach();
    return true;
}

}  // namespace

extern "C" {

MOXBIN_API void MoxbinInit(void *errorManager, void *iniManager) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (s.counters.initCalls++ == 0) {
        s.counters.errorManager = errorManager;
        s.counters.iniManager = iniManager;
    }
}

MOXBIN_API void MoxbinKill(void) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    ++s.counters.killCalls;
}

MOXBIN_API int32_t Qel_Play(const char *path, int32_t /*flags: reserved*/) {
    if (path == nullptr || *path == '\0') return 0;
    State &s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.running >= kMaxPlayers) return 0;
        ++s.running;  // counted before the player can end
    }
    bool started = false;
    try {
        started = startPlayer(path);
    } catch (...) {
        started = false;
    }
    std::lock_guard lock(s.mutex);
    if (started) {
        ++s.counters.playsStarted;
        return 1;
    }
    if (--s.running == 0) s.idle.notify_all();
    return 0;
}

MOXBIN_API void MoxbinGetState(MoxbinState *out) {
    if (out == nullptr) return;
    State &s = state();
    std::lock_guard lock(s.mutex);
    *out = s.counters;
}

MOXBIN_API int32_t MoxbinWaitIdle(int32_t timeoutMs) {
    State &s = state();
    std::unique_lock lock(s.mutex);
    return s.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                           [&s] { return s.running == 0; })
               ? 1
               : 0;
}

}  // extern "C"
