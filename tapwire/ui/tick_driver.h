// What keeps a Core going in the window: one timer that wakes the core's schedule (Core::run) when
// the core asked for, and at once when the reading thread found something, keys were queued or
// the mode changed. Nothing runs while nothing happens. The schedule itself is the core's.
#pragma once

#include <QObject>
#include <QTimer>

#include "tapwire/core/core.h"

namespace tapwire::ui {

class TickDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = static_cast<int>(Core::kTickMs);

    // The core must outlive the driver. Needs a running event loop to do anything.
    explicit TickDriver(Core &core, QObject *parent = nullptr);
    ~TickDriver() override;

    void start();  // no effect when already running
    void stop();   // nothing delivered, no tick and no key after this, until start()
    bool running() const { return running_; }
    // Whether the core's next run is timed (the port test's pass, keys to send, a wake pending).
    bool timed() const { return timer_.isActive(); }

private:
    void wake();
    void onTimer();

    Core &core_;
    QTimer timer_;
    bool running_ = false;
};

}  // namespace tapwire::ui
