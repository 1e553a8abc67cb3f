#!/usr/bin/env bash
# Builds the Debian package (corvanta-album_<version>_<arch>.deb) into build/
# and lists its contents. Install it with: sudo apt-get install ./build/corvanta-album_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$@"
cd "$root/build"
cpack -G DEB
deb="$(ls -t "$root"/build/corvanta-album_*.deb | head -n 1)"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb -c "$deb"
echo "Package: $deb"
