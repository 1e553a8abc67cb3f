#!/usr/bin/env bash
# Builds the given targets for the benchmarks in build-bench/ (Release,
# without the window and the tests) and prints that folder. The benches never
# configure build/, whose options the test run relies on.
#
# usage: bench/build-bench.sh TARGET...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DALBUM_BUILD_GUI=OFF -DALBUM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$@" >/dev/null
echo "$build"
