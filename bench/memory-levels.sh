#!/usr/bin/env bash
# Whether a long session's memory levels off when the scripts' garbage keeps
# native memory (widgets and their textures, requests, sockets) and the game
# never calls forceGC(). Three games run side by side, headless, against the
# tests' loopback servers, each for the same time:
#   requests  a new scene of labels and text widgets every 250 ms, one
#             XMLHttpRequest (64 KiB answers) and one WebSocket (opened, one
#             echo, closed) always in flight, each followed by a new one
#   idle      a poll of the server each second, a save to localStorage every
#             5 s, a chat socket whose line each second comes back as a row
#             of a 20-row list (the oldest row goes)
#   refused   16 requests always in flight to a port nobody listens on, each
#             refused and dropped, and a new one sent
#   chat      an idle game paced by its frames: a poll of a small JSON list
#             every 60 frames (at most 3 in flight), a save to localStorage
#             every 300 frames, a chat line over a socket every 120 frames
#             whose echo becomes a label of a 20-label list (the oldest
#             goes), and a status label rewritten every frame
#   offline   the chat game without the network: the same list parsed, the
#             same lines turned into labels a frame after they are said
# The resident memory of each player is read from outside every second.
# Figures per game, in MiB: at warm-up (10% of the run), at the end, the
# highest after warm-up, end - warm, highest - warm, the last third (end -
# the reading at two thirds of the run), and two figures of the last third
# that the saw-tooth of the collections moves less: the rise of its ceiling
# (its highest reading - the highest of the middle third) and of its mean
# (against the middle third's); then the game's own counts.
#   bench/memory-levels.sh [BUILD_DIR | PLAYER] [SECONDS] [GAME...]
# With KEEP_READINGS=DIR, each game's readings stay in DIR/GAME.rss.
# Defaults: build/, 600 s, the first three games.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/outside.sh"
player=${1:-$root/build}
[ -d "$player" ] && player=$player/src/app/calyx-player
seconds=${2:-600}
shift $(( $# > 2 ? 2 : $# ))
games=("$@")
[ ${#games[@]} -gt 0 ] || games=(requests idle refused)
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# serve NAME SCRIPT: a loopback server that ends when its input (held open
# here) closes; sets port.
serve() {
  mkfifo "$work/$1.in"
  python3 "$2" <"$work/$1.in" >"$work/$1.txt" 2>&1 &
  pids+=("$!")
  exec {fd}>"$work/$1.in"
  wait_for_port "$work/$1.txt"
}
serve http "$root/tests/support/http/test_server.py"
http_port=$port
serve ws "$root/tests/support/ws/ws_server.py"
ws_port=$port
# A port nobody listens on: one the system gave out and took back.
refused_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# The games share a head: the servers, the run's length, counts logged at
# the end, an update each frame.
head() {
  cat <<JS
var HTTP = "http://127.0.0.1:$http_port", WS = "ws://127.0.0.1:$ws_port", REFUSED = $refused_port;
var director = cc.Director.getInstance(), start = Date.now(), counts = { frames: 0 };
// everyFrames(n, f): f every n frames.
var frameJobs = [];
function everyFrames(n, f) { frameJobs.push({ n: n, f: f }); }
var scene = new cc.Scene();
director.runWithScene(scene);
// each(ms, f): f every ms milliseconds of the wall clock (headless frames
// run as fast as they can).
var timers = [];
function each(ms, f) { timers.push({ ms: ms, next: Date.now() + ms, f: f }); }
director.getScheduler().scheduleUpdateForTarget({ update: function () {
    var now = Date.now();
    counts.frames++;
    timers.forEach(function (t) { if (now >= t.next) { t.next = now + t.ms; t.f(); } });
    frameJobs.forEach(function (j) { if (counts.frames % j.n === 0) j.f(); });
    if (now - start >= $seconds * 1000) {
        cc.log("memory-levels: " + JSON.stringify(counts));
        director.end();
    }
} }, 0, false);
function count(name) { counts[name] = (counts[name] || 0) + 1; }
// inFlight(url, name): a request of url always in flight, dropped once
// answered and counted under name(status), and a new one sent.
function inFlight(url, name) {
    var xhr = new XMLHttpRequest();
    xhr.onreadystatechange = function () {
        if (xhr.readyState !== 4)
            return;
        count(name(xhr.status));
        inFlight(url, name);
    };
    xhr.open("GET", url);
    xhr.send();
}
JS
}

game_requests() {
  cat <<'JS'
function socket() {
    var ws = new WebSocket(WS + "/echo");
    ws.onopen = function () { ws.send(new Array(65).join("echo me ")); };
    ws.onmessage = function () { count("echoes"); ws.close(); };
    ws.onerror = function () { count("socket errors"); };
    ws.onclose = function () { socket(); };
}
each(250, function () {
    var next = new cc.Scene();
    for (var i = 0; i < 8; ++i) {
        var label = new cc.LabelTTF("scene " + counts.frames + " label " + i, "Arial", 16);
        label.setPosition(80, 20 + i * 24);
        next.addChild(label);
        var text = new ccui.Text("scene " + counts.frames + " text " + i, "Arial", 14);
        text.setPosition(240, 20 + i * 24);
        next.addChild(text);
    }
    director.replaceScene(next);
    count("scenes");
});
inFlight(HTTP + "/bytes/65536", function (status) { return status === 200 ? "answers" : "failed requests"; });
socket();
JS
}

game_idle() {
  cat <<'JS'
var rows = [], list = new cc.Node(), chat = null, said = 0;
scene.addChild(list);
function connect() {
    chat = new WebSocket(WS + "/echo");
    chat.onmessage = function (event) {
        var row = new ccui.Text(event.data, "Arial", 12);
        row.setAnchorPoint(0, 0);
        list.addChild(row);
        rows.push(row);
        if (rows.length > 20)
            rows.shift().removeFromParent();
        rows.forEach(function (r, i) { r.setPosition(8, 228 - (rows.length - i) * 11); });
        count("chat lines");
    };
    chat.onclose = function () { count("chat closes"); chat = null; };
}
connect();
each(1000, function () {
    var xhr = new XMLHttpRequest();
    xhr.onreadystatechange = function () {
        if (xhr.readyState === 4)
            count(xhr.status === 200 && JSON.parse(xhr.responseText).ok ? "polls" : "failed polls");
    };
    xhr.open("GET", HTTP + "/json");
    xhr.send();
    if (!chat)
        connect();
    else if (chat.readyState === WebSocket.OPEN)
        chat.send("player " + (said++ % 7) + ": a line of chat, number " + said);
});
each(5000, function () {
    sys.localStorage.setItem("save", JSON.stringify({ at: Date.now(), counts: counts, rows: rows.length }));
    count("saves");
});
JS
}

game_refused() {
  cat <<'JS'
for (var i = 0; i < 16; ++i)
    inFlight("http://127.0.0.1:" + REFUSED + "/nobody", function (status) { return status === -1 ? "refused" : "other answers"; });
JS
}

# chat ONLINE: the chat game, over the network or not.
game_chat_of() {
  cat <<JS
var ONLINE = $1;
JS
  cat <<'JS'
var LIST = JSON.stringify([{ id: 1, name: "sword" }, { id: 2, name: "shield" }, { id: 3, name: "potion" }]);
var rows = [], list = new cc.Node(), status = new cc.LabelTTF("", "Arial", 12), said = 0, polling = 0;
status.setPosition(160, 232);
scene.addChild(status);
scene.addChild(list);
function show(line) {
    var row = new cc.LabelTTF(line, "Arial", 12);
    row.setAnchorPoint(0, 0);
    list.addChild(row);
    rows.push(row);
    if (rows.length > 20)
        rows.shift().removeFromParent();
    rows.forEach(function (r, i) { r.setPosition(8, 220 - (rows.length - i) * 11); });
    count("chat lines");
}
function polled(text) { count(JSON.parse(text).length === 3 ? "polls" : "failed polls"); }
var chat = null, heard = [];
function connect() {
    chat = new WebSocket(WS + "/echo");
    chat.onmessage = function (event) { show(event.data); };
    chat.onclose = function () { count("chat closes"); chat = null; };
}
if (ONLINE)
    connect();
everyFrames(1, function () {
    status.setString("frame " + counts.frames + ", " + rows.length + " lines");
    if (!ONLINE)
        heard.splice(0).forEach(show);
});
everyFrames(60, function () {
    if (!ONLINE) {
        polled(LIST);
        return;
    }
    if (polling >= 3)
        return;
    ++polling;
    var xhr = new XMLHttpRequest();
    xhr.onreadystatechange = function () {
        if (xhr.readyState !== 4)
            return;
        --polling;
        if (xhr.status === 200)
            polled(xhr.responseText);
        else
            count("failed polls");
    };
    xhr.open("GET", HTTP + "/reply?body=" + encodeURIComponent(LIST));
    xhr.send();
});
everyFrames(120, function () {
    var line = "player " + (said++ % 7) + ": a line of chat, number " + said;
    if (!ONLINE)
        heard.push(line);
    else if (!chat)
        connect();
    else if (chat.readyState === WebSocket.OPEN)
        chat.send(line);
});
everyFrames(300, function () {
    sys.localStorage.setItem("save", JSON.stringify({ at: Date.now(), counts: counts, rows: rows.length }));
    count("saves");
});
JS
}
game_chat() { game_chat_of true; }
game_offline() { game_chat_of false; }

declare -A player_of
for game in "${games[@]}"; do
  demo_game "$work/$game"
  { head; "game_$game"; } >"$work/$game/main.js"
  "$player" "$work/$game" --headless --frames 1000000000 --size 320x240 --writable-path "$work/$game.w" \
    >"$work/$game.out" 2>&1 &
  player_of[$game]=$!
  pids+=("$!")
done

# One reading a second of each player still running: "second kib".
begin=$(date +%s)
running=${#games[@]}
while [ "$running" -gt 0 ]; do
  sleep 1
  running=0
  for game in "${games[@]}"; do
    rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/${player_of[$game]}/status" 2>/dev/null || true)
    [ -n "$rss" ] || continue
    running=$((running + 1))
    echo "$(($(date +%s) - begin)) $rss" >>"$work/$game.rss"
  done
done

if [ -n "${KEEP_READINGS:-}" ]; then
  mkdir -p "$KEEP_READINGS"
  for game in "${games[@]}"; do cp "$work/$game.rss" "$KEEP_READINGS/$game.rss"; done
fi
echo "$(nproc) cores, ${seconds} s each; MiB"
printf "%-9s %7s %7s %7s %9s %9s %10s %8s %6s\n" game warm end max end-warm max-warm last-third ceiling mean
for game in "${games[@]}"; do
  awk -v game="$game" '{ kib[NR] = $2 } END {
      n = NR; w = int(n / 10) > 0 ? int(n / 10) : 1; a = int(n / 3); b = int(n * 2 / 3)
      warm = kib[w]; end = kib[n]; max = 0; middle = 0; last = 0; middleSum = 0; lastSum = 0
      for (i = w; i <= n; i++) if (kib[i] > max) max = kib[i]
      for (i = a + 1; i <= b; i++) { if (kib[i] > middle) middle = kib[i]; middleSum += kib[i] }
      for (i = b + 1; i <= n; i++) { if (kib[i] > last) last = kib[i]; lastSum += kib[i] }
      printf "%-9s %7.1f %7.1f %7.1f %+9.1f %+9.1f %+10.1f %+8.1f %+6.1f\n", game, warm / 1024, end / 1024,
          max / 1024, (end - warm) / 1024, (max - warm) / 1024, (end - kib[b]) / 1024, (last - middle) / 1024,
          (lastSum / (n - b) - middleSum / (b - a)) / 1024 }' "$work/$game.rss"
done
for game in "${games[@]}"; do
  echo "  $game: $(sed -n 's/.*memory-levels: //p' "$work/$game.out")"
done
