#!/usr/bin/env bash
# Times albumtool's two movie conversions against the ffmpeg command line
# doing the same work, side by side on the same source:
#   flv  - `albumtool convert` against ffmpeg to FLV1 at 24000/1001, fitted
#          size, 1024 kbit/s, MP3 128 kbit/s at 44100 Hz;
#   web  - `albumtool convert --web` against ffmpeg -c:v libx264 -crf 23
#          -preset <the program's preset> -c:a aac -b:a 128k -ar 44100
#          -movflags +faststart at the same size.
# Two sources: a 640x480 MPEG-4 + MP2 movie and a camera-like 1280x720 H.264
# + AAC movie. The commands of one pair run alternately so that both see the
# same machine load; the script prints the median time of each, the median
# per-round ratio (albumtool / ffmpeg; goal at most 1.10) and the CPU-time
# ratio. The web row is also the extra time a movie costs the gallery build.
#
# usage: bench/convert/run.sh [ROUNDS] [SECONDS]   (defaults 5 and 30)
#        PRESETS=1 bench/convert/run.sh            also compares libx264 presets
# The machine should be otherwise idle; on a busy one the wall-clock ratio
# mostly measures the other load.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rounds="${1:-5}"
seconds="${2:-30}"

"$root/scripts/ensure-packages.sh" ffmpeg python3

# Its own build folder, so that the shared build/ keeps the window and its tests.
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DALBUM_BUILD_GUI=OFF -DALBUM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target albumtool >/dev/null
albumtool="$build/bin/albumtool"
preset="$(sed -n 's/.*kWebVideoPreset\[\] = "\([a-z]*\)".*/\1/p' "$root/src/convert/web_video.h")"

work="$(mktemp -d /tmp/convert-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
echo "Making two ${seconds} s movies..."
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x480:rate=30000/1001" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$seconds" \
  -c:v mpeg4 -b:v 2000k -pix_fmt yuv420p -c:a mp2 -b:a 192k -ac 2 "$work/mpeg4.avi"
# Camera-like: moving noise over a moving pattern keeps the encoders honestly busy.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30000/1001,noise=alls=12:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$seconds" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 160k -ac 2 "$work/camera.mp4"

# The gallery's medium box; both sources are fitted into it.
box=640x480
pairs=()
for movie in "$work/mpeg4.avi" "$work/camera.mp4"; do
  name="$(basename "$movie")"
  size="$(python3 -c "import sys; print('640x480' if '640x480' in sys.argv[1] or 'avi' in sys.argv[1] else '640x360')" "$name")"
  pairs+=("flv $name" "$albumtool convert $movie $work/ours.flv $box"
          "ffmpeg -v error -y -i $movie -f flv -r 24000/1001 -s $size -b:v 1024k -acodec libmp3lame -b:a 128k -ar 44100 $work/theirs.flv")
  pairs+=("web $name" "$albumtool convert --web $movie $work/ours.mp4 $box"
          "ffmpeg -v error -y -i $movie -s $size -c:v libx264 -crf 23 -preset $preset -profile:v high -pix_fmt yuv420p -c:a aac -b:a 128k -ar 44100 -movflags +faststart $work/theirs.mp4")
done
if [ "${PRESETS:-0}" = 1 ]; then
  for p in ultrafast superfast veryfast faster fast medium; do
    pairs+=("x264 $p vs veryfast" "ffmpeg -v error -y -i $work/camera.mp4 -s 640x360 -c:v libx264 -crf 23 -preset $p -an $work/p.mp4"
            "ffmpeg -v error -y -i $work/camera.mp4 -s 640x360 -c:v libx264 -crf 23 -preset veryfast -an $work/q.mp4")
  done
fi

python3 - "$rounds" "$work" "${pairs[@]}" <<'PY'
import os, resource, statistics, subprocess, sys, time

rounds, work, rest = int(sys.argv[1]), sys.argv[2], sys.argv[3:]

def run(command):
    """Wall-clock and CPU (user + system) seconds of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command.split(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

for i in range(0, len(rest), 3):
    label, ours, theirs = rest[i], rest[i + 1], rest[i + 2]
    run(ours); run(theirs)  # warm-up: both start with the movie in the page cache
    rows = [run(ours) + run(theirs) for _ in range(rounds)]
    out = ours.split()[-2]
    sizes = ""
    if label.startswith("x264"):
        sizes = f", sizes {os.path.getsize(os.path.join(work, 'p.mp4'))} / {os.path.getsize(os.path.join(work, 'q.mp4'))} bytes"
    print(f"{label}: albumtool {statistics.median(r[0] for r in rows):.2f}s "
          f"(cpu {statistics.median(r[1] for r in rows):.2f}s), ffmpeg {statistics.median(r[2] for r in rows):.2f}s "
          f"(cpu {statistics.median(r[3] for r in rows):.2f}s); time ratio "
          f"{statistics.median(r[0] / r[2] for r in rows):.3f}, cpu ratio "
          f"{statistics.median(r[1] / r[3] for r in rows):.3f} (goal: time ratio at most 1.10){sizes}", flush=True)
PY
