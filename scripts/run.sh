#!/usr/bin/env bash
# Builds what is needed and runs the demo: a simulated bar-code scanner (qel-devsim) on a
# pseudo-terminal registered as COM1 in a port map of its own, and Tapwire in a demo folder whose
# RS232.ini reads COM1. Click "Start Reading" and open the "Log" tab: a reading arrives every two
# seconds, and each one is typed into the window that has the keyboard focus.
#
# Without a display (no DISPLAY or WAYLAND_DISPLAY) Tapwire runs without a window and prints its
# log lines here. Ctrl-C ends the demo (or closing the window).
#
# Options, as environment variables:
#   DEMO_READINGS="A B C"  what the scanner reads, in turn (default: two EAN-13 codes and a label)
#   DEMO_INTERVAL_MS=2000  time between two readings
#   DEMO_SUFFIX=Tab        key typed after each reading: Tab, Enter or None
#   DEMO_KEYBOARD=auto     how Tapwire types: auto, x11, uinput, or none (read and log only)
#   DEMO_HEADLESS=1        no window, even with a display
#   DEMO_SECONDS=N         end the demo after N seconds
#   DEMO_DIR=PATH          keep the demo folder (RS232.ini, LOG/) there instead of a temporary one
#   DEMO_BUILD_DIR=build   the build folder
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
build=${DEMO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qel-devsim tapwire

readings=${DEMO_READINGS:-4006381333931 9780201633610 PALLET-0042}
case "${DEMO_SUFFIX:-Tab}" in
  Tab) suffix='<9>' ;;
  Enter) suffix='<13>' ;;
  None) suffix='' ;;
  *) echo "DEMO_SUFFIX must be Tab, Enter or None" >&2; exit 2 ;;
esac
if [ -n "${DEMO_DIR:-}" ]; then
  demo=$DEMO_DIR
  mkdir -p "$demo"
else
  demo=$(mktemp -d)
fi
mkdir -p "$demo/ports" "$demo/app"
export QEL_PORTS_DIR=$demo/ports

# The demo's settings: COM1 as a standard scanner ending its readings with CR LF, logging on.
printf '%s\r\n' "[KeyBoard]" "Start_With=" "End_With=$suffix" "[Log]" "Enable_logging=1" \
  "[Parameters]" "AutoStart=0" "DuplicateDelais=0" "[Equipment 1]" "Com=COM1" "Model=Standard" \
  "Spead=9600" "Terminator=13&10" "FlowControl=NONE" "Parity=None" "DataBits=8" "StopBits=1" \
  > "$demo/app/RS232.ini"

# shellcheck disable=SC2086  # the readings are separate words
"$build/tools/devsim/qel-devsim" line-scanner --com COM1 --ports-dir "$demo/ports" \
  --interval-ms "${DEMO_INTERVAL_MS:-2000}" $readings >/dev/null &
sim=$!
tapwire=
timer=
cleanup() {
  if [ -n "$tapwire" ]; then kill "$tapwire" 2>/dev/null || true; wait "$tapwire" 2>/dev/null || true; fi
  if [ -n "$timer" ]; then kill "$timer" 2>/dev/null || true; fi
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  [ -n "${DEMO_DIR:-}" ] || rm -rf "$demo"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for _ in $(seq 100); do [ -e "$demo/ports/COM1" ] && break; sleep 0.05; done

args=(--keyboard="${DEMO_KEYBOARD:-auto}")
if [ -n "${DEMO_HEADLESS:-}" ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
  args+=(--headless)
  echo "Tapwire without a window; its log follows (Ctrl-C ends the demo)."
else
  echo "Tapwire is open: click \"Start Reading\", then look at the \"Log\" tab."
fi
echo "Demo folder: $demo/app (RS232.ini, LOG/)"
cd "$demo/app"
case "$build" in /*) program=$build/tapwire/tapwire ;; *) program=$root/$build/tapwire/tapwire ;; esac
"$program" "${args[@]}" &
tapwire=$!
if [ -n "${DEMO_SECONDS:-}" ]; then
  ( sleep "$DEMO_SECONDS"; kill -TERM "$tapwire" 2>/dev/null ) &
  timer=$!
fi
wait "$tapwire" || true
tapwire=
