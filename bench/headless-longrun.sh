#!/usr/bin/env bash
# A long headless run of an idle game (a scheduler update that counts frames,
# in a scene): it must end with exit 0 and flat memory. Prints the resident
# memory sampled along the way, then the frames run, the exit status, the wall
# time, the resident memory at the start, middle and end, and the cores.
#   bench/headless-longrun.sh [BUILD_DIR] [FRAMES] [BUSY_LOOPS]
# Defaults: build/, 2000000 frames at 64x48, no load. BUSY_LOOPS shell loops
# spin beside the player while it runs, as on a machine busy with builds.
# SCENE=0 runs the update without a scene; INTERVAL is the seconds between
# samples (default 10).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=${2:-2000000}
busy=${3:-0}
interval=${INTERVAL:-10}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
loops=()
cleanup() {
  for loop in "${loops[@]}"; do kill "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/idle"
if [ "${SCENE:-1}" = 0 ]; then
  cat >"$work/idle/main.js" <<'EOF'
var frames = 0;
cc.Director.getInstance().getScheduler().scheduleUpdateForTarget({ update: function () { frames += 1; } }, 0, false);
EOF
else
  cat >"$work/idle/main.js" <<'EOF'
var director = cc.Director.getInstance();
director.runWithScene(new cc.Scene());
var frames = 0;
director.getScheduler().scheduleUpdateForTarget({ update: function () { frames += 1; } }, 0, false);
EOF
fi
cp -r "$root/samples/demo/script" "$work/idle/"

for _ in $(seq 1 "$busy"); do
  bash -c 'while :; do :; done' &
  loops+=("$!")
done

start=$(date +%s.%N)
"$build/src/app/calyx-player" "$work/idle" --headless --frames "$frames" --size 64x48 \
  --writable-path "$work/w" --stats >"$work/out" 2>&1 &
player=$!
samples=()
printf "%8s %10s\n" seconds rss_kib
while kill -0 "$player" 2>/dev/null; do
  sleep "$interval"
  rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$player/status" 2>/dev/null || true)
  [ -n "$rss" ] || continue
  samples+=("$rss")
  awk -v t="$(date +%s.%N)" -v s="$start" -v r="$rss" 'BEGIN { printf "%8.0f %10d\n", t - s, r }'
done
set +e
wait "$player"
status=$?
set -e
wall=$(awk -v t="$(date +%s.%N)" -v s="$start" 'BEGIN { printf "%.1f", t - s }')
ran=$(sed -n 's/.*stats: frames \([0-9]*\).*/\1/p' "$work/out")
# The stats leave the first frame out.
ran=$(( ${ran:-0} > 0 ? ran + 1 : 0 ))
n=${#samples[@]}
if [ "$n" -gt 0 ]; then
  first=${samples[0]} middle=${samples[$(( n / 2 ))]} last=${samples[$(( n - 1 ))]}
else
  first=0 middle=0 last=0
fi
echo "frames $ran of $frames, exit status $status, wall ${wall} s, rss_kib start $first middle $middle end $last" \
  "($n samples), $(nproc) cores, $busy busy loops beside"
[ "$status" -eq 0 ] || tail -n 20 "$work/out"
exit "$status"
