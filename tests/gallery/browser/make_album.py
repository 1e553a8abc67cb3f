#!/usr/bin/env python3
"""Makes an album to build into a gallery for the browser check, the page
benchmark and the template screenshots: pictures drawn by ffmpeg (landscape,
portrait, a wide panorama, one left on its side), movies in the kinds cameras
wrote (an H.264 MOV that browsers play as it is; an MJPEG MOV whose sound
plays but whose picture does not; an MJPEG AVI and an MPEG-1 movie, which
browsers do not play at all; a portrait phone movie, stored as phones store
it: landscape frames and a rotation in its display matrix), a right-to-left
caption, and a program folder with the given grid settings.

usage: make_album.py PROGRAM_FOLDER WORK_FOLDER [--count N] [--rows R] [--cols C] [--quick] [--megapixels 12]
                     [--photos FOLDER...]

With --photos the album holds real photographs instead: every JPEG in the
folders as it is, and from them the shapes real albums have (portrait crops,
1200 x 1600 portraits that fit a screen, panoramas, squares), no movies.

Writes WORK_FOLDER/program (templates and texts of PROGRAM_FOLDER with an
options.cfg), WORK_FOLDER/media and WORK_FOLDER/album.gal.
"""
import argparse
import importlib.util
import os
import shutil
import struct
import subprocess

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(os.path.dirname(here)))
loader = importlib.util.spec_from_file_location("sample", os.path.join(root, "scripts", "make-sample-album.py"))
sample = importlib.util.module_from_spec(loader)
loader.loader.exec_module(sample)

# Landscapes in a few moods: (sky top, sky bottom, glow, hills, water, sun x, sun y)
MOODS = [
    ((70, 20, 90), (250, 160, 60), (255, 200, 120), (40, 24, 40), (60, 50, 90), 0.68, 0.5),
    ((20, 60, 140), (150, 200, 240), (255, 250, 220), (30, 70, 40), (30, 80, 120), 0.3, 0.3),
    ((5, 8, 30), (30, 50, 110), (200, 220, 255), (10, 12, 20), (15, 25, 60), 0.3, 0.25),
    ((120, 40, 30), (240, 190, 120), (255, 230, 160), (60, 40, 30), (90, 60, 60), 0.5, 0.55),
    ((40, 90, 110), (200, 220, 200), (255, 255, 230), (50, 80, 50), (40, 90, 100), 0.8, 0.35),
]
CAPTIONS = [
    "Harbour at dusk", "Blue hour on the ridge", "Moonrise over the lake", "Red cliffs", "Sea fog lifting",
    "The \"long\" walk home – seven hours along the coast path, with a storm coming in from the west",
    "מזח הדייגים בשקיעה", "", "Evening light", "Islands at first light",
]


