#include "tapwire/app/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "runtime/text_1252.h"
#include "tapwire/app/quit_requests.h"

namespace tapwire::app {

using Clock = std::chrono::steady_clock;

namespace {
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}
}  // namespace

ServiceLoop::ServiceLoop(Core &core) : core_(core) {
    core_.setOnFoundWaiting([this] { wake(); });
    core_.keys().onQueued = [this] { wake(); };
    core_.modes().onModeChanged = [this] { wake(); };
}

ServiceLoop::~ServiceLoop() {
    // The thread calls its callback under its lock: once cleared, no call reaches a loop that is gone.
    core_.setOnFoundWaiting(nullptr);
    core_.keys().onQueued = nullptr;
    core_.modes().onModeChanged = nullptr;
}

void ServiceLoop::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_one();
}

void ServiceLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_one();
}

void ServiceLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_one();
}

void ServiceLoop::run() {
    std::vector<std::function<void()>> tasks;
    for (;;) {
        for (const std::function<void()> &task : tasks) task();
        tasks.clear();
        // What was found before the loop began is delivered by the first run.
        const int64_t next = core_.run(nowMs());

        std::unique_lock lock(mutex_);
        const auto due = [&] { return woken_ || quit_ || !tasks_.empty(); };
        if (next == Core::kNotTimed)
            changed_.wait(lock, due);
        else
            changed_.wait_until(lock, Clock::time_point(std::chrono::milliseconds(next)), due);
        if (quit_) return;
        woken_ = false;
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
