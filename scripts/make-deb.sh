#!/usr/bin/env bash
# Packs what scripts/build.sh built in build/ into the two Debian packages, in build/:
#   pictavo_<version>_<arch>.deb         the window, albumtool and promoview
#   pictavo-server_<version>_<arch>.deb  galleryserver alone, run by systemd
# Builds nothing and installs no build or test dependency: run scripts/build.sh first.
# Install with: sudo apt-get install ./build/pictavo_*.deb ./build/pictavo-server_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "make-deb: no build in $build; run scripts/build.sh first" >&2
  exit 1
fi
# What cpack needs to pack: dpkg-shlibdeps (dpkg-dev) and file.
"$root/scripts/ensure-packages.sh" dpkg-dev file
cd "$build"
rm -f pictavo_*.deb pictavo-server_*.deb
cpack -G DEB >/dev/null
for deb in pictavo_*.deb pictavo-server_*.deb; do
  echo "== $build/$deb ($(du -k "$deb" | cut -f1) KiB)"
  dpkg-deb -f "$deb" Package Version Architecture Installed-Size Depends Recommends Conflicts Replaces
  echo
done
