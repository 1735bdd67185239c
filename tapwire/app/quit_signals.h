// SIGINT, SIGTERM and SIGHUP as events of the Qt event loop: the handler only writes the signal's
// number to a pipe, and the loop reads it and calls back, so the program ends through its normal
// close-down (stop reading, "Close application") instead of dying in the middle of a tick.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tapwire::app {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // One at a time in a process. Restores the default handlers when destroyed.
    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier *notifier_ = nullptr;
};

}  // namespace tapwire::app
