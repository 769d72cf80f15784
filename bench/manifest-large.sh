#!/usr/bin/env bash
# A hot update whose remote manifest lists N small assets (1,000,000 by
# default: a manifest of about 29 MB, inside the download bound). A game runs
# cc.AssetsManager against a loopback server that serves the manifests and
# a one-byte body for every asset, for SECONDS seconds (default 20), then
# quits; a second launch on the same writable path must pick up the update
# where the first left it.
#   bench/manifest-large.sh [BUILD_DIR] [N] [SECONDS]
# CASE=NAME runs a manifest of another shape instead (N is then unused):
#   bom         the bundled manifest, the version file and the remote manifest
#               each begin with a UTF-8 byte order mark (3 assets)
#   bom-remote  only the version file and the remote manifest do
#   deep        400 assets, each with a member the engine does not use nested
#               505 levels deep (arrays in arrays: some 0.43 MB in all)
#   long-key    one asset whose key is 30 MiB long, beside 3 small ones (a
#               manifest of some 31.5 MB)
#   search-paths     100,000 search paths (989 KB; SEARCH_PATHS=n for n) and
#               one asset
#   search-path-long one search path of 30 MiB and one asset
#   collide     600,000 assets whose 24-byte keys std::hash puts in one run of
#               slots of the asset table (28 MB); random-keys: as many random
#               keys of the same size. Read as the downloaded manifest.
#   collide-bundle, random-keys-bundle: the same manifests shipped as the
#               bundle's, read by the manager's constructor
#   deep-folders version 2 installs one asset 999 folders deep (first launch);
#               version 3 lists 1,024 assets in that folder (2.1 MB, second
#               launch)
#   one-byte    N one-byte assets (200,000 by default: 9.4 MB), each naming
#               its path; run it with SECONDS=30 to compare the bytes written
# PLAYER=path runs another player binary (an older build, to compare);
# RELAUNCH_PLAYER=path runs the last launch with another one (what an older
# build installed, relaunched on this one).
# For each launch it prints the peak resident memory, the frames run, the
# frames a 60 Hz display would have shown in the first 10 s (1/60 s slots
# holding at least one update), the longest gap between two update() calls
# and when it began, the milestone events with their times, and the sizes of
# the files left in the storage folder. Headless frames are not paced: the
# gaps are what counts. N=1 gives the player's own memory, to compare.
# Each launch also times 10 lookups of missing files right after the manager
# is made and again at the update's end, and reads the player's
# /proc/<pid>/io: the bytes it wrote (write_bytes, what reached the disk's
# page cache; wchar, what it handed to write calls, sockets included).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/outside.sh"
build=${1:-$root/build}
case_name=${CASE:-large}
default_count=1000000
[ "$case_name" = one-byte ] && default_count=200000
count=${2:-$default_count}
seconds=${3:-20}
player=${PLAYER:-$build/src/app/calyx-player}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/game/script" "$work/game/bundle" "$work/site" "$work/w"
cp "$root/samples/demo/script/jsb_boot.js" "$work/game/script/"
cat >"$work/game/config.json" <<'EOF'
{ "init_cfg": { "name": "Manifest large", "width": 320, "height": 240, "isLandscape": true, "entry": "main.js" } }
EOF

# The package server: the manifests from site/, one byte for anything under
# /pkg/. It ends when its input closes (with this script).
cat >"$work/server.py" <<'EOF'
import http.server, os, sys, threading
site = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        if self.path.startswith("/pkg/"):
            body = b"x"
        else:
            name = os.path.join(site, os.path.basename(self.path))
            if not os.path.isfile(name):
                self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers(); return
            with open(name, "rb") as f:
                body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
    do_HEAD = do_GET
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128
server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
print("port %d" % server.server_address[1], flush=True)
while sys.stdin.read(1):
    pass
EOF
mkfifo "$work/server.in"
python3 "$work/server.py" "$work/site" <"$work/server.in" >"$work/server.txt" 2>&1 &
server_pid=$!
exec 3>"$work/server.in"
wait_for_port "$work/server.txt"

# Keys that std::hash (the table's hash before it was keyed) sends into one
# run of slots of a table of 2^21 slots, made by a small C++ program.
if [ "$case_name" = collide ] || [ "$case_name" = collide-bundle ]; then
  cat >"$work/keys.cpp" <<'EOF'
