// The library's lifecycle: a host hands over its error and settings-file managers once after
// start-up and says once when it shuts down; both events go on to Moxbin exactly once.
#pragma once

#include <atomic>

namespace qel {

// The Moxbin entry points the lifecycle calls (a seam: tests record the calls).
struct MoxbinLifecycleCalls {
    void (*init)(void *errorManager, void *iniManager);
    void (*kill)();
};

class Lifecycle {
public:
    explicit Lifecycle(MoxbinLifecycleCalls calls) : calls_(calls) {}

    // The first call passes the references on; later ones (also after kill) do nothing. The flag
    // is taken with one atomic exchange, so two threads calling at once still make one call.
    void init(void *errorManager, void *iniManager) {
        if (!initialised_.exchange(true)) calls_.init(errorManager, iniManager);
    }
    // The first call tells Moxbin, with or without an init before it; later ones do nothing.
    void kill() {
        if (!killed_.exchange(true)) calls_.kill();
    }

private:
    MoxbinLifecycleCalls calls_;
    std::atomic<bool> initialised_{false};
    std::atomic<bool> killed_{false};
};

}  // namespace qel
