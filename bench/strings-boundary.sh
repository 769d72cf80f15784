#!/usr/bin/env bash
# Strings that cross between a game's scripts and the engine, each case a
# small game of its own run headless, measured from outside the process
# (wall and CPU time and peak resident memory by /usr/bin/time -v):
#   storage     sys.localStorage.setItem of a value holding a NUL, a lone high
#               or low surrogate (also in a key), read back in the same run and
#               in a second launch on the same writable path (from the file)
#   label       cc.Label setString / getString of the same texts
#   file-nul    getStringFromFile of a file holding "a", NUL, "b"
#   file-ff     getStringFromFile of "a", 0xFF, "b"
#   file-2mib   getStringFromFile of 2 MiB of ASCII whose last byte starts a
#               sequence (0xC3)
#   asset-key   an update whose manifest lists the asset keys "r/nul\u0000x"
#               (an escaped NUL) and "r/" 0xFF "x" (a raw byte): the ids that
#               reach the assets manager's listener
#   event       a custom event named "ev\u0000a" heard by a listener of that
#               name and not by one of "ev\u0000b"
#   console     console.log and cc.log of "a\u0000b": the bytes on standard output
#   speed       (not run by default) what the conversions cost: a game that
#               times string calls, localStorage reads and file reads
#   bench/strings-boundary.sh [BUILD_DIR] [CASE...]
# PLAYER=path runs another player binary (an older build, to compare). Each
# case prints one line per value: what came back, as JSON (null when null).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/outside.sh"
source "$root/bench/lib/rows-game.sh"
rows_options "storage label file-nul file-ff file-2mib asset-key event console" "$@"
work=$(mktemp -d)
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

case_storage() {
  rows_game storage <<'EOF'
var s = sys.localStorage;
var values = { nul: "a\u0000b", high: "x\ud800y", low: "x\udc00y", pair: "x\ud83c\udfaey", ends: "\u0000mid\u0000",
               ascii: "plain" };
var first = s.getItem("nul") === "";
for (var k in values) {
    if (first)
        s.setItem(k, values[k]);
    show((first ? "same run " : "next run ") + k, s.getItem(k));
}
if (first)
    s.setItem("key\ud800", "under a lone surrogate");
show((first ? "same run " : "next run ") + "key holding a lone surrogate", s.getItem("key\ud800"));
show("key cut at the NUL (\"key\")", s.getItem("key"));
show("key \"\"", s.getItem(""));
EOF
  echo "storage, first launch:"
  run_rows storage 2
  echo "storage, second launch (same writable path):"
  run_rows storage 2
}

case_label() {
  rows_game label <<'EOF'
var label = cc.Label.createWithSystemFont("", "DejaVu Sans", 20);
["a\u0000b", "x\ud800y", "x\udc00y", "x\ud83c\udfaey"].forEach(function (text) {
    label.setString(text);
    show("label " + JSON.stringify(text), label.getString());
});
EOF
  echo "label:"
  run_rows label 2
}

case_file() {
  local name=$1 bytes=$2
  rows_game "$name" <<'EOF'
var text = cc.FileUtils.getInstance().getStringFromFile("text.bin");
show("getStringFromFile", text);
if (text !== null && text.length > 8)
    show("its last characters", text.slice(-3));
EOF
  printf "$bytes" >"$work/$name/text.bin"
  echo "$name:"
  run_rows "$name" 2
}

case_file-2mib() {
  rows_game file-2mib <<'EOF'
var text = cc.FileUtils.getInstance().getStringFromFile("text.bin");
show("getStringFromFile", text);
if (text !== null)
    show("its last characters", text.slice(-3));
EOF
  python3 -c 'import sys; sys.stdout.buffer.write(b"x" * (2 * 1024 * 1024 - 1) + b"\xc3")' >"$work/file-2mib/text.bin"
  echo "file-2mib:"
  run_rows file-2mib 2
}

