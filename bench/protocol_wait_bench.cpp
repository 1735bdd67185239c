// What a reader protocol costs the processor while it waits out its time limit: a TALK_RVSI whose
// reader began a line and stopped (the pause before reading, then the read's limit), and a
// READ_DATAMARS with half a tag line pending. Each against the same exchange written as loops that
// poll the clock and the port again at once, in the same run. The counter cpu_share is the
// calling thread's processor time divided by the time that passed (target: at most 0.02).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "qel/readers.h"
#include "qel/serial.h"
#include "qel_util/readers/rvsi.h"
#include "qel_util/serial/line_framing.h"
#include "qel_util/serial/serial_layer.h"
#include "qel_util/serial/timeouts.h"
#include "runtime/clock.h"
#include "bench/simulated_port.h"

namespace {

constexpr int kPort = SimulatedPort::kPort;
constexpr int16_t kLimit = 10;  // the dispatcher's 0.1 s

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Measures the calling thread's share of the processor over the loop.
class CpuShare {
public:
    CpuShare() : cpu_(threadCpuSeconds()), wall_(std::chrono::steady_clock::now()) {}
    void report(benchmark::State &state) const {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        state.counters["cpu_share"] = (threadCpuSeconds() - cpu_) / wall;
    }

private:
    double cpu_;
    std::chrono::steady_clock::time_point wall_;
};

// Polls again at once until the limit has passed since `start`, as the original loops did.
bool spinUntil(const rt::Moment &start, int32_t limit) {
    return qel::verifieDelais(start.day, start.time, limit);
}

void BM_TalkRvsiToLimit(benchmark::State &state) {
    SimulatedPort port;
    char result[600];
    const CpuShare share;
    for (auto _ : state) {
        char pending[1000] = "RVSI Hawk";  // the reader began a line and stopped
        TALK_RVSI(kPort, "13&10", 5, "VER", 3, kLimit, pending, 1000, result, sizeof result);
    }
    share.report(state);
}

void BM_TalkRvsiToLimitSpinning(benchmark::State &state) {
    SimulatedPort port;
    const CpuShare share;
    for (auto _ : state) {
        qel::sendRvsi(kPort, "VER");
        const rt::Moment pauseStart = rt::clock().now();
        while (!spinUntil(pauseStart, kLimit)) {
        }
        qel::PendingText pending(1000, "RVSI Hawk");
        const std::string terminator = qel::terminatorOf("13&10");
        const rt::Moment start = rt::clock().now();
        for (;;) {
            std::string chunk;
            qel::com::readAll(kPort, chunk);
            pending.append(chunk);
            if (pending.text().find(terminator) != std::string::npos) break;
            if (spinUntil(start, kLimit)) break;
        }
    }
    share.report(state);
}

void BM_ReadDataMarsToLimit(benchmark::State &state) {
    SimulatedPort port;
    char result[600];
    const CpuShare share;
    for (auto _ : state) {
        char pending[1000] = "0000000";  // half a tag line, the rest never comes
        READ_DATAMARS(kPort, "13&10", 5, kLimit, 0, pending, 1000, result, sizeof result);
    }
    share.report(state);
}

void BM_ReadDataMarsToLimitSpinning(benchmark::State &state) {
    SimulatedPort port;
    const CpuShare share;
    for (auto _ : state) {
        qel::PendingText pending(1000, "0000000");
        const std::string terminator = qel::terminatorOf("13&10");
        const rt::Moment start = rt::clock().now();
        for (;;) {
            int c;
            while ((c = qel::com::readByte(kPort)) >= 0) pending.append(std::string(1, static_cast<char>(c)));
            if (pending.text().find(terminator) != std::string::npos) break;
            if (spinUntil(start, kLimit)) break;
        }
    }
    share.report(state);
}

BENCHMARK(BM_TalkRvsiToLimit)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TalkRvsiToLimitSpinning)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadDataMarsToLimit)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadDataMarsToLimitSpinning)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
