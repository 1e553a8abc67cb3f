#!/usr/bin/env bash
# Configures and builds the core, its tests and the fuzz targets with clang-14,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ (no
# window: Qt's own code under the sanitizers would double the test run).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DALBUM_SANITIZE=ON -DALBUM_BUILD_GUI=OFF "$@" >/dev/null
cmake --build "$root/build-sanitize" -j "$(nproc)"
