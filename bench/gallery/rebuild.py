#!/usr/bin/env python3
"""Times first builds and rebuilds with the cache of derived files; see rebuild.sh."""
import glob
import importlib.util
import json
import os
import shutil
import subprocess
import sys

program, work = sys.argv[1], sys.argv[2]
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
photos = sorted(glob.glob(os.path.join(work, "photos", "*.jpg")))[:40]
movies = sorted(glob.glob(os.path.join(work, "movies", "*.avi")))
items = photos + movies

bench_program = os.path.join(work, "program")
shutil.rmtree(bench_program, ignore_errors=True)
os.makedirs(bench_program)
shutil.copytree(os.path.join(program, "html"), os.path.join(bench_program, "html"))
shutil.copy(os.path.join(program, "app.dat"), bench_program)

loader = importlib.util.spec_from_file_location("sample", os.path.join(root, "scripts", "make-sample-album.py"))
sample = importlib.util.module_from_spec(loader)
loader.loader.exec_module(sample)


def album(path, first_caption):
    with open(path, "wb") as out:
        captions = [first_caption] + [f"item {i}" for i in range(1, len(items))]
        out.write(sample.album_bytes([(p, c, 0) for p, c in zip(items, captions)]))


albums = {"A": os.path.join(work, "album-a.gal"), "B": os.path.join(work, "album-b.gal")}
album(albums["A"], "the first caption")
album(albums["B"], "another first caption")
current = os.path.join(work, "current.gal")
shutil.copy(albums["A"], current)
# Each run of the caption case builds the other album file: one caption changed since the last build.
toggle = (f"if cmp -s {current} {albums['A']}; then cp {albums['B']} {current}; "
          f"else cp {albums['A']} {current}; fi")

albumtool = os.path.join(program, "albumtool")
out = os.path.join(work, "out")
cold = os.path.join(work, "cache-cold")
warm = os.path.join(work, "cache-warm")


def build(cache_home, album_file):
    return (f"XDG_CACHE_HOME={cache_home} {albumtool} --program-folder {bench_program} build {album_file} {out}"
            f" > /dev/null 2>&1")


cases = [
    ("no cache", f"rm -rf {out}", build("/dev/null", albums["A"])),
    ("first build, empty cache", f"rm -rf {out} {cold}", build(cold, albums["A"])),
    ("rebuild, unchanged", f"rm -rf {out}", build(warm, albums["A"])),
    ("rebuild, one caption changed", f"rm -rf {out} && {toggle}", build(warm, current)),
]
runs = os.environ.get("BENCH_RUNS", "5")
medians = {}
for label, prepare, command in cases:
    results = os.path.join(work, "hyperfine.json")
    subprocess.run(["hyperfine", "--warmup", "1", "--runs", runs, "--shell=bash", "--prepare", prepare,
                    "--export-json", results, "-n", label, command], check=True)
    medians[label] = json.load(open(results))["results"][0]["median"]

print(f"\n{len(photos)} photos of 12 MP and {len(movies)} movies, median wall time of {runs} runs:")
for label, seconds in medians.items():
    print(f"  {label:32s} {seconds:7.3f} s")
first = medians["first build, empty cache"]
print(f"\nfirst build with an empty cache / without the cache: {first / medians['no cache']:.3f}"
      " (target: at most 1.03)")
for label in ("rebuild, unchanged", "rebuild, one caption changed"):
    print(f"{label} / first build: {medians[label] / first:.3f} (target: at most 0.05)")
