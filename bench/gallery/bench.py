#!/usr/bin/env python3
"""Times the gallery build against reference tools; see run.sh."""
import glob
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys

program, work = sys.argv[1], sys.argv[2]
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
photos = sorted(glob.glob(os.path.join(work, "photos", "*.jpg")))
count = len(photos)

# A program folder with the shipped templates and texts and default settings.
bench_program = os.path.join(work, "program")
shutil.rmtree(bench_program, ignore_errors=True)
os.makedirs(bench_program)
shutil.copytree(os.path.join(program, "html"), os.path.join(bench_program, "html"))
shutil.copy(os.path.join(program, "app.dat"), bench_program)

loader = importlib.util.spec_from_file_location("sample", os.path.join(root, "scripts", "make-sample-album.py"))
sample = importlib.util.module_from_spec(loader)
loader.loader.exec_module(sample)
album = os.path.join(work, "bench.gal")
with open(album, "wb") as out:
    out.write(sample.album_bytes([(p, "", 0) for p in photos]))

albumtool = os.path.join(program, "albumtool")
out = os.path.join(work, "out")
ref = os.path.join(work, "ref")
listing = os.path.join(work, "photos.txt")
with open(listing, "w") as f:
    f.write("\n".join(photos) + "\n")


def parallel(script):
    """Runs `script` (with $1 = a photo, $2 = its output stem) for every photo, two at a time."""
    return (f"rm -rf {ref} && mkdir -p {ref}/p {ref}/w {ref}/f && "
            f"xargs -P 2 -I{{}} sh -c '{script}' _ {{}} < {listing}")


name = 'n=$(basename "$1")'
commands = {
    # Without the cache of derived files: every picture is made, as the references make theirs.
    "albumtool": f"rm -rf {out} && XDG_CACHE_HOME=/dev/null {albumtool} --program-folder {bench_program} build {album} {out} > /dev/null 2>&1",
    "ImageMagick": parallel(
        f'{name}; convert "$1" -quality 75 {ref}/f/$n && '
        f'convert -define jpeg:size=800x600 "$1" -thumbnail 400x300 -quality 80 -write {ref}/w/$n '
        f'-thumbnail 100x100 -quality 70 {ref}/p/$n'),
    "libvips CLI": parallel(
        f'{name}; vips copy "$1" "{ref}/f/$n[Q=75]" && vipsthumbnail "$1" -s 400x300 -o "{ref}/w/$n[Q=80]" && '
        f'vipsthumbnail "$1" -s 100x100 -o "{ref}/p/$n[Q=70]"'),
    "floor (djpeg | cjpeg)": parallel(f'{name}; djpeg "$1" | cjpeg -quality 75 > {ref}/f/$n'),
}

results = os.path.join(work, "hyperfine.json")
args = ["hyperfine", "--warmup", "1", "--runs", os.environ.get("BENCH_RUNS", "5"), "--export-json", results,
        "--shell=bash"]
for label, command in commands.items():
    args += ["-n", label, command]
subprocess.run(args, check=True)
times = {r["command"]: r["median"] for r in json.load(open(results))["results"]}

# Peak memory of one albumtool build.
shutil.rmtree(out, ignore_errors=True)
timed = subprocess.run(["/usr/bin/time", "-v", albumtool, "--program-folder", bench_program, "build", album, out],
                       capture_output=True, text=True, check=True)
peak_mb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", timed.stderr).group(1)) / 1024
built = sorted(os.listdir(os.path.join(out, "ToWeb", "f")))
assert len(built) == count, f"albumtool made {len(built)} large pictures for {count} photos"

print(f"\n{count} photos of 12 MP, median of the runs, seconds per photo:")
for label, seconds in times.items():
    print(f"  {label:24s} {seconds / count:7.3f} s")
floor = times["floor (djpeg | cjpeg)"]
print("\nratios (albumtool / reference):")
for label, seconds in times.items():
    if label != "albumtool":
        print(f"  albumtool / {label:24s} {times['albumtool'] / seconds:5.2f}")
print(f"\ntarget: albumtool at most 1.30 x the floor -> {'met' if times['albumtool'] <= 1.3 * floor else 'NOT met'}")
print(f"peak memory of albumtool build: {peak_mb:.0f} MB (target < 250 MB)")
