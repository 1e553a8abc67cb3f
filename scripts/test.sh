#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite with ctest.
#
#   scripts/test.sh [CMAKE_ARGS...]             Release build in build/, every test
#   scripts/test.sh --sanitize [CMAKE_ARGS...]  clang-14 with AddressSanitizer and
#       UndefinedBehaviorSanitizer in build-sanitize/: the core tests (the window
#       is left out: Qt's own code under the sanitizers would double the run) and
#       the fuzz targets' seed corpora. Any finding fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode=release
if [ "${1:-}" = "--sanitize" ]; then
  mode=sanitize
  shift
fi
"$root/scripts/install-deps.sh"

if [ "$mode" = sanitize ]; then
  build="$root/build-sanitize"
  "$root/scripts/build-sanitize.sh" "$@"
  # shellcheck source=scripts/sanitizer-env.sh
  source "$root/scripts/sanitizer-env.sh"
else
  build="$root/build"
  "$root/scripts/build.sh" "$@"
fi

# Qt, GStreamer and Mesa write caches under HOME and XDG_RUNTIME_DIR: keep them in a scratch folder.
scratch="$(mktemp -d /tmp/albumtests.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# The cache of derived files too: builds in the tests never touch the user's.
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_CACHE_HOME="$scratch/home/.cache"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1

cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900
