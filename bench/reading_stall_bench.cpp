// Reading stall: how long the reading holds up the thread it hands its readings to (the window's
// thread in the program), while five ports receive line noise that never ends a line. The reader
// waits for the rest of a started line; done on that thread, every wait is a moment in which the
// window cannot redraw nor answer a click.
//
// In-process: COM1 to COM5 are simulated devices in a port map of the benchmark's own, and a Core
// in a folder of the benchmark's own has their table, typing off. Each device sends printable bytes
// without a terminator, four every millisecond at 115200 baud, for 10 seconds (TAPWIRE_NOISE_SECONDS=N:
// N seconds, for a quick look). Meanwhile a 1 ms precise timer in the same event loop notes the time
// between its firings: what goes past 1 ms is time the loop was held.
//
//   ReadingStall/ticks    the baseline: the earlier tick engine on the event loop's thread
//                         (bench/tick_reader.h, the benchmark's own), the Core not reading
//   ReadingStall/events   the Core reading on its thread under the program's driver (TickDriver)
//
// Counters: longest_stall_ms (the longest gap minus 1 ms), p99_stall_ms (the 99th percentile gap
// minus 1 ms), samples; the ticks row also passes_per_tick (the passes its ticks ran, on average).
// A run in which the ports did not all open, the reader asked for did not read, there were no
// samples, or a figure fell below zero, fails instead.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/refusal.h"
#include "bench/tapwire_process.h"
#include "bench/tick_reader.h"
#include "tapwire/core/core.h"
#include "tapwire/core/key_backend.h"
#include "tapwire/ui/tick_driver.h"
#include "tools/devsim/device.h"

namespace {

using tapwire::bench::refuse;

using tapwire::bench::BenchFolder;
using tapwire::bench::TickReader;

// Who reads the ports: the tick engine on the event loop's thread, or the Core's reading thread.
enum class Reader { Ticks, Events };

constexpr int kBaud = 115200;

constexpr size_t kBytesPerMs = 4;

std::chrono::seconds noiseTime() {
    const char *text = std::getenv("TAPWIRE_NOISE_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 10);
}

// Nothing types here: typing is off, and a key that got this far would go nowhere.
class NoKeys : public tapwire::KeyBackend {
public:
    std::optional<tapwire::KeyStroke> resolveCharacter(unsigned char) override { return std::nullopt; }
    tapwire::Key resolveVirtualKey(uint8_t, bool) override { return {}; }
    void sendKey(tapwire::Key, bool) override {}
    void sendModifier(tapwire::ModifierKeys, bool) override {}
    bool capsLock() override { return false; }
    tapwire::ModifierKeys physicalModifiers() override { return tapwire::ModifierKeys::None; }
};

// Printable bytes, no CR or LF: a line that is started and never ends.
std::string noise(size_t size, std::mt19937 &random) {
    std::uniform_int_distribution<int> printable('!', '~');
    std::string bytes(size, ' ');
    for (char &c : bytes) c = static_cast<char>(printable(random));
    return bytes;
}

double percentile(const std::vector<double> &sorted, double p) {
    const size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void readingStall(benchmark::State &state, Reader reader) {
    BenchFolder folder;
    const std::vector<std::string> ports = {"COM1", "COM2", "COM3", "COM4", "COM5"};
    folder.writeSettings(ports, "<13>", kBaud);
    setenv("QEL_PORTS_DIR", folder.ports().c_str(), 1);
    std::vector<std::unique_ptr<devsim::Device>> devices;
    for (const std::string &port : ports) devices.push_back(devsim::Device::open(folder.ports().string(), port));

    NoKeys keys;
    tapwire::Core core(folder.app().string(), keys);
    tapwire::ui::TickDriver driver(core);
    core.setWindow(0);
    core.open();
    core.setTyping(false);
    std::unique_ptr<TickReader> ticks;
    bool allOpen = true;
    std::string openReport;
    if (reader == Reader::Ticks) {
        ticks = std::make_unique<TickReader>(core.settings().qparaPc, core.window());
        openReport = ticks->start();
        for (int port = 0; port < static_cast<int>(ports.size()); ++port)  // COM1 is port 0
            allOpen = allOpen && ticks->isOpen(port);
    } else {
        allOpen = core.modes().startReading();
        for (int port = 0; port < static_cast<int>(ports.size()); ++port)
            allOpen = allOpen && core.portOpen(port);
        openReport = core.log().newestEntry();
        driver.start();
    }
    if (!allOpen) {
        refuse(state, "the ports did not all open: " + openReport);
        return;
    }
    // One reader at a time: a row in which the other one read too would measure both.
    if (core.modes().reading() != (reader == Reader::Events)) {
        refuse(state, "the Core's reading is not what the row asked for");
        return;
    }

    const auto duration = noiseTime();
    std::mt19937 random(7);
    // More than the run needs, so that the line is still busy when the measuring ends.
    const size_t size = kBytesPerMs * static_cast<size_t>(std::chrono::milliseconds(duration).count()) * 5 / 4;
    devsim::SendOptions pace;
    pace.chunkSize = kBytesPerMs;
    pace.chunkGap = std::chrono::milliseconds(1);
    pace.baud = kBaud;

    std::vector<double> gaps;
    for (auto _ : state) {
        gaps.clear();
        gaps.reserve(static_cast<size_t>(std::chrono::milliseconds(duration).count()) + 100);
        for (auto &device : devices) device->send(noise(size, random), pace);
        QElapsedTimer clock;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        qint64 last = -1;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0) gaps.push_back(static_cast<double>(now - last) / 1e6);
            last = now;
        });
        clock.start();
        probe.start();
        QTimer::singleShot(duration, Qt::PreciseTimer, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        probe.stop();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        for (auto &device : devices) device->setSilent(true);
    }
    driver.stop();
    uint64_t tickCount = 0, passCount = 0;
    if (ticks) {
        ticks->stop();
        tickCount = ticks->ticks();
        passCount = ticks->passes();
    }
    if (reader == Reader::Events) core.modes().stopReading();
    core.close();
    unsetenv("QEL_PORTS_DIR");

    if (gaps.empty()) {
        refuse(state, "the timer never fired twice");
        return;
    }
    if (reader == Reader::Ticks && tickCount == 0) {
        refuse(state, "the tick engine never ran");
        return;
    }
    std::sort(gaps.begin(), gaps.end());
    const double longest = gaps.back() - 1;
    const double p99 = percentile(gaps, 0.99) - 1;
    if (longest < 0 || p99 < 0) {
        refuse(state, "impossible gaps: longest " + std::to_string(longest) + " ms, p99 " + std::to_string(p99) +
                          " ms beyond the 1 ms interval");
        return;
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["p99_stall_ms"] = p99;
    state.counters["samples"] = static_cast<double>(gaps.size());
    if (reader == Reader::Ticks)
        state.counters["passes_per_tick"] = static_cast<double>(passCount) / static_cast<double>(tickCount);
}

BENCHMARK_CAPTURE(readingStall, ticks, Reader::Ticks)->Name("ReadingStall/ticks")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(readingStall, events, Reader::Events)->Name("ReadingStall/events")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
    // One application for every run: the driver and the probe need its event loop.
    QCoreApplication app(argc, argv);
    return tapwire::bench::runRefusing(argc, argv);
}
