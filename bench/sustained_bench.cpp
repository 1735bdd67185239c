// Sustained reading: whether Tapwire keeps up with readings that keep coming, and keeps each
// port's readings in the order they were sent. Tapwire runs as a service does (--headless
// --keyboard=none, each log entry a line on its standard output) and reads simulated scanners at
// 115200 baud in a port map of the benchmark's own.
//
//   Sustained/one_port/events     COM1 alone, 1,000 readings a second
//   Sustained/five_ports/events   COM1 to COM5, 200 readings a second each
//
// each for 10 seconds (TAPWIRE_SUSTAINED_SECONDS=N: N seconds, for a quick look). The baseline is
// an older commit's program, measured in the same run: the rows keep the names they had when the
// reading engine could still be chosen (".../events", the reading thread), so that the two runs
// compare row by row.
//
// Every reading is 8 characters, CR LF terminated: the port's digit and a 7-digit sequence number,
// so each is distinct and says where it belongs. The sending is paced by the clock: every 5 ms each
// port gets the readings due by then. A run in which the devices could not keep that pace (their
// last byte left more than 5 % of the run's time late) fails instead of reporting.
//
// Once the last reading is sent, the benchmark waits until every one was read or the output has
// been quiet for 2 s, then counts the "Read: ..." lines. Counters: sent, read (distinct readings
// sent and read), lost (sent - read), out_of_order (readings read after a later one of their port),
// unknown ("Read: ..." lines that are no reading sent, or one read again), achieved_rate (readings
// read a second of the run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/refusal.h"
#include "bench/tapwire_process.h"
#include "tools/devsim/device.h"

