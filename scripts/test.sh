#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite with ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

# Qt, GStreamer and Mesa write caches under HOME and XDG_RUNTIME_DIR: keep them in a scratch folder.
scratch="$(mktemp -d /tmp/albumtests.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/home/.config"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1

cd "$root/build"
ctest --output-on-failure -j "$(nproc)" --timeout 900
