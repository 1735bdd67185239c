#!/usr/bin/env bash
# "tapwire --headless" under Wine, reading the scanner port, ends cleanly on Ctrl+C: the log says
# "Close application" and the status is 0. Wine turns a SIGINT to the program's process into the
# console's Ctrl+C event, which is what a user's Ctrl+C in a Windows console sends.
#   headless_ctrl_c_test.sh TAPWIRE_EXE   (in the session scripts/test-windows.sh prepares)
set -euo pipefail
exe=$1
: "${QEL_WINE_SCANNER_PORT2:?run through scripts/test-windows.sh}" "${QEL_WINE_SCANNER_READING:?}"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
printf '[Parameters]\r\nAutoStart=0\r\n[Log]\r\nEnable_logging=1\r\n[Equipment 1]\r\nCom=%s\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13\r\nFlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n' \
  "$QEL_WINE_SCANNER_PORT2" >"$folder/RS232.ini"

# The second scanner is this test's alone: the Windows test programs share the first under a
# named mutex, which a shell cannot take.
cd "$folder"
wine "$exe" --headless --keyboard=none >"$folder/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  grep -q "Read: $QEL_WINE_SCANNER_READING" "$folder/out.txt" && break
  sleep 0.1
done
if ! grep -q "Read: $QEL_WINE_SCANNER_READING" "$folder/out.txt"; then
  kill -KILL "$pid" 2>/dev/null || true
  echo "FAIL: no reading within 20 s:"; cat "$folder/out.txt"; exit 1
fi
kill -INT "$pid"
status=0
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"; echo "FAIL: still running 10 s after Ctrl+C:"; cat "$folder/out.txt"; exit 1
fi
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then echo "FAIL: ended with status $status:"; cat "$folder/out.txt"; exit 1; fi
if ! tail -n 1 "$folder/out.txt" | grep -q "Close application"; then
  echo "FAIL: the last line is not \"Close application\":"; cat "$folder/out.txt"; exit 1
fi
echo "ended on Ctrl+C with status 0 after: $(grep -c 'Read:' "$folder/out.txt") readings"
