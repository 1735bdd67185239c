// The system's requests to quit (SIGINT, SIGTERM and SIGHUP on Linux) as events of the Qt event
// loop: the program ends through its normal close-down (stop reading, "Close application")
// instead of dying in the middle of a tick.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace tapwire::app {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // One at a time in a process. onSignal runs in the event loop, once for each burst of
    // requests, with the number of the last one. Restores the default handling when destroyed.
    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    std::function<void(int)> onSignal_;
    std::unique_ptr<QObject> watcher_;  // the system's side; destroyed first
};

// The system's side, one file per OS: catches the process's requests to quit from now on and
// calls `deliver` in the event loop of the calling thread with the number of the last request of
// each burst. Destroying the object gives the requests back their default effect. Null when they
// cannot be caught: they keep that effect.
std::unique_ptr<QObject> watchQuitRequests(std::function<void(int signal)> deliver);

}  // namespace tapwire::app
