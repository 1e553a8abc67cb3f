#!/usr/bin/env bash
# Installs the npm packages of the browser check (tests/gallery/browser) from
# its lock file. Quick when they are installed already from the same lock file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="$root/tests/gallery/browser"
stamp="$folder/node_modules/.installed-from-lock"
if [ -f "$stamp" ] && cmp -s "$stamp" "$folder/package-lock.json"; then
  exit 0
fi
echo "Installing the npm packages of the browser check"
(cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
cp "$folder/package-lock.json" "$stamp"