#include <cstdio>
#include <functional>
#include <string_view>
int main()
{
    char key[32];
    for (unsigned long i = 0, made = 0; made < 600000; ++i) {
        std::snprintf(key, sizeof key, "c%023lx", i);
        if ((std::hash<std::string_view> {}(std::string_view(key, 24)) & ((1u << 21) - 1)) < 600000) {
            std::puts(key);
            ++made;
        }
    }
}
EOF
  g++ -O2 -o "$work/keys" "$work/keys.cpp"
  "$work/keys" >"$work/keys.txt"
fi

# The bundle ships version 1.0 without assets; the server has 2.0 with the
# case's assets (deep-folders: version 3 waits in site/next/).
python3 - "$work" "$port" "$count" "$case_name" <<'EOF'
import os, random, sys
work, port, count, case = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
base = "http://127.0.0.1:%s/" % port
head = ('"packageUrl":"%spkg/","remoteManifestUrl":"%sproject.manifest","remoteVersionUrl":"%sversion.manifest"'
        % (base, base, base))
def write(name, text, marked=False):
    with open(name, "wb") as f:
        f.write((b"\xef\xbb\xbf" if marked else b"") + text.encode())
def asset(i, extra=""):
    return '"r/%07d":{"md5":"%06x"%s}' % (i, i * 2654435761 % 16777216, extra)
def keyed(key, i):
    return '"%s":{"md5":"%06x"}' % (key, i * 2654435761 % 16777216)
search = "[]"
bundle_assets = ""
deep = "d/" * 999
if case == "large":
    assets = ",".join(asset(i) for i in range(count))
elif case in ("bom", "bom-remote"):
    assets = ",".join(asset(i) for i in range(3))
elif case == "deep":
    assets = ",".join(asset(i, ',"x":' + "[" * 505 + "]" * 505) for i in range(400))
elif case == "long-key":
    assets = ",".join(['"%s":{"md5":"0"}' % ("k" * (30 << 20))] + [asset(i) for i in range(3)])
elif case == "search-paths":
    assets = asset(0)
    search = "[" + ",".join('"p/%05d"' % i for i in range(int(os.environ.get("SEARCH_PATHS", "100000")))) + "]"
elif case == "search-path-long":
    assets = asset(0)
    search = '["' + "s" * (30 << 20) + '"]'
elif case in ("collide", "collide-bundle", "random-keys", "random-keys-bundle"):
    if case.startswith("collide"):
        keys = open(work + "/keys.txt").read().split()
    else:
        rng = random.Random(1)
        keys = ["r%023x" % rng.getrandbits(92) for _ in range(600000)]
    assets = ",".join(keyed(k, i) for i, k in enumerate(keys))
    if case.endswith("-bundle"):
        bundle_assets, assets = assets, ""
elif case == "deep-folders":
    assets = '"%sf0000":{"md5":"0"}' % deep
    os.makedirs(work + "/site/next")
    third = ",".join('"%sf%04d":{"md5":"3"}' % (deep, i) for i in range(1024))
    write(work + "/site/next/version.manifest", '{"version":"3.0",%s}' % head)
    write(work + "/site/next/project.manifest",
          '{"version":"3.0",%s,"assets":{%s},"searchPaths":[]}' % (head, third))
elif case == "one-byte":
    assets = ",".join(asset(i, ',"path":"r/%07d"' % i) for i in range(count))
else:
    sys.exit("unknown case " + case)
write(work + "/game/bundle/project.manifest",
      '{"version":"1.0",%s,"assets":{%s},"searchPaths":[]}' % (head, bundle_assets), case == "bom")
write(work + "/site/version.manifest", '{"version":"2.0",%s}' % head, case.startswith("bom"))
write(work + "/site/project.manifest", '{"version":"2.0",%s,"assets":{%s},"searchPaths":%s}' % (head, assets, search),
      case.startswith("bom"))
EOF
printf "manifest (%s): %d bytes, bundled %d bytes\n" "$case_name" "$(stat -c %s "$work/site/project.manifest")" \
  "$(stat -c %s "$work/game/bundle/project.manifest")"

cat >"$work/game/main.js" <<EOF
var start = Date.now(), last = start, frames = 0, longest = 0, longestAt = 0, slots = {}, shown = 0, slow = 0;
var done = 0, failed = 0;
var names = ["LOCAL_MANIFEST_MISSING", "MANIFEST_DOWNLOAD_FAILED", "MANIFEST_PARSE_FAILED", "VERSION_AVAILABLE",
             "VERSION_CURRENT", "PROGRESS", "ASSET_DONE", "ASSET_FAILED", "UPDATE_DONE", "UPDATE_INCOMPLETE",
             "UNZIP_FAILED"];
