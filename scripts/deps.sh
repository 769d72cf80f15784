#!/usr/bin/env bash
# The one list of Debian packages Calyx needs to build, test and run.
# Installs whatever is missing (as root, or through sudo); does nothing when all are there.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache python3
  # engine libraries
  zlib1g-dev libpng-dev libtinyxml2-dev libminizip-dev rapidjson-dev
  libprotobuf-dev protobuf-compiler libxxhash-dev
  # physics
  libchipmunk-dev
  # networking and storage: HTTP(S) beneath the client and the downloader,
  # SQLite beneath localStorage; openssl makes the tests' certificates
  libcurl4-openssl-dev ca-certificates openssl libsqlite3-dev libwebsockets-dev libssl-dev
  # the maker's common library: cJSON for server replies, libb64 for signed bodies
  libcjson-dev libb64-dev
  # images and fonts
  libjpeg-dev libtiff-dev libwebp-dev libfreetype-dev
  # script host
  libmozjs-102-dev
  # audio: OpenAL output; FFmpeg's libraries decode every compressed format
  libopenal-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  # system-font text
  libpango1.0-dev libcairo2-dev libfontconfig-dev fonts-dejavu-core
  # platform: window, GL ES 2.0 on Mesa, offscreen rendering; Xlib and its XCB
  # connection, to survive losing the window's display
  libsdl2-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libx11-dev libx11-xcb-dev
  # tests and benchmarks; a real X server and a program acting on its windows
  # for the windowed runs' tests
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool
  # fuzz campaigns (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the format check (scripts/check-format.sh): one formatter version, so its
  # verdict does not move with the machine
  clang-format-14
)

# node and npm run the Socket.IO tests' server (its package goes into a cache
# folder outside the tree: tests/support/sio/install.sh). Where they come from
# elsewhere (a vendor's nodejs with npm bundled), Debian's would clash: add
# each only when it is not found at all.
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO=sudo; else
    echo "deps: missing packages and not root; run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
