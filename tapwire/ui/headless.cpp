#include "tapwire/ui/headless.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "tapwire/ui/quit_signals.h"
#include "tapwire/ui/text_1252.h"

namespace tapwire::ui {

int runHeadless(Core &core, const KeyStatus &keys) {
    // Each entry as it is made: an entry may hold several lines (the report of the opened ports),
    // and may repeat the one before it.
    core.log.onDisplayChanged = [&core] {
        QString entry = fromCp1252(core.log.newestEntry());
        entry.remove(QLatin1Char('\r'));
        std::fputs(entry.toUtf8().constData(), stdout);
        if (!entry.endsWith(QLatin1Char('\n'))) std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    core.window = 0;
    core.open();
    useKeyOutput(core, keys);
    core.engine.startReading(core.window);

    QTimer tick;
    QTimer pump;
    tick.setTimerType(Qt::PreciseTimer);
    pump.setTimerType(Qt::PreciseTimer);
    pump.setSingleShot(true);
    // As in the window: a tick every 10 ms, and the keys between ticks when a key delay asks so.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        core.tick();
        if (!core.keys.idle() && !pump.isActive()) pump.start(std::max(1, core.keys.keyDelay()));
    });
    QObject::connect(&pump, &QTimer::timeout, [&] {
        core.pumpKeys();
        if (!core.keys.idle()) pump.start(std::max(1, core.keys.keyDelay()));
    });
    tick.start(10);

    bool ended = false;
    QuitSignals quit([&](int) {
        if (ended) return;
        ended = true;
        tick.stop();
        pump.stop();
        core.engine.stopReading(core.window);
        core.close();
        QCoreApplication::exit(0);
    });
    const int status = QCoreApplication::exec();
    core.log.onDisplayChanged = nullptr;
    return status;
}

}  // namespace tapwire::ui
