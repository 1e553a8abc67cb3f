#!/usr/bin/env bash
# Installs the build into a scratch root and uses it as a user would:
# - the layout, the desktop entry, the icons, the AppStream file and the man page;
# - with the installed program folder read-only, albumtool and the window run as
#   an unprivileged user keep the user's files in $XDG_DATA_HOME/Corvanta, a second
#   start loads the album saved there, and nothing is written in the program folder;
# - the Debian package holds the same layout and its albumtool starts.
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
folder="$usr/lib/corvanta-album"
for path in lib/corvanta-album/albumtool lib/corvanta-album/app.dat lib/corvanta-album/help.html \
            lib/corvanta-album/html/index.html lib/corvanta-album/installed \
            share/applications/example.corvanta.AlbumBuilder.desktop \
            share/metainfo/example.corvanta.AlbumBuilder.metainfo.xml \
            share/icons/hicolor/48x48/apps/example.corvanta.AlbumBuilder.png \
            share/icons/hicolor/128x128/apps/example.corvanta.AlbumBuilder.png \
            share/icons/hicolor/256x256/apps/example.corvanta.AlbumBuilder.png \
            share/icons/hicolor/scalable/apps/example.corvanta.AlbumBuilder.svg \
            share/man/man1/albumtool.1.gz; do
  [ -e "$usr/$path" ] || fail "not installed: /usr/$path"
done
for program in albumtool albumbuilder; do
  [ "$(readlink "$usr/bin/$program")" = "../lib/corvanta-album/$program" ] || fail "/usr/bin/$program is no link"
done
for user_file in options.cfg photo.gal info; do
  [ ! -e "$folder/$user_file" ] || fail "a user file was installed: $user_file"
done
desktop-file-validate "$usr/share/applications/example.corvanta.AlbumBuilder.desktop"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/example.corvanta.AlbumBuilder.metainfo.xml" >/dev/null \
  || appstreamcli validate --no-net "$usr/share/metainfo/example.corvanta.AlbumBuilder.metainfo.xml"
zcat "$usr/share/man/man1/albumtool.1.gz" | grep -q '^\.SH' || fail "the man page has no sections"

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

echo "== the Debian package"
if command -v dpkg-shlibdeps >/dev/null; then
  (cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
  deb="$(ls "$scratch"/package/*.deb)"
  dpkg-deb -c "$deb" >"$scratch/contents.txt"
  grep -q '\./usr/lib/corvanta-album/albumbuilder$' "$scratch/contents.txt" || fail "the package lacks the window"
  grep -q '\./usr/bin/albumtool -> \.\./lib/corvanta-album/albumtool$' "$scratch/contents.txt" || fail "no /usr/bin/albumtool"
  dpkg-deb -f "$deb" Depends >"$scratch/depends.txt"
  grep -q 'libvips' "$scratch/depends.txt" || fail "the package's dependencies lack the libraries"
  dpkg-deb -x "$deb" "$scratch/unpacked"
  "$scratch/unpacked/usr/bin/albumtool" --version | grep -q '^albumtool ' || fail "the packaged albumtool"
fi
echo "install test passed"
