#!/usr/bin/env bash
# Peak memory of the bundled demo run headless for more and more frames: it
# must stay flat (the offscreen present keeps at most one frame in flight, so
# the GL driver never queues frames).
#   bench/headless-memory.sh [BUILD_DIR] [FRAMES...]
# Defaults: build/, 500 2000 5000 frames at 960x640.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift $(( $# > 0 ? 1 : 0 )) || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(500 2000 5000)
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

first=""
printf "%8s %10s %10s %8s\n" frames peak_kib frame_ms vs_first
for n in "${counts[@]}"; do
  stats=$("$build/src/app/calyx-player" "$root/samples/demo" --headless --frames "$n" --size 960x640 \
    --writable-path "$work/w" --stats 2>&1 | sed -n 's/.*calyx-player: stats: //p')
  peak=$(sed -n 's/.*peak_kib \([0-9]*\).*/\1/p' <<<"$stats")
  ms=$(sed -n 's/.*frame_ms \([0-9.]*\).*/\1/p' <<<"$stats")
  first=${first:-$peak}
  awk -v n="$n" -v p="$peak" -v m="$ms" -v f="$first" 'BEGIN { printf "%8d %10d %10.3f %8.3f\n", n, p, m, p / f }'
done
