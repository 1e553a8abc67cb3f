#!/usr/bin/env bash
# Publishing only what changed: first publish, republish after a caption
# change and a kill loop, with albumtool and galleryserver on 127.0.0.1
# (see contents.py for what is measured and the targets).
#
# usage: bench/publish/contents.sh [KILLS] [ROUNDS]     (defaults: 100, 3)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/scripts/ensure-packages.sh" python3 cmake
albumtool="${ALBUMTOOL:-}"
galleryserver="${GALLERYSERVER:-}"
if [ -z "$albumtool" ] || [ -z "$galleryserver" ]; then
  "$root/scripts/install-deps.sh"
  build="$("$root/bench/build-bench.sh" albumtool galleryserver program_folder)"
  albumtool="$build/bin/albumtool"
  galleryserver="$build/bin/galleryserver"
fi
exec python3 "$root/bench/publish/contents.py" --albumtool "$albumtool" --galleryserver "$galleryserver" \
  --kills "${1:-100}" --rounds "${2:-3}"
