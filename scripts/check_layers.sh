#!/usr/bin/env bash
# The folders depend one way: runtime/ <- qel_util/serial/ <- qel_util/readers/, and Tapwire on
# the library, never the reverse. This check reads the #include lines of every source and header
# and fails, naming the file, the line and the include, when one reaches a folder above its own.
# It also keeps the system's own headers (unistd.h, sys/..., termios.h, windows.h, ...) in the
# backend files of the library, the runtime and Tapwire's program code: name_posix.cpp,
# name_linux.cpp, name_win32.cpp (and their private headers), so a port adds files, not #ifdefs.
#   bash scripts/check_layers.sh [source root]     (default: this checkout)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# folder   include it must not reach   [the only includes there that are allowed]
rules=(
  "runtime/             qel_util/"
  "runtime/             qel/"
  "runtime/             tapwire/"
  "qel_util/            tapwire/"
  "qel_util/serial/     qel_util/readers/"
  "qel_util/serial/     qel_util/utilities/"
  "qel_util/utilities/  qel_util/readers/"
  # utilities use the runtime and the text routines, which live with the serial core
  "qel_util/utilities/  qel_util/serial/       qel_util/serial/text_replace.h"
  "tapwire/core/        tapwire/ui/"
  "tapwire/core/        tapwire/app/"
  "tapwire/keyboard/    tapwire/ui/"
  "tapwire/keyboard/    tapwire/app/"
  "tapwire/app/         tapwire/ui/"
)

status=0
for rule in "${rules[@]}"; do
  read -r folder forbidden allowed <<<"$rule"
  [ -d "$folder" ] || continue
  # grep says 1 when a folder has no include at all; anything above that is a failure to read.
  lines=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' \
               '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$folder") || [ $? -eq 1 ] ||
    { echo "cannot read the includes of $folder" >&2; exit 2; }
  while IFS=: read -r file line text; do
    [[ $text =~ include[[:space:]]*[\<\"]([^\>\"]+) ]] || continue
    inc=${BASH_REMATCH[1]}
    # An include found beside the file (./x.h, ../readers/x.h) counts by where it lands.
    if [ -e "${file%/*}/$inc" ]; then inc=$(realpath -m --relative-to=. "${file%/*}/$inc"); fi
    case "$inc" in "$forbidden"*) ;; *) continue ;; esac
    ok=0
    for a in $allowed; do [ "$inc" = "$a" ] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "$file:$line: includes $inc ($folder must not include $forbidden)"
      status=1
    fi
  done <<<"$lines"
done
# Folders whose logic is the same on every OS; their OS code sits in backend files only.
# The window (tapwire/ui) has no backend files: it is Qt alone, so that it builds wherever Qt does.
os_folders=(runtime qel_util tapwire/core tapwire/app tapwire/ui)
os_headers='(unistd|fcntl|poll|termios|signal|iconv|dlfcn|pthread|dirent|pwd|grp|syslog|errno|windows|winsock2|io)\.h|(sys|linux|asm|X11|xkbcommon)/'
for folder in "${os_folders[@]}"; do
  [ -d "$folder" ] || continue
  lines=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' \
               "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($os_headers)" "$folder") || [ $? -eq 1 ] ||
    { echo "cannot read the includes of $folder" >&2; exit 2; }
  while IFS=: read -r file line text; do
    [ -n "$file" ] || continue
    case "${file##*/}" in *_posix.* | *_linux.* | *_win32.*) continue ;; esac
    [[ $text =~ include[[:space:]]*\<([^\>]+) ]] || continue
    echo "$file:$line: includes ${BASH_REMATCH[1]} (system headers only in *_posix, *_linux, *_win32 files)"
    status=1
  done <<<"$lines"
done

[ $status -eq 0 ] && echo "dependency direction kept, system headers only in backend files"
exit $status