def run(args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def landscape(path, width, height, mood, sideways=False, quick=False):
    if quick:
        # A fast stand-in with detail everywhere, for checks that only need sizes.
        turn = ",transpose=2" if sideways else ""
        run(["-f", "lavfi", "-i", f"testsrc2=s={width}x{height}", "-vf", f"hue=h={mood[5] * 300}{turn}",
             "-frames:v", "1", "-pix_fmt", "yuvj420p", "-q:v", "5", "-f", "image2", "-c:v", "mjpeg", path])
        return
    sky_top, sky_bottom, glow, hill, water, sun_x, sun_y = mood
    geq = sample.scene(sky_top, sky_bottom, glow, hill, water, sun_x, sun_y)
    filters = ",".join(f for f in (geq, "noise=alls=4:allf=t", "transpose=2" if sideways else None) if f)
    run(["-f", "lavfi", "-i", f"color=c=black:s={width}x{height},format=rgb24", "-vf", filters, "-frames:v", "1",
         "-pix_fmt", "yuvj420p", "-q:v", "4", "-f", "image2", "-c:v", "mjpeg", path])


def fractal(path, width, height):
    run(["-f", "lavfi", "-i", f"mandelbrot=s={width}x{height}:start_scale=0.0009:start_x=-0.743643887037151:"
         "start_y=0.13182590420533:maxiter=512:inner=period", "-frames:v", "1", "-pix_fmt", "yuvj420p",
         "-q:v", "4", "-f", "image2", "-c:v", "mjpeg", path])


def movie(path, codec_args, size="320x240"):
    run(["-f", "lavfi", "-i", f"mandelbrot=s={size}:rate=25:start_scale=3:end_scale=0.3:end_pts=50",
         "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100", "-t", "2", *codec_args, path])


def turn_in_display_matrix(path):
    """Sets the display matrix of an MP4's video track to a quarter turn
    clockwise (what ffprobe shows as rotation -90), as a phone does for a
    movie recorded upright: players turn its landscape frames to portrait."""
    with open(path, "r+b") as movie_file:
        data = bytearray(movie_file.read())
        at = data.find(b"tkhd")
        while at != -1:
            matrix = at - 4 + (60 if data[at + 4] == 1 else 48)
            if struct.unpack_from(">I", data, matrix + 36)[0]:  # a track with a picture
                struct.pack_into(">ii", data, matrix, 0, 0x10000)
                struct.pack_into(">ii", data, matrix + 12, -0x10000, 0)
            at = data.find(b"tkhd", at + 4)
        movie_file.seek(0)
        movie_file.write(data)


def settings_bytes(rows, cols):
    """options.cfg: thumbnails 100x100, medium 400x300, large 800x600 (kept at full size), the grid, template 0."""
    fields = [100, 100, 70, 400, 300, 80, 800, 600, 100, rows, cols, 0, 0, 0]
    data = struct.pack("<14i", *fields)
    return data + bytes(1458 - len(data))


def make_media(media, count, quick, megapixels=None):
    """Pictures and movies for `count` items; returns [(path, description, angle)].
    With `megapixels` the photos have that size (4:3, as a camera takes them)."""
    os.makedirs(media, exist_ok=True)
    width, height = (1600, 1067)
    if megapixels:
        height = int((megapixels * 1e6 * 3 / 4) ** 0.5) // 2 * 2
        width = height * 4 // 3
    suffix = f"-{width}" if megapixels else ""
    # A few distinct sources, then copies under new names so that big albums stay quick to make.
    sources = []
    for index, mood in enumerate(MOODS):
        path = os.path.join(media, f"scene{index}{suffix}.jpg")
        if not os.path.exists(path):
            landscape(path, width, height, mood, sideways=(index == 2), quick=quick)
        sources.append((path, 90 if index == 2 else 0))
    panorama = os.path.join(media, f"panorama{suffix}.jpg")
    if not os.path.exists(panorama):
        landscape(panorama, width * 15 // 8, width // 2, MOODS[1], quick=quick)
    portrait = os.path.join(media, f"tower{suffix}.jpg")
    if not os.path.exists(portrait):
        if quick:
            landscape(portrait, height, width, MOODS[3], quick=True)
        else:
            fractal(portrait, height // 2 * 2, width // 2 * 2)
    played = os.path.join(media, "flight.mov")
    if not os.path.exists(played):
        movie(played, ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-c:a", "aac",
                       "-movflags", "+faststart"])
    silent_picture = os.path.join(media, "camera.mov")
    if not os.path.exists(silent_picture):
        movie(silent_picture, ["-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"])
    avi = os.path.join(media, "compact.avi")
    if not os.path.exists(avi):
        movie(avi, ["-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"])
    mpeg1 = os.path.join(media, "camcorder.mpg")
    if not os.path.exists(mpeg1):
        movie(mpeg1, ["-c:v", "mpeg1video", "-q:v", "4", "-c:a", "mp2"])

    # 320 x 240 frames turned to 240 x 320 by their rotation.
    upright = os.path.join(media, "phone.mp4")
    if not os.path.exists(upright):
        movie(upright, ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-c:a", "aac"], "320x240")
        turn_in_display_matrix(upright)
    fixed = {1: (panorama, 0), 2: (played, 0), 3: (portrait, 0), 5: (silent_picture, 0), 9: (avi, 0),
             10: (mpeg1, 0), 11: (upright, 0)}
    items = []
    for index in range(count):
        path, angle = fixed.get(index, sources[index % len(sources)])
        if index not in fixed and index >= len(sources):
            copy = os.path.join(media, f"photo{index:03d}{suffix}.jpg")
            if not os.path.exists(copy):
                shutil.copyfile(path, copy)
            path = copy
        items.append((path, CAPTIONS[index % len(CAPTIONS)], angle))
    return items


def ffmpeg_picture(source, target, video_filter):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", source, "-vf", video_filter, "-q:v", "2", target], check=True)


def real_photo_media(media, folders, count):
    """`count` items from the JPEG photographs in `folders` (or files) and crops of them,
    the shapes interleaved so that every page has some of each."""
    os.makedirs(media, exist_ok=True)
    photos = sorted(path for place in folders
                    for path in ([place] if os.path.isfile(place) else
                                 [os.path.join(place, name) for name in os.listdir(place)])
                    if path.lower().endswith((".jpg", ".jpeg")))
    if not photos:
        raise SystemExit(f"no photographs in {folders}")
    shapes = [
        ("", None),
        ("portrait", "crop=trunc(ih*3/4/2)*2:ih"),
        ("phone", "crop=trunc(ih*3/4/2)*2:ih,scale=1200:1600"),
        ("", None),
        ("square", "crop=ih:ih"),
        ("portrait", "crop=trunc(ih*2/3/2)*2:ih"),
        ("panorama", "crop=iw:trunc(iw/10/2)*2"),
        ("", None),
        ("wide", "crop=iw:trunc(iw/4/2)*2"),
    ]
    items = []
    for index in range(count):
        source = photos[index % len(photos)]
        name, video_filter = shapes[index % len(shapes)]
        # Copied too, so that the media folder holds the whole album.
        base = os.path.splitext(os.path.basename(source))[0]
        path = os.path.join(media, f"{base}-{name or 'photo'}-{index:02d}.jpg")
        if not os.path.exists(path):
            if video_filter:
                ffmpeg_picture(source, path, video_filter)
            else:
                shutil.copyfile(source, path)
        items.append((path, CAPTIONS[index % len(CAPTIONS)], 0))
    return items


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program_folder")
    parser.add_argument("work_folder")
    parser.add_argument("--count", type=int, default=12)
    parser.add_argument("--rows", type=int, default=4)
    parser.add_argument("--cols", type=int, default=3)
    parser.add_argument("--name", default="Coast and islands")
    parser.add_argument("--quick", action="store_true", help="plain test pictures, made in a moment")
    parser.add_argument("--megapixels", type=float, help="photos of this size instead of 1600x1067")
    parser.add_argument("--photos", nargs="+", help="real photographs (folders or files) to make the album from")
    args = parser.parse_args()

    work = os.path.abspath(args.work_folder)
    program = os.path.join(work, "program")
    shutil.rmtree(program, ignore_errors=True)
    os.makedirs(program)
    shutil.copytree(os.path.join(args.program_folder, "html"), os.path.join(program, "html"))
    shutil.copy(os.path.join(args.program_folder, "app.dat"), program)
    with open(os.path.join(program, "options.cfg"), "wb") as out:
        out.write(settings_bytes(args.rows, args.cols))

    if args.photos:
        items = real_photo_media(os.path.join(work, "media"), args.photos, args.count)
    else:
        items = make_media(os.path.join(work, "media"), args.count, args.quick, args.megapixels)
    sample.ALBUM_NAME = args.name
    with open(os.path.join(work, "album.gal"), "wb") as out:
        out.write(sample.album_bytes(items))


if __name__ == "__main__":
    main()
