"""Load generator for bench/server/run.sh: publishers, then fetchers; then
both again while slow-loris connections and wrong-password clients run."""
import argparse
import http.client
import os
import random
import socket
import statistics
import struct
import threading
import time


def record(name, data=None):
    encoded = name.encode("cp1252")
    head = struct.pack("<I", len(encoded)) + encoded
    if data is None:
        return head + struct.pack("<I", 0xFFFFFFFF)
    return head + struct.pack("<I", len(data)) + data


def make_gallery(index, megabytes):
    """A gallery of one page, 20 pictures and one movie-sized file, as (files, package)."""
    rng = random.Random(index)
    files = {"index.html": (f"<html><body>gallery {index}</body></html>" * 20).encode()}
    picture_bytes = megabytes * 1024 * 1024 // 2 // 20
    for number in range(20):
        files[f"p\\{number:02d}.jpg"] = rng.randbytes(picture_bytes // 8)
        files[f"w\\{number:02d}.jpg"] = rng.randbytes(picture_bytes * 7 // 8)
    files["f\\movie.mp4"] = rng.randbytes(megabytes * 1024 * 1024 - sum(len(v) for v in files.values()))
    package = b"".join([record("p\\"), record("w\\"), record("f\\")] +
                       [record(name, data) for name, data in files.items()])
    return files, package


def headers(email, password, name, size, command):
    utf16 = name.encode("utf-16-le").hex().upper()
    lines = {"X-AuthEmail": email.encode("cp1252").hex().upper(),
             "X-AuthPassword": "P" + password.encode("cp1252").hex().upper(),
             "X-GalleryName": "G" + utf16, "X-Command": command}
    if command != "PUT":
        lines["X-FileSize"] = str(size)
    if command == "END":
        lines["X-Private"] = "0"
    return lines


def request(port, method, path, head=None, body=None, source=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120,
                                            source_address=(source, 0) if source else None)
    try:
        connection.request(method, path, body=body, headers=head or {})
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def publish(args, index, results, round_name=""):
    name = f"Bench {round_name}{index}"
    source = f"127.0.4.{1 + index % 250}"  # each publisher is a client of its own
    files, package = make_gallery(index, args.megabytes)
    started = time.monotonic()
    phases = []
    try:
        _, reply = request(args.port, "GET", "/upload", headers(args.email, args.password, name, len(package), "INIT"),
                           source=source)
        phases.append(time.monotonic())
        offset = int(reply[2:] or b"0") if reply.startswith(b"OK") else None
        if offset is None:
            raise RuntimeError(f"INIT answered {reply!r}")
        request(args.port, "PUT", "/upload", headers(args.email, args.password, name, len(package), "PUT"),
                package[offset:], source=source)
        phases.append(time.monotonic())
        _, reply = request(args.port, "GET", "/upload", headers(args.email, args.password, name, len(package), "END"),
                           source=source)
        phases.append(time.monotonic())
        if reply != b"OK":
            raise RuntimeError(f"END answered {reply!r}")
        folder = os.path.join(args.data, "public", "bench", f"bench-{round_name}{index}")
        for relative, data in files.items():
            with open(os.path.join(folder, relative.replace("\\", "/")), "rb") as published:
                if published.read() != data:
                    raise RuntimeError(f"{relative} differs")
        steps = [phases[0] - started, phases[1] - phases[0], phases[2] - phases[1]]
        results[index] = (time.monotonic() - started, len(package), None, steps)
    except Exception as error:  # noqa: BLE001 - every failure is counted and shown
        results[index] = (time.monotonic() - started, len(package), str(error), None)


def fetch(args, number, paths, until, counters, lock):
    rng = random.Random()
    source = (f"127.0.3.{1 + number % 250}", 0)  # each reader is a client of its own

    def connect():
        return http.client.HTTPConnection("127.0.0.1", args.port, timeout=60, source_address=source)

    connection = connect()
    done = errors = received = 0
    latencies = []
    while time.monotonic() < until:
        path, ranged = rng.choice(paths)
        head = {"Range": "bytes=1000-65535"} if ranged else {}
        try:
            asked = time.monotonic()
            connection.request("GET", path, headers=head)
            response = connection.getresponse()
            body = response.read()
            latencies.append(time.monotonic() - asked)
            if response.status not in (200, 206):
                errors += 1
            received += len(body)
            done += 1
            if response.getheader("Connection", "").lower() == "close" or response.will_close:
                connection.close()
                connection = connect()
        except Exception:  # noqa: BLE001
            errors += 1
            connection.close()
            connection = connect()
    with lock:
        counters["requests"] += done
        counters["errors"] += errors
        counters["bytes"] += received
        counters["latencies"] += latencies


def slow_loris(args, address, stop, counters, lock):
    """Opens a connection from `address` and sends its header one byte every few seconds, forever."""
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", args.port), timeout=30, source_address=(address, 0)) as sock:
                sock.sendall(b"GET / HTTP/1.1\r\n")
                with lock:
                    counters["loris_connections"] += 1
                while not stop.wait(5):
                    sock.sendall(b"X")
        except OSError:
            stop.wait(0.5)  # dropped by the server: come again


def guesser(args, address, stop, counters, lock):
    """Sends INIT with a wrong password for the bench account (half) or an unknown e-mail, over and over."""
    rng = random.Random(address)
    while not stop.is_set():
        email = args.email if rng.random() < 0.5 else f"nobody{rng.randrange(1000)}@example.org"
        try:
            status, reply = request(args.port, "GET", "/upload",
                                    headers(email, f"guess{rng.randrange(10**9)}", "Bench", 100, "INIT"),
                                    source=address)
            key = "busy" if status == 503 else ("refused" if reply == b"ERR01" else "other")
        except OSError:
            key = "failed"
        with lock:
            counters[key] += 1
        stop.wait(0.05)

def memory(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1]) // 1024
    return -1


def run_round(args, round_name):
    results = {}
    started = time.monotonic()
    threads = [threading.Thread(target=publish, args=(args, i, results, round_name)) for i in range(args.publishers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - started
    failures = [f"gallery {i}: {r[2]}" for i, r in sorted(results.items()) if r[2]]
    total_mb = sum(r[1] for r in results.values()) / 1e6
    whole = sorted(r[0] for r in results.values())
    print(f"publish: {args.publishers} x {args.megabytes} MB at once in {elapsed:.1f} s "
          f"({total_mb / elapsed:.1f} MB/s overall), median {statistics.median(whole):.1f} s, slowest {whole[-1]:.1f} s, "
          f"byte-identical {args.publishers - len(failures)}/{args.publishers}")
    for failure in failures:
        print("  FAILED", failure)
    steps = [r[3] for r in results.values() if r[3]]
    if steps:
        for number, step in enumerate(("INIT (account check)", "PUT (20 at once)", "END (check, unpack, swap)")):
            times = sorted(s[number] for s in steps)
            print(f"  {step}: median {times[len(times) // 2]:.2f} s, max {times[-1]:.2f} s")
    print(f"server memory after publishing: peak {memory(args.pid, 'VmHWM')} MB, now {memory(args.pid, 'VmRSS')} MB")

    paths = [("/", False), ("/bench/", False)]
    for i in range(args.publishers):
        base = f"/bench/bench-{round_name}{i}/"
        paths += [(base, False), (base + "p/00.jpg", False), (base + "p/07.jpg", False),
                  (base + "w/03.jpg", False), (base + "f/movie.mp4", True)]
    counters = {"requests": 0, "errors": 0, "bytes": 0, "latencies": []}
    lock = threading.Lock()
    until = time.monotonic() + args.seconds
    threads = [threading.Thread(target=fetch, args=(args, n, paths, until, counters, lock)) for n in range(args.fetchers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    latencies = sorted(counters["latencies"]) or [0.0]
    print(f"fetch: {args.fetchers} clients for {args.seconds} s: {counters['requests']} requests "
          f"({counters['requests'] / args.seconds:.0f}/s), {counters['bytes'] / 1e6 / args.seconds:.1f} MB/s, "
          f"median {statistics.median(latencies) * 1000:.0f} ms, p95 {latencies[len(latencies) * 95 // 100] * 1000:.0f} ms, "
          f"errors {counters['errors']}")
    print(f"server memory: peak {memory(args.pid, 'VmHWM')} MB (VmHWM), now {memory(args.pid, 'VmRSS')} MB")
    return bool(failures or counters["errors"])


def main():
    parser = argparse.ArgumentParser()
    for option in ("port", "pid", "publishers", "megabytes", "fetchers", "seconds", "loris", "guessers"):
        parser.add_argument("--" + option, type=int, required=True)
    for option in ("data", "email", "password"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    print("== quiet")
    failed = run_round(args, "")

    # The owner has published before (the account knows this address), then the attack starts:
    # slow-loris connections from as many addresses, and clients guessing passwords from others.
    print(f"== under attack: {args.loris} slow-loris connections, {args.guessers} wrong-password clients")
    stop = threading.Event()
    counters = {"loris_connections": 0, "busy": 0, "refused": 0, "other": 0, "failed": 0}
    lock = threading.Lock()
    attackers = [threading.Thread(target=slow_loris, args=(args, f"127.0.1.{1 + i % 250}", stop, counters, lock))
                 for i in range(args.loris)]
    attackers += [threading.Thread(target=guesser, args=(args, f"127.0.2.{1 + i % 250}", stop, counters, lock))
                  for i in range(args.guessers)]
    for thread in attackers:
        thread.start()
    time.sleep(3)
    failed = run_round(args, "attacked-") or failed
    stop.set()
    for thread in attackers:
        thread.join()
    print(f"attack: slow-loris connections opened {counters['loris_connections']}; password guesses refused "
          f"{counters['refused']}, answered busy {counters['busy']}, other {counters['other']}, failed {counters['failed']}")
    if failed:
        raise SystemExit(1)


if __name__ == "__main__":
    main()
