#!/bin/sh
# Runs one script suite: run-suite.sh PLAYER SCRIPT_LIB SUITE_LIB SUITE GAME_DIR FRAMES
# The game folder is made anew from the script library, the suites' library
# and the suite as main.js; the suite passes when the player exits 0 and the
# log shows that the suite reached assert.done().
# A suite whose first lines hold "// reported-errors: allowed" may leave
# script errors reported (it hands the engine callbacks that fail later on
# purpose): the player's exit for reported errors is then accepted, after a
# complete run only (its closing complaint in the log), never with a
# sanitizer report.
set -u
player=$1 scriptlib=$2 suitelib=$3 suite=$4 game=$5 frames=$6
rm -rf "$game" && mkdir -p "$game/script" "$game/writable" || exit 1
cp -r "$scriptlib"/. "$game/script/" && cp -r "$suitelib"/. "$game/script/" && cp "$suite" "$game/main.js" || exit 1
# Suites may bring resources: a folder beside the suite named like it.
resources="${suite%.js}"
[ -d "$resources" ] && cp -rL "$resources"/. "$game/"
# A suite whose first lines hold "// http-server: yes" gets the tests'
# loopback HTTP server for its run; "script/test-server.js" gives its address
# as TEST_SERVER. The server ends when this script does (its input closes).
if head -n 5 "$suite" | grep -q "^// http-server: yes"; then
    server_script="$(cd "$(dirname "$0")/../../support/http" && pwd)/test_server.py"
    mkfifo "$game/server.in" || exit 1
    python3 "$server_script" <"$game/server.in" >"$game/server.txt" 2>&1 &
    server_pid=$!
    exec 3>"$game/server.in"
    trap 'kill $server_pid 2>/dev/null' EXIT
    port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$game/server.txt" 2>/dev/null | head -n 1)
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "run-suite: the HTTP server did not start"; cat "$game/server.txt"; exit 1; }
    echo "var TEST_SERVER = \"http://127.0.0.1:$port\";" >"$game/script/test-server.js"
fi
# "// ws-server: yes" does the same with the tests' loopback WebSocket
# server; "script/test-ws-server.js" gives its address as TEST_WS_SERVER.
if head -n 5 "$suite" | grep -q "^// ws-server: yes"; then
    ws_script="$(cd "$(dirname "$0")/../../support/ws" && pwd)/ws_server.py"
    mkfifo "$game/ws-server.in" || exit 1
    python3 "$ws_script" <"$game/ws-server.in" >"$game/ws-server.txt" 2>&1 &
    ws_pid=$!
    exec 4>"$game/ws-server.in"
    trap 'kill ${server_pid:-} $ws_pid 2>/dev/null' EXIT
    ws_port=""
    for _ in $(seq 100); do
        ws_port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$game/ws-server.txt" 2>/dev/null | head -n 1)
        [ -n "$ws_port" ] && break
        sleep 0.1
    done
    [ -n "$ws_port" ] || { echo "run-suite: the WebSocket server did not start"; cat "$game/ws-server.txt"; exit 1; }
    echo "var TEST_WS_SERVER = \"ws://127.0.0.1:$ws_port\";" >"$game/script/test-ws-server.js"
fi
# The player runs in the game folder: paths a suite hands to file natives
# resolve there.
(cd "$game" && exec "$player" "$game" --headless --frames "$frames" --writable-path "$game/writable") >"$game/log.txt" 2>&1
status=$?
cat "$game/log.txt"
if grep -q "Sanitizer\|runtime error:" "$game/log.txt"; then
    echo "run-suite: the log holds a sanitizer report"
    exit 1
fi
if [ $status -eq 1 ] && head -n 5 "$suite" | grep -q "^// reported-errors: allowed" &&
   grep -q "^calyx-player: a script failed (see the log)$" "$game/log.txt"; then
    echo "run-suite: reported script errors accepted for this suite"
    status=0
fi
if [ $status -ne 0 ]; then
    echo "run-suite: the player exited $status"
    exit 1
fi
if ! grep -q "suite passed" "$game/log.txt"; then
    echo "run-suite: the suite did not reach assert.done()"
    exit 1
fi