namespace {

using tapwire::bench::refuse;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tapwire::bench::BenchFolder;
using tapwire::bench::entryMessage;
using tapwire::bench::OutputLines;
using tapwire::bench::TapwireProcess;

constexpr int kBaud = 115200;
constexpr auto kSlot = 5ms;
constexpr double kPaceTolerance = 0.05;

std::chrono::seconds runTime() {
    const char *text = std::getenv("TAPWIRE_SUSTAINED_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 10);
}

// Port 1..5, sequence 0..9999999: "30000042" is the 43rd reading of COM3.
std::string reading(int port, long sequence) {
    char text[32];
    std::snprintf(text, sizeof text, "%d%07ld", port, sequence);
    return text;
}

void sustained(benchmark::State &state, int portCount, int perSecond) {
    BenchFolder folder;
    std::vector<std::string> names;
    for (int p = 1; p <= portCount; ++p) names.push_back("COM" + std::to_string(p));
    folder.writeSettings(names, "<13>", kBaud);
    std::vector<std::unique_ptr<devsim::Device>> devices;
    for (const std::string &name : names) devices.push_back(devsim::Device::open(folder.ports().string(), name));
    TapwireProcess tapwire(TAPWIRE_EXE, folder, "", tapwire::bench::headlessReadOnlyArgs(),
                           tapwire::bench::Output::Capture);
    const OutputLines *output = tapwire.output();
    if (!tapwire.started() || !output ||
        !output->waitFor(0, [](const std::string &l) { return entryMessage(l) == "Start reading serial port"; }, 30s)) {
        refuse(state, "Tapwire did not start reading");
        return;
    }
    if (output->waitFor(0, [](const std::string &l) { return l.find("Initialization error") != std::string::npos; }, 0s)) {
        refuse(state, "a port did not open");
        return;
    }

    const auto duration = runTime();
    const long perPort = perSecond * static_cast<long>(duration.count());
    devsim::SendOptions pace;
    pace.baud = kBaud;
    std::vector<long> sent(static_cast<size_t>(portCount), 0);
    const size_t from = output->count();
    Clock::time_point start;
    for (auto _ : state) {
        start = Clock::now();
        for (int slot = 1;; ++slot) {
            std::this_thread::sleep_until(start + slot * kSlot);
            const std::chrono::duration<double> elapsed = std::min<Clock::duration>(Clock::now() - start, duration);
            const long due = std::min(perPort, static_cast<long>(elapsed.count() * perSecond));
            for (int p = 0; p < portCount; ++p) {
                std::string text;
                for (long &n = sent[static_cast<size_t>(p)]; n < due; ++n) text += reading(p + 1, n) + "\r\n";
                devices[static_cast<size_t>(p)]->send(std::move(text), pace);
            }
            if (due == perPort) break;
        }
        Clock::time_point lastByte = start;
        for (auto &device : devices) {
            if (!device->waitSent(duration + 30s)) {
                refuse(state, device->comName() + " did not get its readings out within " +
                                  std::to_string(duration.count() + 30) + " s");
                return;
            }
            lastByte = std::max(lastByte, device->lastWriteEnd());
        }
        const std::chrono::duration<double> late = lastByte - (start + duration);
        state.SetIterationTime(std::chrono::duration<double>(lastByte - start).count());
        if (late.count() > kPaceTolerance * std::chrono::duration<double>(duration).count()) {
            size_t unread = 0;
            for (auto &device : devices) unread += device->unreadByHost();
            refuse(state, "the devices fell behind the pace by " + std::to_string(late.count()) +
                              " s (bytes the host had not read at the end: " + std::to_string(unread) + ")");
            return;
        }
    }

    // Until everything sent is read, or nothing more comes for 2 s.
    const long total = perPort * portCount;
    const auto isRead = [](const std::string &l) { return entryMessage(l).rfind("Read: ", 0) == 0; };
    long readLines = 0;
    for (size_t seen = from;;) {
        const std::vector<OutputLines::Line> fresh = output->linesFrom(seen);
        for (const OutputLines::Line &l : fresh) readLines += isRead(l.text) ? 1 : 0;
        seen += fresh.size();
        if (readLines >= total || !output->waitFor(seen, [](const std::string &) { return true; }, 2s)) break;
    }
    const std::vector<OutputLines::Line> lines = output->linesFrom(from);
    if (tapwire.stop() != 0) refuse(state, "Tapwire did not end cleanly on SIGTERM");

    std::vector<std::vector<bool>> got(static_cast<size_t>(portCount), std::vector<bool>(static_cast<size_t>(perPort)));
    std::vector<long> latest(static_cast<size_t>(portCount), -1);
    long read = 0, outOfOrder = 0, unknown = 0;
    for (const OutputLines::Line &line : lines) {
        if (!isRead(line.text)) continue;
        const std::string text = entryMessage(line.text).substr(6);
        const bool shaped = text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int port = shaped ? text[0] - '0' : 0;
        const long sequence = shaped ? std::stol(text.substr(1)) : -1;
        if (port < 1 || port > portCount || sequence >= perPort ||
            got[static_cast<size_t>(port - 1)][static_cast<size_t>(sequence)]) {
            ++unknown;
            continue;
        }
        got[static_cast<size_t>(port - 1)][static_cast<size_t>(sequence)] = true;
        ++read;
        long &last = latest[static_cast<size_t>(port - 1)];
        if (sequence < last) ++outOfOrder;
        last = std::max(last, sequence);
    }
    state.counters["sent"] = static_cast<double>(total);
    state.counters["read"] = static_cast<double>(read);
    state.counters["lost"] = static_cast<double>(total - read);
    state.counters["out_of_order"] = static_cast<double>(outOfOrder);
    state.counters["unknown"] = static_cast<double>(unknown);
    state.counters["achieved_rate"] = static_cast<double>(read) / std::chrono::duration<double>(duration).count();
}

BENCHMARK_CAPTURE(sustained, one_port_events, 1, 1000)->Name("Sustained/one_port/events")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(sustained, five_ports_events, 5, 200)->Name("Sustained/five_ports/events")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
    return tapwire::bench::runRefusing(argc, argv);
}
