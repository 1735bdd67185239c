// CPU cost of QEL_READ_USB waiting out its 100 ms when no report comes (a scanner nobody uses),
// against a loop that asks the device again at once until the 100 ms have passed. Google
// Benchmark's CPU column is the figure (target: 0.2 ms of CPU per 100 ms call); each call is
// checked to have waited its 100 ms and to have read nothing, or the row is refused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/refusal.h"
#include "qel/usb.h"
#include "tools/devsim/hid_machine.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Scanner {
    std::string root;
    std::unique_ptr<devsim::HidMachine> machine;
    QEL_USB_DEVICE device{};
    int32_t event = 0;
    bool ok = false;

    Scanner() {
        char pattern[] = "/tmp/usb-read-bench-XXXXXX";
        root = mkdtemp(pattern);
        setenv("QEL_HID_ROOT", root.c_str(), 1);
        machine = std::make_unique<devsim::HidMachine>(root);
        machine->plug({"Symbol", 16, false});
        int32_t count = 0;
        ok = QEL_INIT_USB(&device, 1, &count) == 1 && count == 1;
        event = QEL_CREATE_EVENT();
        ok = ok && event != 0;
    }
    ~Scanner() {
        QEL_CLOSE_HANDLE(event);
        QEL_CLOSE_HANDLE(device.deviceHandle);
        machine.reset();
        std::filesystem::remove_all(root);
    }
};

bool waitedItsTime(Clock::duration took) { return took >= std::chrono::milliseconds(95) && took < std::chrono::seconds(2); }

void BM_ReadUsbWaits(benchmark::State &state) {
    Scanner s;
    if (!s.ok) return tapwire::bench::refuse(state, "no simulated scanner");
    for (auto _ : state) {
        char result[32] = "none";
        const auto start = Clock::now();
        QEL_READ_USB(s.event, s.device.deviceHandle, s.device.inputReportLength, s.device.manufacturer,
                     sizeof s.device.manufacturer, result, sizeof result);
        if (!waitedItsTime(Clock::now() - start) || std::string(result) != "none")
            return tapwire::bench::refuse(state, "the call did not wait 100 ms for nothing");
    }
}

// What a read without a bounded wait costs: the device asked again and again for 100 ms.
void BM_PollAtOnce(benchmark::State &state) {
    Scanner s;
    if (!s.ok) return tapwire::bench::refuse(state, "no simulated scanner");
    const std::string node = s.root + "/dev/hidraw0";
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return tapwire::bench::refuse(state, "cannot open the node");
    char report[17];
    for (auto _ : state) {
        const auto start = Clock::now();
        bool got = false;
        while (Clock::now() - start < std::chrono::milliseconds(100)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && ::read(fd, report, sizeof report) > 0) got = true;
        }
        if (got || !waitedItsTime(Clock::now() - start)) {
            ::close(fd);
            return tapwire::bench::refuse(state, "the loop read something or ended early");
        }
    }
    ::close(fd);
}

BENCHMARK(BM_ReadUsbWaits)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PollAtOnce)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char **argv) { return tapwire::bench::runRefusing(argc, argv); }
