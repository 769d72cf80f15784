#!/usr/bin/env bash
# The log of a game whose WebSocket reconnects in a loop (a new socket in
# every onclose) to a port on 127.0.0.1 that nobody listens on, beside a
# script error thrown every frame. The player runs headless for 10 s of wall
# time and is then stopped with SIGTERM; its log (standard output and error)
# is counted from outside: lines by source ("WebSocket:", "JS:", others,
# after the log's "calyx: " prefix), lines that hold "again (", and the
# connections the game made (its scene's onExit says). Then the most common
# lines of each source, digits folded to N.
#   bench/ws-reconnect-log.sh PLAYER [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:?usage: bench/ws-reconnect-log.sh PLAYER [SECONDS]}
seconds=${2:-10}
source "$root/bench/lib/outside.sh"
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
game_pid=""
trap '[ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT
# A port that was free a moment ago: bound, then let go.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
demo_game "$work/game"
cat >"$work/game/main.js" <<JS
var attempts = 0;
function connect() {
    ++attempts;
    var ws = new WebSocket("ws://127.0.0.1:$port/nobody");
    ws.onclose = connect;
}
var Loop = cc.Scene.extend({
    onEnter: function () { this._super(); this.scheduleUpdate(); connect(); },
    onExit: function () { cc.log("ROW connections made: " + attempts); this._super(); },
    update: function () { throw new Error("a fault in every frame"); }
});
cc.Director.getInstance().runWithScene(new Loop());
JS
timeout -k 5 $((seconds + 30)) "$player" "$work/game" --headless --size 64x48 --writable-path "$work/w" \
  >"$work/player.out" 2>&1 &
game_pid=$!
sleep "$seconds"
pid=$(pgrep -P "$game_pid" -x calyx-player || echo "$game_pid")
kill -TERM "$pid" 2>/dev/null || true
wait "$game_pid" || true
game_pid=""
sed 's/^calyx: //' "$work/player.out" | grep -v '^ROW ' >"$work/lines" || true
echo "in ${seconds} s: $(wc -l <"$work/lines") log lines"
echo "  WebSocket: $(grep -c '^WebSocket:' "$work/lines" || true)"
echo "  JS:        $(grep -c '^JS:' "$work/lines" || true)"
echo "  others:    $(grep -v -c '^WebSocket:\|^JS:' "$work/lines" || true)"
echo "  with \"again (\": $(grep -c 'again (' "$work/lines" || true)"
sed -n 's/^calyx: ROW /  /p' "$work/player.out"
# common LABEL GREP_ARGUMENTS...: the 4 most common lines grep picks.
common() {
  echo "most common $1 lines:"
  shift
  grep "$@" "$work/lines" | sed 's/[0-9][0-9]*/N/g' | sort | uniq -c | sort -rn | head -n 4 | cut -c1-160 || true
}
common WebSocket '^WebSocket:'
common JS '^JS:'
common other -v '^WebSocket:\|^JS:'
