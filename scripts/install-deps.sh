#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the program.
# Idempotent and quick when everything is present already.
set -euo pipefail

packages=(
  # build (ffmpeg draws the sample album; the tests' media fixtures use it too)
  cmake g++ make pkg-config python3 ffmpeg
  qt6-base-dev qt6-multimedia-dev qt6-webengine-dev libqt6opengl6-dev
  libvips-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libcurl4-openssl-dev libcpp-httplib-dev libsodium-dev libssl-dev libxxhash-dev
  # the sanitizer build and the fuzz targets
  clang-14 libclang-rt-14-dev llvm-14
  # installation: man page, Debian packages and their checks, desktop file checks
  help2man dpkg-dev file lintian desktop-file-utils appstream
  # run (libheif1: HEIC and AVIF photos, read through libvips' heif module)
  fonts-liberation gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-base ca-certificates libheif1
  # tests (libheif-dev writes HEIC fixtures with their own rotation)
  libgtest-dev zlib1g-dev nodejs openssl libheif-dev
  # the server tests put the nginx site of deploy/ in front of the server
  nginx-light
  # the template check drives Debian's chromium headless
  chromium
)

"$(dirname "$0")/ensure-packages.sh" "${packages[@]}"
# npm comes with the machine's Node.js; the browser check's packages come from its lock file.
"$(dirname "$0")/install-node-packages.sh"
