// Typing speed and fidelity: 10,000 characters as 99-character readings typed into a focused
// receiver window on an Xvfb server of our own, counting what arrives.
//
//   Typing_Prompt        the XTest backend with the default pacing (all events of a reading at
//                        once, then one XSync)
//   Typing_Xdotool       the same readings through `xdotool type --delay 0`, one run per reading
//   Typing_TenMsTicks    the old pacing: one key event per tick of the 10 ms timer (three
//                        readings only: at ~2.5 s per reading the full 10,000 would take over
//                        four minutes)
//
// Each reading is typed once the previous one has fully arrived, so that the time of a reading is
// its own. Counters: chars_per_s (characters over the total time), reading_ms_max and
// reading_ms_mean (from the start of typing to the last character in the receiver), lost
// (characters of a reading that never arrived) and out_of_order (characters that arrived but
// not in the reading's order, or that were not in it), both from the longest common subsequence
// of each reading and what arrived for it.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tapwire/core/key_queue.h"
#include "tapwire/keyboard/xtest_backend.h"
#include "tests/tapwire/keyboard/x_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using tapwire::test::Receiver;
using tapwire::test::XServer;

constexpr int kTotalCharacters = 10000;
constexpr int kReadingLength = 99;
// The longest any reading may take to arrive before what has arrived is counted.
constexpr auto kArrivalBound = std::chrono::seconds(10);

// Readings of printable ASCII (letters of both cases, digits, punctuation, blanks), the same on
// every run.
std::vector<std::string> makeReadings(int characters) {
    std::vector<std::string> readings;
    uint32_t seed = 12345;
    while (characters > 0) {
        const int length = std::min(characters, kReadingLength);
        std::string r;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            r += static_cast<char>(0x20 + (seed >> 16) % 95);
        }
        readings.push_back(r);
        characters -= length;
    }
    return readings;
}

size_t longestCommonSubsequence(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1, 0);
    for (char ca : a) {
        size_t diagonal = 0;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = ca == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return row[b.size()];
}

// One X server, one receiver, one backend for the whole run.
struct Session {
    std::unique_ptr<XServer> server;
    std::unique_ptr<Receiver> receiver;
    std::unique_ptr<tapwire::keyboard::XtestBackend> backend;
    std::string error;

    static Session &get() {
        static Session session;
        return session;
    }

private:
    Session() {
        server = XServer::start(error);
        if (!server) return;
        if (!server->setLayout("us")) {
            error = "setxkbmap failed";
            return;
        }
        receiver = Receiver::open(server->name(), error);
        if (!receiver) return;
        backend = tapwire::keyboard::XtestBackend::open(server->name(), error);
    }
};

struct Tally {
    int64_t characters = 0;
    int64_t lost = 0;
    int64_t outOfOrder = 0;
    double totalMs = 0;
    double maxReadingMs = 0;
    int readings = 0;

    // Waits for the reading to arrive (within the bound) and counts it.
    void arrived(Receiver &receiver, const std::string &reading, size_t startSize, Clock::time_point start) {
        receiver.waitForTextSize(startSize + reading.size(), kArrivalBound);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Anything still on its way once the reading is complete belongs to it too.
        receiver.waitIdle();
        const std::string got = receiver.text().substr(startSize);
        const size_t common = longestCommonSubsequence(reading, got);
        characters += static_cast<int64_t>(reading.size());
        lost += static_cast<int64_t>(reading.size() - common);
        outOfOrder += static_cast<int64_t>(got.size() - common);
        totalMs += ms;
        maxReadingMs = std::max(maxReadingMs, ms);
        ++readings;
    }

    void report(benchmark::State &state) const {
        state.counters["chars"] = static_cast<double>(characters);
        state.counters["chars_per_s"] = totalMs > 0 ? static_cast<double>(characters) * 1000.0 / static_cast<double>(totalMs) : 0;
        state.counters["reading_ms_max"] = maxReadingMs;
        state.counters["reading_ms_mean"] = readings ? totalMs / readings : 0;
        state.counters["lost"] = static_cast<double>(lost);
        state.counters["out_of_order"] = static_cast<double>(outOfOrder);
    }
};

bool ready(benchmark::State &state, Session &session) {
    if (session.backend) return true;
    state.SkipWithError(("no X session: " + session.error).c_str());
    return false;
}

void Typing_Prompt(benchmark::State &state) {
    Session &session = Session::get();
    if (!ready(state, session)) return;
    const std::vector<std::string> readings = makeReadings(kTotalCharacters);
    for (auto _ : state) {
        tapwire::KeyQueue queue(*session.backend);
        session.receiver->clear();
        Tally tally;
        for (const std::string &reading : readings) {
            const size_t startSize = session.receiver->text().size();
            const auto start = Clock::now();
            queue.typeReading("", reading, "");
            while (!queue.idle()) queue.pump();
            tally.arrived(*session.receiver, reading, startSize, start);
        }
        tally.report(state);
    }
}

void Typing_Xdotool(benchmark::State &state) {
    Session &session = Session::get();
    if (!ready(state, session)) return;
    const std::vector<std::string> readings = makeReadings(kTotalCharacters);
    for (auto _ : state) {
        session.receiver->clear();
        Tally tally;
        for (const std::string &reading : readings) {
            const size_t startSize = session.receiver->text().size();
            const auto start = Clock::now();
            const int status = tapwire::test::runQuietly(
                {"env", "DISPLAY=" + session.server->name(), "xdotool", "type", "--delay", "0", "--", reading});
            if (status != 0) {
                state.SkipWithError("xdotool failed (is the xdotool package installed?)");
                return;
            }
            tally.arrived(*session.receiver, reading, startSize, start);
        }
        tally.report(state);
    }
}

void Typing_TenMsTicks(benchmark::State &state) {
    Session &session = Session::get();
    if (!ready(state, session)) return;
    const std::vector<std::string> readings = makeReadings(3 * kReadingLength);
    for (auto _ : state) {
        tapwire::KeyQueue queue(*session.backend);
        queue.setKeyDelay(10);
        session.receiver->clear();
        Tally tally;
        for (const std::string &reading : readings) {
            const size_t startSize = session.receiver->text().size();
            const auto start = Clock::now();
            queue.typeReading("", reading, "");
            // The main window's 10 ms timer: one pass per tick.
            auto tick = Clock::now();
            while (!queue.idle()) {
                queue.pump();
                tick += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(tick);
            }
            tally.arrived(*session.receiver, reading, startSize, start);
        }
        tally.report(state);
    }
}

BENCHMARK(Typing_Prompt)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Typing_Xdotool)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Typing_TenMsTicks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
