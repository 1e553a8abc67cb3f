#!/usr/bin/env bash
# The gallery page benchmark: two albums built with albumtool (default
# settings: 4 rows of 3, the full picture kept as the large one), a generated
# one of 44 items (12 MP photos and movies) and one of 40 real photographs
# (the photographs of Debian's mate-backgrounds and plasma-workspace-wallpapers,
# which the bench installs, and portrait, panorama and square crops of them); per
# template served by galleryserver on 127.0.0.1 (text files gzip-compressed,
# as published galleries are): the start page's bytes and time to visually
# complete over a throttled link, the picture bytes of viewing 10 photos on a
# desktop and a phone, and Lighthouse 12 (npm) mobile and desktop (page.mjs).
# The same photographs made into a gallery by thumbsup (npm, with
# GraphicsMagick and exiftool) are measured beside them in the same run.
# Medians of BENCH_RUNS (default 3). Not part of the tests.
#
# usage: bench/gallery-page/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"

"$root/scripts/install-deps.sh"
# The real photographs, and what thumbsup needs, for this bench only.
bench_packages=(mate-backgrounds plasma-workspace-wallpapers graphicsmagick libimage-exiftool-perl)
missing=()
for package in "${bench_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $([ "$(id -u)" -eq 0 ] || echo sudo) apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The photographs among them (the others are drawings and patterns).
photos=(/usr/share/backgrounds/mate/nature)
for name in Kite OneStandsOut Path Shell summer_1am; do
  photos+=("$(ls -S /usr/share/wallpapers/$name/contents/images/*.jpg | head -1)")
done
# Lighthouse from its lock file (quick when installed already from the same one).
bench="$root/bench/gallery-page"
if ! cmp -s "$bench/package-lock.json" "$bench/node_modules/.installed-from-lock" 2>/dev/null; then
  (cd "$bench" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$bench/package-lock.json" "$bench/node_modules/.installed-from-lock"
fi
[ -x "$build/bin/albumtool" ] && [ -x "$build/bin/galleryserver" ] || {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target albumtool galleryserver program_folder gallery_web -j "$(nproc)"
}

work="${BENCH_WORK:-/tmp/albumbench-page}"
mkdir -p "$work"
node "$root/tests/gallery/browser/browser.mjs" "$build/bin" "$work/generated" 44 4 3 12 > "$work/generated.txt"
node "$root/tests/gallery/browser/browser.mjs" "$build/bin" "$work/real" 40 4 3 "${photos[@]}" > "$work/real.txt"
# thumbsup of the same photographs, with its default theme and sizes.
rm -rf "$work/thumbsup"
"${THUMBSUP:-$bench/node_modules/.bin/thumbsup}" --input "$work/real/media" --output "$work/thumbsup" --title "Coast and islands" \
  --log info > "$work/thumbsup.log" 2>&1 || { tail -20 "$work/thumbsup.log"; exit 1; }
line() { sed -n "$2p" "$1"; }
exec node "$bench/page.mjs" "$work" "${BENCH_RUNS:-3}" "$build/bin/galleryserver" \
  "generated=$(line "$work/generated.txt" 1)=$(line "$work/generated.txt" 2)" \
  "real=$(line "$work/real.txt" 1)=$(line "$work/real.txt" 2)" \
  "thumbsup=$work/thumbsup"
