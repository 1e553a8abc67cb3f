#!/usr/bin/env bash
# Builds a 12-item album of generated landscapes into a gallery and takes the
# screenshots of every template in docs/templates/ (desktop 1366x768 and
# phone 390x844, light and dark, the page and the viewer).
#
# usage: scripts/make-template-screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
"$root/scripts/install-deps.sh"
[ -x "$build/bin/albumtool" ] || "$root/scripts/build.sh"

work="${SCREENSHOT_WORK:-/tmp/album-template-screenshots}"
mkdir -p "$work"
node "$root/tests/gallery/browser/browser.mjs" "$build/bin" "$work" 12 4 4 > "$work/paths.txt"
node "$root/tests/gallery/browser/screenshots.mjs" "$(sed -n 1p "$work/paths.txt")" "$(sed -n 2p "$work/paths.txt")" \
  "$root/docs/templates" 1
echo "Screenshots in docs/templates/"
