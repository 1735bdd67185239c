#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them. Extra arguments go to every benchmark
# program (for example --benchmark_filter=Wait).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF >/dev/null
cmake --build build-release
for b in build-release/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
