#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them. Extra arguments go to every benchmark
# program (for example --benchmark_filter=Wait). The benchmarks of the reading engine print a row
# for the tick engine ("ticks", the baseline) beside one for the reading thread ("events"). For a
# quick look, shorter runs than the defaults: TAPWIRE_IDLE_SECONDS (60), TAPWIRE_NOISE_SECONDS (10),
# TAPWIRE_SUSTAINED_SECONDS (10).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh rsync  # tree_sync_bench compares with rsync
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF >/dev/null
cmake --build build-release
for b in build-release/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
