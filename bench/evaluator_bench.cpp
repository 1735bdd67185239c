// Cost of "&" concatenation in the expression evaluator, for expressions up to the 1 MiB bound:
// many one-byte texts joined one after the other, and a host variable of 1 KiB joined until the
// value reaches 1 MiB. The time per byte stays flat when joining is linear.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qel_util/formula/evaluator.h"

namespace {

// 'x'&'x'&... filling `bytes` of expression.
void BM_ConcatOneByteTexts(benchmark::State &state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    std::string expression = "'x'";
    while (expression.size() + 4 <= bytes) expression += "&'x'";
    const rt::FunctionRegistry none;
    for (auto _ : state) {
        const rt::EvalResult r = rt::evaluate(expression, none);
        if (r.error != rt::kEvalOk) state.SkipWithError("evaluation failed");
        benchmark::DoNotOptimize(r.value.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(expression.size()));
}

// K&K&... with K a 1 KiB host variable, until the value is `bytes` long.
void BM_ConcatHostValues(benchmark::State &state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    rt::FunctionRegistry functions;
    functions.add("K", [](const std::vector<std::string> &, std::string &out) {
        out.assign(1024, 'k');
        return 0;
    });
    std::string expression = "K";
    for (size_t n = 1024; n + 1024 <= bytes; n += 1024) expression += "&K";
    for (auto _ : state) {
        const rt::EvalResult r = rt::evaluate(expression, functions);
        if (r.error != rt::kEvalOk) state.SkipWithError("evaluation failed");
        benchmark::DoNotOptimize(r.value.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_ConcatOneByteTexts)->RangeMultiplier(4)->Range(64 << 10, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConcatHostValues)->RangeMultiplier(4)->Range(64 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
