// CPU cost of waiting 0.1 s for the rest of a line that never comes: the bounded wait on the port
// against the loop that polls the port again at once until the time limit passes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "qel/serial.h"
#include "qel_util/serial/serial_layer.h"
#include "qel_util/serial/timeouts.h"
#include "runtime/clock.h"
#include "bench/simulated_port.h"

namespace {

constexpr int kPort = SimulatedPort::kPort;
constexpr int32_t kLimit = 10;  // hundredths: the limit the line readers use

// Both loops take what waits, look for the terminator, and stop at the limit.
void BM_WaitOnPort(benchmark::State &state) {
    SimulatedPort port;
    std::string chunk;
    for (auto _ : state) {
        const rt::Moment start = rt::clock().now();
        const int64_t end = rt::clock().steadyMillis() + kLimit * 10;
        for (;;) {
            qel::com::readAll(kPort, chunk);
            if (chunk.find("\r\n") != std::string::npos) break;
            if (qel::verifieDelais(start.day, start.time, kLimit)) break;
            const int64_t left = end - rt::clock().steadyMillis();
            qel::com::wait(kPort, left > 0 ? left : 10);
        }
    }
}

void BM_SpinOnPort(benchmark::State &state) {
    SimulatedPort port;
    std::string chunk;
    for (auto _ : state) {
        const rt::Moment start = rt::clock().now();
        for (;;) {
            qel::com::readAll(kPort, chunk);
            if (chunk.find("\r\n") != std::string::npos) break;
            if (qel::verifieDelais(start.day, start.time, kLimit)) break;
        }
    }
}

BENCHMARK(BM_WaitOnPort)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SpinOnPort)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
