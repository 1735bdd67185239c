#!/usr/bin/env bash
# Cross-builds the Windows DLLs, Tapwire's headless program and the Windows tests with mingw-w64
# in build-win/, and runs the tests under Wine: a Wine prefix of the build's own, an X server of
# its own (Xvfb) for the windows the tests make, a wineserver kept running for the whole run
# (a cold start costs seconds per test), and serial ports that are Linux pseudo-terminals.
#   bash scripts/test-windows.sh [extra ctest arguments]
# bash scripts/test.sh runs it after the Linux suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build-win
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WERROR=ON -DQEL_BUILD_BENCH=OFF
# QEL_WINDOWS_TARGETS="a b" builds only those (while working on one part).
# shellcheck disable=SC2086
cmake --build "$build" ${QEL_WINDOWS_TARGETS:+--target $QEL_WINDOWS_TARGETS}

# No Mono or Gecko installer; no debugger either: a program that crashes ends at once, its test
# failing, instead of hanging in Wine's debugger.
export WINEPREFIX=$PWD/$build/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# The programs find qel_util.dll and moxbin.dll where they were built (installed, they sit beside
# the programs): Wine's own search path, the Unix root being drive Z:.
windows_folder() { local p; p="Z:$PWD/$build/$1"; echo "${p//\//\\}"; }
WINEPATH="$(windows_folder qel_util);$(windows_folder moxbin)"
export WINEPATH
# The private-profile functions read and write in the code page of the Unix locale.
export LC_ALL=C.UTF-8
session=$PWD/$build/wine-session
mkdir -p "$session"

xvfb_pid=""
peers_pid=""
# The run's status is the tests' (or the step that failed before them): the clean-up below never
# changes it, and stopping a wineserver or X server that is already gone is no failure.
finish() {
  local status=$?
  set +e
  [ -n "$peers_pid" ] && kill "$peers_pid" 2>/dev/null && wait "$peers_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  exit "$status"
}
trap finish EXIT

# The prefix is made without a display: a wineboot without one, later in the same wineserver
# session, would leave every window creation failing.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  (unset DISPLAY WAYLAND_DISPLAY; wineboot -i >"$session/wineboot.log" 2>&1; wineserver -w)
fi

# An X server of our own for Wine's windows.
display=""
for n in $(seq 91 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$session/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
unset WAYLAND_DISPLAY

# One wineserver for the whole run; its own output (it logs a great deal when a pseudo-terminal
# closes under a port) goes to a file.
wineserver -p 2>"$session/wineserver.log"
# Without a window manager, each window close would wait about two seconds for one.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# The first captured wine call can otherwise hang on the pipe Wine's services inherit.
wineboot >/dev/null 2>&1 </dev/null

# Serial devices: pseudo-terminals served by tests/wine/serial_peers.py, linked as COM ports in the
# prefix (a link works without restarting the wineserver). The tests find them by these names.
export QEL_WINE_ECHO_PORT=COM7 QEL_WINE_ECHO_PORT2=COM8 QEL_WINE_HANGUP_PORT=COM9 \
       QEL_WINE_SILENT_PORT=COM10 QEL_WINE_SCANNER_PORT=COM11 QEL_WINE_SCANNER_PORT2=COM12 \
       QEL_WINE_UNPLUGGING_SCANNER_PORT=COM13 QEL_WINE_SCANNER_READING=4006381333931
rm -f "$session/peers.ready"
python3 tests/wine/serial_peers.py --prefix "$WINEPREFIX" --ready "$session/peers.ready" \
  "$QEL_WINE_ECHO_PORT=echo" "$QEL_WINE_ECHO_PORT2=echo" "$QEL_WINE_HANGUP_PORT=hangup-on:0x04" \
  "$QEL_WINE_SILENT_PORT=silent" \
  "$QEL_WINE_SCANNER_PORT=scanner:$QEL_WINE_SCANNER_READING" \
  "$QEL_WINE_SCANNER_PORT2=scanner:$QEL_WINE_SCANNER_READING" \
  "$QEL_WINE_UNPLUGGING_SCANNER_PORT=unplugging-scanner:0x04:$QEL_WINE_SCANNER_READING" >"$session/peers.log" 2>&1 &
peers_pid=$!
for _ in $(seq 1 100); do [ -f "$session/peers.ready" ] && break; sleep 0.05; done
[ -f "$session/peers.ready" ] || { echo "the serial peers did not start:" >&2; cat "$session/peers.log" >&2; exit 1; }

ctest --test-dir "$build" --output-on-failure -j2 "$@"
