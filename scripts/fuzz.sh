#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   bash scripts/fuzz.sh [seconds per target, default 30]
# Corpora are kept in build-fuzz/corpus/<target> between runs. A finding (crash, leak, time-out,
# memory limit) fails the script; its input is kept in build-fuzz/findings/<target>/ and the log
# of that run beside it, and the script prints both paths.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang libclang-rt-14-dev
seconds=${1:-30}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzzers

# fuzz_one NAME SECONDS: runs one target over its corpus; returns 1 on a finding.
fuzz_one() {
  local name=$1 secs=$2
  local findings="build-fuzz/findings/$name"
  rm -rf "$findings"
  mkdir -p "$findings" "build-fuzz/corpus/$name"
  local log="$findings/fuzz.log" rc=0
  # A single input that runs for 10 s is a hang: a finding, not a stall of the whole step.
  "build-fuzz/tests/fuzz/$name" -max_total_time="$secs" -max_len=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$findings/" "build-fuzz/corpus/$name" >"$log" 2>&1 || rc=$?
  # awk, not grep: a log without these lines is no failure, a log that cannot be read is.
  awk '/stat::number_of_executed_units|stat::peak_rss/' "$log" || return 1
  local inputs
  inputs=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
           -o -name 'oom-*' -o -name 'slow-unit-*' \) | sort)
  if [ "$rc" -ne 0 ] || [ -n "$inputs" ]; then
    echo "FINDING in $name (exit status $rc)"
    awk '/ERROR|SUMMARY|deadly signal|Test unit written/ && n++ < 20' "$log"
    echo "log:   $log"
    echo "input: ${inputs:-(none written)}"
    return 1
  fi
}

# First the planted fault: the step must report it and keep its input, or it cannot be trusted.
mkdir -p build-fuzz/corpus/fuzz_step_canary
printf 'planted fault' > build-fuzz/corpus/fuzz_step_canary/planted
if fuzz_one fuzz_step_canary 5 >/dev/null; then
  echo "fuzz step broken: the planted fault was not reported" >&2
  exit 1
fi
if ! compgen -G 'build-fuzz/findings/fuzz_step_canary/crash-*' >/dev/null; then
  echo "fuzz step broken: the planted fault's input was not kept" >&2
  exit 1
fi
echo "== the planted fault is reported and kept: the step can fail"

failed=()
for target in build-fuzz/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  echo "== $name: ${seconds}s"
  fuzz_one "$name" "$seconds" || failed+=("$name")
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
