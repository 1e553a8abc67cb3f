#!/usr/bin/env bash
# Times the gallery build's movie step (the FLV file and the web video of one
# movie) against one ffmpeg command that writes both outputs from one decode
# with the same settings, side by side with hyperfine on the same source:
#   albumtool        `albumtool build` of an album holding just that movie
#                    (the step also grabs the still and copies the movie,
#                    which take a small part of its time);
#   albumtool-before the same with an older albumtool (BEFORE=PATH), when given;
#   ffmpeg           -i MOVIE  FLV1 at 24000/1001, 400x226 (the default medium
#                    box), 1024 kbit/s, MP3 128 kbit/s at 44100 Hz  +  the
#                    web video: the streams copied when browsers play them as
#                    they are (H.264 + AAC within 1280x720), else H.264
#                    (libx264, the program's preset, CRF 23) + AAC 128 kbit/s
#                    at 44100 Hz; -movflags +faststart.
# ffmpeg 5.1 runs the FLV encoder on its one main thread; the program runs
# each output's encoders on threads of their own.
# Sources: a 30 s and a 3-minute camera-like 1280x720 H.264 + AAC movie, and
# a 30 s 640x480 MPEG-4 + MP2 movie (whose web video is encoded). For each it
# prints the median wall time and the CPU time (user + system) of each
# command and the ratios albumtool / ffmpeg. Goal: time ratio at most 1.0,
# CPU ratio at most 1.05.
#
# usage: nice -n 19 bench/convert/run.sh [RUNS]   (default 3; the 3-minute
#        movie, a long sample by itself, runs LONG_RUNS times, default 1)
#        SHORT=1 bench/convert/run.sh            leaves out the 3-minute movie
#        ALBUMTOOL=PATH bench/convert/run.sh     times that albumtool instead of building one
#        BEFORE=PATH bench/convert/run.sh        also times an older albumtool (its program folder beside it)
# The machine should be otherwise idle; on a busy one the wall-clock ratio
# mostly measures the other load.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"

"$root/scripts/ensure-packages.sh" ffmpeg hyperfine python3

albumtool="${ALBUMTOOL:-}"
[ -n "$albumtool" ] || albumtool="$("$root/bench/build-bench.sh" albumtool program_folder)/bin/albumtool"
before="${BEFORE:-}"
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
camera 30 "$work/camera-30s.mp4"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x480:rate=30000/1001" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 30 \
  -c:v mpeg4 -b:v 2000k -pix_fmt yuv420p -c:a mp2 -b:a 192k -ac 2 "$work/mpeg4-30s.avi"
movies=("$work/camera-30s.mp4" "$work/mpeg4-30s.avi")
if [ "${SHORT:-0}" != 1 ]; then
  camera 180 "$work/camera-3min.mp4"
  movies+=("$work/camera-3min.mp4")
fi

# A one-movie album per movie, in the album file format.
album() {  # MOVIE ALBUM
  python3 - "$root/scripts/make-sample-album.py" "$1" "$2" <<'PY'
import importlib.util, sys
spec = importlib.util.spec_from_file_location("sample", sys.argv[1])
sample = importlib.util.module_from_spec(spec)
spec.loader.exec_module(sample)
with open(sys.argv[3], "wb") as out:
    out.write(sample.album_bytes([(sys.argv[2], "bench", 0)]))
PY
}

fitted() {  # MOVIE -> WxH: fitted into the 400x300 box keeping the proportions, made even
  ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1" |
    python3 -c "import sys; w, h = map(int, sys.stdin.read().split(',')); s = min(400 / w, 300 / h)
even = lambda v: v + v % 2
print(f'{even(int(w * s))}x{even(int(h * s))}')"
}

web_settings() {  # MOVIE -> the web video's ffmpeg settings
  case "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$1")" in
    h264) echo "-c copy" ;;
    *) echo "-c:v libx264 -crf 23 -preset $preset -profile:v high -pix_fmt yuv420p -c:a aac -b:a 128k -ar 44100" ;;
  esac
}

for movie in "${movies[@]}"; do
  name="$(basename "${movie%.*}")"
  album "$movie" "$work/$name.gal"
  size="$(fitted "$movie")"
  echo "Timing $name (FLV $size)..."
  warmup=1 count="$runs"
  if [[ "$name" == *3min ]]; then warmup=0 count="${LONG_RUNS:-1}"; fi
  commands=(-n albumtool "rm -rf $work/out && mkdir $work/out && $albumtool build $work/$name.gal $work/out >/dev/null 2>&1")
  if [ -n "$before" ]; then
    commands+=(-n albumtool-before "rm -rf $work/old && mkdir $work/old && $before build $work/$name.gal $work/old >/dev/null 2>&1")
  fi
  commands+=(-n ffmpeg "ffmpeg -v error -y -i $movie -map 0:v:0 -map 0:a:0 -f flv -r 24000/1001 -s $size -b:v 1024k -c:a libmp3lame -b:a 128k -ar 44100 $work/theirs.flv -map 0:v:0 -map 0:a:0 $(web_settings "$movie") -movflags +faststart $work/theirs.mp4")
  hyperfine --style basic --warmup "$warmup" --runs "$count" --export-json "$work/$name.json" "${commands[@]}" >/dev/null
done

python3 - "$work" <<'PY'
import glob, json, os, sys

work = sys.argv[1]

def cpu(r):
    return r["user"] + r["system"]

print(f"\n{'movie':14} {'command':17} {'wall s':>8} {'cpu s':>8} {'wall / ffmpeg':>14} {'cpu / ffmpeg':>13}")
for path in sorted(glob.glob(os.path.join(work, "*.json"))):
    name = os.path.basename(path)[:-5]
    with open(path) as f:
        results = {r["command"]: r for r in json.load(f)["results"]}
    ffmpeg = results["ffmpeg"]
    for command in ("albumtool", "albumtool-before", "ffmpeg"):
        r = results.get(command)
        if not r:
            continue
        print(f"{name:14} {command:17} {r['median']:8.2f} {cpu(r):8.2f} "
              f"{r['median'] / ffmpeg['median']:14.3f} {cpu(r) / cpu(ffmpeg):13.3f}")
print("goal: albumtool at most 1.0 x ffmpeg's wall time and 1.05 x its CPU time")
PY
