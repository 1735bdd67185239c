#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   bash scripts/fuzz.sh [seconds per target, default 30]
# Corpora are kept in build-fuzz/corpus/<target> between runs; crashes land in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang libclang-rt-14-dev
seconds=${1:-30}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzzers
for target in build-fuzz/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  mkdir -p "build-fuzz/corpus/$name"
  echo "== $name: ${seconds}s"
  (cd build-fuzz && "../$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
     "corpus/$name" 2>&1 | grep -E 'stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|Done' || true)
  # libFuzzer exits non-zero on a finding; run it again bare so the failure is reported.
  (cd build-fuzz && "../$target" -runs=0 "corpus/$name" >/dev/null 2>&1) || { echo "$name failed"; exit 1; }
done
