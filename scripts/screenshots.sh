#!/usr/bin/env bash
# Takes the pictures in docs/screenshots: the splash, each tab of Tapwire's main window and the
# ASCII table, drawn by the real window on an Xvfb display (so with real X fonts and style).
#
# A temporary folder gets a shop's RS232.ini with two pieces of equipment, each played by qel-devsim
# on a pseudo-terminal in a port map of its own: a bar-code scanner on COM1 that reads every
# second, and an MC V3 reader on COM2 for the "Troubleshooting" console. The pictures are taken by
# tools/screenshots (tapwire-screenshots), which reads for a few seconds on the way, so the
# "Reading" and "Log" tabs show real readings.
#
#   SHOTS_BUILD_DIR=build-shots  the build folder
#   SHOTS_OUT=docs/screenshots   where the PNG files go
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
build=${SHOTS_BUILD_DIR:-build-shots}
out=${SHOTS_OUT:-docs/screenshots}
case "$build" in /*) ;; *) build=$root/$build ;; esac
case "$out" in /*) ;; *) out=$root/$out ;; esac

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WERROR=ON \
  -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target qel-devsim tapwire-screenshots

work=$(mktemp -d "${TMPDIR:-/tmp}/tapwire-shots.XXXXXX")
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

shop=$work/shop
mkdir -p "$work/ports" "$shop"
export QEL_PORTS_DIR=$work/ports

# CR LF lines, as Tapwire writes the file itself. The suffix is Tab; logging is on.
printf '%s\r\n' \
  "[KeyBoard]" "Start_With=" "End_With=<9>" "Key_Delay=0" \
  "[Log]" "Enable_logging=1" \
  "[Parameters]" "AutoStart=0" "DuplicateDelais=3" \
  "[Equipment 1]" "Com=COM1" "Model=Standard" "Spead=9600" "Terminator=13&10" \
  "FlowControl=NONE" "Parity=None" "DataBits=8" "StopBits=1" \
  "[Equipment 2]" "Com=COM2" "Model=MC V3 Reader Driver" "Spead=115200" "Terminator=13&10" \
  "FlowControl=NONE" "Parity=None" "DataBits=8" "StopBits=1" \
  > "$shop/RS232.ini"

devsim=$build/tools/devsim/qel-devsim
"$devsim" line-scanner --com COM1 --interval-ms 1000 \
  4006381333931 9780201633610 PALLET-0042 5012345678900 >/dev/null &
sims+=($!)
"$devsim" mcv3 --com COM2 >/dev/null &
sims+=($!)
for name in COM1 COM2; do
  for _ in $(seq 100); do [ -e "$work/ports/$name" ] && break; sleep 0.05; done
  [ -e "$work/ports/$name" ] || { echo "qel-devsim did not register $name" >&2; exit 1; }
done

mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tools/screenshots/tapwire-screenshots" "$shop" "$out"
