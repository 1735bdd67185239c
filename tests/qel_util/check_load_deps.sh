#!/usr/bin/env bash
# The libraries a host loads with libqel_util.so at start: only the C and C++ runtimes and the
# Moxbin stand-in, whose own load-time needs are the runtimes alone. GStreamer, GLib and the rest
# are loaded on first use, so a serial-only host needs none of them installed.
set -euo pipefail
qel=$1
moxbin=$2
runtimes='^(libc\.so\.6|libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|ld-linux[-a-z0-9_.]*\.so\.[0-9]+)$'

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

status=0
check() {
  local lib=$1 allowed=$2 n
  n=$(needed "$lib")
  [ -n "$n" ] || { echo "$lib: no NEEDED entries read"; status=1; return; }
  while read -r dep; do
    if ! [[ $dep =~ $runtimes ]] && ! [[ $dep =~ $allowed ]]; then
      echo "$lib needs $dep at load time"
      status=1
    fi
  done <<<"$n"
}
check "$qel" '^libmoxbin\.so\.0$'
check "$moxbin" '^$'
needed "$qel" | grep -qx 'libmoxbin.so.0' || { echo "$qel is not bound to libmoxbin.so.0"; status=1; }
# What the dynamic loader actually maps, transitively: the same set.
while read -r dep; do
  [[ $dep =~ $runtimes ]] || [ "$dep" = libmoxbin.so.0 ] || [ "$dep" = linux-vdso.so.1 ] ||
    { echo "ldd: $qel loads $dep"; status=1; }
done < <(ldd "$qel" | awk '{print $1}' | sed 's|.*/||')
[ $status -eq 0 ] && echo "load-time dependencies: $(needed "$qel" | tr '\n' ' ')"
exit $status
