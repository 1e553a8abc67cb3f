#!/usr/bin/env bash
# Upload benchmark: publishes a 300 MB package to a loopback server with
# `albumtool publish` and uploads the same package with `curl -T`, in the same
# run and against the same server, and prints the PUT throughput of each and
# their ratio (target: albumtool at least 0.9 of curl). The throughput is
# measured by the server from the end of the request head to the last body
# byte, so packing and the pause before END are not counted; the whole
# command times are printed for information. `albumtool publish` packs the
# gallery right before it uploads, so curl too gets a package freshly written
# by `albumtool pack` in each round: both then upload while the system is
# still writing the new package to disk. The best of the rounds counts, since
# the machine may be shared.
#
# usage: bench/publish/run.sh [SIZE_MB] [ROUNDS]     (defaults: 300, 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
size_mb="${1:-300}"
rounds="${2:-5}"

"$root/scripts/ensure-packages.sh" g++ curl python3 cmake

albumtool="${ALBUMTOOL:-}"
if [ -z "$albumtool" ]; then
  "$root/scripts/install-deps.sh"
  albumtool="$("$root/bench/build-bench.sh" albumtool program_folder)/bin/albumtool"
fi

work="$(mktemp -d /tmp/publish-bench.XXXXXX)"
sink_pid=""
cleanup() {
  if [ -n "$sink_pid" ]; then kill "$sink_pid" 2>/dev/null || true; wait "$sink_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

g++ -O2 -std=c++20 -o "$work/put_sink" "$root/bench/publish/put_sink.cpp"
"$work/put_sink" "$work/port" >"$work/puts.log" &
sink_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
url="http://127.0.0.1:$port/cgi-bin/gallery"

# A gallery of one large movie-like file of random bytes, and a program folder
# whose settings name the loopback server.
mkdir -p "$work/out/ToWeb" "$work/program"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/out/ToWeb/movie.flv"
cp "$(dirname "$albumtool")/app.dat" "$work/program/"
python3 - "$work/program/options.cfg" "$url" <<'PY'
import struct, sys
path, url = sys.argv[1], sys.argv[2]
data = bytearray(1458)
struct.pack_into("<14i", data, 0, 100, 100, 70, 400, 300, 80, 800, 600, 100, 4, 3, 0, 0, 0)
def put_text(offset, units, text):
    encoded = text.encode("utf-16-le")[: units * 2]
    data[offset:offset + len(encoded)] = encoded
put_text(56, 511, url)
put_text(1078, 63, "bench")
put_text(1204, 127, "bench@example.org")
open(path, "wb").write(data)
PY
"$albumtool" pack "$work/out/ToWeb" "$work/out/ToWeb.pkg"
package_bytes="$(stat -c %s "$work/out/ToWeb.pkg")"

last_put() { tail -n 1 "$work/puts.log" | awk '{print $2, $3}'; }
now() { date +%s%N; }
best_albumtool=""
best_curl=""
for round in $(seq "$rounds"); do
  start="$(now)"
  "$albumtool" --program-folder "$work/program" publish "$work/out/ToWeb" --name Bench >/dev/null 2>&1
  wall_albumtool=$(( ($(now) - start) / 1000000 ))
  read -r bytes_a secs_a <<<"$(last_put)"

  rm -f "$work/out/ToWeb.pkg"
  "$albumtool" pack "$work/out/ToWeb" "$work/out/ToWeb.pkg"
  start="$(now)"
  curl -sS -o /dev/null -T "$work/out/ToWeb.pkg" "$url"
  wall_curl=$(( ($(now) - start) / 1000000 ))
  read -r bytes_c secs_c <<<"$(last_put)"

  if [ "$bytes_a" != "$package_bytes" ] || [ "$bytes_c" != "$package_bytes" ]; then
    echo "round $round: incomplete upload (albumtool $bytes_a, curl $bytes_c of $package_bytes bytes)" >&2
    exit 1
  fi
  printf 'round %d: albumtool PUT %.3f s (command %d ms), curl PUT %.3f s (command %d ms)\n' \
    "$round" "$secs_a" "$wall_albumtool" "$secs_c" "$wall_curl"
  best_albumtool="$(python3 -c "import sys; v=[x for x in sys.argv[1:] if x]; print(min(map(float, v)))" "$best_albumtool" "$secs_a")"
  best_curl="$(python3 -c "import sys; v=[x for x in sys.argv[1:] if x]; print(min(map(float, v)))" "$best_curl" "$secs_c")"
done

python3 - "$package_bytes" "$best_albumtool" "$best_curl" <<'PY'
import sys
size, ours, curl = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
mb = size / 1e6
print(f"package: {mb:.1f} MB")
print(f"albumtool publish: {mb / ours:8.1f} MB/s (best PUT {ours:.3f} s)")
print(f"curl -T:           {mb / curl:8.1f} MB/s (best PUT {curl:.3f} s)")
print(f"throughput ratio albumtool/curl: {curl / ours:.2f} (target >= 0.90)")
PY
