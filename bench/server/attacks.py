"""Attack benchmark for bench/server/attacks.sh: an honest reader (a page
every 200 ms) against galleryserver and against nginx serving the same files,
and an honest 20 MB publish, first quietly, then under each attack from many
loopback addresses. Then END of a 20000-file package. Prints the reader's p90
on both servers, timeouts, the publish time against its quiet time, and the
server's peak memory."""
import argparse
import socket
import statistics
import subprocess
import threading
import time

from load import headers, make_gallery, record, request


def publish(args, name, package, source=None):
    """INIT, PUT, END; (seconds in all, seconds of END, END's answer)."""
    started = time.monotonic()
    size = len(package)
    _, reply = request(args.port, "GET", "/upload", headers(args.email, args.password, name, size, "INIT"), source=source)
    if not reply.startswith(b"OK"):
        return time.monotonic() - started, 0.0, reply
    offset = int(reply[2:] or b"0")
    request(args.port, "PUT", "/upload", headers(args.email, args.password, name, size, "PUT"), package[offset:], source=source)
    ended = time.monotonic()
    _, reply = request(args.port, "GET", "/upload", headers(args.email, args.password, name, size, "END"), source=source)
    return time.monotonic() - started, time.monotonic() - ended, reply


def reader(port, path, stop, results, address):
    """A page every 200 ms on a fresh connection from an address of its own; latencies and timeouts."""
    latencies, timeouts = [], 0
    while not stop.is_set():
        asked = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=15, source_address=(address, 0)) as sock:
                sock.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
                while sock.recv(65536):
                    pass
            latencies.append(time.monotonic() - asked)
        except OSError:
            timeouts += 1
        stop.wait(max(0.0, 0.2 - (time.monotonic() - asked)))
    results.append((latencies, timeouts))


def hold(port, address, stop, opening, then=None, pause=1.0, receive_buffer=0):
    """Keeps one connection from `address` open: sends `opening`, then calls `then` every `pause` s."""
    while not stop.is_set():
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if receive_buffer:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
            sock.bind((address, 0))
            sock.settimeout(30)
            sock.connect(("127.0.0.1", port))
            with sock:
                sock.sendall(opening)
                while not stop.wait(pause):
                    if then is None:
                        sock.settimeout(0.01)
                        try:
                            if sock.recv(1, socket.MSG_PEEK) == b"":
                                break
                        except socket.timeout:
                            pass
                        except OSError:
                            break
                    elif not then(sock):
                        break
        except OSError:
            stop.wait(0.2)


def trickle(sock):
    sock.sendall(b"x")
    return True


def read_slowly(sock):
    return sock.recv(16) != b""


