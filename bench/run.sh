#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them. Extra arguments go to every benchmark
# program (for example --benchmark_filter=Wait). The benchmarks that run the whole program
# (scan_to_key, idle_cpu, sustained, replug) have no baseline row of their own: their baseline is an
# older commit, built in a worktree of its own and run in the same session, one after the other; the
# rows keep their names (".../events") so that the two runs compare row by row. reading_stall
# measures the reading thread ("events") against the earlier tick engine ("ticks",
# bench/tick_reader.h). For a quick look, shorter runs than the defaults: TAPWIRE_IDLE_SECONDS (60),
# TAPWIRE_NOISE_SECONDS (10), TAPWIRE_SUSTAINED_SECONDS (10).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh rsync  # tree_sync_bench compares with rsync
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF >/dev/null
cmake --build build-release
for b in build-release/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
