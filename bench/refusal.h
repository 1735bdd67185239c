// A benchmark run that cannot give a true figure (the program did not start, a time that cannot
// be, a reading never typed) fails the whole program instead of printing a row: refuse() marks the
// row with the reason, and runRefusing() returns non-zero when any row was refused.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

namespace tapwire::bench {

inline std::atomic<bool> &refusedAny() {
    static std::atomic<bool> refused{false};
    return refused;
}

inline void refuse(benchmark::State &state, const std::string &why) {
    refusedAny() = true;
    state.SkipWithError(why.c_str());
}

// The body of main(): runs the benchmarks the command line asks for; 1 when an argument is not
// understood or a row was refused.
inline int runRefusing(int &argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return refusedAny() ? 1 : 0;
}

}  // namespace tapwire::bench
