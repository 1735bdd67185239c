// Scan to key: how long after a reading's terminator reaches the port its first key reaches the
// window that has the focus. The whole program is measured as a user runs it: the tapwire
// executable on an Xvfb server of our own, reading a simulated scanner (COM1 in a port map of the
// benchmark's own) on automatic start and typing through XTest into a receiver window.
//
//   ScanToKey/window/events     Tapwire with its window (minimised: automatic start, no tray on Xvfb)
//   ScanToKey/headless/events   tapwire --headless, typing into the same display
//
// The baseline is an older commit's program, measured in the same run: the rows keep the names they
// had when the reading engine could still be chosen (".../events", the reading thread), so that
// the two runs compare row by row.
//
// Each iteration sends one 8-digit reading with CR LF; its time runs from the return of the
// write() that put the terminator on the line to the moment the receiver reads the reading's first
// key press from its connection. Keys are paired with readings by content (every reading is a new
// number); a reading not found among the keys, or typed before it was sent, fails the program.
// The next reading follows after a pause of 20 to 70 ms (varied, so that readings arrive at every
// phase of any timer the program may run) once all keys of this one, Enter included, have arrived.
// Counters: median_ms, p99_ms, max_ms over the iterations, and wrong_text (1 when what was typed
// differs from what was read).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/key_pairing.h"
#include "bench/refusal.h"
#include "bench/tapwire_process.h"
#include "tests/tapwire/keyboard/x_session.h"
#include "tools/devsim/device.h"

namespace {

using tapwire::bench::refuse;

using namespace std::chrono_literals;
using tapwire::bench::BenchFolder;
using tapwire::bench::KeyPairing;
using tapwire::bench::TapwireProcess;
using tapwire::bench::tapwireArgs;
using tapwire::test::Receiver;
using tapwire::test::XServer;

constexpr int kSamples = 300;

// A figure that cannot be true (a reading paired with keys that are not its own, a key before its
// reading) stops the benchmark and makes the program fail instead of being printed.
double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    const size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void scanToKey(benchmark::State &state, bool headless) {
    std::string error;
    std::unique_ptr<XServer> server = XServer::start(error);
    if (!server || !server->setLayout("us")) {
        refuse(state, server ? "setxkbmap failed" : error);
        return;
    }
    BenchFolder folder;
    folder.writeSettings({"COM1"}, "<13>");
    std::unique_ptr<devsim::Device> scanner = devsim::Device::open(folder.ports().string(), "COM1");
    TapwireProcess tapwire(TAPWIRE_EXE, folder, server->name(), tapwireArgs(headless));
    if (!tapwire.started() || !tapwire.waitReading(30s)) {
        refuse(state, "Tapwire did not start reading");
        return;
    }
    // The user clicks into another program: it has the focus from now on.
    std::unique_ptr<Receiver> receiver = Receiver::open(server->name(), error);
    if (!receiver) {
        refuse(state, error);
        return;
    }

    std::mt19937 random(42);
    std::uniform_int_distribution<int> pause(20, 70);
    std::vector<double> latencies;
    std::string sent;
    KeyPairing pairing;
    int number = 10000000;
    for (auto _ : state) {
        const std::string reading = std::to_string(number++);  // every reading distinct
        const size_t typedBefore = receiver->text().size();
        scanner->sendLine(reading);
        if (!scanner->waitSent(2s) ||
            !receiver->waitForText([&](const std::string &text) {
                return text.find(reading, typedBefore) != std::string::npos;
            }, 5s)) {
            refuse(state, "reading " + reading + " was not typed; keys: " + receiver->keys());
            break;
        }
        std::vector<std::string> keys;
        std::vector<std::chrono::steady_clock::time_point> times;
        receiver->keysAndTimes(keys, times);
        const std::optional<double> latency = pairing.pair(reading, scanner->lastWriteEnd(), keys, times);
        if (!latency) {
            refuse(state, pairing.error() + "; keys: " + receiver->keys());
            break;
        }
        state.SetIterationTime(*latency / 1000);
        latencies.push_back(*latency);
        sent += reading;
        // The suffix key ends this reading's keys; the next one is sent after a pause.
        receiver->waitForKeys(pairing.pairedKeys() + 1, 1s);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
    state.counters["wrong_text"] = receiver->text() == sent ? 0 : 1;
}

BENCHMARK_CAPTURE(scanToKey, window_events, false)->Name("ScanToKey/window/events")->Iterations(kSamples)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanToKey, headless_events, true)->Name("ScanToKey/headless/events")->Iterations(kSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return tapwire::bench::runRefusing(argc, argv);
}
