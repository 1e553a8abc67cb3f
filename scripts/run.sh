#!/usr/bin/env bash
# Installs what is needed, builds and starts the album editor from the program folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/build/bin/albumbuilder"
