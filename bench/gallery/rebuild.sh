#!/usr/bin/env bash
# The rebuild benchmark: albumtool build of 40 photo-like 12 MP pictures and
# 4 movies, side by side in one run: without the cache of derived files (the
# build as it was before the cache), with an empty cache (a first build), and
# rebuilds with a warm cache of the unchanged album and of the album with one
# caption changed between runs. Prints the medians and the ratios. Not part
# of the tests.
#
# usage: bench/gallery/rebuild.sh [BUILD_DIR]   (default: build-bench, built here)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

"$root/scripts/ensure-packages.sh" libvips-tools ffmpeg hyperfine

build="${1:-}"
[ -n "$build" ] || build="$("$root/bench/build-bench.sh" albumtool program_folder)"

work="${BENCH_WORK:-/tmp/albumbench-rebuild}"
"$root/bench/gallery/make-photos.sh" "$work/photos" 40
mkdir -p "$work/movies"
for i in 0 1 2 3; do
  movie="$work/movies/movie-$i.avi"
  [ -s "$movie" ] && continue
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=640x480:rate=25:duration=4" \
    -f lavfi -i "sine=frequency=$((300 + 100 * i)):duration=4" -c:v mpeg4 -q:v 4 -c:a mp2 "$movie"
done
exec python3 "$root/bench/gallery/rebuild.py" "$build/bin" "$work"
