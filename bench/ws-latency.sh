#!/usr/bin/env bash
# WebSocket round trips and idle sockets, from a headless game against the
# tests' loopback WebSocket server (ws, and wss with the tests' certificates,
# trusted through SSL_CERT_FILE):
#   echo   1,000 echoes one after another (each sent from the last one's
#          onmessage) over ws:// and over wss://: the total time
#   idle   300 open sockets that nothing is sent on (the server's /quiet
#          path), against the same game with none: the player's CPU over
#          10 s from /proc (utime+stime, in % of one core), the whole
#          process and its threads other than the main one (a headless run
#          draws as fast as it can, so the main thread alone keeps a core
#          busy)
#   bench/ws-latency.sh PLAYER [echo|idle...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:?usage: bench/ws-latency.sh PLAYER [echo|idle...]}
shift
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(echo idle)
source "$root/bench/lib/ws-peers.sh"
serve ws python3 "$root/tests/support/ws/ws_server.py"
wait_for_port "$work/ws.out"
plain=$port
serve wss python3 "$root/tests/support/ws/ws_server.py" --cert "$work/certs/server.pem" --key "$work/certs/server.key"
wait_for_port "$work/wss.out"
secure=$port
demo_game "$work/game"

# play LIMIT: runs the game headless in the background, at most LIMIT s; sets
# game_pid.
play() {
  SSL_CERT_FILE=$work/certs/ca.pem timeout -k 5 "$1" "$player" "$work/game" --headless --frames 1000000000 \
    --size 64x48 --writable-path "$work/w" >"$work/player.out" 2>&1 &
  game_pid=$!
}
rows() { sed -n 's/.*ROW \(.*\)/  \1/p' "$work/player.out"; }

# cpu_ticks PID: "TIME ALL OTHERS": the clock (s), the process's utime+stime
# in clock ticks, and those of its threads other than the main one.
cpu_ticks() {
  local tasks
  tasks=$(awk -v main="/proc/$1/task/$1/stat" '{ t = $14 + $15 } FILENAME == main { m = t } { s += t }
              END { print s, s - m }' /proc/"$1"/task/*/stat 2>/dev/null)
  echo "$(date +%s.%N) $(awk '{ print $14 + $15 }' "/proc/$1/stat") ${tasks#* }"
}

echo_case() {
  cat >"$work/game/main.js" <<JS
var N = 1000, LIMIT = 120000, urls = ["ws://127.0.0.1:$plain/echo", "wss://127.0.0.1:$secure/echo"];
var k = -1, ws = null, count = 0, began = 0, started = 0, finished = true;
function done(text) {
    if (finished)
        return;
    finished = true;
    cc.log("ROW " + urls[k].slice(0, urls[k].indexOf(":")) + ": " + text);
    ws.onclose = null;
    try { ws.close(); } catch (x) { }
}
function start() {
    ws = new WebSocket(urls[k]);
    count = 0;
    finished = false;
    started = Date.now();
    ws.onopen = function () { began = Date.now(); ws.send("e0"); };
    ws.onmessage = function () {
        if (++count === N) {
            var ms = Date.now() - began;
            done(N + " echoes in " + ms + " ms (" + (ms / N).toFixed(2) + " ms each, " + Math.round(N * 1000 / ms)
                 + " a second)");
        } else
            ws.send("e" + count);
    };
    ws.onerror = function () { done("onerror after " + count + " echoes"); };
    ws.onclose = function () { done("closed after " + count + " echoes"); };
}
var Runner = cc.Scene.extend({
    onEnter: function () { this._super(); this.scheduleUpdate(); },
    update: function () {
        if (!finished && Date.now() - started > LIMIT)
            done(count + " of " + N + " echoes after 120 s");
        if (finished && ++k < urls.length)
            start();
        else if (finished) {
            this.unscheduleUpdate();
            cc.Director.getInstance().end();
        }
    }
});
cc.Director.getInstance().runWithScene(new Runner());
JS
  echo "echo: 1,000 echoes one after another"
  play 300
  wait "$game_pid" || echo "  player exit status $?"
  rows
}

# idle_case N: N sockets open; the CPU over 10 s once all are open.
idle_case() {
  cat >"$work/game/main.js" <<JS
var N = $1, opened = 0, failed = 0, sockets = [];
for (var i = 0; i < N; ++i) {
    var ws = new WebSocket("ws://127.0.0.1:$plain/quiet");
    ws.onopen = function () { if (++opened + failed === N) cc.log("ROW open: " + opened + " (failed " + failed + ")"); };
    ws.onerror = function () { if (opened + ++failed === N) cc.log("ROW open: " + opened + " (failed " + failed + ")"); };
    sockets.push(ws);
}
if (N === 0)
    cc.log("ROW open: 0 (failed 0)");
cc.Director.getInstance().runWithScene(new cc.Scene());
JS
  play 120
  local waited=0 before after clk began=$SECONDS stopped
  until grep -q 'ROW open:' "$work/player.out"; do
    sleep 0.1
    waited=$((waited + 1))
    if [ "$waited" -ge 600 ] || ! kill -0 "$game_pid" 2>/dev/null; then
      echo "  $1 sockets: not all open after 60 s"
      kill "$game_pid" 2>/dev/null || true
      wait "$game_pid" 2>/dev/null || true
      return
    fi
  done
  local pid opened=$SECONDS
  pid=$(pgrep -P "$game_pid" -x calyx-player || echo "$game_pid")
  sleep 1
  clk=$(getconf CLK_TCK)
  before=$(cpu_ticks "$pid")
  sleep 10
  after=$(cpu_ticks "$pid")
  stopped=$SECONDS
  kill -TERM "$pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  set -- "$1" $before $after
  awk -v n="$1" -v t0="$2" -v a0="$3" -v o0="$4" -v t1="$5" -v a1="$6" -v o1="$7" -v clk="$clk" \
    -v open="$(rows | sed -n 's/.*open: //p')" \
    'BEGIN { printf "  %3d sockets (open %s): process %.1f%% of a core, threads but the main one %.1f%% (over %.1f s)\n",
             n, open, (a1 - a0) * 100 / clk / (t1 - t0), (o1 - o0) * 100 / clk / (t1 - t0), t1 - t0;
             printf "%.1f\n", (a1 - a0) * 100 / clk / (t1 - t0) > "/dev/stderr" }' 2>"$work/idle.$1"
  echo "      (all open $((opened - began)) s after the start; exit $((SECONDS - stopped)) s after SIGTERM)"
}

for c in "${cases[@]}"; do
  case $c in
    echo) echo_case ;;
    idle)
      echo "idle: CPU over 10 s once the sockets are open"
      idle_case 0
      idle_case 300
      [ -s "$work/idle.0" ] && [ -s "$work/idle.300" ] &&
        awk -v a="$(cat "$work/idle.0")" -v b="$(cat "$work/idle.300")" \
          'BEGIN { printf "  300 idle sockets cost %.1f%% of a core more than none\n", b - a }'
      ;;
    *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done
