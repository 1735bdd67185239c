#!/usr/bin/env bash
# Builds Tapwire (installing missing packages first) and runs it in its folder: RS232.ini and LOG/
# live in $TAPWIRE_DIR, by default ~/.local/share/tapwire, the folder the systemd user unit uses
# too. Arguments go to Tapwire (see --help). Without a display Tapwire runs without a window.
#
# No serial equipment at hand? scripts/demo runs Tapwire on a simulated scanner.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
build=${TAPWIRE_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tapwire
case "$build" in /*) program=$build/tapwire/tapwire ;; *) program=$root/$build/tapwire/tapwire ;; esac

folder=${TAPWIRE_DIR:-$HOME/.local/share/tapwire}
mkdir -p "$folder"
cd "$folder"
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [[ " $* " != *" --headless "* ]]; then
  args+=(--headless)
  echo "No display: Tapwire runs without a window (Ctrl-C ends it)."
fi
echo "Tapwire's folder: $folder (RS232.ini, LOG/)"
exec "$program" "${args[@]}"
