#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need with apt-get: directly as root,
# through sudo otherwise (when sudo is there); else it lists the command to run.
set -euo pipefail

# Extra packages can be asked for on the command line (the fuzz script asks for clang).
packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          xvfb x11-xkb-utils xkb-data xdotool trayer libx11-dev libx11-xcb-dev libxtst-dev libxkbcommon-dev
          libxkbcommon-x11-dev libevdev-dev qt6-base-dev python3
          # loaded at run time by the library and the Moxbin stand-in (dlopen), not linked:
          # GIO opens files with their applications and keeps the trash, GStreamer plays media,
          # fontconfig loads private fonts (libx11-6 comes with libx11-dev, for the window functions)
          libglib2.0-0 shared-mime-info libgstreamer1.0-0 gstreamer1.0-plugins-base
          gstreamer1.0-plugins-good gstreamer1.0-x libfontconfig1
          # for the tests: the video window's clip (gst-launch-1.0), fontconfig's own answers, a
          # window manager that keeps EWMH (openbox), xprop and xmessage, a font package
          gstreamer1.0-tools libfontconfig-dev openbox x11-utils fonts-dejavu-core
          # the Windows build and its tests: the cross compiler (POSIX threads) and Wine
          g++-mingw-w64-x86-64-posix wine wine64 googletest "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
