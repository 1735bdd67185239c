#!/usr/bin/env bash
# The folders depend one way: runtime/ <- qel_util/text/ <- qel_util/serial/ <- qel_util/readers/,
# the library's other rooms on the runtime and the text routines (and on one another only where
# the table below says why), and Tapwire on the library, never the reverse. This check reads the
# #include lines of every source and header and fails, naming the file, the line and the include,
# when one reaches a folder its own must not use.
# It also keeps the system's own headers (unistd.h, sys/..., termios.h, windows.h, ...) in the
# backend files of the library, the runtime and Tapwire's program code: name_posix.cpp,
# name_linux.cpp, name_win32.cpp (and their private headers), so a port adds files, not #ifdefs.
#   bash scripts/check_layers.sh [source root]     (default: this checkout)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# The rooms of qel_util/ and the rooms each may use; any other room of qel_util/ is out of its
# reach. Every room may use runtime/ and the public headers (qel/).
room_uses=(
  "text        "
  "serial      text"
  "readers     serial text"
  "usb         "
  "host        text"
  "files       text"
  "launch      text"
  # a media file is found with launching's file checks and the running program's folder
  "media       text launch"
  # the font folder is under the current folder, which the file layer reads
  "desktop     text files"
  # a component is installed by copying it, with the file layer's copy and its error numbers
  "components  text files"
  "formula     text"
)

# folder   include it must not reach   [the only includes there that are allowed]
rules=(
  "runtime/             qel_util/"
  "runtime/             qel/"
  "runtime/             tapwire/"
  "qel_util/            tapwire/"
  "tapwire/core/        tapwire/ui/"
  "tapwire/core/        tapwire/app/"
  "tapwire/keyboard/    tapwire/ui/"
  "tapwire/keyboard/    tapwire/app/"
  "tapwire/app/         tapwire/ui/"
)
all_rooms=$(for r in "${room_uses[@]}"; do read -r name _ <<<"$r"; echo "$name"; done)
for r in "${room_uses[@]}"; do
  read -r room uses <<<"$r"
  for other in $all_rooms; do
    [ "$other" = "$room" ] && continue
    case " $uses " in *" $other "*) continue ;; esac
    rules+=("qel_util/$room/ qel_util/$other/")
  done
done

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
