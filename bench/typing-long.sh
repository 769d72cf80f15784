#!/usr/bin/env bash
# Scripted typing from outside the player: one --type of BYTES bytes into a
# text field attached in the first scene's onEnter, with a keyboard listener
# counting the key presses it hears. Cases:
#  - ascii: letters, digits, spaces and punctuation, capitals among them
#    (each a key of a US keyboard: its press, text and release, Shift around
#    the shifted ones), BYTES characters;
#  - accented: "é" only (no key: text alone, in runs), BYTES / 2 characters;
#  - edits: "ab\b" (a, b, Backspace) BYTES / 4 times: as many pieces as keys,
#    the field ending with BYTES / 4 characters.
# For each: the player's peak resident memory and wall time (/usr/bin/time
# -v), its exit status, and what the game logged: the field's length in
# UTF-16 units and the key presses heard. Every character of a key reaches
# the field as its own edit, as from a keyboard, and the field takes its
# whole text again at each edit: the time grows with the square of the
# length.
#   bench/typing-long.sh [PLAYER] [BYTES...]
# Defaults: build/src/app/calyx-player; 1000 10000 100000 (one argument
# holds at most 128 KiB).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build/src/app/calyx-player}
shift $(( $# > 0 ? 1 : 0 )) || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
. "$root/bench/lib/outside.sh"
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

game=$work/game
demo_game "$game"
cat >"$game/main.js" <<'GAME'
var director = cc.Director.getInstance();
var pressed = 0;
var field = null;
var Typing = cc.Scene.extend({
    onEnter: function () {
        this._super();
        // Not drawn: the cost measured is the typing's, not a huge label's.
        field = ccui.TextField.create("", "Arial", 12);
        field.setVisible(false);
        this.addChild(field);
        field.attachWithIME();
        var keys = cc.EventListenerKeyboard.create();
        keys.onKeyPressed = function () { pressed += 1; };
        director.getEventDispatcher().addEventListenerWithSceneGraphPriority(keys, this);
        this.scheduleUpdate();
    },
    update: function () {
        console.log("typed: field " + field.getString().length + " pressed " + pressed);
    }
});
director.runWithScene(new Typing());
GAME

# text KIND BYTES: the text typed, BYTES bytes of UTF-8.
text() {
  python3 -c '
import sys
kind, n = sys.argv[1], int(sys.argv[2])
if kind == "edits":
    sys.stdout.write("ab\\b" * (n // 4))
else:
    unit = "Hello, World! 0-9 [x] {y}; " if kind == "ascii" else "\u00e9"
    n = n if kind == "ascii" else n // 2
    sys.stdout.write((unit * (n // len(unit) + 1))[:n])
' "$1" "$2"
}

printf "%-9s %8s %10s %9s %5s %s\n" case bytes peak_kib wall exit logged
for bytes in "${sizes[@]}"; do
  for kind in ascii accented edits; do
    typed=$(text "$kind" "$bytes")
    timed_run "$work/out.txt" "$work/time.txt" "$player" "$game" --headless --frames 4 --size 64x48 \
      --writable-path "$work/w" --type "$typed"
    status=$(sed -n 's/.*Exit status: //p' "$work/time.txt")
    logged=$(grep -o "typed: .*" "$work/out.txt" | tail -n 1 || true)
    dropped=$(grep -c "typed input dropped" "$work/out.txt" || true)
    [ "$dropped" = 0 ] || logged="$logged; input dropped: $(grep -o "typed input dropped.*" "$work/out.txt" | head -n 1)"
    printf "%-9s %8d %10d %9s %5s %s\n" "$kind" "$bytes" "$peak" "$wall" "${status:-0}" "$logged"
  done
done
