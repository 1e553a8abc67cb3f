#!/usr/bin/env bash
# Configures and builds in Release into build/; the program folder is build/bin.
# Every part is named on: CMake remembers options between runs, so an earlier
# configure with a part turned off would otherwise still leave it out.
# Arguments are passed to cmake and can turn parts off again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release \
  -DALBUM_BUILD_TESTS=ON -DALBUM_BUILD_GUI=ON -DALBUM_BUILD_SERVER=ON "$@" >/dev/null
cmake --build "$root/build" -j "$(nproc)"
