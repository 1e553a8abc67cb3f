#!/usr/bin/env python3
"""Makes the sample album in the program folder: a few photo-like pictures
(landscape and portrait) and one short movie in sample/, drawn by ffmpeg's
filters (nothing is downloaded), and demo.gal naming them as "sample/NAME",
relative to the program folder: the programs take such entries from their own
folder, so no file the program installs holds the build machine's paths.

usage: make-sample-album.py PROGRAM_FOLDER
"""
import os
import shutil
import struct
import subprocess
import sys

# (file name, width, height, description, angle)
PICTURES = [
    ("harbour-at-dusk.jpg", 1600, 1067, "Harbour at dusk: the sun sets behind the hills", 0),
    ("fractal-tower.jpg", 1067, 1600, "The \"tower\" – a deep zoom into the Mandelbrot set", 0),
    ("meadow.JPG", 1600, 1067, "Morning meadow", 0),
    # stored sideways, as a camera held on its side saves it; the album turns it upright
    ("night-sky.jpeg", 1600, 1067, "Moonrise over the lake", 90),
]
MOVIE = ("fractal-flight.mov", "A short flight into the fractal")
ALBUM_NAME = "Sample album"
ALIAS = "sample"


def scene(sky_top, sky_bottom, glow, hill, water, sun_x, sun_y, horizon=0.62):
    """geq expressions of a landscape: sky with a glowing sun, hills, water that mirrors the glow."""
    def channel(i):
        sky = f"({sky_top[i]}+({sky_bottom[i]}-{sky_top[i]})*pow(Y/(H*{horizon}),1.3)+{glow[i]}*exp(-hypot(X-{sun_x}*W,Y-{sun_y}*H)/(W*0.06)))"
        hill_line = f"(H*{horizon}-H*0.07*(1+sin(X/(W*0.16)))-H*0.035*(1+sin(X/(W*0.06)+1)))"
        wave = "(0.75+0.25*sin(Y*0.9+sin(X/37)*2))"
        depth = f"((Y-H*{horizon})/(H*(1-{horizon})))"
        sea = f"({water[i]}*(0.7+0.3*{depth})+{glow[i]}*0.8*(1-{depth})*exp(-abs(X-{sun_x}*W)/(W*0.09))*{wave})"
        hills = f"({hill[i]}*(1.25-0.5*(Y-{hill_line})/(H*0.14)))"
        return f"clip(if(lt(Y,{hill_line}),{sky},if(lt(Y,H*{horizon}),{hills},{sea})),0,255)"
    return f"geq=r='{channel(0)}':g='{channel(1)}':b='{channel(2)}'"


def picture_filter(name, width, height):
    size = f"color=c=black:s={width}x{height},format=rgb24"
    if name.startswith("harbour"):
        return size, scene((70, 20, 90), (250, 160, 60), (255, 200, 120), (40, 24, 40), (60, 50, 90), 0.68, 0.5)
    if name.startswith("meadow"):
        grass = "if(lt(Y,H*0.55),{sky},{grass})"
        sky_r, sky_g, sky_b = "(150+80*Y/H)", "(190+50*Y/H)", "(250-20*Y/H)"
        shade = "(0.55+0.45*(Y-H*0.55)/(H*0.45))*(0.8+0.2*sin(X/5+Y/3)*sin(X/17))"
        return size, "geq=r='clip({},0,255)':g='clip({},0,255)':b='clip({},0,255)'".format(
            grass.format(sky=sky_r + "+40*exp(-hypot(X-W*0.2,Y-H*0.2)/(W*0.05))", grass=f"(90+60*sin(X/300))*{shade}"),
            grass.format(sky=sky_g + "+30*exp(-hypot(X-W*0.2,Y-H*0.2)/(W*0.05))", grass=f"(170)*{shade}"),
            grass.format(sky=sky_b, grass=f"(40+30*sin(X/210))*{shade}"))
    if name.startswith("night"):
        return size, scene((5, 8, 30), (30, 50, 110), (200, 220, 255), (10, 12, 20), (15, 25, 60), 0.3, 0.25, 0.7)
    return f"mandelbrot=s={width}x{height}:start_scale=0.0009:start_x=-0.743643887037151:start_y=0.13182590420533:maxiter=2048:inner=period", None


def run(args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def make_picture(path, name, width, height):
    source, geq = picture_filter(name, width, height)
    sideways = "transpose=2" if name.startswith("night") else None
    filters = ",".join(f for f in (geq, "noise=alls=5:allf=t", "gblur=sigma=0.5", sideways) if f)
    run(["-f", "lavfi", "-i", source, "-vf", filters, "-frames:v", "1", "-pix_fmt", "yuvj420p", "-q:v", "3",
         "-f", "image2", "-c:v", "mjpeg", path])


def make_movie(path):
    run(["-f", "lavfi", "-i", "mandelbrot=s=480x360:rate=25:start_scale=3:end_scale=0.05:end_pts=100",
         "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100",
         "-t", "4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-c:a", "aac", "-b:a", "96k",
         "-movflags", "+faststart", path])


def archived_string(text):
    units = text.encode("utf-16-le")
    length = len(units) // 2
    out = b"\xff\xfe\xff"
    if length < 0xFF:
        out += struct.pack("<B", length)
    elif length < 0xFFFE:
        out += b"\xff" + struct.pack("<H", length)
    else:
        out += b"\xff\xff\xff" + struct.pack("<I", length)
    return out + units


def album_bytes(items):
    strings = []
    for path, description, angle in items:
        strings += [path, f"{description};{angle}"]
    strings += [ALBUM_NAME, ALIAS]
    out = struct.pack("<iiiH", 0, -1, 0, len(strings))
    return out + b"".join(archived_string(s) for s in strings)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program_folder = os.path.abspath(sys.argv[1])
    folder = os.path.join(program_folder, "sample")
    if not shutil.which("ffmpeg"):
        print("make-sample-album: ffmpeg is missing (scripts/install-deps.sh installs it); no sample album")
        return
    os.makedirs(folder, exist_ok=True)
    items = []
    for name, width, height, description, angle in PICTURES:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            make_picture(path, name, width, height)
        items.append((f"sample/{name}", description, angle))
    movie = os.path.join(folder, MOVIE[0])
    if not os.path.exists(movie):
        make_movie(movie)
    items.insert(2, (f"sample/{MOVIE[0]}", MOVIE[1], 0))
    album = os.path.join(program_folder, "demo.gal")
    with open(album + ".tmp", "wb") as out:
        out.write(album_bytes(items))
    os.replace(album + ".tmp", album)


if __name__ == "__main__":
    main()
