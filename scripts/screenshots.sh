#!/usr/bin/env bash
# Takes the pictures in docs/screenshots: the splash, each tab of Tapwire's main window and the
# ASCII table, drawn by the real window on an Xvfb display (so with real X fonts and style), in the
# light and the dark scheme (dark/), and three of them again at 200 % (200/, dark-200/).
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

# light | dark, scale factor, folder, then the pictures to keep (all when none are named).
shoot() {
  local scheme=$1 scale=$2 dir=$3
  shift 3
  local theme=Adwaita
  [ "$scheme" = dark ] && theme=Adwaita:dark
  mkdir -p "$dir"
  # No session bus: the colours come from GTK_THEME, as on a desktop without a settings portal.
  env -u DBUS_SESSION_BUS_ADDRESS GTK_THEME=$theme QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 $((1280 * scale))x$((800 * scale))x24" \
    "$build/tools/screenshots/tapwire-screenshots" "$shop" "$dir"
  if [ $# -gt 0 ]; then
    for file in "$dir"/*.png; do
      local keep=0
      for wanted in "$@"; do [ "$(basename "$file")" = "$wanted" ] && keep=1; done
      [ $keep = 1 ] || rm -f "$file"
    done
  fi
}

shoot light 1 "$out"
shoot dark 1 "$out/dark"
# At 200 % the tabs that show the most: text, lists, the icon.
shoot light 2 "$out/200" 01-about.png 02-reading.png 04-rs-232-interface.png
shoot dark 2 "$out/dark-200" 01-about.png 02-reading.png 04-rs-232-interface.png
