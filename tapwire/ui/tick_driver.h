// What keeps a Core going while the program runs, with or without a window: what the reading
// thread found, delivered on this thread as soon as it says so; the keys, as soon as they are
// queued and then at the pace of the key delay; and a tick every 10 ms only while the core needs
// one (the port test; reading on the ticks). Nothing runs while nothing happens. The window and
// the headless loop each own one; neither times the core itself.
//
// TAPWIRE_READING=ticks in the environment makes reading run on the ticks, as earlier versions
// did: the benchmarks measure the reading thread against it.
#pragma once

#include <QObject>
#include <QTimer>

#include "tapwire/core/core.h"

namespace tapwire::ui {

class TickDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 10;

    // The core must outlive the driver. Needs a running event loop to do anything.
    explicit TickDriver(Core &core, QObject *parent = nullptr);
    ~TickDriver() override;

    void start();  // no effect when already running
    void stop();   // nothing delivered, no tick and no key after this, until start()
    bool running() const { return running_; }
    // Whether the 10 ms tick runs now (only while the core needs it).
    bool ticking() const { return tick_.isActive(); }

private:
    void onTick();
    void onPump();
    void onFound();
    void pumpLater();
    void syncTicks();

    Core &core_;
    QTimer tick_;
    QTimer pump_;
    bool running_ = false;
};

}  // namespace tapwire::ui
