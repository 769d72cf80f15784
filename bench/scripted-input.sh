#!/usr/bin/env bash
# The player's scripted input as a maker meets it, from outside the process:
# each case runs a small game headless and prints the exit status, the peak
# resident memory and wall time (/usr/bin/time -v), what the game logged and
# the player's own lines on standard error. The game: a loading scene that
# puts a menu in its own place after 4 frames; the menu's onEnter attaches a
# text field, and a keyboard listener logs the codes it hears.
#  - type-late: --type hello (types into the loading scene);
#  - type-at: --type-at 12:hello (types into the menu's field);
#  - codes: --type-at 12:aA! (the codes the listener hears);
#  - release-past: --tap 12:10,10 --drag 8:10,10:20,20 --frames 12;
#  - before-scene: --tap 1:10,10 --key 2:A;
#  - far-click: --click 3:5000,20:left on a 480x320 surface;
#  - plus-wheel: --wheel 3:10,10:+1,0;
#  - many-none, many-keys, many-taps: 20,003 frames with no scripted input,
#    with 100,000 --key and with 100,000 --tap, 5 a frame over frames 3 to
#    20,002 (once the game's scene has entered), the options passed as
#    arguments (the stack limit raised for the room); their cost is the wall
#    time beside many-none's.
#   bench/scripted-input.sh [PLAYER] [CASES]
# CASES: a comma-separated choice of the above (all by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build/src/app/calyx-player}
cases=${2:-type-late,type-at,codes,release-past,before-scene,far-click,plus-wheel,many-none,many-keys,many-taps}
. "$root/bench/lib/outside.sh"
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

game=$work/game
demo_game "$game"
cat >"$game/main.js" <<'GAME'
var director = cc.Director.getInstance();
var Menu = cc.Scene.extend({
    onEnter: function () {
        this._super();
        var field = ccui.TextField.create("your name", "Arial", 24);
        field.setPosition(240, 160);
        this.addChild(field);
        field.attachWithIME();
        var keys = cc.EventListenerKeyboard.create();
        var heard = [];
        keys.onKeyPressed = function (code) { heard.push(code); };
        director.getEventDispatcher().addEventListenerWithSceneGraphPriority(keys, this);
        this.schedule(function () { console.log("menu: field [" + field.getString() + "] heard " + heard); }, 0);
    }
});
var Loading = cc.Scene.extend({
    onEnter: function () {
        this._super();
        var frames = 0;
        this.schedule(function () {
            if (++frames === 4)
                director.replaceScene(new Menu());
        }, 0);
    }
});
director.runWithScene(new Loading());
GAME

# The game of the many-* cases: one scene whose listeners count the keys
# and touches they hear, logged every 5,000 frames.
many_game=$work/many
demo_game "$many_game"
cat >"$many_game/main.js" <<'GAME'
var director = cc.Director.getInstance();
var scene = new cc.Scene();
var keys = 0, touches = 0, frames = 0;
var k = cc.EventListenerKeyboard.create();
k.onKeyPressed = function () { ++keys; };
director.getEventDispatcher().addEventListenerWithSceneGraphPriority(k, scene);
var t = cc.EventListenerTouchOneByOne.create();
t.onTouchBegan = function () { ++touches; return true; };
director.getEventDispatcher().addEventListenerWithSceneGraphPriority(t, scene);
scene.schedule(function () {
    if (++frames % 5000 === 0)
        console.log("many: " + keys + " keys and " + touches + " touches heard by frame " + frames);
}, 0);
director.runWithScene(scene);
GAME

# run_case NAME [OPTION...]: the menu game (run_game GAME NAME ... another).
run_case() {
  run_game "$game" "$@"
}

run_game() {
  local played=$1 name=$2
  shift 2
  timed_run "$work/out.txt" "$work/time.txt" "$player" "$played" --headless --size 480x320 --writable-path "$work/w" "$@"
  local status logged
  status=$(sed -n 's/.*Exit status: //p' "$work/time.txt")
  logged=$(grep -oE "(menu|many): .*" "$work/out.txt" | tail -n 1 || true)
  printf "%s: exit %s, peak %s KiB, wall %s; %s\n" "$name" "${status:-0}" "$peak" "$wall" "${logged:-the game logged nothing}"
  grep "^calyx-player:" "$work/time.txt" | sed 's/^/    /' || true
}

# --OPTION F:VALUE for 100,000 options, 5 a frame over frames 3 to 20,002.
many() {
  local option=$1 value=$2 i
  many_args=()
  for ((i = 0; i < 100000; i++)); do
    many_args+=("--$option=$((i / 5 + 3)):$value")
  done
}

for c in ${cases//,/ }; do
  case $c in
    type-late) run_case "$c" --frames 14 --type hello ;;
    type-at) run_case "$c" --frames 14 --type-at 12:hello ;;
    codes) run_case "$c" --frames 14 --type-at 12:aA! ;;
    release-past) run_case "$c" --frames 12 --tap 12:10,10 --drag 8:10,10:20,20 ;;
    before-scene) run_case "$c" --frames 4 --tap 1:10,10 --key 2:A ;;
    far-click) run_case "$c" --frames 4 --click 3:5000,20:left ;;
    plus-wheel) run_case "$c" --frames 4 --wheel 3:10,10:+1,0 ;;
    many-none) run_game "$many_game" "$c" --frames 20003 ;;
    many-keys) many key A; (ulimit -s 65536; run_game "$many_game" "$c" --frames 20003 "${many_args[@]}") ;;
    many-taps) many tap 10,10; (ulimit -s 65536; run_game "$many_game" "$c" --frames 20003 "${many_args[@]}") ;;
    *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done
