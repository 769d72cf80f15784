# Sourced by the XMLHttpRequest benchmarks: a headless game folder, the tests'
# loopback server, and runs of the player with their figures. The caller sets
# root and work (a temporary folder), removes work and kills $server_pid on
# exit, and writes $work/game/main.js before each run.
source "$root/bench/lib/outside.sh"
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
server_pid=""
port=""

# xhr_game_start NAME: the game folder and the server (which ends when its
# input, held open by this shell, closes); sets port.
xhr_game_start() {
  mkdir -p "$work/game/script" "$work/w"
  cp "$root/samples/demo/script/jsb_boot.js" "$work/game/script/"
  cat >"$work/game/config.json" <<JSON
{ "init_cfg": { "name": "$1", "width": 320, "height": 240, "isLandscape": true, "entry": "main.js" } }
JSON
  mkfifo "$work/server.in"
  python3 "$root/tests/support/http/test_server.py" <"$work/server.in" >"$work/server.txt" 2>&1 &
  server_pid=$!
  exec 3>"$work/server.in"
  wait_for_port "$work/server.txt"
}

# xhr_game_run PLAYER LABEL MARKER: runs the game under /usr/bin/time -v and
# prints its peak resident memory, wall and CPU time, the game's lines that
# start with MARKER, and the client's failures counted by reason. Sets peak
# (KiB).
xhr_game_run() {
  local wall cpu
  timed_run "$work/$2.out" "$work/$2.time" "$1" "$work/game" --headless --frames 100000000 --size 320x240 \
    --writable-path "$work/w"
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.1f", s }' "$work/$2.time")
  printf "%-8s peak %8d KiB  wall %s  cpu %s s\n" "$2" "$peak" "$wall" "$cpu"
  sed -n "s/.*\($3: .*\)/  \1/p" "$work/$2.out"
  sed -n 's/.*HttpClient: \(.*\); the transfer of .*/\1/p' "$work/$2.out" | sort | uniq -c | sed 's/^/  /'
}
