#!/usr/bin/env python3
"""Publishing only what changed, measured on 127.0.0.1 with albumtool and galleryserver.

1. First publish of a new gallery of about 96 MB: the contents exchange (a server
   that offers it) against the whole-package exchange (the same server with
   offer_contents = no, which is what every publish sent before): time and bytes.
2. Republish after one caption change (galdata.js): bytes sent and wall time
   against the whole-package publish of the same gallery.
3. Kill loop: KILLS republishes of a smaller gallery, each cut by SIGKILL of the
   client or of the server at a random moment; after each, every file of the
   served gallery is fetched over HTTP and must equal the old or the new local
   gallery (so no content a live gallery names is lost).

Bytes sent are what the server logged as received by its PUTs (the manifest
request included). Targets: republish bytes <= 1 % of the gallery (plus the
manifest) and time <= 10 % of a whole publish; first publish <= 1.05 x the
whole exchange in time and bytes; every kill leaves an old or a new gallery.
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, program, folder, offer):
        self.program, self.folder = program, folder
        self.port = free_port()
        os.makedirs(folder, exist_ok=True)
        self.config = os.path.join(folder, "server.conf")
        with open(self.config, "w") as f:
            f.write(f"port = {self.port}\ndata_folder = data\noffer_contents = {'yes' if offer else 'no'}\n"
                    "max_package_bytes = 2000000000\nmax_account_bytes = 100000000000\n"
                    "min_transfer_rate = 0\n")
        subprocess.run([program, "--config", self.config, "add-user", "bench@example.org"],
                       input=b"bench-password\n", check=True, capture_output=True)
        self.log = []
        self.process = None
        self.start()

    def start(self):
        for _ in range(50):
            self.process = subprocess.Popen([self.program, "--config", self.config],
                                            stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
            ready = threading.Event()
            threading.Thread(target=self._read, args=(self.process, ready), daemon=True).start()
            ready.wait(10)
            if self.process.poll() is None:
                return
            time.sleep(0.2)  # the port or the data folder's lock is not free yet
        sys.exit("galleryserver does not start")

    def _read(self, process, ready):
        for raw in process.stderr:
            line = raw.decode(errors="replace")
            self.log.append(line)
            if "listening on port" in line:
                ready.set()
        ready.set()

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait()

    def received(self):
        return sum(int(m.group(1)) for line in list(self.log) for m in [re.search(r"upload: received (\d+) bytes", line)] if m)

    def url(self):
        return f"http://127.0.0.1:{self.port}"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_gallery(folder, photos, movies, photo_bytes, movie_bytes, rng):
    """A gallery folder laid out like a built one, of random (incompressible) bytes."""
    shutil.rmtree(folder, ignore_errors=True)
    for i in range(photos):
        write(f"{folder}/p/{i:02}.jpg", rng.randbytes(photo_bytes // 80))
        write(f"{folder}/w/{i:02}.jpg", rng.randbytes(photo_bytes // 10))
        write(f"{folder}/f/{i:02}.jpg", rng.randbytes(photo_bytes))
    for i in range(movies):
        n = photos + i
        write(f"{folder}/{n:02}.avi", rng.randbytes(movie_bytes // 2))
        write(f"{folder}/{n:02}.flv", rng.randbytes(movie_bytes // 3))
        write(f"{folder}/{n:02}.web.mp4", rng.randbytes(movie_bytes // 6))
    write(f"{folder}/a/viewer.js", rng.randbytes(50000))
    write(f"{folder}/index.html", b"<!DOCTYPE html><title>bench</title><script src=galdata.js></script>\n")
    change_caption(folder, rng)


def change_caption(folder, rng):
    text = "".join(f'{{"name":"{i:02}.jpg","text":"caption {rng.random():.12f}"}},\n' for i in range(40))
    write(f"{folder}/galdata.js", ("var galleryData = [" + text + "];\n").encode())


def tree(folder):
    found = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            found[os.path.relpath(path, folder)] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return found


def served_tree(server, account, gallery, names):
    found = {}
    for name in names:
        try:
            with urllib.request.urlopen(f"{server.url()}/{account}/{gallery}/{name}", timeout=30) as answer:
                found[name] = hashlib.sha256(answer.read()).hexdigest()
        except Exception:
            found[name] = None
    return found


def setup_program(albumtool, folder, server):
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(os.path.dirname(albumtool), "app.dat"), folder)
    subprocess.run([albumtool, "--program-folder", folder, "options", "set", "url", server.url() + "/upload",
                    "email", "bench@example.org", "password", "-"], input=b"bench-password\n", check=True,
                   capture_output=True)


def publish(albumtool, program, gallery, name):
    start = time.monotonic()
    result = subprocess.run([albumtool, "--program-folder", program, "publish", gallery, "--name", name],
                            capture_output=True)
    if result.returncode != 0:
        sys.exit(f"publish failed: {result.stdout.decode()} {result.stderr.decode()}")
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--albumtool", required=True)
    parser.add_argument("--galleryserver", required=True)
    parser.add_argument("--kills", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    rng = random.Random(32)
    work = tempfile.mkdtemp(prefix="contents-bench.")
    servers = []
    try:
        whole = Server(args.galleryserver, f"{work}/whole-server", offer=False)
        contents = Server(args.galleryserver, f"{work}/contents-server", offer=True)
        servers += [whole, contents]
        setup_program(args.albumtool, f"{work}/whole-program", whole)
        setup_program(args.albumtool, f"{work}/contents-program", contents)
        gallery = f"{work}/out/ToWeb"
        make_gallery(gallery, photos=40, movies=4, photo_bytes=1_500_000, movie_bytes=8_000_000, rng=rng)
        size = sum(os.path.getsize(os.path.join(b, f)) for b, _, fs in os.walk(gallery) for f in fs)
        print(f"gallery: {size / 1e6:.1f} MB in {len(tree(gallery))} files")

        # 1. First publish of a new gallery, best of the rounds, each under a new name.
        best = {}
        for label, server, program in (("whole", whole, f"{work}/whole-program"),
                                       ("contents", contents, f"{work}/contents-program")):
            times, sent = [], []
            for round_ in range(args.rounds):
                before = server.received()
                times.append(publish(args.albumtool, program, gallery, f"First {round_}"))
                sent.append(server.received() - before)
            best[label] = (min(times), min(sent))
            print(f"first publish, {label:8} exchange: {min(times):6.3f} s, {min(sent) / 1e6:7.2f} MB sent")
        print(f"first publish ratio contents/whole: time {best['contents'][0] / best['whole'][0]:.3f}, "
              f"bytes {best['contents'][1] / best['whole'][1]:.4f} (target <= 1.05)")

        # 2. Republish after one caption change, against a whole publish of the same gallery.
        publish(args.albumtool, f"{work}/contents-program", gallery, "Republish")
        times, sent = [], []
        for _ in range(args.rounds):
            change_caption(gallery, rng)
            before = contents.received()
            times.append(publish(args.albumtool, f"{work}/contents-program", gallery, "Republish"))
            sent.append(contents.received() - before)
        whole_times = []
        for _ in range(args.rounds):
            change_caption(gallery, rng)
            whole_times.append(publish(args.albumtool, f"{work}/whole-program", gallery, "Republish"))
        print(f"republish after a caption change: {min(times):6.3f} s, {min(sent) / 1e3:8.1f} kB sent; "
              f"whole publish {min(whole_times):6.3f} s")
        print(f"republish ratio: bytes {min(sent) / size:.5f} of the gallery (target <= 0.01 plus the manifest), "
              f"time {min(times) / min(whole_times):.3f} of a whole publish (target <= 0.10)")

        # 3. Kill loop on a smaller gallery.
        small = f"{work}/small/ToWeb"
        make_gallery(small, photos=12, movies=1, photo_bytes=400_000, movie_bytes=3_000_000, rng=rng)
        program = f"{work}/contents-program"
        publish(args.albumtool, program, small, "Killed")
        live = tree(small)
        durations = [publish(args.albumtool, program, small, "Killed")]
        failures = 0
        outcomes = {"old": 0, "new": 0}
        for kill in range(args.kills):
            # A new local version: a caption and one photo changed.
            change_caption(small, rng)
            write(f"{small}/f/{rng.randrange(12):02}.jpg", rng.randbytes(400_000))
            new = tree(small)
            client = subprocess.Popen([args.albumtool, "--program-folder", program, "publish", small, "--name",
                                       "Killed"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, max(durations) * 1.2))
            if kill % 2 == 0:
                client.send_signal(signal.SIGKILL)
                client.wait()
            else:
                contents.kill()
                client.wait()
                contents.start()
            names = sorted(set(live) | set(new))
            served = {k: v for k, v in served_tree(contents, "bench", "killed", names).items() if v is not None}
            if served == live:
                outcomes["old"] += 1
            elif served == new:
                outcomes["new"] += 1
                live = new
            else:
                failures += 1
                print(f"kill {kill}: the served gallery is neither the old nor the new one")
            # Which version is live is what the next round changes from.
            if served == new:
                live = new
        print(f"kill loop: {args.kills} kills ({args.kills // 2 + args.kills % 2} of the client, {args.kills // 2} "
              f"of the server): {outcomes['old']} old, {outcomes['new']} new, {failures} neither (target 0)")
        return 1 if failures else 0
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
