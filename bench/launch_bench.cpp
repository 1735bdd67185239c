// QEL_RUN against posix_spawn of the same program in the same run: start, wait for the exit, read
// the exit code. The difference is what the library adds (splitting, the PATH look-up, the
// executable check); it should stay well under a millisecond.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "bench/refusal.h"
#include "qel/media.h"

extern char **environ;

namespace {

using tapwire::bench::refuse;

constexpr char kProgram[] = "/bin/true";
// No program starts and ends in less: a shorter round trip means nothing ran.
constexpr auto kShortestPossible = std::chrono::microseconds(20);

void BM_QelRunTrue(benchmark::State &state) {
    const std::string program = kProgram;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int32_t code = QEL_RUN(program.data(), static_cast<int32_t>(program.size()), nullptr,
                                     0, 1, 0);
        const auto took = std::chrono::steady_clock::now() - start;
        if (code != 0) return refuse(state, "QEL_RUN gave " + std::to_string(code));
        if (took < kShortestPossible) return refuse(state, "a round trip too short to have run");
    }
}
BENCHMARK(BM_QelRunTrue)->UseRealTime();

void BM_PosixSpawnTrue(benchmark::State &state) {
    char *argv[] = {const_cast<char *>(kProgram), nullptr};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ) != 0) {
            return refuse(state, "posix_spawn failed");
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return refuse(state, "the program did not end well");
        }
        const auto took = std::chrono::steady_clock::now() - start;
        if (took < kShortestPossible) return refuse(state, "a round trip too short to have run");
    }
}
BENCHMARK(BM_PosixSpawnTrue)->UseRealTime();

}  // namespace

int main(int argc, char **argv) { return tapwire::bench::runRefusing(argc, argv); }
