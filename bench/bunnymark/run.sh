#!/usr/bin/env bash
# Runs the bunnymark in calyx-player and in the raw GLES2 reference, side by
# side, and prints frame times, their ratio, the main thread's split and the
# memory per sprite:
#   bench/bunnymark/run.sh [BUILD_DIR] [FRAMES] [COUNT...]
# Defaults: build/, 300 frames, 1000 10000 50000 sprites. Both programs draw
# 960x640 offscreen with at most one frame in flight; the first frame of each
# is left out of the frame time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
frames=${2:-300}
shift $(( $# > 2 ? 2 : $# )) || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 50000)
player=$build/src/app/calyx-player
raw=$build/bench/bunnymark-raw
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make-bunny.py" "$work"

# One game folder per count: the demo's script library, the bunny, main.js.
game() {
  local dir=$work/game-$1
  mkdir -p "$dir/script"
  cp -r "$root/samples/demo/script/." "$dir/script/"
  cp "$work/bunny.png" "$dir/"
  sed -e "s/__COUNT__/$1/" -e "s/__FRAMES__/$frames/" "$here/main.js" >"$dir/main.js"
  echo "$dir"
}

# Peak memory of an empty game (and of the reference drawing nothing), to
# count per sprite: the reference's figure is what the GL driver alone takes.
base_kib=$("$player" "$(game 0)" --headless --frames "$frames" --writable-path "$work/w" --stats 2>&1 \
  | sed -n 's/.*peak_kib \([0-9]*\).*/\1/p')
raw_base_kib=$("$raw" 0 "$frames" "$work/bunny.png" | sed -n 's/.*peak_kib \([0-9]*\).*/\1/p')

printf "%8s %10s %10s %7s | %8s %8s %8s %8s %8s | %9s %9s %9s %9s\n" sprites calyx_ms raw_ms ratio script engine outside gl present \
  bytes/spr raw_b/spr own_b/spr checksum
for n in "${counts[@]}"; do
  dir=$(game "$n")
  out=$("$player" "$dir" --headless --frames "$frames" --writable-path "$work/w" --stats 2>&1)
  rawout=$("$raw" "$n" "$frames" "$work/bunny.png")
  stats=$(sed -n 's/.*calyx-player: stats: //p' <<<"$out")
  field() { sed -n "s/.*\b$1 \([0-9.]*\).*/\1/p" <<<"$stats"; }
  calyx_ms=$(field frame_ms); script=$(field update_ms); scene=$(field scene_ms); gl=$(field gl_ms)
  present=$(field present_ms)
  peak=$(field peak_kib)
  raw_ms=$(sed -n 's/.*frame_ms \([0-9.]*\).*/\1/p' <<<"$rawout")
  raw_peak=$(sed -n 's/.*peak_kib \([0-9]*\).*/\1/p' <<<"$rawout")
  # The player's first frame enters the scene, so its steps trail the frames
  # by one: compare at the last hundredth step both reached.
  step=$(( (frames - 1) / 100 * 100 ))
  mine=$(grep -o "frame $step checksum [0-9.]*" <<<"$out" | awk '{print $4}')
  theirs=$(grep -o "frame $step checksum [0-9.]*" <<<"$rawout" | awk '{print $4}')
  same=$([ "$mine" = "$theirs" ] && echo same || echo "DIFFERS($mine/$theirs)")
  awk -v n="$n" -v c="$calyx_ms" -v r="$raw_ms" -v s="$script" -v sc="$scene" -v g="$gl" -v p="$present" \
      -v peak="$peak" -v base="$base_kib" -v rpeak="$raw_peak" -v rbase="$raw_base_kib" -v same="$same" 'BEGIN {
    engine = sc - g; outside = s + engine
    mine = n > 0 ? (peak - base) * 1024 / n : 0; driver = n > 0 ? (rpeak - rbase) * 1024 / n : 0
    printf "%8d %10.3f %10.3f %7.3f | %8.3f %8.3f %8.3f %8.3f %8.3f | %9.0f %9.0f %9.0f %9s\n",
      n, c, r, c / r, s, engine, outside, g, p, mine, driver, mine - driver, same }'
done
echo "(ms per frame: calyx and raw wall clock; of the main thread's processor time: script = scheduler tick"
echo " with the natives it calls, engine = scene traversal and renderer outside GL calls, outside = the two,"
echo " gl = inside GL uploads and draws; present = the present's wait (wall clock); bytes per sprite of peak"
echo " memory over the empty game, and of the reference over its empty run (the GL driver's share), and"
echo " the difference: Calyx's own bytes per sprite; $(nproc) cores). LP_NUM_THREADS=0 rasterises on the main"
echo " thread: slower frames, but the script and engine figures no longer share the caches with the rasteriser."
