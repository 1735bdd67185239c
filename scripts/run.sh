#!/usr/bin/env bash
# Builds what is needed and runs the demo: a simulated bar-code scanner on a pseudo-terminal,
# registered as COM1, and a host program that opens COM1 through libqel_util and prints each
# reading that arrives. Runs for DEMO_SECONDS (default 10) seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qel-devsim qel-read-port

ports=$(mktemp -d)
export QEL_PORTS_DIR=$ports
build/tools/devsim/qel-devsim line-scanner --com COM1 --ports-dir "$ports" --interval-ms 1000 \
  4006381333931 9780201633610 PALLET-0042 &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -rf "$ports"' EXIT

for _ in $(seq 100); do [ -e "$ports/COM1" ] && break; sleep 0.05; done
build/examples/qel-read-port COM1 9600 "${DEMO_SECONDS:-10}"
