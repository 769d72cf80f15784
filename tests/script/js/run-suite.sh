#!/bin/sh
# Runs one script suite: run-suite.sh PLAYER SCRIPT_LIB SUITE_LIB SUITE GAME_DIR FRAMES
# The game folder is made anew from the script library, the suites' library
# and the suite as main.js; the suite passes when the player exits 0 and the
# log shows that the suite reached assert.done().
set -u
player=$1 scriptlib=$2 suitelib=$3 suite=$4 game=$5 frames=$6
rm -rf "$game" && mkdir -p "$game/script" "$game/writable" || exit 1
cp -r "$scriptlib"/. "$game/script/" && cp -r "$suitelib"/. "$game/script/" && cp "$suite" "$game/main.js" || exit 1
# Suites may bring resources: a folder beside the suite named like it.
resources="${suite%.js}"
[ -d "$resources" ] && cp -rL "$resources"/. "$game/"
"$player" "$game" --headless --frames "$frames" --writable-path "$game/writable" >"$game/log.txt" 2>&1
status=$?
cat "$game/log.txt"
if [ $status -ne 0 ]; then
    echo "run-suite: the player exited $status"
    exit 1
fi
if ! grep -q "suite passed" "$game/log.txt"; then
    echo "run-suite: the suite did not reach assert.done()"
    exit 1
fi
