#!/usr/bin/env bash
# make-photos.sh FOLDER [COUNT]: COUNT (24) photo-like 12 MP JPEG pictures,
# 4000 x 3000: soft colour fields (Perlin noise at several scales) with fine
# grain, saved at quality 92, so that they decode and compress like camera
# photos rather than flat test patterns. Existing pictures are kept.
set -euo pipefail
folder="$1"
count="${2:-24}"
mkdir -p "$folder"
scratch="$(mktemp -d /tmp/benchphotos.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
for ((i = 0; i < count; i++)); do
  out="$folder/photo-$(printf %02d "$i").jpg"
  [ -s "$out" ] && continue
  bands=()
  for c in 0 1 2; do
    seed=$((i * 7 + c))
    vips perlin "$scratch/coarse$c.v" 4000 3000 --cell-size 900 --seed "$seed"
    vips perlin "$scratch/fine$c.v" 4000 3000 --cell-size 60 --seed "$((seed + 1000))"
    vips linear "$scratch/coarse$c.v" "$scratch/a$c.v" 110 "$((90 + c * 25))"
    vips linear "$scratch/fine$c.v" "$scratch/b$c.v" 28 0
    vips add "$scratch/a$c.v" "$scratch/b$c.v" "$scratch/band$c.v"
    bands+=("$scratch/band$c.v")
  done
  vips bandjoin "${bands[*]}" "$scratch/rgb.v"
  vips gaussnoise "$scratch/grain.v" 4000 3000 --sigma 9 --mean 0
  vips add "$scratch/rgb.v" "$scratch/grain.v" "$scratch/photo.v"
  vips cast "$scratch/photo.v" "$scratch/photo8.v" uchar
  vips copy "$scratch/photo8.v" "$out[Q=92]"
  rm -f "$scratch"/*.v
done
