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
#include "tools/devsim/device.h"

namespace {

constexpr int kPort = 0;
constexpr int32_t kLimit = 10;  // hundredths: the limit the line readers use

struct HalfLinePort {
    HalfLinePort() {
        char pattern[] = "/tmp/qel-bench-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("QEL_PORTS_DIR", folder.c_str(), 1);
        device = devsim::Device::open(folder, "COM1");
        char message[200];
        if (QEL_INIT_COM(kPort, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message,
                         nullptr, 0) != 0)
            throw std::runtime_error(message);
    }
    ~HalfLinePort() {
        QEL_CLOSE_COM(kPort, 0);
        device.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::unique_ptr<devsim::Device> device;
};

// Both loops take what waits, look for the terminator, and stop at the limit.
void BM_WaitOnPort(benchmark::State &state) {
    HalfLinePort port;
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
    HalfLinePort port;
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
