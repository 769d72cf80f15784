#!/usr/bin/env bash
# XMLHttpRequest at its total buffering bound: a game sends N requests (20 by
# default) whose answers never end (the tests' loopback server sends filler
# until the client goes, at most 1 GiB each) and ends once all are answered,
# or after 150 s. Each must be refused as a network error when its buffer's
# next step passes the bound (512 MiB), not left to the read time-out.
#   bench/xhr-endless.sh [BUILD_DIR | PLAYER] [N] [announced]
# With "announced" each answer is 255 MiB and announces it: those that fit
# the bound together load, the others fail as the bound fills.
# Prints the answers (errors by reason), the wall time, the CPU time and the
# peak resident memory, beside those of the same game sending nothing; the
# extra memory should stay below the bound.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build}
[ -d "$player" ] && player=$player/src/app/calyx-player
count=${2:-20}
answer="endless/1073741824?i="
[ "${3:-}" = announced ] && answer="endless/267386880?announce=1&i="
work=$(mktemp -d)
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$root/bench/lib/xhr-game.sh"
xhr_game_start "XHR endless"

# game N: the game sending N requests.
game() {
  cat >"$work/game/main.js" <<JS
var N = $1, start = Date.now(), done = 0, errors = 0, last = 0;
var Waiter = cc.Scene.extend({
    onEnter: function () {
        this._super();
        for (var i = 0; i < N; ++i) {
            var xhr = new XMLHttpRequest();
            // Every answer comes to onreadystatechange; a network error then
            // to onerror too.
            xhr.onreadystatechange = function () { done++; last = Date.now() - start; };
            xhr.onerror = function () { errors++; };
            xhr.open("GET", "http://127.0.0.1:$port/$answer" + i);
            xhr.send();
        }
        this.scheduleUpdate();
    },
    update: function () {
        if (done === N || Date.now() - start > 150000) {
            cc.log("xhr-endless: " + done + " of " + N + " answered, " + errors + " errors, " + (done - errors)
                   + " loads, the last after " + last + " ms");
            this.unscheduleUpdate();
            cc.Director.getInstance().end();
        }
    }
});
cc.Director.getInstance().runWithScene(new Waiter());
JS
}

game 0
xhr_game_run "$player" idle xhr-endless
base=$peak
game "$count"
xhr_game_run "$player" endless xhr-endless
awk -v p="$peak" -v b="$base" 'BEGIN { printf "  extra %.0f MiB for a bound of 512 MiB (ratio %.2f)\n", (p - b) / 1024, (p - b) / 1024 / 512 }'
