#!/usr/bin/env bash
# Times albumtool's two movie conversions against the ffmpeg command line
# doing the same work, side by side with hyperfine on the same source:
#   flv  - `albumtool convert` against ffmpeg to FLV1 at 24000/1001, fitted
#          size, 1024 kbit/s, MP3 128 kbit/s at 44100 Hz;
#   web  - `albumtool convert --web` against ffmpeg -c:v libx264 -crf 23
#          -preset <the program's preset> -c:a aac -b:a 128k -ar 44100
#          -movflags +faststart at the same size.
# Sources: a 30 s 640x480 MPEG-4 + MP2 movie, a 30 s and a 3-minute
# camera-like 1280x720 H.264 + AAC movie, all fitted into the gallery's
# 640x480 box. For each pair it prints the median wall time and the CPU time
# (user + system) of both, the time ratio albumtool / ffmpeg (goal: at most
# 1.10) and the CPU ratio; then what the web video adds to a 30 s movie's
# build next to its FLV conversion.
#
# usage: nice -n 19 bench/convert/run.sh [RUNS]   (default 3; the 3-minute
#        movie, a long sample by itself, runs LONG_RUNS times, default 1)
#        PRESETS=1 bench/convert/run.sh          also compares libx264 presets
#        SHORT=1 bench/convert/run.sh            leaves out the 3-minute movie
#        ALBUMTOOL=PATH bench/convert/run.sh     times that albumtool instead of building one
# The machine should be otherwise idle; on a busy one the wall-clock ratio
# mostly measures the other load.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"

"$root/scripts/ensure-packages.sh" ffmpeg hyperfine python3

albumtool="${ALBUMTOOL:-}"
[ -n "$albumtool" ] || albumtool="$("$root/bench/build-bench.sh" albumtool)/bin/albumtool"
preset="$(sed -n 's/.*kWebVideoPreset\[\] = "\([a-z]*\)".*/\1/p' "$root/src/convert/web_video.h")"

work="$(mktemp -d /tmp/convert-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Camera-like: moving noise over a moving pattern keeps the encoders honestly busy.
camera() {  # SECONDS OUTPUT
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30000/1001,noise=alls=12:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$1" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 160k -ac 2 "$2"
}
echo "Making the movies..."
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x480:rate=30000/1001" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 30 \
  -c:v mpeg4 -b:v 2000k -pix_fmt yuv420p -c:a mp2 -b:a 192k -ac 2 "$work/mpeg4-30s.avi"
camera 30 "$work/camera-30s.mp4"
movies=("$work/mpeg4-30s.avi" "$work/camera-30s.mp4")
if [ "${SHORT:-0}" != 1 ]; then
  camera 180 "$work/camera-3min.mp4"
  movies+=("$work/camera-3min.mp4")
fi

# The gallery's medium box; the ffmpeg commands get the size albumtool fits into it.
box=640x480
fitted() {  # MOVIE -> WxH: fitted into the box keeping the proportions, made even
  ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1" |
    python3 -c "import sys; w, h = map(int, sys.stdin.read().split(',')); s = min(640 / w, 480 / h)
even = lambda v: v + v % 2
print(f'{even(int(w * s))}x{even(int(h * s))}')"
}

compare() {  # NAME ALBUMTOOL-COMMAND FFMPEG-COMMAND
  # The movies were just written, so they are in the page cache: the warm-up
  # only matters for the short ones, whose runs are short too.
  local warmup=1 count="$runs"
  if [[ "$1" == *3min ]]; then warmup=0 count="${LONG_RUNS:-1}"; fi
  hyperfine --style basic --warmup "$warmup" --runs "$count" --export-json "$work/$1.json" \
    -n albumtool "$2" -n ffmpeg "$3" >/dev/null
}

for movie in "${movies[@]}"; do
  name="$(basename "${movie%.*}")"
  size="$(fitted "$movie")"
  echo "Timing $name (fitted to $size)..."
  compare "flv $name" "$albumtool convert $movie $work/ours.flv $box" \
    "ffmpeg -v error -y -i $movie -f flv -r 24000/1001 -s $size -b:v 1024k -acodec libmp3lame -b:a 128k -ar 44100 $work/theirs.flv"
  compare "web $name" "$albumtool convert --web $movie $work/ours.mp4 $box" \
    "ffmpeg -v error -y -i $movie -s $size -c:v libx264 -crf 23 -preset $preset -profile:v high -pix_fmt yuv420p -c:a aac -b:a 128k -ar 44100 -movflags +faststart $work/theirs.mp4"
done
if [ "${PRESETS:-0}" = 1 ]; then
  for p in ultrafast superfast veryfast faster fast medium; do
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/preset-$p.json" \
      -n "$p" "ffmpeg -v error -y -i $work/camera-30s.mp4 -s 640x360 -c:v libx264 -crf 23 -preset $p -an $work/preset-$p.mp4"
  done
fi

python3 - "$work" <<'PY'
import glob, json, os, sys

work = sys.argv[1]

def results(path):
    with open(path) as f:
        return {r["command"]: r for r in json.load(f)["results"]}

def cpu(r):
    return r["user"] + r["system"]

print(f"\n{'conversion':28} {'albumtool s (cpu)':>18} {'ffmpeg s (cpu)':>18} {'time ratio':>10} {'cpu ratio':>9}")
wall = {}
for path in sorted(glob.glob(os.path.join(work, "flv *.json")) + glob.glob(os.path.join(work, "web *.json"))):
    name = os.path.basename(path)[:-5]
    r = results(path)
    ours, theirs = r["albumtool"], r["ffmpeg"]
    wall[name] = ours["median"]
    print(f"{name:28} {ours['median']:8.2f} ({cpu(ours):6.2f}) {theirs['median']:8.2f} ({cpu(theirs):6.2f}) "
          f"{ours['median'] / theirs['median']:10.3f} {cpu(ours) / cpu(theirs):9.3f}")
print("goal: time ratio at most 1.10")

print("\nWhat the web video adds to a 30 s movie's build:")
for name in sorted(n[4:] for n in wall if n.startswith("web ") and n.endswith("30s")):
    web, flv = wall["web " + name], wall["flv " + name]
    print(f"  {name}: +{web:.2f} s next to the FLV conversion's {flv:.2f} s ({web / flv:.2f} x)")

presets = sorted(glob.glob(os.path.join(work, "preset-*.json")))
if presets:
    print("\nlibx264 presets on camera-30s at 640x360 (video only):")
    for path in presets:
        preset = os.path.basename(path)[7:-5]
        r = results(path)[preset]
        size = os.path.getsize(os.path.join(work, f"preset-{preset}.mp4"))
        print(f"  {preset:10} {r['median']:6.2f} s (cpu {cpu(r):6.2f} s) {size / 1e6:7.2f} MB")
PY
