#!/usr/bin/env bash
# The layer check itself: a small tree that keeps the rules passes, and each include that breaks
# one (planted in that tree, one at a time) fails the check with the file and the include named.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree"/{runtime,qel_util/include/qel}
mkdir -p "$tree"/qel_util/{text,serial,readers,usb,files,media,launch,desktop,formula}
mkdir -p "$tree"/tapwire/{core,ui}
touch "$tree"/runtime/{texts.h,texts.cpp} "$tree"/qel_util/include/qel/serial.h "$tree"/tapwire/ui/win.h
touch "$tree"/qel_util/serial/line_framing.h "$tree"/qel_util/text/text_replace.h "$tree"/qel_util/readers/hex.h
touch "$tree"/qel_util/formula/params.h "$tree"/qel_util/files/files.h "$tree"/qel_util/launch/launch_os.h
touch "$tree"/qel_util/usb/usb_hid.h "$tree"/tapwire/core/core.h
# Every allowed direction: the text routines under the serial core and the utility rooms, and the
# few uses between utility rooms that the check names.
printf '#include "runtime/texts.h"\n' >"$tree"/qel_util/text/text_replace.cpp
printf '#include "qel_util/text/text_replace.h"\n#include "runtime/texts.h"\n' >"$tree"/qel_util/serial/line_framing.cpp
printf '#include "qel_util/serial/line_framing.h"\n#include "hex.h"\n' >"$tree"/qel_util/readers/hex.cpp
printf '#include "qel_util/text/text_replace.h"\n#include "qel/serial.h"\n' >"$tree"/qel_util/formula/params.cpp
printf '#include "qel_util/launch/launch_os.h"\n' >"$tree"/qel_util/media/media.cpp
printf '#include "qel_util/files/files.h"\n' >"$tree"/qel_util/desktop/desktop.cpp
printf '#include "runtime/texts.h"\n' >"$tree"/qel_util/usb/usb_hid.cpp
printf '#include "qel_util/readers/hex.h"\n' >"$tree"/tapwire/core/core.cpp
printf '#include "tapwire/core/core.h"\n' >"$tree"/tapwire/ui/win.cpp
# System headers in backend files; the window includes Qt only.
printf '#include <unistd.h>\n#include <sys/stat.h>\n' >"$tree"/runtime/texts_posix.cpp
printf '#include <windows.h>\n' >"$tree"/runtime/texts_win32.cpp
printf '#include <sys/ioctl.h>\n' >"$tree"/qel_util/serial/line_framing_linux.cpp
printf '#include <QWidget>\n' >"$tree"/tapwire/ui/win.h

fail=0
if ! out=$(bash "$check" "$tree"); then
  echo "FAIL: a tree that keeps the rules was refused:"; echo "$out"; fail=1
fi

# file that gets the include | the include line
cases=(
  'runtime/texts.cpp|#include "qel_util/serial/line_framing.h"'
  'runtime/texts.cpp|#include <qel/serial.h>'
  'runtime/texts.h|#include "tapwire/core/core.h"'
  'qel_util/text/text_replace.cpp|#include "qel_util/serial/line_framing.h"'
  'qel_util/serial/line_framing.cpp|#include "qel_util/readers/hex.h"'
  'qel_util/serial/line_framing.cpp|#include "../readers/hex.h"'
  'qel_util/serial/line_framing.h|  #  include "qel_util/formula/params.h"'
  'qel_util/serial/line_framing.cpp|#include "qel_util/usb/usb_hid.h"'
  'qel_util/usb/usb_hid.cpp|#include "qel_util/serial/line_framing.h"'
  'qel_util/formula/params.cpp|#include "qel_util/serial/line_framing.h"'
  'qel_util/formula/params.cpp|#include "qel_util/readers/hex.h"'
  'qel_util/formula/params.cpp|#include "qel_util/files/files.h"'
  'qel_util/media/media.cpp|#include "qel_util/files/files.h"'
  'qel_util/desktop/desktop.cpp|#include "../launch/launch_os.h"'
  'qel_util/readers/hex.cpp|#include "tapwire/core/core.h"'
  'tapwire/core/core.cpp|#include "tapwire/ui/win.h"'
  'runtime/texts.cpp|#include <unistd.h>'
  'runtime/texts.h|#include <sys/types.h>'
  'qel_util/serial/line_framing.cpp|# include <termios.h>'
  'qel_util/readers/hex.cpp|#include <windows.h>'
  'tapwire/core/core.cpp|#include <fcntl.h>'
  'tapwire/ui/win.cpp|#include <unistd.h>'
  'tapwire/ui/win.cpp|#include <X11/Xlib.h>'
)
for c in "${cases[@]}"; do
  file=${c%%|*}
  line=${c#*|}
  cp "$tree/$file" "$tree/$file.keep"
  echo "$line" >>"$tree/$file"
  inc=$(sed -E 's/.*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
  inc=${inc#../}
  if out=$(bash "$check" "$tree"); then
    echo "FAIL: $file with $line passed the check"; fail=1
  elif ! grep -q "^$file:[0-9]*: includes .*$inc" <<<"$out"; then
    echo "FAIL: $file with $line: the report does not name them:"; echo "$out"; fail=1
  fi
  mv "$tree/$file.keep" "$tree/$file"
done
[ $fail -eq 0 ] && echo "${#cases[@]} forbidden includes caught, the allowed ones kept"
exit $fail
