#!/usr/bin/env bash
# Packing benchmark: `albumtool pack` of a 1 GB gallery-like folder (pictures
# of a few megabytes in p/, w/ and f/) against `cat` of the same files into one
# file, in the same run, both from a warm page cache onto the same disk.
# Prints the medians and the ratio (target: albumtool at most 1.1 x cat). With
# ALBUMTOOL_BEFORE set to another albumtool, that one is timed beside it.
#
# usage: bench/publish/pack.sh [SIZE_MB]     (default: 1024)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
size_mb="${1:-1024}"

"$root/scripts/ensure-packages.sh" hyperfine python3

albumtool="${ALBUMTOOL:-}"
[ -n "$albumtool" ] || albumtool="$("$root/bench/build-bench.sh" albumtool program_folder)/bin/albumtool"

work="${BENCH_WORK:-/tmp/albumbench-pack}"
gallery="$work/ToWeb"
if [ ! -s "$work/files.txt" ] || [ "$(cat "$work/size" 2>/dev/null)" != "$size_mb" ]; then
  rm -rf "$work" && mkdir -p "$gallery/p" "$gallery/w" "$gallery/f"
  # Per item: a 40 KB small, a 300 KB medium and a 4 MB large picture (random bytes: no file system shortcut).
  items=$((size_mb * 1024 / (40 + 300 + 4096) + 1))
  for ((i = 0; i < items; i++)); do
    name=$(printf %04d.jpg "$i")
    head -c 40960 /dev/urandom > "$gallery/p/$name"
    head -c 307200 /dev/urandom > "$gallery/w/$name"
    head -c 4194304 /dev/urandom > "$gallery/f/$name"
  done
  (cd "$gallery" && find . -type f | sort) > "$work/files.txt"
  echo "$size_mb" > "$work/size"
fi
cat_all="cd $gallery && xargs cat < $work/files.txt > $work/cat.out"

commands=(-n "albumtool pack" "$albumtool pack $gallery $work/ToWeb.pkg" -n cat "$cat_all")
if [ -n "${ALBUMTOOL_BEFORE:-}" ]; then
  commands+=(-n "albumtool pack (before)" "$ALBUMTOOL_BEFORE pack $gallery $work/ToWeb.pkg")
fi
hyperfine --warmup 1 --runs "${BENCH_RUNS:-5}" --export-json "$work/pack.json" --prepare "rm -f $work/ToWeb.pkg $work/cat.out" "${commands[@]}"
python3 - "$work/pack.json" <<'PY'
import json, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
for label, seconds in times.items():
    print(f"  {label:26s} {seconds:6.3f} s  ({seconds / times['cat']:.2f} x cat)")
print(f"target: albumtool pack at most 1.1 x cat -> {'met' if times['albumtool pack'] <= 1.1 * times['cat'] else 'NOT met'}")
PY
