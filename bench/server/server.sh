# Sourced by the galleryserver benchmarks: finds (or builds) the program and
# starts it. Set `root` first. After `start_server CONFIG LOG`: server_pid
# and port. The caller's cleanup ends the server by server_pid.

galleryserver_program() {
  local server="${GALLERYSERVER:-}"
  if [ -z "$server" ]; then
    "$root/scripts/install-deps.sh" >&2
    server="$("$root/bench/build-bench.sh" galleryserver)/bin/galleryserver"
  fi
  echo "$server"
}

start_server() {
  local config="$1" log="$2"
  "$server" --config "$config" 2>"$log" &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on port" "$log" && break
    sleep 0.1
  done
  port="$(sed -n 's/.*listening on port \([0-9]*\).*/\1/p' "$log")"
  [ -n "$port" ] || { cat "$log"; exit 1; }
}
