#!/usr/bin/env bash
# The shared library exports exactly the functions its public headers declare: nothing hidden
# leaks out (C++ symbols, helpers, decorated names) and nothing documented is missing.
#   check_exports.sh <libqel_util.so | qel_util.dll> <folder of the public headers> [objdump]
# A DLL's export table is read with the objdump of its toolchain (x86_64-w64-mingw32-objdump).
set -euo pipefail
lib=$1
headers=$2

case "$lib" in
  *.dll)
    # The name table follows the line "[Ordinal/Name Pointer] Table"; each entry is "[ n] name".
    exported=$("${3:-x86_64-w64-mingw32-objdump}" -p "$lib" |
               awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next}
                    t && /^[[:space:]]*\[[[:space:]]*[0-9]+\]/ {sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print; next}
                    t && NF == 0 {t = 0}' | sort -u) ;;
  *) exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWi]$/ {print $3}' | sed 's/@.*//' | sort -u) ;;
esac
if [ -z "$exported" ]; then echo "no exports found in $lib"; exit 1; fi
declared=$(grep -hv '^[[:space:]]*#' "$headers"/*.h | tr '\n' ' ' | grep -oE 'QEL_API[^;(]*\(' |
           sed -E 's/\($//; s/.*[ *]([A-Za-z_][A-Za-z0-9_]*)$/\1/' | sort -u)

status=0
extra=$(comm -23 <(echo "$exported") <(echo "$declared"))
missing=$(comm -13 <(echo "$exported") <(echo "$declared"))
if [ -n "$extra" ]; then echo "exported but not declared:"; echo "$extra"; status=1; fi
if [ -n "$missing" ]; then echo "declared but not exported:"; echo "$missing"; status=1; fi
[ $status -eq 0 ] && echo "$(echo "$exported" | wc -l) exports, all declared"
exit $status
