#!/usr/bin/env bash
# XMLHttpRequest at its total buffering bound: a game sends N requests (20 by
# default) whose answers never end (the tests' loopback server sends filler
# until the client goes, at most 1 GiB each) and ends once all are answered,
# or after 150 s. Each must be refused as a network error when its buffer's
# next step passes the bound (512 MiB), not left to the read time-out.
#   bench/xhr-endless.sh [BUILD_DIR] [N]
# Prints the answers (errors by reason), the wall time, the CPU time and the
# peak resident memory, beside those of the same game sending nothing; the
# extra memory should stay below the bound.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-20}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/game/script" "$work/w"
cp "$root/samples/demo/script/jsb_boot.js" "$work/game/script/"
cat >"$work/game/config.json" <<'EOF'
{ "init_cfg": { "name": "XHR endless", "width": 320, "height": 240, "isLandscape": true, "entry": "main.js" } }
EOF

# The server ends when its input closes (with this script).
mkfifo "$work/server.in"
python3 "$root/tests/support/http/test_server.py" <"$work/server.in" >"$work/server.txt" 2>&1 &
server_pid=$!
exec 3>"$work/server.in"
port=""
for _ in $(seq 300); do
  port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/server.txt" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the loopback server did not start" >&2; exit 1; }

# run N LABEL: the game sending N requests; prints one line of figures.
run() {
  cat >"$work/game/main.js" <<EOF
var N = $1, start = Date.now(), done = 0, errors = 0, loads = 0, last = 0;
var Waiter = cc.Scene.extend({
    onEnter: function () {
        this._super();
        for (var i = 0; i < N; ++i) {
            var xhr = new XMLHttpRequest();
            xhr.onerror = function () { errors++; done++; last = Date.now() - start; };
            xhr.onload = function () { loads++; done++; last = Date.now() - start; };
            xhr.open("GET", "http://127.0.0.1:$port/endless/1073741824?i=" + i);
            xhr.send();
        }
        this.scheduleUpdate();
    },
    update: function () {
        if (done === N || Date.now() - start > 150000) {
            cc.log("xhr-endless: " + done + " of " + N + " answered, " + errors + " errors, " + loads
                   + " loads, the last after " + last + " ms");
            this.unscheduleUpdate();
            cc.Director.getInstance().end();
        }
    }
});
cc.Director.getInstance().runWithScene(new Waiter());
EOF
  /usr/bin/time -v "$build/src/app/calyx-player" "$work/game" --headless --frames 100000000 --size 320x240 \
    --writable-path "$work/w" >"$work/$2.out" 2>"$work/$2.time" || true
  local peak wall cpu
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$2.time")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$2.time")
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.1f", s }' "$work/$2.time")
  printf "%-8s peak %8d KiB  wall %s  cpu %s s\n" "$2" "$peak" "$wall" "$cpu"
  sed -n 's/.*\(xhr-endless: .*\)/  \1/p' "$work/$2.out"
  sed -n 's/.*HttpClient: \(.*\); the transfer of .*/\1/p' "$work/$2.out" | sort | uniq -c | sed 's/^/  /'
  if [ "$2" = endless ]; then
    awk -v p="$peak" -v b="$base" 'BEGIN { printf "  extra %.0f MiB for a bound of 512 MiB (ratio %.2f)\n", (p - b) / 1024, (p - b) / 1024 / 512 }'
  fi
}

run 0 idle
base=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/idle.time")
run "$count" endless
