#!/usr/bin/env bash
# What hostile or large input at the network's edges costs a game, each case a
# small game of its own run headless against a loopback server, measured from
# outside the process (wall, CPU and peak resident memory by /usr/bin/time -v):
#   headers      XMLHttpRequest of an answer whose header "X-Nul" holds a NUL
#                byte and whose "X-High" holds the bytes E9 FF, and of one with
#                "X-High" alone: status, both headers, every header, the body
#   ws-send      WebSocket.send of one ASCII text of 1, 2, 4 and 8 MiB (set
#                WS_SIZES="1 2" for others) to the tests' WebSocket server:
#                on its quiet path the time until it has every frame, on its
#                echo path (which echoes each frame as a message, and the
#                game takes one message a frame) until every byte came back
#                (WS_PATHS=echo for one of them; WS_SERVER=FILE for another
#                server of the same command line)
#   ws-receive   one binary message of 1, 2, 4 and 8 MiB (WS_SIZES as above)
#                from the tests' WebSocket server ("big:N"): the time from
#                asking until it is in the script
#   sio-sid      SocketIO.connect to a server whose handshake names the session
#                ids in SIDS (a line break, a blank, a fragment, a plain one):
#                the request line the server then received, and the client's
#                lines
#   search-paths 100,000 search paths added (at the front, then at the end;
#                N=... for another count) by cc.FileUtils.addSearchPath, then
#                lookups of a missing name and of a name the last path holds
#   bench/network-boundary.sh [BUILD_DIR] [CASE...]
# PLAYER=path runs another player binary (an older build, to compare).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/outside.sh"
source "$root/bench/lib/rows-game.sh"
rows_options "headers ws-send ws-receive sio-sid search-paths" "$@"
work=${KEEP_WORK:-$(mktemp -d)}
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap 'stop_server; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

# start_server OUT COMMAND...: runs a loopback server that prints "port N"
# and ends when its input closes; sets port and server_pid.
start_server() {
  local out=$1
  shift
  stop_server
  rm -f "$work/server.in"
  mkfifo "$work/server.in"
  "$@" <"$work/server.in" >"$out" 2>&1 &
  server_pid=$!
  exec 3>"$work/server.in"
  wait_for_port "$out"
}

# A game of rows (bench/lib/rows-game.sh) that may also end the run with
# finish() and run a check every frame with everyFrame(check).
make_game() {
  {
    cat <<'EOF'
function finish() { cc.Director.getInstance().end(); }
// Runs check() every frame until it answers true.
function everyFrame(check) {
    var Waiter = cc.Scene.extend({
        onEnter: function () { this._super(); this.scheduleUpdate(); },
        update: function () { if (check()) this.unscheduleUpdate(); }
    });
    cc.Director.getInstance().runWithScene(new Waiter());
}
EOF
    cat
  } | rows_game "$1"
}

# raw_http_server [SID]: a loopback server that reads each request's head and
# answers with the bytes its path names in ANSWERS below, or, for the
# Socket.IO handshake, with the session id SID (Python escapes such as \r
# read as such); it prints the first lines of any other request (as Python's
# repr) and closes.
raw_http_server() {
  cat >"$work/raw_http.py" <<'EOF'
import socket, sys, threading
ANSWERS = {
    b"/nul": b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Nul: a\x00b\r\nX-High: \xe9\xff\r\nX-Last: z\r\n\r\nok",
    b"/high": b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-High: \xe9\xff\r\nX-Last: z\r\n\r\nok",
}
sid = sys.argv[1].encode().decode("unicode_escape").encode("latin-1") if len(sys.argv) > 1 else b""
body = sid + b":60:25:websocket"
ANSWERS[b"/socket.io/1"] = ANSWERS[b"/socket.io/1/"] = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (
    len(body), body)
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(16)
print("port %d" % server.getsockname()[1], flush=True)
def serve():
    while True:
        client, _ = server.accept()
        client.settimeout(5)
        head = b""
        try:
            while b"\r\n\r\n" not in head:
                chunk = client.recv(4096)
                if not chunk:
                    break
                head += chunk
        except OSError:
            pass
        path = head.split(b" ")[1] if head.count(b" ") > 1 else b""
        if path in ANSWERS:
            client.sendall(ANSWERS[path])
        else:
            for line in head.split(b"\r\n")[:3]:
                print("received: %r" % line, flush=True)
        client.close()
threading.Thread(target=serve, daemon=True).start()
sys.stdin.read()
EOF
  start_server "$work/raw_http.txt" python3 -u "$work/raw_http.py" "$@"
}

