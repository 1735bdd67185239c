// Idle cost: the CPU the tapwire executable uses while it reads five ports on which nothing
// arrives, as a shop PC runs it all day. Five simulated scanners (COM1 to COM5, silent) in a port
// map of the benchmark's own; Tapwire on automatic start, once with its window on an Xvfb server
// of our own (IdleCpu/window/events) and once with --headless (IdleCpu/headless/events). After
// reading has started, the program's user + system time (from /proc) is taken over 60 seconds of
// wall time; TAPWIRE_IDLE_SECONDS=N measures N seconds instead (for a quick look).
//
// The baseline is an older commit's program, measured in the same run: the rows keep the names they
// had when the reading engine could still be chosen (".../events", the reading thread), so that
// the two runs compare row by row.
//
// Counters: cpu_percent (of one core, over the measured time) and cpu_ms (CPU time used in it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/refusal.h"
#include "bench/tapwire_process.h"
#include "tests/tapwire/keyboard/x_session.h"
#include "tools/devsim/device.h"

namespace {

using tapwire::bench::refuse;

using namespace std::chrono_literals;
using tapwire::bench::BenchFolder;
using tapwire::bench::TapwireProcess;
using tapwire::bench::tapwireArgs;
using tapwire::test::XServer;

std::chrono::seconds measuredTime() {
    const char *text = std::getenv("TAPWIRE_IDLE_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

void idleCpu(benchmark::State &state, bool headless) {
    std::string error;
    std::unique_ptr<XServer> server = XServer::start(error);
    if (!server) {
        refuse(state, error);
        return;
    }
    BenchFolder folder;
    const std::vector<std::string> ports = {"COM1", "COM2", "COM3", "COM4", "COM5"};
    folder.writeSettings(ports, "<13>");
    std::vector<std::unique_ptr<devsim::Device>> scanners;
    for (const std::string &port : ports) scanners.push_back(devsim::Device::open(folder.ports().string(), port));
    TapwireProcess tapwire(TAPWIRE_EXE, folder, server->name(), tapwireArgs(headless));
    if (!tapwire.started() || !tapwire.waitReading(30s)) {
        refuse(state, "Tapwire did not start reading");
        return;
    }
    const std::string log = folder.log();
    if (log.find("Initialization error") != std::string::npos) {
        refuse(state, "a port did not open:\n" + log);
        return;
    }
    std::this_thread::sleep_for(1s);  // past the start-up work

    const auto wall = measuredTime();
    double cpuSeconds = 0;
    for (auto _ : state) {
        const auto cpuBefore = tapwire.cpuTime();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(wall);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        cpuSeconds = (tapwire.cpuTime() - cpuBefore).count();
        state.SetIterationTime(elapsed.count());
        if (cpuSeconds < 0 || elapsed.count() <= 0) {
            refuse(state, "a CPU time or a measured time that cannot be");
            return;
        }
        state.counters["cpu_percent"] = 100 * cpuSeconds / elapsed.count();
    }
    state.counters["cpu_ms"] = cpuSeconds * 1000;
    if (tapwire.stop() != 0) refuse(state, "Tapwire did not end cleanly on SIGTERM");
}

BENCHMARK_CAPTURE(idleCpu, window_events, false)->Name("IdleCpu/window/events")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idleCpu, headless_events, true)->Name("IdleCpu/headless/events")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
    return tapwire::bench::runRefusing(argc, argv);
}
