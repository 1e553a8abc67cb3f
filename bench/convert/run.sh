#!/usr/bin/env bash
# Times `albumtool convert` against the ffmpeg command line doing the same
# conversion (FLV1 at 24000/1001, fitted size, 1024 kbit/s video, MP3 128 kbit/s
# at 44100 Hz) on one 30-second 640x480 movie. The two run alternately so that
# both see the same machine load; the script prints the median time of each
# and the median of the per-round ratios (albumtool / ffmpeg).
#
# usage: bench/convert/run.sh [ROUNDS]   (default 9)
# The machine should be otherwise idle; on a busy one the wall-clock ratio
# mostly measures the other load, and the CPU-time ratio is printed as well.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rounds="${1:-9}"

"$root/scripts/ensure-packages.sh" ffmpeg python3

albumtool="${ALBUMTOOL:-}"
[ -n "$albumtool" ] || albumtool="$("$root/bench/build-bench.sh" albumtool)/bin/albumtool"

work="$(mktemp -d /tmp/convert-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
movie="$work/movie.avi"
echo "Making a 30 s 640x480 movie (MPEG-4 at 29.97 fps, MP2 stereo at 48 kHz)..."
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x480:rate=30000/1001" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 30 \
  -c:v mpeg4 -b:v 2000k -pix_fmt yuv420p -c:a mp2 -b:a 192k -ac 2 "$movie"

# The gallery's medium box, 400x300: the movie fits it exactly.
box=400x300
ours=("$albumtool" convert "$movie" "$work/ours.flv" "$box")
theirs=(ffmpeg -v error -y -i "$movie" -f flv -r 24000/1001 -s "$box" -b:v 1024k
        -acodec libmp3lame -b:a 128k -ar 44100 "$work/theirs.flv")

python3 - "$rounds" "$work/ours.flv" "$work/theirs.flv" -- "${ours[@]}" -- "${theirs[@]}" <<'PY'
import os, resource, statistics, subprocess, sys, time

rounds = int(sys.argv[1])
ours_output, theirs_output = sys.argv[2], sys.argv[3]
rest = sys.argv[5:]
split = rest.index("--")
ours, theirs = rest[:split], rest[split + 1:]

def run(command):
    """Wall-clock and CPU (user + system) seconds of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

# One warm-up each, so that both start with the movie in the page cache.
run(ours)
run(theirs)
rows = []
for round_number in range(1, rounds + 1):
    a, a_cpu = run(ours)
    b, b_cpu = run(theirs)
    rows.append((a, b, a_cpu, b_cpu))
    print(f"round {round_number}: albumtool {a:.3f}s (cpu {a_cpu:.3f}s)  ffmpeg {b:.3f}s (cpu {b_cpu:.3f}s)")

print(f"output sizes: albumtool {os.path.getsize(ours_output)} bytes, ffmpeg {os.path.getsize(theirs_output)} bytes")
print(f"median wall time: albumtool {statistics.median(r[0] for r in rows):.3f}s, "
      f"ffmpeg {statistics.median(r[1] for r in rows):.3f}s")
print(f"median cpu time ratio albumtool/ffmpeg: {statistics.median(r[2] / r[3] for r in rows):.3f}")
print(f"median time ratio albumtool/ffmpeg: {statistics.median(r[0] / r[1] for r in rows):.3f} (target: at most 1.10)")
PY
