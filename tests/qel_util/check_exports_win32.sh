#!/usr/bin/env bash
# The DLL exports exactly the functions its public headers declare, under their plain names (no
# decoration, nothing C++, no helper): the Windows variant of check_exports.sh, reading the
# export table of the PE file.
#   check_exports_win32.sh <qel_util.dll> <folder of the public headers> [objdump]
set -euo pipefail
dll=$1
headers=$2
objdump=${3:-x86_64-w64-mingw32-objdump}

# The name table follows the line "[Ordinal/Name Pointer] Table"; each entry is "[ n] name".
exported=$("$objdump" -p "$dll" |
           awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next}
                t && /^[[:space:]]*\[[[:space:]]*[0-9]+\]/ {sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print; next}
                t && NF == 0 {t = 0}' | sort -u)
declared=$(grep -hv '^[[:space:]]*#' "$headers"/*.h | tr '\n' ' ' | grep -oE 'QEL_API[^;(]*\(' |
           sed -E 's/\($//; s/.*[ *]([A-Za-z_][A-Za-z0-9_]*)$/\1/' | sort -u)

if [ -z "$exported" ]; then echo "no export table in $dll"; exit 1; fi
status=0
extra=$(comm -23 <(echo "$exported") <(echo "$declared"))
missing=$(comm -13 <(echo "$exported") <(echo "$declared"))
if [ -n "$extra" ]; then echo "exported but not declared:"; echo "$extra"; status=1; fi
if [ -n "$missing" ]; then echo "declared but not exported:"; echo "$missing"; status=1; fi
[ $status -eq 0 ] && echo "$(echo "$exported" | wc -l) exports, all declared"
exit $status
