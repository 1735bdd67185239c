#include "tapwire/app/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/text_1252.h"
#include "tapwire/app/quit_requests.h"

namespace tapwire::app {

using Clock = std::chrono::steady_clock;

ServiceLoop::ServiceLoop(Core &core) : core_(core) {
    // TAPWIRE_READING=ticks makes reading run on the ticks, as earlier versions did: the
    // benchmarks measure the reading thread against it.
    if (const char *engine = std::getenv("TAPWIRE_READING"); engine && std::strcmp(engine, "ticks") == 0)
        core_.setReadingOnThread(false);
    core_.setOnFoundWaiting([this] { wake(&ServiceLoop::found_); });
    core_.keys().onQueued = [this] { wake(&ServiceLoop::keysQueued_); };
    core_.modes().onModeChanged = [this] { wake(&ServiceLoop::modeChanged_); };
}

ServiceLoop::~ServiceLoop() {
    // The engine calls its callback under its lock: once cleared, no call reaches a loop that is gone.
    core_.setOnFoundWaiting(nullptr);
    core_.keys().onQueued = nullptr;
    core_.modes().onModeChanged = nullptr;
}

void ServiceLoop::wake(bool ServiceLoop::*flag) {
    {
        std::lock_guard lock(mutex_);
        this->*flag = true;
    }
    changed_.notify_one();
}

void ServiceLoop::quit() { wake(&ServiceLoop::quit_); }

void ServiceLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_one();
}

void ServiceLoop::run() {
    std::optional<Clock::time_point> nextTick;
    std::optional<Clock::time_point> nextPump;
    bool found = true;  // what the reading thread found before the loop began
    bool queued = false;
    std::vector<std::function<void()>> tasks;
    for (;;) {
        for (const std::function<void()> &task : tasks) task();
        tasks.clear();
        const Clock::time_point now = Clock::now();
        if (found) {
            core_.deliverFound();
            if (!nextPump && !core_.keys().idle()) nextPump = now + std::chrono::milliseconds(core_.keys().nextPumpMs());
        }
        if (queued) nextPump = now;
        if (nextTick && *nextTick <= now) {
            core_.tick();
            *nextTick += std::chrono::milliseconds(kTickMs);
            if (*nextTick < now) *nextTick = now + std::chrono::milliseconds(kTickMs);  // no burst of late ticks
            if (!nextPump && !core_.keys().idle()) nextPump = now + std::chrono::milliseconds(core_.keys().nextPumpMs());
        }
        if (nextPump && *nextPump <= Clock::now()) {
            core_.pumpKeys();
            nextPump.reset();
            if (!core_.keys().idle()) nextPump = Clock::now() + std::chrono::milliseconds(core_.keys().nextPumpMs());
        }
        // The ticks run only while the core needs them (the port test, reading on the ticks).
        if (core_.needsTicks()) {
            if (!nextTick) nextTick = Clock::now() + std::chrono::milliseconds(kTickMs);
        } else {
            nextTick.reset();
        }

        std::unique_lock lock(mutex_);
        const auto due = [&] { return found_ || keysQueued_ || modeChanged_ || quit_ || !tasks_.empty(); };
        std::optional<Clock::time_point> deadline = nextTick;
        if (nextPump && (!deadline || *nextPump < *deadline)) deadline = nextPump;
        if (deadline)
            changed_.wait_until(lock, *deadline, due);
        else
            changed_.wait(lock, due);
        if (quit_) return;
        found = std::exchange(found_, false);
        queued = std::exchange(keysQueued_, false);
        modeChanged_ = false;
        tasks.swap(tasks_);
    }
}

int runHeadless(Core &core, const KeyStatus &keys, const std::function<void(ServiceLoop &)> &started) {
    // Each entry as it is made: an entry may hold several lines (the report of the opened ports),
    // and may repeat the one before it.
    core.log().onDisplayChanged = [&core] {
        std::string entry = rt::utf8From1252(core.log().newestEntry());
        entry.erase(std::remove(entry.begin(), entry.end(), '\r'), entry.end());
        if (entry.empty() || entry.back() != '\n') entry += '\n';
        std::fputs(entry.c_str(), stdout);
        std::fflush(stdout);
    };
    core.setWindow(0);
    core.open();
    useKeyOutput(core, keys);

    ServiceLoop loop(core);
    {
        QuitRequests quit([&loop](int) { loop.quit(); });
        // Only now: a request that comes as reading starts must find the handler that stops it.
        core.modes().startReading();
        if (started) started(loop);
        loop.run();
        // Reading stops and the log says "Close application" before the requests are given back:
        // a second request meanwhile finds the handler, not the default end.
        core.modes().stopReading();
        core.close();
    }
    core.log().onDisplayChanged = nullptr;
    return 0;
}

}  // namespace tapwire::app