case_asset-key() {
  # Python's own file server on the manifests: every asset is a 404.
  mkdir -p "$work/site"
  python3 -u -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >"$work/server.txt" 2>&1 &
  server_pid=$!
  port=""
  for _ in $(seq 300); do
    port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.txt" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "the file server did not start" >&2; exit 1; }
  rows_game asset-key <<'EOF'
var writable = cc.FileUtils.getInstance().getWritablePath();
var manager = new cc.AssetsManager("bundle/project.manifest", writable + "/update");
manager.retain();
var seen = {};
var listener = cc.EventListenerAssetsManager.create(manager, function (event) {
    var id = event.getAssetId();
    if (id === "" || id === "@unpack" || seen[JSON.stringify(id)])
        return;
    seen[JSON.stringify(id)] = true;
    show("asset id of event " + event.getEventCode(), id);
});
cc.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
manager.update();
EOF
  mkdir -p "$work/asset-key/bundle"
  python3 - "$work" "$port" <<'EOF'
import sys
work, port = sys.argv[1], sys.argv[2]
base = "http://127.0.0.1:%s/" % port
head = ('"packageUrl":"%spkg/","remoteManifestUrl":"%sproject.manifest","remoteVersionUrl":"%sversion.manifest"'
        % (base, base, base)).encode()
open(work + "/asset-key/bundle/project.manifest", "wb").write(b'{"version":"1.0",' + head + b',"assets":{}}')
open(work + "/site/version.manifest", "wb").write(b'{"version":"2.0",' + head + b'}')
assets = b'"r/nul\\u0000x":{"md5":"1"},"r/\xffx":{"md5":"2"},"r/plain":{"md5":"3"}'
open(work + "/site/project.manifest", "wb").write(b'{"version":"2.0",' + head + b',"assets":{' + assets + b'}}')
EOF
  echo "asset-key:"
  run_rows asset-key 240
}

case_event() {
  rows_game event <<'EOF'
var dispatcher = cc.Director.getInstance().getEventDispatcher();
var heard = [];
dispatcher.addCustomListener("ev\u0000a", function (event) { heard.push(event.getEventName()); });
dispatcher.addCustomListener("ev\u0000b", function (event) { heard.push("wrong listener: " + event.getEventName()); });
dispatcher.dispatchEvent(new cc.EventCustom("ev\u0000a"));
heard.forEach(function (name) { show("heard", name); });
EOF
  echo "event:"
  run_rows event 2
}

case_console() {
  rows_game console <<'EOF'
console.log("console.log: a\u0000b end");
cc.log("cc.log: a\u0000b end");
console.log("lone: x\ud800y end");
EOF
  echo "console:"
  run_rows console 2
  python3 - "$work/console.out" <<'EOF'
import sys
for line in open(sys.argv[1], "rb").read().split(b"\n"):
    if b"log:" in line or b"lone:" in line:
        print("  stdout line: %r" % line)
EOF
}

# The conversions' cost: script strings to the engine and back (a node's
# name: 1,000,000 setName/getName pairs for each kind of text), 100,000
# localStorage getItem calls of a 64-character value, and 20 reads of a
# 2 MiB ASCII file. The game times itself; wall and peak come from outside.
case_speed() {
  rows_game speed <<'EOF'
var node = new cc.Node();
[["ascii", "hero-001"], ["latin-1", "caf\u00e9 cr\u00e8me"], ["wide", "\u82f1\u96c4 \ud83c\udfae"],
 ["long ascii", new Array(1025).join("x")]].forEach(function (row) {
    var start = Date.now(), back;
    for (var i = 0; i < 1000000; i++) {
        node.setName(row[1]);
        back = node.getName();
    }
    show("1e6 setName/getName, " + row[0] + ", ms", Date.now() - start);
});
sys.localStorage.setItem("speed", new Array(65).join("v"));
var start = Date.now();
for (var i = 0; i < 100000; i++)
    sys.localStorage.getItem("speed");
show("1e5 localStorage.getItem, ms", Date.now() - start);
start = Date.now();
for (var j = 0; j < 20; j++)
    cc.FileUtils.getInstance().getStringFromFile("big.txt");
show("20 getStringFromFile of 2 MiB, ms", Date.now() - start);
EOF
  python3 -c 'import sys; sys.stdout.buffer.write(b"x" * (2 * 1024 * 1024))' >"$work/speed/big.txt"
  echo "speed:"
  run_rows speed 2
}

for c in "${cases[@]}"; do
  case $c in
    file-nul) case_file file-nul 'a\000b' ;;
    file-ff) case_file file-ff 'a\377b' ;;
    *) "case_$c" ;;
  esac
done
