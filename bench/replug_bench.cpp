// Replug: how long after a scanner is plugged in again its readings are read. Tapwire runs as a
// service does (--headless --keyboard=none, each log entry a line on its standard output) and reads
// a simulated scanner on COM1 in a port map of the benchmark's own.
//
// Each cycle pulls the scanner (the device is gone and its node leaves the port map), waits for
// Tapwire to log "Port lost: COM1 ...", waits 0 to 99 ms more (so that the return falls at every
// phase of the program's watch for lost ports), and plugs a new one in under the same COM name.
// From the moment it is back the benchmark sends one reading every 10 ms until one of them appears as
// "Read: <reading>"; the time runs from the return of the plug-in to the moment that line reaches
// the benchmark. Every reading is distinct, so the line found is one sent after the plug-in; a
// figure below zero, or no reading within 10 s, fails the program instead of being reported.
//
//   Replug/events   the reading thread
//
// The baseline is an older commit's program, measured in the same run: the row keeps the name it
// had when the reading engine could still be chosen, so that the two runs compare row by row.
//
// Counters: back_to_reading_median_ms and back_to_reading_max_ms over the cycles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/refusal.h"
#include "bench/tapwire_process.h"
#include "tools/devsim/device.h"

namespace {

using tapwire::bench::refuse;

using namespace std::chrono_literals;
using tapwire::bench::BenchFolder;
using tapwire::bench::entryMessage;
using tapwire::bench::OutputLines;
using tapwire::bench::TapwireProcess;

constexpr int kCycles = 10;
constexpr auto kSendEvery = 10ms;

bool startsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// A reading sent every kSendEvery until one of those sent (they all start with `prefix`) is read,
// within `bound`; the line that says so.
std::optional<OutputLines::Line> readAgain(devsim::Device &scanner, const OutputLines &output,
                                           const std::string &prefix, std::chrono::milliseconds bound) {
    const size_t from = output.count();
    const auto start = std::chrono::steady_clock::now();
    const auto isOurs = [&](const std::string &line) { return startsWith(entryMessage(line), "Read: " + prefix); };
    for (int n = 0; n * kSendEvery < bound; ++n) {
        scanner.sendLine(prefix + std::to_string(100000 + n));
        if (auto line = output.waitFor(from, isOurs, start + (n + 1) * kSendEvery - std::chrono::steady_clock::now()))
            return line;
    }
    return std::nullopt;
}

void replug(benchmark::State &state) {
    BenchFolder folder;
    folder.writeSettings({"COM1"}, "<13>");
    auto scanner = devsim::Device::open(folder.ports().string(), "COM1");
    TapwireProcess tapwire(TAPWIRE_EXE, folder, "", tapwire::bench::headlessReadOnlyArgs(),
                           tapwire::bench::Output::Capture);
    const OutputLines *output = tapwire.output();
    if (!tapwire.started() || !output ||
        !output->waitFor(0, [](const std::string &l) { return entryMessage(l) == "Start reading serial port"; }, 30s)) {
        refuse(state, "Tapwire did not start reading");
        return;
    }
    // The port is read before anything is pulled.
    if (!readAgain(*scanner, *output, "W", 5000ms)) {
        refuse(state, "COM1 was not read at the start");
        return;
    }

    std::mt19937 random(11);
    std::uniform_int_distribution<int> pause(0, 99);
    std::vector<double> times;
    int cycle = 0;
    for (auto _ : state) {
        const size_t before = output->count();
        scanner->unplug();
        if (!output->waitFor(before, [](const std::string &l) { return startsWith(entryMessage(l), "Port lost: COM1 "); }, 5s)) {
            refuse(state, "Tapwire did not notice that COM1 was pulled");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        scanner.reset();  // first, so that the old node is gone before the new one is made
        scanner = devsim::Device::open(folder.ports().string(), "COM1");
        const auto back = std::chrono::steady_clock::now();
        std::string prefix = "R";  // distinct per cycle
        prefix += std::to_string(10 + cycle++);
        const std::optional<OutputLines::Line> read = readAgain(*scanner, *output, prefix, 10000ms);
        if (!read) {
            refuse(state, "no reading was read within 10 s of the plug-in");
            break;
        }
        const std::chrono::duration<double, std::milli> took = read->at - back;
        if (took.count() < 0) {
            refuse(state, "\"" + entryMessage(read->text) + "\" reached the benchmark before the scanner was back");
            break;
        }
        times.push_back(took.count());
        state.SetIterationTime(took.count() / 1000);
    }
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["back_to_reading_median_ms"] = times[times.size() / 2];
    state.counters["back_to_reading_max_ms"] = times.back();
    if (tapwire.stop() != 0) refuse(state, "Tapwire did not end cleanly on SIGTERM");
}

BENCHMARK(replug)->Name("Replug/events")->Iterations(kCycles)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return tapwire::bench::runRefusing(argc, argv);
}