case_headers() {
  raw_http_server
  make_game headers <<EOF
var answered = [];
["/nul", "/high"].forEach(function (path) {
    var xhr = new XMLHttpRequest();
    xhr.onerror = function () { show(path + " onerror", "called"); };
    xhr.onreadystatechange = function () {
        show(path + " status", xhr.status);
        show(path + " X-Nul", xhr.getResponseHeader("X-Nul"));
        show(path + " X-High", xhr.getResponseHeader("X-High"));
        show(path + " X-Last", xhr.getResponseHeader("X-Last"));
        show(path + " getAllResponseHeaders", xhr.getAllResponseHeaders());
        show(path + " responseText", xhr.responseText);
        answered.push(path);
    };
    xhr.open("GET", "http://127.0.0.1:$port" + path);
    xhr.send();
});
// onerror comes right after its onreadystatechange.
var frames = 0;
everyFrame(function () {
    if (answered.length < 2 && ++frames < 6000)
        return false;
    finish();
    return true;
});
EOF
  echo "headers:"
  run_rows headers 100000
  sed -n 's/^calyx: \(HttpClient: .*\)/  log: \1/p' "$work/headers.out"
}

case_ws-send() {
  start_server "$work/ws.txt" python3 -u "${WS_SERVER:-$root/tests/support/ws/ws_server.py}"
  local mib path
  for mib in ${WS_SIZES:-1 2 4 8}; do
    for path in ${WS_PATHS:-quiet echo}; do
      make_game "ws-$path-$mib" <<EOF
var size = $mib * 1024 * 1024, received = 0, start = 0;
var text = new Array(size / 1024 + 1).join(new Array(1025).join("x"));
var socket = new WebSocket("ws://127.0.0.1:$port/$path");
socket.onopen = function () {
    start = Date.now();
    socket.send(text);
    // On the quiet path the list of frames comes once all arrived.
    if ("$path" === "quiet")
        socket.send("frames");
};
socket.onmessage = function (event) {
    if ("$path" === "quiet") {
        show("sent, frames the server received", JSON.parse(event.data).length);
        show("sent, ms", Date.now() - start);
    } else {
        received += event.data.length;
        if (received < size)
            return;
        show("echoed, ms", Date.now() - start);
    }
    socket.close();
    finish();
};
socket.onerror = function () { show("error after bytes", received); finish(); };
EOF
      echo "ws-send $mib MiB to /$path:"
      run_rows "ws-$path-$mib" 100000000
    done
  done
}

case_ws-receive() {
  start_server "$work/ws.txt" python3 -u "${WS_SERVER:-$root/tests/support/ws/ws_server.py}"
  local mib
  for mib in ${WS_SIZES:-1 2 4 8}; do
    make_game "ws-receive-$mib" <<EOF
var size = $mib * 1024 * 1024, start = 0;
var socket = new WebSocket("ws://127.0.0.1:$port/echo");
socket.binaryType = "arraybuffer";
socket.onopen = function () {
    start = Date.now();
    socket.send("big:" + size);
};
socket.onmessage = function (event) {
    show("received bytes", event.data.byteLength);
    show("received, ms", Date.now() - start);
    socket.close();
    finish();
};
socket.onerror = function () { show("error", 1); finish(); };
EOF
    echo "ws-receive of one $mib MiB binary message:"
    run_rows "ws-receive-$mib" 100000000
  done
}

case_sio-sid() {
  local sid
  local -a sids
  if [ -n "${SIDS:-}" ]; then
    read -r -a sids <<<"$SIDS"
  else
    sids=('abc\r\nX-Injected: 1' 'a b' 'abc#fragment' 'Ab-9_.~z')
  fi
  for sid in "${sids[@]}"; do
    raw_http_server "$sid"
    make_game sio <<EOF
var client = SocketIO.connect("http://127.0.0.1:$port");
client.on("error", function (text) { show("error", text); });
client.on("connect", function () { show("connect", true); });
client.on("disconnect", function () { show("disconnect", true); });
EOF
    echo "sio-sid ${sid}:"
    run_rows sio 120
    stop_server
    sed -n 's/^received: /  server received: /p' "$work/raw_http.txt"
    sed -n 's/^calyx: \(SocketIO: .*\)/  log: \1/p' "$work/sio.out"
  done
}

case_search-paths() {
  local n=${N:-100000} front
  for front in true false; do
    make_game "paths-$front" <<EOF
var files = cc.FileUtils.getInstance();
var start = Date.now();
for (var i = 0; i < $n; i++)
    files.addSearchPath("p" + i, $front);
show("$n addSearchPath(front $front), ms", Date.now() - start);
start = Date.now();
var found = files.fullPathForFilename("not-there.txt");
show("one lookup of a missing name, ms", Date.now() - start);
start = Date.now();
found = files.fullPathForFilename("here.txt");
show("one lookup of a name only the path added last holds, ms", Date.now() - start);
show("found", found.slice(-12));
start = Date.now();
var count = files.getSearchPaths().length;
show("getSearchPaths().length", count);
show("getSearchPaths, ms", Date.now() - start);
EOF
    mkdir -p "$work/paths-$front/p$((n - 1))"
    echo here >"$work/paths-$front/p$((n - 1))/here.txt"
    echo "search-paths, front $front:"
    run_rows "paths-$front" 2
  done
}

for c in "${cases[@]}"; do
  "case_$c"
done
