// What a timer-driven caller pays for QEL_READ_COM on a standard port: an idle call, and a call
// that waits out the 0.1 s limit for the rest of a half line. Each against the same reader
// written as a loop that polls the port again at once, in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "qel/serial.h"
#include "qel_util/readers/rfid_dl920.h"
#include "qel_util/readers/rfid_frame.h"
#include "qel_util/serial/port_io.h"
#include "qel_util/readers/read_com.h"
#include "qel_util/serial/serial_layer.h"
#include "qel_util/serial/timeouts.h"
#include "runtime/clock.h"
#include "runtime/texts.h"
#include "bench/simulated_port.h"

namespace {

constexpr int kPort = SimulatedPort::kPort;

// The standard reader as a loop that polls again at once until the limit has passed.
void spinningReadStandard(int port, std::string_view codes, int32_t limit, qel::PendingText &pending,
                          std::string &result) {
    result.clear();
    const std::string terminator = qel::terminatorOf(codes);
    const rt::Moment start = rt::clock().now();
    for (bool first = true;; first = false) {
        std::string chunk;
        qel::com::readAll(port, chunk);
        if (first && rt::isBlank(chunk) && pending.blank()) return;
        pending.append(chunk);
        if (qel::cutReading(pending, terminator, result)) return;
        if (qel::verifieDelais(start.day, start.time, limit)) return;
    }
}

// A call exactly as Tapwire makes it: 20-character model, 10-character terminator field.
void readComOnce(char *pending, char *result) {
    QEL_READ_COM(kPort, "Standard            ", 20, "13&10     ", 10, 2, pending, 1000, result, 1001);
}

void BM_ReadComIdle(benchmark::State &state) {
    SimulatedPort port;
    char pending[1000] = "";
    char result[1001];
    for (auto _ : state) readComOnce(pending, result);
}

void BM_ReadComIdleSpinning(benchmark::State &state) {
    SimulatedPort port;
    qel::PendingText pending(1000);
    std::string result;
    for (auto _ : state) spinningReadStandard(kPort, "13&10", qel::kDispatchLimit, pending, result);
}

void BM_ReadComHalfLine(benchmark::State &state) {
    SimulatedPort port;
    char pending[1000];
    char result[1001];
    for (auto _ : state) {
        std::strcpy(pending, "4006381");  // the first half of a code, the rest never comes
        readComOnce(pending, result);
    }
}

void BM_ReadComHalfLineSpinning(benchmark::State &state) {
    SimulatedPort port;
    std::string result;
    for (auto _ : state) {
        qel::PendingText pending(1000, "4006381");
        spinningReadStandard(kPort, "13&10", qel::kDispatchLimit, pending, result);
    }
}

// An "RFID DL920" port whose reader never answers: every call sends the inventory and waits out
// the limit for a reply.
void BM_ReadComDl920Silent(benchmark::State &state) {
    SimulatedPort port;
    char pending[1000] = "";
    char result[1001];
    for (auto _ : state)
        QEL_READ_COM(kPort, "RFID DL920          ", 20, "          ", 10, 2, pending, 1000, result,
                     1001);
}

// The same exchange reading the reply by polling the port again at once until the limit.
void BM_ReadComDl920SilentSpinning(benchmark::State &state) {
    SimulatedPort port;
    for (auto _ : state) {
        qel::sendRfidDl920(kPort, std::string("\x00\x01\x00\x06", 4));
        std::string accumulator;
        const rt::Moment start = rt::clock().now();
        for (;;) {
            qel::rfid::appendDigits(accumulator, qel::readComHex(kPort));
            if (qel::rfid::replyState(accumulator) == qel::rfid::ReplyState::Complete) break;
            if (qel::verifieDelais(start.day, start.time, qel::kDispatchLimit)) break;
        }
    }
}

BENCHMARK(BM_ReadComIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadComIdleSpinning)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadComHalfLine)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadComHalfLineSpinning)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadComDl920Silent)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadComDl920SilentSpinning)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
