// The system's requests that the program end: SIGINT, SIGTERM and SIGHUP on Linux; Ctrl+C,
// Ctrl+Break, the console window's close box, log-off and shut-down on Windows. The program ends
// through its normal close-down (stop reading, "Close application") instead of dying in the
// middle of a reading.
#pragma once

#include <functional>
#include <memory>

namespace tapwire::app {

class QuitRequests {
public:
    // One at a time in a process. From now on each request calls `deliver` with its signal
    // number (SIGINT 2, SIGTERM 15, SIGHUP 1; Windows' console events as the nearest of those),
    // on a thread of its own: deliver must only pass the word on (set a flag, post an event).
    // Destroying the object gives the requests back their default effect.
    explicit QuitRequests(std::function<void(int signal)> deliver);
    ~QuitRequests();
    QuitRequests(const QuitRequests &) = delete;
    QuitRequests &operator=(const QuitRequests &) = delete;

    // False when the requests could not be caught: they keep their default effect.
    bool watching() const { return system_ != nullptr; }

    // What each OS keeps (one file per OS).
    struct System;

private:
    std::unique_ptr<System> system_;
};

}  // namespace tapwire::app
