// Tapwire without a window, for kiosks and services (the systemd user unit runs it): reads
// RS232.ini, starts reading at once whatever the automatic start says, types through the keyboard
// backend and logs. Each log entry is echoed to standard output (UTF-8) as it is made, one equal
// to the entry before it too, where a service manager's journal picks it up. A request to quit
// (quit_requests.h) stops reading, logs "Close application" and ends the program with status 0.
//
// No Qt, nor any toolkit: the loop is the service's own, so the same program runs where no Qt is
// installed, Windows included.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "tapwire/app/key_output.h"
#include "tapwire/core/core.h"

namespace tapwire::app {

// What keeps a Core going without a window: the core's schedule (Core::run), woken at the time it
// asked for and at once when the reading thread found something, keys were queued or the mode
// changed. Nothing runs while nothing happens: the thread sleeps until then.
class ServiceLoop {
public:
    explicit ServiceLoop(Core &core);  // the core must outlive the loop
    ~ServiceLoop();
    ServiceLoop(const ServiceLoop &) = delete;
    ServiceLoop &operator=(const ServiceLoop &) = delete;

    // Runs on the calling thread until quit(); what was found before the call is delivered first.
    void run();
    // Any thread, any number of times: run() returns once it has finished what it is doing.
    void quit();
    // Any thread: `task` runs on the loop's thread, in the order posted, before the loop sleeps.
    void post(std::function<void()> task);

private:
    void wake();

    Core &core_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;  // the core has work now
    bool quit_ = false;
    std::vector<std::function<void()>> tasks_;
};

// The headless program: opens the core, starts reading and runs the loop until a request to quit
// (or a quit() of the loop: `started`, when given, gets the loop once reading has started).
// Returns the exit status.
int runHeadless(Core &core, const KeyStatus &keys, const std::function<void(ServiceLoop &)> &started = {});

}  // namespace tapwire::app
