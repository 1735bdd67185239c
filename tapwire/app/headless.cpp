#include "tapwire/app/headless.h"

#include <QCoreApplication>
#include <cstdio>

#include "tapwire/app/quit_signals.h"
#include "tapwire/app/text_1252.h"
#include "tapwire/app/tick_driver.h"

namespace tapwire::app {

int runHeadless(Core &core, const KeyStatus &keys) {
    // Each entry as it is made: an entry may hold several lines (the report of the opened ports),
    // and may repeat the one before it.
    core.log().onDisplayChanged = [&core] {
        QString entry = fromCp1252(core.log().newestEntry());
        entry.remove(QLatin1Char('\r'));
        std::fputs(entry.toUtf8().constData(), stdout);
        if (!entry.endsWith(QLatin1Char('\n'))) std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    core.setWindow(0);
    core.open();
    useKeyOutput(core, keys);

    TickDriver driver(core);
    bool ended = false;
    QuitSignals quit([&](int) {
        if (ended) return;
        ended = true;
        driver.stop();
        core.modes().stopReading();
        core.close();
        QCoreApplication::exit(0);
    });
    // Only now: a SIGTERM that comes as reading starts must find the handler that stops it.
    core.modes().startReading();
    driver.start();
    const int status = QCoreApplication::exec();
    core.log().onDisplayChanged = nullptr;
    return status;
}

}  // namespace tapwire::app
