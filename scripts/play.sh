#!/usr/bin/env bash
# Installs what is missing, builds calyx-player and runs a game folder (the
# bundled demo when none is given).
#   scripts/play.sh [GAME_DIR] [--headless] [--frames N] [--size WxH] [--screenshot FILE] [--writable-path DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/deps.sh"
cmake -S "$root" --preset default >/dev/null
cmake --build "$root/build" --target calyx-player -j "$(nproc)"
exec "$root/build/src/app/calyx-player" "$@"