var writable = cc.FileUtils.getInstance().getWritablePath();
if (writable.charAt(writable.length - 1) !== "/")
    writable += "/";
var made = Date.now();
var manager = new cc.AssetsManager("bundle/project.manifest", writable + "update");
manager.retain();
cc.log("manifest-large: constructed after " + (Date.now() - start) + " ms (the constructor "
       + (Date.now() - made) + " ms), local version " + manager.getLocalManifest().getVersion() + ", "
       + cc.FileUtils.getInstance().getSearchPaths().length + " search paths");
// Ten lookups of files no search path holds.
function lookups(when) {
    var files = cc.FileUtils.getInstance(), began = Date.now();
    for (var i = 0; i < 10; i++)
        files.isFileExist("missing/" + when + i + ".png");
    cc.log("manifest-large: 10 missing lookups " + when + " took " + (Date.now() - began) + " ms");
}
lookups("at start");
var ended = false;
var listener = cc.EventListenerAssetsManager.create(manager, function (event) {
    var code = event.getEventCode();
    if (code === 6) { done++; return; }
    if (code === 7) {
        if (++failed <= 3)
            cc.log("manifest-large: ASSET_FAILED at " + (Date.now() - start) + " ms, an id of "
                   + event.getAssetId().length + " characters: " + event.getMessage().slice(0, 160));
        return;
    }
    if (code === 5 && event.getMessage() === "")
        return;
    cc.log("manifest-large: " + names[code] + " at " + (Date.now() - start) + " ms " + event.getMessage());
    if (!ended && (code === 1 || code === 2 || code === 4 || code === 8 || code === 9)) {
        ended = true;
        lookups("at the end");
    }
});
cc.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
var Waiter = cc.Scene.extend({
    onEnter: function () {
        this._super();
        manager.update();
        this.scheduleUpdate();
    },
    update: function () {
        var now = Date.now();
        frames++;
        if (now - last > longest) { longest = now - last; longestAt = last - start; }
        if (now - last > 250) slow++;
        last = now;
        var slot = Math.floor((now - start) * 60 / 1000);
        if (now - start < 10000 && !slots[slot]) { slots[slot] = true; shown++; }
        if (now - start > $seconds * 1000) {
            cc.log("manifest-large: frames " + frames + ", 60 Hz frames in the first 10 s " + shown
                   + ", longest gap " + longest + " ms at " + longestAt + " ms, gaps over 250 ms " + slow + ", assets done " + done
                   + ", failed " + failed);
            this.unscheduleUpdate();
            cc.Director.getInstance().end();
        }
    }
});
cc.Director.getInstance().runWithScene(new Waiter());
EOF

# launch LABEL [PLAYER]: one run of the game; prints its figures, with what the
# player wrote (its /proc/<pid>/io, read until it ends).
launch() {
  local peak wall
  rm -f "$work/io"
  ( while :; do
      pid=$(pgrep -n -f -- "^${2:-$player} $work/game") || pid=""
      [ -n "$pid" ] && [ "$pid" != "$BASHPID" ] && grep -q '^write_bytes' "/proc/$pid/io" 2>/dev/null \
        && cp "/proc/$pid/io" "$work/io.new" 2>/dev/null && mv "$work/io.new" "$work/io"
      sleep 0.2
    done ) &
  local watcher=$!
  timed_run "$work/$1.out" "$work/$1.time" "${2:-$player}" "$work/game" --headless --frames 100000000 --size 320x240 \
    --writable-path "$work/w"
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  printf "%-9s peak %8d KiB  wall %s\n" "$1" "$peak" "$wall"
  [ -f "$work/io" ] && printf "  wrote %s bytes (write_bytes), %s bytes in write calls (wchar)\n" \
    "$(sed -n 's/^write_bytes: //p' "$work/io")" "$(sed -n 's/^wchar: //p' "$work/io")"
  sed -n 's/.*manifest-large: /  /p' "$work/$1.out"
  grep -h "Manifest\|AssetsManagerEx" "$work/$1.out" | sed 's/^/  log: /' | sort | uniq -c | sort -rn | head -n 5
  find "$work/w/update" -maxdepth 1 -type f -printf "  file %f %s bytes\n" 2>/dev/null | sort
}

launch first
if [ "$case_name" = deep-folders ]; then
  mv "$work/site/next/"* "$work/site/"
  launch second
fi
launch relaunch "${RELAUNCH_PLAYER:-$player}"
