#!/usr/bin/env bash
# Attack benchmark of galleryserver on loopback, with nginx serving the same
# published files as the anchor in the same run: an honest reader (a page
# every 200 ms on each server) and an honest 20 MB publish, quietly and under
# each attack from 49 loopback addresses (127.0.5.x): bodiless POSTs held
# open, slow bodies, slow readers, wrong logins, and connection churn (wrk
# -c500 on each server). Then END of a package of 19998 entries (the most is 20000). Prints the
# reader's p90 against nginx's, timeouts, the publish time against its quiet
# time, and the server's peak memory. The server runs its default limits.
# Bounded: temporary folders, removed at the end; 127.0.0.1 only.
#
# usage: bench/server/attacks.sh [SECONDS=20] [CONNECTIONS=64] [ATTACKS=comma-separated kinds]
# Run it under nice on a shared machine: nice -n 19 bench/server/attacks.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-20}"
connections="${2:-64}"
attacks="${3:-}"

"$root/scripts/ensure-packages.sh" python3 nginx-light wrk
. "$root/bench/server/server.sh"
server="$(galleryserver_program)"

work="$(mktemp -d /tmp/galleryserver-attacks.XXXXXX)"
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

cat > "$work/server.conf" <<CONF
listen_address = 127.0.0.1
port = 0
data_folder = data
max_uploads_per_account = 64
CONF
echo "bench-password" | "$server" --config "$work/server.conf" add-user bench@example.org >/dev/null
ulimit -n 8192 2>/dev/null || true
start_server "$work/server.conf" "$work/server.log"

# nginx as a visitor-facing server would run it: the published files, its
# time-outs and a connection limit per address like the deploy site's.
nginx_port="$(free_port)"
mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
worker_rlimit_nofile 8192;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  limit_conn_zone \$binary_remote_addr zone=per_address:10m;
  server {
    listen 127.0.0.1:$nginx_port;
    client_header_timeout 20s;
    client_body_timeout 30s;
    send_timeout 30s;
    limit_conn per_address 16;
    root $work/data/public;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
nginx_pid=$!
sleep 0.5

cd "$root/bench/server"
python3 attacks.py --port "$port" --nginx-port "$nginx_port" --pid "$server_pid" --seconds "$seconds" \
  --connections "$connections" --email bench@example.org --password bench-password ${attacks:+--attacks "$attacks"}
