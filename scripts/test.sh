#!/usr/bin/env bash
# Builds everything and runs every test.
#   bash scripts/test.sh              normal build in build/, then the Windows build and its tests
#                                     under Wine (scripts/test-windows.sh, build-win/)
#   bash scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   bash scripts/test.sh --thread     ThreadSanitizer build in build-tsan/ of the multi-threaded tests
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WERROR=ON)
targets=(all)
ctest_options=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  options+=(-DQEL_SANITIZE=ON -DQEL_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan_system.supp
elif [ "${1:-}" = "--thread" ]; then
  # Only the programs whose code runs on more than one thread; a data race fails the test.
  build=build-tsan
  options+=(-DQEL_TSAN=ON -DQEL_BUILD_BENCH=OFF)
  targets=(threaded_tests)
  ctest_options=(-L threads)
  # The tests that start X servers fork them from a process with threads and exec at once; the
  # sanitizer ends such a child if a thread starts in it before the exec (die_after_fork), which
  # under it happens now and then with none of ours there.
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/tsan_system.supp
fi

cmake -S . -B "$build" -G Ninja "${options[@]}"
cmake --build "$build" --target "${targets[@]}"
ctest --test-dir "$build" --output-on-failure -j2 "${ctest_options[@]}"
if [ "$build" = build ]; then
  bash scripts/test-windows.sh
fi
