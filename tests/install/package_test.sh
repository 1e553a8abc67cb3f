#!/usr/bin/env bash
# Packs the build as the two Debian packages and checks them as a
# distribution would:
# - pictavo holds the window, albumtool and promoview; pictavo-server holds
#   galleryserver alone and depends on none of the desktop's libraries;
# - both replace the old corvanta-album package, carry a copyright file, a
#   changelog and man pages, hold stripped programs and no path of the build
#   machine, and lintian finds no error in them;
# - the server package, unpacked into a scratch root, starts with its unit's
#   command line and its own configuration.
# usage: package_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d /tmp/package-test.XXXXXX)"
server_pid=
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== pack"
(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
desktop="$(ls "$scratch"/out/pictavo_*.deb)" || fail "no pictavo package"
server="$(ls "$scratch"/out/pictavo-server_*.deb)" || fail "no pictavo-server package"
for deb in "$desktop" "$server"; do
  dpkg-deb -f "$deb" Package Version Depends Recommends Conflicts Replaces
  echo
done

echo "== fields"
server_depends="$(dpkg-deb -f "$server" Depends)"
grep -q 'libsodium' <<<"$server_depends" || fail "the server's libraries are missing from its Depends: $server_depends"
if grep -Eiq 'qt6|libqt|gstreamer|libvips|libav|libsw|ffmpeg|libcurl|fonts-' <<<"$server_depends"; then
  fail "the server package depends on the desktop's libraries: $server_depends"
fi
grep -q 'libvips' <<<"$(dpkg-deb -f "$desktop" Depends)" || fail "the desktop package's Depends lack its libraries"
[ "$(dpkg-deb -f "$desktop" Recommends)" = "xdg-utils" ] || fail "pictavo does not recommend xdg-utils"
for deb in "$desktop" "$server"; do
  for field in Conflicts Replaces; do
    [ "$(dpkg-deb -f "$deb" "$field")" = "corvanta-album" ] || fail "$(basename "$deb") has no $field: corvanta-album"
  done
done

echo "== contents"
dpkg-deb -c "$desktop" | awk '{print $6, $7, $8}' >"$scratch/desktop.txt"
dpkg-deb -c "$server" | awk '{print $6, $7, $8}' >"$scratch/server.txt"
expect() {  # expect LIST PATH...: each path is in the package listing
  local list="$1"; shift
  for path in "$@"; do
    grep -q "^\./$path\( \|$\)" "$scratch/$list.txt" || fail "$list package lacks /$path"
  done
}
expect desktop usr/lib/pictavo/albumbuilder usr/lib/pictavo/albumtool usr/lib/pictavo/promoview \
  usr/lib/pictavo/app.dat usr/lib/pictavo/demo.gal usr/bin/albumbuilder usr/bin/albumtool usr/bin/promoview \
  usr/share/man/man1/albumbuilder.1.gz usr/share/man/man1/albumtool.1.gz usr/share/man/man1/promoview.1.gz \
  usr/share/doc/pictavo/copyright usr/share/doc/pictavo/changelog.gz \
  usr/share/applications/example.corvanta.Pictavo.desktop
expect server usr/bin/galleryserver lib/systemd/system/galleryserver.service etc/galleryserver/galleryserver.conf \
  usr/share/man/man8/galleryserver.8.gz usr/share/doc/pictavo-server/copyright \
  usr/share/doc/pictavo-server/changelog.gz usr/share/doc/pictavo-server/examples/nginx-galleryserver.conf
! grep -q galleryserver "$scratch/desktop.txt" || fail "the desktop package holds the server"
! grep -q 'usr/lib/pictavo' "$scratch/server.txt" || fail "the server package holds the program folder"
dpkg-deb --ctrl-tarfile "$server" | tar -xO ./conffiles | grep -qx /etc/galleryserver/galleryserver.conf \
  || fail "the server's configuration is no conffile"

dpkg-deb -x "$desktop" "$scratch/desktop"
dpkg-deb -x "$server" "$scratch/root"
for program in "$scratch"/desktop/usr/lib/pictavo/{albumbuilder,albumtool,promoview} "$scratch/root/usr/bin/galleryserver"; do
  file -L "$program" | grep -q ', stripped' || fail "not stripped: $program"
done
# Nothing installed names the build machine's folders.
if grep -rlaF -e "$build" -e "$source_dir" "$scratch/desktop" "$scratch/root"; then
  fail "installed files hold the build's paths (above)"
fi

echo "== lintian"
for deb in "$desktop" "$server"; do
  lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.txt" 2>&1 || true
  cat "$scratch/lintian.txt"
  ! grep -q '^E:' "$scratch/lintian.txt" || fail "lintian errors in $(basename "$deb")"
done

echo "== the server from its unit's command line"
unit="$scratch/root/lib/systemd/system/galleryserver.service"
command_line="$(sed -n 's/^ExecStart=//p' "$unit")"
[ "$command_line" = "/usr/bin/galleryserver --config /etc/galleryserver/galleryserver.conf" ] \
  || fail "unexpected ExecStart: $command_line"
read -r -a words <<<"$command_line"
program="$scratch/root${words[0]}"
config="$scratch/root${words[2]}"
[ "$("$program" --version)" = "galleryserver $(dpkg-deb -f "$server" Version)" ] || fail "galleryserver --version"
# The shipped configuration, with only its data folder and port moved into the scratch folder.
mkdir -p "$scratch/data"
sed -i -e "s|^data_folder = .*|data_folder = $scratch/data|" -e "s|^accounts_file = .*|accounts_file = $scratch/data/accounts|" \
  -e 's|^port = .*|port = 0|' "$config"
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$scratch/data"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
echo "s3cret" | "${as_server[@]}" "$program" --config "$config" add-user me@example.org >/dev/null \
  || fail "add-user with the shipped configuration"
# A subshell that execs, so that $! is the server's own process id.
(exec "${as_server[@]}" "$program" --config "$config" >"$scratch/server.log" 2>&1) &
server_pid=$!
port=
for _ in $(seq 100); do
  port="$(sed -n 's/.*listening on port \([0-9]*\).*/\1/p' "$scratch/server.log")"
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$scratch/server.log"; fail "the server ended at start"; }
  sleep 0.1
done
[ -n "$port" ] || { cat "$scratch/server.log"; fail "the server did not start listening"; }
python3 - "$port" <<'PY' || fail "the started server does not answer"
import sys, urllib.request
with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/", timeout=10) as reply:
    assert reply.status == 200
PY
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
server_pid=
grep -q 'stopped' "$scratch/server.log" || { cat "$scratch/server.log"; fail "the server did not stop cleanly"; }
echo "package test passed"
