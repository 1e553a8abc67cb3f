"""Runs albumtool on hostile inputs and prints time and peak memory per case."""
import http.server
import os
import resource
import shutil
import socketserver
import struct
import subprocess
import sys
import threading
import time
import zlib

program, work, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
albumtool = os.path.join(program, "albumtool")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)


def run(args, timeout=900):
    """albumtool's wall time and peak resident memory (MB) for one command."""
    start = time.monotonic()
    child = subprocess.Popen([albumtool] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    return time.monotonic() - start, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def report(name, result):
    seconds, megabytes, code = result
    print(f"{name:58s} {seconds:8.2f} s {megabytes:8.1f} MB  exit {code}", flush=True)


def archived(text):
    data = text.encode("utf-16-le")
    n = len(text)
    length = bytes([n]) if n < 255 else b"\xff" + struct.pack("<H", n) if n < 0xFFFE else b"\xff\xff\xff" + struct.pack("<I", n)
    return b"\xff\xfe\xff" + length + data


def album_file(path, strings):
    count = len(strings)
    head = struct.pack("<i", 0) + b"\xff" * 4 + b"\x00" * 4
    head += struct.pack("<H", count) if count < 0xFFFF else b"\xff\xff" + struct.pack("<I", count)
    with open(path, "wb") as out:
        out.write(head)
        for s in strings:
            out.write(archived(s))


def program_folder(name, app_dat=None):
    folder = os.path.join(work, name)
    shutil.copytree(os.path.join(program, "html"), os.path.join(folder, "html"))
    if app_dat is None:
        shutil.copy(os.path.join(program, "app.dat"), folder)
    else:
        with open(os.path.join(folder, "app.dat"), "wb") as out:
            out.write(app_dat)
    return folder


def build(name, paths, angle=0):
    gal = os.path.join(work, name + ".gal")
    strings = []
    for p in paths:
        strings += [p, f";{angle}"]
    album_file(gal, strings + [name, ""])
    return run(["--program-folder", default_program, "build", gal, os.path.join(work, name + "-out")])


def jpeg_declaring(path, width, height):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1", path], check=True)
    data = bytearray(open(path, "rb").read())
    at = data.find(b"\xff\xc0")
    data[at + 5:at + 9] = struct.pack(">HH", height, width)
    open(path, "wb").write(data)


def png_bomb(path, side):
    raw = zlib.compressobj(9)
    body = b"".join(raw.compress(b"\x00" * (1 + (side + 7) // 8)) for _ in range(side)) + raw.flush()
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", body) + chunk(b"IEND", b""))


default_program = program_folder("program")

# Pictures and movies.
jpeg_declaring(os.path.join(work, "declares-60000.jpg"), 60000, 60000)
report("JPEG declaring 60000 x 60000, angle 90", build("jpeg90", [os.path.join(work, "declares-60000.jpg")], 90))
report("JPEG declaring 60000 x 60000, angle 0", build("jpeg0", [os.path.join(work, "declares-60000.jpg")], 0))
png_bomb(os.path.join(work, "bomb.jpg"), 16000)
report(f"PNG bomb 16000 x 16000 ({os.path.getsize(os.path.join(work, 'bomb.jpg')) // 1024} KB)",
       build("bomb", [os.path.join(work, "bomb.jpg")]))
big_frame = os.path.join(work, "frame-8200.avi")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=s=8200x8200:d=0.04", "-frames:v", "1",
                "-c:v", "mjpeg", "-f", "mjpeg", big_frame], check=True)
report("Motion JPEG movie of 8200 x 8200 frames, build", build("frame", [big_frame]))
report("Motion JPEG movie of 8200 x 8200 frames, still", run(["still", big_frame, work]))
report("Motion JPEG movie of 8200 x 8200 frames, convert",
       run(["convert", big_frame, os.path.join(work, "frame.flv"), "400x300"]))

# Albums: the build's cost per item, and the text table's parse.
for count in (5000, 10000, 20000):
    missing = [f"/nonexistent/{i:05d}.jpg" for i in range(count)]
    report(f"build of {count} items (missing pictures)", build(f"items{count}", missing))
report("start with the shipped app.dat (for comparison)", run(["--program-folder", default_program, "build"]))
bare = ("\ufeff" + "x\r\n" * 200000 + "ProgName=Album Builder").encode("utf-16-le")
report("start with an app.dat of 200 000 bare lines",
       run(["--program-folder", program_folder("bare", bare), "build"]))


# Servers: an INIT answer that never ends, one dripped 2 bytes a second.
class Endless(http.server.BaseHTTPRequestHandler):
    drip = False

    def do_GET(self):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            while True:
                self.wfile.write(b"OK" if self.drip else b"x" * 65536)
                self.wfile.flush()
                if self.drip:
                    time.sleep(1)
        except OSError:
            pass

    def log_message(self, *args):
        pass


def publish(name, drip):
    handler = type(name, (Endless,), {"drip": drip})
    server = socketserver.ThreadingTCPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    folder = program_folder(name)
    settings = struct.pack("<14i", 100, 100, 70, 400, 300, 80, 800, 600, 100, 4, 3, 0, 0, 0)
    url = f"http://127.0.0.1:{port}/cgi".encode("utf-16-le")
    mail = "me@example.org".encode("utf-16-le")
    settings += url + b"\x00" * (1022 - len(url)) + b"\x00" * 126 + mail + b"\x00" * (254 - len(mail))
    open(os.path.join(folder, "options.cfg"), "wb").write(settings)
    gallery = os.path.join(work, name + "-gallery", "ToWeb")
    os.makedirs(gallery)
    open(os.path.join(gallery, "index.html"), "w").write("<html></html>")
    # A finished build's marks: its gallery data, and an item's picture.
    open(os.path.join(gallery, "galdata.js"), "w").write("var g = [];")
    os.makedirs(os.path.join(gallery, "p"))
    open(os.path.join(gallery, "p", "00.jpg"), "wb").write(b"\xff\xd8\xff\xd9")
    result = run(["--program-folder", folder, "publish", gallery])
    server.shutdown()
    server.server_close()
    return result


report("publish, INIT answer that never ends", publish("endless", False))
report("publish, INIT answer dripped 2 bytes a second", publish("drip", True))
