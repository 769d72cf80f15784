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
# start_server NAME SCRIPT SCHEME VARIABLE FD [RUNNER [ROOT]]: runs a loopback test
# server for the suite (it ends when this script does: its input closes) and
# writes "script/test-NAME.js" giving its address as VARIABLE; descriptor FD
# keeps its input open. RUNNER (default $CALYX_PYTHON3, else python3) runs the script; ROOT is
# the folder a file server serves.
python="${CALYX_PYTHON3:-python3}"
server_pids=""
trap 'kill $server_pids 2>/dev/null' EXIT
start_server() {
    mkfifo "$game/$1.in" || exit 1
    ${6:-$python} "$2" ${7:+--root "$7"} <"$game/$1.in" >"$game/$1.txt" 2>&1 &
    local pid=$!
    server_pids="$server_pids $pid"
    eval "exec $5>\"\$game/\$1.in\""
    # A loaded machine can take many seconds to start an interpreter: wait
    # while the server lives, within a bound for a hang only.
    port=""
    for _ in $(seq 3000); do
        port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$game/$1.txt" 2>/dev/null | head -n 1)
        [ -n "$port" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "run-suite: the $1 did not start"; cat "$game/$1.txt"; exit 1; }
    echo "var $4 = \"$3://127.0.0.1:$port\";" >"$game/script/test-$1.js"
}
support="$(cd "$(dirname "$0")/../../support" && pwd)"
# "// http-server: yes" in a suite's first lines: the tests' HTTP server,
# as TEST_SERVER from "script/test-server.js"; it serves the game folder
# under /files/, and "@TEST_SERVER@" in the game's "*.manifest" files becomes
# its address.
if head -n 5 "$suite" | grep -q "^// http-server: yes"; then
    start_server server "$support/http/test_server.py" http TEST_SERVER 3 "$python" "$game"
    find "$game" -name "*.manifest" -exec sed -i "s|@TEST_SERVER@|http://127.0.0.1:$port|g" {} +
fi
# "// ws-server: yes": the tests' WebSocket server, as TEST_WS_SERVER from
# "script/test-ws-server.js".
if head -n 5 "$suite" | grep -q "^// ws-server: yes"; then
    start_server ws-server "$support/ws/ws_server.py" ws TEST_WS_SERVER 4
fi
# "// sio-server: yes": the tests' Socket.IO server (node, with the socket.io
# package the install script keeps outside the tree), as TEST_SIO_SERVER from
# "script/test-sio-server.js". Without node, npm or the package the suite is
# skipped (exit 77), never passed.
if head -n 5 "$suite" | grep -q "^// sio-server: yes"; then
    if ! modules=$("$support/sio/install.sh" 2>&1); then
        echo "run-suite: SKIPPED, no Socket.IO test server: $modules"
        exit 77
    fi
    start_server sio-server "$support/sio/sio_server.js" http TEST_SIO_SERVER 5 "env NODE_PATH=$modules node"
fi
# "// type: TEXT" lines among a suite's first lines: the player types each
# TEXT once the suite's first scene has entered, in order (its --type: "\n"
# Return, "\b" Backspace), through the window system's queue like real keys;
# "// type-at: F:TEXT" lines type TEXT at frame F (its --type-at).
# "// key: F:NAME" lines press the key NAME at frame F (its --key); "// click:
# F:X,Y:BUTTON" and "// wheel: F:X,Y:DX,DY" lines work the mouse (its --click
# and --wheel).
set --
while IFS= read -r line; do
    case $line in
        "// type: "*) set -- "$@" --type "${line#// type: }" ;;
        "// type-at: "*) set -- "$@" --type-at "${line#// type-at: }" ;;
        "// key: "*) set -- "$@" --key "${line#// key: }" ;;
        "// click: "*) set -- "$@" --click "${line#// click: }" ;;
        "// wheel: "*) set -- "$@" --wheel "${line#// wheel: }" ;;
    esac
done <<EOF
$(head -n 5 "$suite")
EOF
# The player runs in the game folder: paths a suite hands to file natives
# resolve there. Its language is English wherever the suites run.
(cd "$game" && exec env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG "$player" "$game" --headless --frames "$frames" --writable-path "$game/writable" "$@") >"$game/log.txt" 2>&1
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
