#!/usr/bin/env bash
# The resource-limit benchmark: albumtool against hostile inputs made on the
# spot (pictures declaring gigapixels, a PNG bomb, movie frames above the
# limit, a server that never ends or drips its answer, albums of thousands
# of items, a text table of 200 000 bare lines). Prints each case's time and
# albumtool's peak memory. Not part of the tests.
#
# usage: bench/limits/run.sh [BUILD_DIR] [PORT]   (default: build, 18800)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
"$root/scripts/ensure-packages.sh" ffmpeg python3
[ -x "$build/bin/albumtool" ] || { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build "$build" --target albumtool program_folder -j "$(nproc)"; }
exec python3 "$root/bench/limits/bench.py" "$build/bin" "${BENCH_WORK:-/tmp/albumbench-limits}" "${2:-18800}"
