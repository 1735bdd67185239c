#!/usr/bin/env bash
# One runtime and one media player per Tapwire process, read from the built files:
#  - the tapwire program does not load libqel_util.so (it carries the library's objects, so the
#    runtime's clock and message hook are in it once), nor does Moxbin;
#  - Moxbin, which the program loads, defines no runtime state of its own;
#  - the player and its GStreamer loader are defined in libmoxbin.so and nowhere else.
#   check_one_runtime.sh <tapwire program> <libqel_util.so> <libmoxbin.so>
set -euo pipefail
program=$1
qel=$2
moxbin=$3

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# Defined symbols, demangled (the full symbol table: the build's files are not stripped).
defined() {
  local out
  out=$(nm -C --defined-only "$1")
  [ -n "$out" ] || { echo "$1: no symbols read" >&2; exit 2; }
  echo "$out"
}
# The player, whatever its namespace, and its C interface.
player='(::|^[0-9a-f]+ [A-Za-z] )(mediaPlayerAvailable|playToEnd|playCounts|openVideo|playVideo|closeVideo)\(|[0-9a-f]+ [A-Za-z] Moxbin(PlayerAvailable|PlayToEnd|PlayCounts|OpenVideo|PlayVideo|CloseVideo)$'
runtime_state='[0-9a-f]+ [A-Za-z] rt::(setClock|setMessageHook)\('
# The name the loader opens: whoever holds it loads GStreamer.
gstreamer='libgstreamer-1.0.so.0'

status=0
program_symbols=$(defined "$program")
qel_symbols=$(defined "$qel")
moxbin_symbols=$(defined "$moxbin")
for file in "$program" "$moxbin"; do
  deps=$(needed "$file")
  [ -n "$deps" ] || { echo "$file: no NEEDED entries read"; exit 2; }
  if grep '^libqel_util\.so' <<<"$deps"; then
    echo "$file needs the library above at load time: a second runtime in the process"
    status=1
  fi
done

grep -qE "$runtime_state" <<<"$program_symbols" ||
  { echo "$program: the runtime's clock and message hook are not seen in it (the check is out of date)"; status=1; }
if grep -E "$runtime_state" <<<"$moxbin_symbols"; then
  echo "$moxbin defines runtime state of its own (above)"
  status=1
fi

check_no_player() {
  local file=$1 symbols=$2
  if grep -E "$player" <<<"$symbols"; then
    echo "$file defines a media player of its own (above): the player belongs to Moxbin"
    status=1
  fi
  if grep -qaF "$gstreamer" "$file"; then
    echo "$file loads GStreamer itself ($gstreamer): only Moxbin may"
    status=1
  fi
}
check_no_player "$program" "$program_symbols"
check_no_player "$qel" "$qel_symbols"
grep -qE "$player" <<<"$moxbin_symbols" ||
  { echo "$moxbin: no player seen in it (the check is out of date)"; status=1; }
grep -qaF "$gstreamer" "$moxbin" || { echo "$moxbin: does not name $gstreamer (the check is out of date)"; status=1; }

[ $status -eq 0 ] && echo "one runtime in $(basename "$program"), the player in $(basename "$moxbin") alone"
exit $status
