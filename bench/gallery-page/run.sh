#!/usr/bin/env bash
# The gallery page benchmark: an album of 44 items (12 MP photos and movies,
# default settings: 4 rows of 3, the full picture kept as the large one)
# built with albumtool, and per template served by galleryserver on 127.0.0.1
# (text files gzip-compressed, as published galleries are): the start
# page's bytes and time to visually complete over a throttled link, the
# picture bytes of viewing 10 photos on a desktop and a phone, and
# Lighthouse 12 (npm) mobile and desktop; each beside the figure measured
# before (page.mjs). Medians of BENCH_RUNS (default 3). Not part of the tests.
#
# usage: bench/gallery-page/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"

"$root/scripts/install-deps.sh"
# Lighthouse from its lock file (quick when installed already from the same one).
bench="$root/bench/gallery-page"
if ! cmp -s "$bench/package-lock.json" "$bench/node_modules/.installed-from-lock" 2>/dev/null; then
  (cd "$bench" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$bench/package-lock.json" "$bench/node_modules/.installed-from-lock"
fi
[ -x "$build/bin/albumtool" ] && [ -x "$build/bin/galleryserver" ] || {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target albumtool galleryserver program_folder gallery_web -j "$(nproc)"
}

work="${BENCH_WORK:-/tmp/albumbench-page}"
mkdir -p "$work"
node "$root/tests/gallery/browser/browser.mjs" "$build/bin" "$work" 44 4 3 12 > "$work/paths.txt"
exec node "$bench/page.mjs" "$(sed -n 1p "$work/paths.txt")" "$(sed -n 2p "$work/paths.txt")" "$work" "${BENCH_RUNS:-3}" \
  "$build/bin/galleryserver"