def attack_threads(args, kind, stop):
    threads = []
    ports = [args.port, args.nginx_port]
    for number in range(args.connections):
        address = f"127.0.5.{1 + number % args.addresses}"
        port = ports[number % 2]
        if kind == "bodiless POST":
            target = (hold, (port, address, stop, b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"))
        elif kind == "slow body":
            target = (hold, (port, address, stop, b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n",
                             trickle, 2.0))
        elif kind == "slow read":
            target = (hold, (port, address, stop, f"GET {args.big} HTTP/1.1\r\nHost: x\r\n\r\n".encode(), read_slowly,
                             1.0, 4096))
        elif kind == "wrong logins":
            if port != args.port:
                continue
            target = (guess, (args, address, stop))
        else:
            raise ValueError(kind)
        threads.append(threading.Thread(target=target[0], args=target[1], daemon=True))
    if kind == "churn (wrk -c1000)":
        return []
    return threads


def guess(args, address, stop):
    while not stop.is_set():
        try:
            request(args.port, "GET", "/upload", headers(args.email, "wrong", "X", 100, "INIT"), source=address)
        except OSError:
            stop.wait(0.2)


def peak_rss(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return 0


def p90(values):
    return statistics.quantiles(values, n=10)[-1] if len(values) >= 2 else (values[0] if values else float("nan"))


def phase(args, kind, package, quiet_publish):
    stop = threading.Event()
    attackers = attack_threads(args, kind, stop) if kind != "quiet" and not kind.startswith("churn") else []
    for thread in attackers:
        thread.start()
    wrk = []
    if kind.startswith("churn"):
        wrk = [subprocess.Popen(["wrk", "-c", "500", "-t", "1", "-d", f"{args.seconds}s", f"http://127.0.0.1:{port}/"],
                                stdout=subprocess.DEVNULL) for port in (args.port, args.nginx_port)]
    time.sleep(1)
    ours, theirs = [], []
    readers = [threading.Thread(target=reader, args=(args.port, args.page, stop, ours, "127.0.6.2")),
               threading.Thread(target=reader, args=(args.nginx_port, args.page, stop, theirs, "127.0.6.3"))]
    for thread in readers:
        thread.start()
    took, _, reply = publish(args, "Publish", package, source="127.0.6.1")
    time.sleep(max(0.0, args.seconds - took - 1))
    stop.set()
    for thread in readers:
        thread.join()
    for process in wrk:
        process.wait()
    (our_latencies, our_timeouts), (their_latencies, their_timeouts) = ours[0], theirs[0]
    ratio = p90(our_latencies) / p90(their_latencies) if their_latencies else float("nan")
    quiet = quiet_publish or took
    print(f"{kind:20s} reader p90 {p90(our_latencies) * 1000:7.1f} ms (nginx {p90(their_latencies) * 1000:7.1f} ms, "
          f"x{ratio:4.1f}), timeouts {our_timeouts} (nginx {their_timeouts}); "
          f"publish {took:5.2f} s (x{took / quiet:4.2f} of quiet) {reply[:2].decode(errors='replace')}; "
          f"peak RSS {peak_rss(args.pid)} MB", flush=True)
    for thread in attackers:
        thread.join(timeout=1)
    return took


def big_package(files):
    """`files` small files in folders of 100."""
    records = []
    for folder in range(files // 100):
        records.append(record(f"d{folder:03d}\\"))
        records += [record(f"d{folder:03d}\\f{number:03d}.txt", b"x" * 1000) for number in range(100)]
    return b"".join(records)


def main():
    parser = argparse.ArgumentParser()
    for name in ("port", "nginx-port", "pid", "seconds", "addresses", "connections", "files"):
        parser.add_argument(f"--{name}", type=int, required=name not in ("seconds", "addresses", "connections", "files"))
    for name in ("email", "password", "page", "big", "attacks"):
        parser.add_argument(f"--{name}", required=name not in ("page", "big", "attacks"))
    args = parser.parse_args()
    args.seconds = args.seconds or 20
    args.addresses = args.addresses or 49
    args.connections = args.connections or 64
    args.files = args.files or 19800  # and 198 folders: just under the 20000 entries a package may have
    args.megabytes = 20

    _, reader_package = make_gallery(0, 4)
    took, _, reply = publish(args, "Reader", reader_package)
    print(f"reader's gallery published in {took:.2f} s: {reply!r}")
    args.page = "/bench/reader/index.html"
    args.big = "/bench/reader/f/movie.mp4"
    _, package = make_gallery(1, args.megabytes)
    quiet = None
    for kind in ["quiet"] + (args.attacks.split(",") if args.attacks else
                             ["bodiless POST", "slow body", "slow read", "wrong logins", "churn (wrk -c1000)"]):
        took = phase(args, kind, package, quiet)
        quiet = quiet or took

    took, end_took, reply = publish(args, "Many files", big_package(args.files))
    print(f"{args.files} files: publish {took:.2f} s, of it END {end_took:.2f} s: {reply!r}; peak RSS {peak_rss(args.pid)} MB")


if __name__ == "__main__":
    main()
