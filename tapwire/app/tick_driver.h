// What keeps a Core going while the program runs, with or without a window: a tick every 10 ms,
// and, when a key delay asks for it, the keys between ticks, so that a delay shorter than a tick
// is kept. The window and the headless loop each own one; neither times the core itself.
#pragma once

#include <QObject>
#include <QTimer>

#include "tapwire/core/core.h"

namespace tapwire::app {

class TickDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 10;

    // The core must outlive the driver. Needs a running event loop to do anything.
    explicit TickDriver(Core &core, QObject *parent = nullptr);

    void start();  // no effect when already running
    void stop();   // no tick and no key after this, until start()
    bool running() const { return tick_.isActive(); }

private:
    void onTick();
    void onPump();
    void pumpLater();

    Core &core_;
    QTimer tick_;
    QTimer pump_;
};

}  // namespace tapwire::app
