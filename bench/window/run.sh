#!/usr/bin/env bash
# How long the album editor window takes to answer a key press while the
# preview decodes a 50-megapixel progressive JPEG (about 18 MB, as a modern
# camera makes them). The user selects the photo and types at once; the
# figure is the time from the selection and the key press being queued to
# the description field taking the key. Also prints when the preview showed the photo and the
# peak memory of the window's process.
#
# Usage: bench/window/run.sh             (BENCH_RUNS=N runs, default 5;
#                                         BENCH_WORK=DIR keeps the photos there;
#                                         BENCH_ROOT=DIR measures another source tree,
#                                         e.g. an export of an older commit:
#                                         git archive REV | tar -x -C DIR)
# Installs the tools it needs with apt-get (idempotent). Never part of the tests.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="${BENCH_ROOT:-$(cd "$here/../.." && pwd)}"
runs="${BENCH_RUNS:-5}"
work="${BENCH_WORK:-$(mktemp -d /tmp/windowbench.XXXXXX)}"
mkdir -p "$work/program"

"$here/../../scripts/ensure-packages.sh" ffmpeg libjpeg-turbo-progs g++ cmake pkg-config qt6-base-dev \
  qt6-multimedia-dev libvips-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev \
  libcurl4-openssl-dev

# The window's library (Release) from the tree under test, and the driver linked against it.
build="$root/build-bench-window"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DALBUM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target albumui program_folder -j2 >/dev/null
driver="$work/key_latency"
g++ -O2 -std=c++20 -fPIC -I"$root/src" "$here/key_latency.cpp" "$build/libalbumui.a" "$build/libalbumcore.a" "$build/libalbumtext.a" \
  $(pkg-config --cflags --libs Qt6Widgets Qt6Multimedia Qt6MultimediaWidgets vips-cpp libavformat libavcodec \
    libavutil libswscale libswresample libcurl) -lpthread -o "$driver"
cp "$build/bin/app.dat" "$work/program/"

# A 50 MP picture with strong grain, so that it is as large as a camera's
# photo (about 17 MB), saved progressive as cameras and editors often do; and
# a small square one to start each run from.
if [ ! -s "$work/big.jpg" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=8660x5774:rate=1" -vf "noise=alls=35:allf=u" \
    -frames:v 1 -c:v ppm -f image2 "$work/big.ppm"
  cjpeg -progressive -quality 90 "$work/big.ppm" > "$work/big.jpg"
  rm -f "$work/big.ppm"
fi
if [ ! -s "$work/small.jpg" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=600x600:rate=1" -frames:v 1 "$work/small.jpg"
fi
echo "source tree: $root"
echo "photo: $(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$work/big.jpg"), $(du -h "$work/big.jpg" | cut -f1)"
"$driver" "$work/program" "$work/big.jpg" "$work/small.jpg" "$runs"
