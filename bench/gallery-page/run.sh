#!/usr/bin/env bash
# The gallery start page benchmark: a 40-item album (default settings: 4 rows
# of 3) built with albumtool, its start page loaded in headless Chromium over
# a throttled link (desktop 1366x768 on 40 Mbit/s, phone 390x844 at 3x on
# 9 Mbit/s), per template: bytes transferred and time to visually complete
# (median of BENCH_RUNS, default 3). Not part of the tests.
#
# usage: bench/gallery-page/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"

"$root/scripts/install-deps.sh"
[ -x "$build/bin/albumtool" ] || { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build "$build" --target albumtool program_folder gallery_web -j "$(nproc)"; }

work="${BENCH_WORK:-/tmp/albumbench-page}"
mkdir -p "$work"
node "$root/tests/gallery/browser/browser.mjs" "$build/bin" "$work" 40 4 3 > "$work/paths.txt"
exec node "$root/bench/gallery-page/page.mjs" "$(sed -n 1p "$work/paths.txt")" "$(sed -n 2p "$work/paths.txt")" "$work" "${BENCH_RUNS:-3}"
