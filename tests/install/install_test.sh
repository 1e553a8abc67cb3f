#!/usr/bin/env bash
# Installs the build into a scratch root and uses it as a user would:
# - the layout, the desktop entry, the icons, the AppStream file and the man page;
# - with the installed program folder read-only, albumtool and the window run as
#   an unprivileged user keep the user's files in $XDG_DATA_HOME/Corvanta, a second
#   start loads the album saved there, and nothing is written in the program folder;
# - galleryserver is installed on its own with its unit and configuration.
# (tests/install/package_test.sh checks the Debian packages.)
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
scratch="$(mktemp -d /tmp/install-test.XXXXXX)"
window_pid=
trap '[ -z "$window_pid" ] || kill "$window_pid" 2>/dev/null; chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== install into a scratch root"
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >"$scratch/install.log"
usr="$scratch/root/usr"
folder="$usr/lib/pictavo"
app_id=example.corvanta.Pictavo
for path in lib/pictavo/albumtool lib/pictavo/app.dat lib/pictavo/help.html \
            lib/pictavo/html/index.html lib/pictavo/installed lib/pictavo/demo.gal \
            share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
            share/icons/hicolor/48x48/apps/$app_id.png share/icons/hicolor/128x128/apps/$app_id.png \
            share/icons/hicolor/256x256/apps/$app_id.png share/icons/hicolor/scalable/apps/$app_id.svg \
            share/man/man1/albumtool.1.gz share/man/man1/albumbuilder.1.gz share/man/man1/promoview.1.gz \
            share/man/man8/galleryserver.8.gz; do
  [ -e "$usr/$path" ] || fail "not installed: /usr/$path"
done
for path in etc/galleryserver/galleryserver.conf lib/systemd/system/galleryserver.service; do
  [ -f "$scratch/root/$path" ] || fail "not installed: /$path"
done
for program in albumtool albumbuilder promoview; do
  [ "$(readlink "$usr/bin/$program")" = "../lib/pictavo/$program" ] || fail "/usr/bin/$program is no link"
done
[ -f "$usr/bin/galleryserver" ] && [ ! -L "$usr/bin/galleryserver" ] || fail "/usr/bin/galleryserver is no program"
[ ! -e "$folder/galleryserver" ] || fail "galleryserver was installed in the program folder"
for user_file in options.cfg photo.gal info; do
  [ ! -e "$folder/$user_file" ] || fail "a user file was installed: $user_file"
done
desktop-file-validate "$usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/$app_id.metainfo.xml" >/dev/null \
  || appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml"
for page in man1/albumtool.1 man1/albumbuilder.1 man1/promoview.1 man8/galleryserver.8; do
  zcat "$usr/share/man/$page.gz" | grep -q '^\.SH DESCRIPTION' || fail "the man page $page has no description"
done

echo "== run the installed programs as an unprivileged user"
chmod -R a-w "$folder"
home="$scratch/home"
data="$home/data"
mkdir -p "$home" "$scratch/work"
# The user's settings: small pictures 77 pixels wide, so a build shows it read them.
mkdir -p "$data/Corvanta"
python3 - "$data/Corvanta/options.cfg" <<'PY'
import struct, sys
values = (77, 58, 80, 400, 300, 80, 1024, 768, 80, 3, 4, 0, 0, 0)
open(sys.argv[1], "wb").write(struct.pack("<14i", *values).ljust(1458, b"\0"))
PY
ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 "$scratch/work/picture.jpg"
find "$folder" -exec stat -c '%n %s %Y' {} + | sort >"$scratch/before.txt"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$home" "$scratch/work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
run_as_user() {
  env HOME="$home" XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
      QT_QPA_PLATFORM=offscreen "${as_user[@]}" "$@"
}
mkdir -p "$home/runtime" && chmod 700 "$home/runtime" && { [ -z "${as_user[*]}" ] || chown nobody:nogroup "$home/runtime"; }

run_as_user "$usr/bin/albumtool" --version | grep -q '^albumtool ' || fail "albumtool --version"
# A copy, so that the user need not reach into the build folder.
check="$scratch/work/installed_window_check"
cp "$build/tests/installed_window_check" "$check"
run_as_user "$check" "$folder" add "$scratch/work/picture.jpg" || fail "an edit in the window"
[ -s "$data/Corvanta/photo.gal" ] || fail "the album was not saved in the data folder"
run_as_user "$check" "$folder" expect "$scratch/work/picture.jpg" || fail "a second start did not load the album"

run_as_user "$usr/bin/albumtool" build "$data/Corvanta/photo.gal" "$scratch/work/gallery" >"$scratch/build.log" \
  || { cat "$scratch/build.log"; fail "albumtool build from the installed folder"; }
widths="$(find "$scratch/work/gallery/ToWeb" -name '*.jpg' -exec ffprobe -v error -select_streams v:0 \
  -show_entries stream=width -of csv=p=0 {} \; | sort -u)"
grep -qx 77 <<<"$widths" || fail "albumtool did not use the user's options.cfg (widths: $widths)"


# The installed window itself starts and stays up on the read-only folder.
# A subshell that execs, so that $! is the window's own process id.
(exec env HOME="$home" XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
      QT_QPA_PLATFORM=offscreen "${as_user[@]}" "$usr/bin/albumbuilder" >"$scratch/window.log" 2>&1) &
window_pid=$!
sleep 3
kill -0 "$window_pid" 2>/dev/null || { cat "$scratch/window.log"; fail "albumbuilder did not stay up"; }
kill "$window_pid"; wait "$window_pid" 2>/dev/null || true
window_pid=

find "$folder" -exec stat -c '%n %s %Y' {} + | sort >"$scratch/after.txt"
diff "$scratch/before.txt" "$scratch/after.txt" || fail "something was written in the program folder"

echo "install test passed"
