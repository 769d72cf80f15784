#!/usr/bin/env bash
# XMLHttpRequest beside answers that stall: a game sends two requests whose
# answers announce 255 MiB each, send 10 bytes and then nothing (the tests'
# loopback server holds them up to 60 s), and once both have reached the
# server, a request for 4 MiB. The stalled answers charge the total buffering
# bound (512 MiB) only what has arrived, so the 4 MiB request must load.
#   bench/xhr-stalled.sh [BUILD_DIR | PLAYER]
# Prints how the 4 MiB request ended and how long it took, the wall time, the
# CPU time and the peak resident memory, beside those of the same game
# sending nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build}
[ -d "$player" ] && player=$player/src/app/calyx-player
work=$(mktemp -d)
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$root/bench/lib/xhr-game.sh"
xhr_game_start "XHR stalled"

# game STALLED: the game with STALLED stalled answers (0: the idle game).
game() {
  cat >"$work/game/main.js" <<JS
var STALLED = $1, SIZE = 4194304, start = Date.now(), polling = false, inFlight = 0, sentAt = 0, took = 0,
    result = "";
// then(xhr) at the answer; a network error has status 0 or -1.
function get(path, type, then) {
    var xhr = new XMLHttpRequest();
    xhr.onreadystatechange = function () { then(xhr); };
    xhr.open("GET", "http://127.0.0.1:$port" + path);
    if (type)
        xhr.responseType = type;
    xhr.send();
}
var Waiter = cc.Scene.extend({
    onEnter: function () {
        this._super();
        for (var i = 0; i < STALLED; ++i)
            get("/stall/bench?length=267386880&send=10&i=" + i, null, function () {});
        this.scheduleUpdate();
    },
    update: function () {
        var now = Date.now();
        if (result || STALLED === 0 || now - start > 150000) {
            if (STALLED)
                cc.log("xhr-stalled: the 4 MiB request " + (result || "got no answer")
                       + (took ? ", answered " + took + " ms after its send" : ""));
            this.unscheduleUpdate();
            cc.Director.getInstance().end();
            return;
        }
        if (!inFlight && !polling) {
            polling = true;
            get("/__counts", null, function (xhr) {
                polling = false;
                if (xhr.status === 200 && (JSON.parse(xhr.responseText)["/stall/bench"] || 0) >= STALLED)
                    inFlight = Date.now();
            });
        } else if (inFlight && !sentAt && now - inFlight > 500) {
            sentAt = Date.now();
            get("/bytes/" + SIZE, "arraybuffer", function (xhr) {
                took = Date.now() - sentAt;
                result = xhr.status === 200 && xhr.response.byteLength === SIZE
                    ? "loaded " + SIZE + " bytes" : "failed (status " + xhr.status + ")";
            });
        }
    }
});
cc.Director.getInstance().runWithScene(new Waiter());
JS
}

game 0
xhr_game_run "$player" idle xhr-stalled
base=$peak
game 2
xhr_game_run "$player" stalled xhr-stalled
awk -v p="$peak" -v b="$base" 'BEGIN { printf "  extra %.1f MiB\n", (p - b) / 1024 }'
