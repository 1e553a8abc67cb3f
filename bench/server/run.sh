#!/usr/bin/env bash
# Load benchmark of galleryserver on loopback: 20 clients publish 20 MB
# galleries at once (INIT, PUT, END as the program sends them), every
# published gallery is compared byte for byte with what was sent, then 50
# clients fetch pages and pictures for 30 s. Then the same again while 100
# slow-loris connections (each from its own 127.0.1.x address, a header byte
# every 5 s) and 100 clients guessing passwords (from 127.0.2.x) run.
# Prints publish and fetch medians, throughput, errors and the server's peak
# memory (VmHWM). Bounded: the data folder is a temporary folder, removed at
# the end; every connection goes to 127.0.0.1 only.
#
# usage: bench/server/run.sh [PUBLISHERS=20] [MB=20] [FETCHERS=50] [SECONDS=30] [LORIS=100] [GUESSERS=100]
# Run it under nice on a shared machine: nice -n 19 bench/server/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
publishers="${1:-20}"
megabytes="${2:-20}"
fetchers="${3:-50}"
seconds="${4:-30}"
loris="${5:-100}"
guessers="${6:-100}"

"$root/scripts/ensure-packages.sh" python3
. "$root/bench/server/server.sh"
server="$(galleryserver_program)"

work="$(mktemp -d /tmp/galleryserver-bench.XXXXXX)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/server.conf" <<CONF
listen_address = 127.0.0.1
port = 0
data_folder = data
threads = 64
max_package_bytes = 100000000
max_account_bytes = 10000000000
max_uploads_per_account = 64
CONF
echo "bench-password" | "$server" --config "$work/server.conf" add-user bench@example.org >/dev/null

start_server "$work/server.conf" "$work/server.log"

python3 "$root/bench/server/load.py" --port "$port" --pid "$server_pid" --data "$work/data" \
  --publishers "$publishers" --megabytes "$megabytes" --fetchers "$fetchers" --seconds "$seconds" \
  --loris "$loris" --guessers "$guessers" \
  --email bench@example.org --password bench-password
echo "server log lines: $(wc -l < "$work/server.log"), of them errors: $(grep -c -E ' (4|5)[0-9][0-9] ' "$work/server.log" || true)"
