#!/usr/bin/env bash
# The gallery build benchmark: albumtool build on 24 photo-like 12 MP
# pictures (default settings), timed in the same run against the same three
# outputs made by ImageMagick, by the libvips command-line tools and by the
# two-core floor (djpeg | cjpeg), each two files in parallel. Prints seconds
# per photo, every ratio and albumtool's peak memory. Not part of the tests.
#
# usage: bench/gallery/run.sh [BUILD_DIR]   (default: build-bench, built here)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

tools=(imagemagick libvips-tools libjpeg-turbo-progs hyperfine time)
"$root/scripts/ensure-packages.sh" "${tools[@]}"

build="${1:-}"
[ -n "$build" ] || build="$("$root/bench/build-bench.sh" albumtool program_folder)"

work="${BENCH_WORK:-/tmp/albumbench-gallery}"
"$root/bench/gallery/make-photos.sh" "$work/photos" 24
exec python3 "$root/bench/gallery/bench.py" "$build/bin" "$work"
