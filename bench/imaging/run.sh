#!/usr/bin/env bash
# Benchmarks the gallery picture set (makePictureSet, default settings: small
# 100x100 at Q70, medium 400x300 at Q80, the full picture at the encoder's
# default quality) on photo-like 12 MP and 24 MP JPEGs, single-threaded, side
# by side in one run with:
#   - the libvips command line: vipsthumbnail -s 100x100, -s 400x300, vips copy [Q=75]
#   - ImageMagick with -define jpeg:size hints (three commands, one per size)
#   - the floor: djpeg | cjpeg -quality 75 (one full decode plus one full encode)
# Prints seconds per photo (wall and CPU), MP/s, every ratio, the peak memory
# of one picture set, and whether encoding to memory and writing apart costs
# anything against writing each file directly.
#
# Usage: bench/imaging/run.sh            (BENCH_RUNS=N runs per command, default 10;
#                                         BENCH_WORK=DIR keeps pictures and results there)
# Installs the tools it needs with apt-get (idempotent). Never part of the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${BENCH_RUNS:-10}"
batch=5  # photos per run of our driver: the library starts once per gallery build, not per photo
work="${BENCH_WORK:-$(mktemp -d /tmp/imagingbench.XXXXXX)}"
mkdir -p "$work"

tools=(libvips-tools imagemagick libjpeg-turbo-progs hyperfine ffmpeg python3 g++ cmake pkg-config libvips-dev
       libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libcurl4-openssl-dev)
"$root/scripts/ensure-packages.sh" "${tools[@]}"
# Debian's ImageMagick; another "convert" earlier on PATH may be something else.
magick=/usr/bin/convert

# The imaging module and what it uses (Release), and the bench driver linked against them.
build="$("$root/bench/build-bench.sh" album_imaging)"
driver="$work/picture_set_bench"
g++ -O2 -std=c++20 -I"$root/src" "$root/bench/imaging/picture_set_bench.cpp" \
  "$build/libalbum_imaging.a" "$build/libalbum_settings.a" "$build/libalbum_app.a" "$build/libalbumtext.a" \
  $(pkg-config --cflags --libs vips-cpp libavformat libavcodec libavutil libswscale libswresample libcurl) \
  -o "$driver"

# One thread everywhere: the targets are about the work per photo on one core.
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1

# Photo-like pictures: fractal detail with grain and a slight blur, stored as
# a camera would (quality 92).
make_photo() {  # NAME WIDTH HEIGHT
  local jpeg="$work/$1.jpg"
  [ -s "$jpeg" ] && return
  ffmpeg -v error -y -f lavfi -i "mandelbrot=size=$2x$3:rate=1:maxiter=256,format=rgb24" \
    -vf "noise=alls=14:allf=u,gblur=sigma=0.7" -frames:v 1 -c:v ppm -f image2 "$work/$1.ppm"
  cjpeg -quality 92 "$work/$1.ppm" > "$jpeg"
  rm -f "$work/$1.ppm"
}
make_photo photo12 4000 3000
make_photo photo24 6000 4000

summarise() {  # JSON MEGAPIXELS
  python3 - "$1" "$2" "$batch" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
mp = float(sys.argv[2])
per_run = {"ours": int(sys.argv[3])}  # photos per timed command
def cpu(name): return (results[name]["user"] + results[name]["system"]) / per_run.get(name, 1)
def wall(name): return results[name]["mean"] / per_run.get(name, 1)
print(f"  {'':8} {'wall s':>8} {'cpu s':>8} {'MP/s':>7}")
for name in results:
    print(f"  {name:8} {wall(name):8.3f} {cpu(name):8.3f} {mp / wall(name):7.1f}")
print("  ratios (cpu time; wall time in brackets):")
def ratio(a, b, text, target):
    print(f"    {text:34} {cpu(a) / cpu(b):5.2f}  ({wall(a) / wall(b):5.2f})   target {target}")
ratio("ours", "floor", "ours / floor", "<= 1.30")
ratio("vips-cli", "ours", "libvips CLI / ours", ">= 2.50")
ratio("magick", "ours", "ImageMagick / ours", "(for reference)")
ratio("vips-cli", "floor", "libvips CLI / floor", "(for reference)")
PY
}

for name in photo12 photo24; do
  photo="$work/$name.jpg"
  mp=$(python3 -c "import sys; w, h = {'photo12': (4000, 3000), 'photo24': (6000, 4000)}['$name']; print(w * h / 1e6)")
  out="$work/out-$name"
  mkdir -p "$out"
  echo "== $name: ${mp} MP, $(stat -c %s "$photo") bytes, $runs runs per command (ours: $batch photos per run)"
  hyperfine --style none --warmup 2 --runs "$runs" --export-json "$work/$name.json" \
    -n ours "$driver batch $photo $out/gallery $batch" \
    -n vips-cli "vipsthumbnail $photo -s 100x100 -o '$out/vips-p.jpg[Q=70,strip]' && vipsthumbnail $photo -s 400x300 -o '$out/vips-w.jpg[Q=80,strip]' && vips copy $photo '$out/vips-f.jpg[Q=75,strip]'" \
    -n magick "$magick -define jpeg:size=200x200 $photo -thumbnail 100x100 -quality 70 $out/im-p.jpg && $magick -define jpeg:size=800x600 $photo -strip -resize 400x300 -quality 80 $out/im-w.jpg && $magick $photo -strip -quality 75 $out/im-f.jpg" \
    -n floor "djpeg $photo | cjpeg -quality 75 > $out/floor.jpg" >/dev/null
  summarise "$work/$name.json" "$mp"
  echo "  peak memory of one picture set: $("$driver" peak "$photo" "$out/peak" | awk '{print $2}') MB (target <= 160 for 24 MP)"
  "$driver" split "$photo" "$out/split" 7 | python3 -c '
import json, sys
f = {key: float(value) for key, value in (line.split() for line in sys.stdin)}
print("  in-process per photo (no process start): makePictureSet %.3f s wall, %.3f s cpu; each file written"
      " directly by libvips %.3f s wall, %.3f s cpu; split / direct (cpu) %.2f; encode %.3f s + write %.1f ms"
      % (f["split_wall"], f["split_cpu"], f["direct_wall"], f["direct_cpu"], f["split_cpu"] / f["direct_cpu"],
         f["encode_wall"], f["write_wall"] * 1000))
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
wall = {name: r["mean"] for name, r in results.items()}
print("    in-process ours / floor %5.2f cpu (%5.2f wall); libvips CLI / in-process ours %5.2f cpu (%5.2f wall);"
      " ImageMagick / in-process ours %5.2f cpu (%5.2f wall)"
      % (f["split_cpu"] / cpu["floor"], f["split_wall"] / wall["floor"], cpu["vips-cli"] / f["split_cpu"],
         wall["vips-cli"] / f["split_wall"], cpu["magick"] / f["split_cpu"], wall["magick"] / f["split_wall"]))
' "$work/$name.json"
done
echo "results: $work"
