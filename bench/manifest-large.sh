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
# PLAYER=path runs another player binary (an older build, to compare).
# For each launch it prints the peak resident memory, the frames run, the
# frames a 60 Hz display would have shown in the first 10 s (1/60 s slots
# holding at least one update), the longest gap between two update() calls
# and when it began, the milestone events with their times, and the sizes of
# the files left in the storage folder. Headless frames are not paced: the
# gaps are what counts. N=1 gives the player's own memory, to compare.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/outside.sh"
build=${1:-$root/build}
count=${2:-1000000}
seconds=${3:-20}
case_name=${CASE:-large}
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

# The bundle ships version 1.0 without assets; the server has 2.0 with the
# case's assets.
python3 - "$work" "$port" "$count" "$case_name" <<'EOF'
import sys
work, port, count, case = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
base = "http://127.0.0.1:%s/" % port
head = ('"packageUrl":"%spkg/","remoteManifestUrl":"%sproject.manifest","remoteVersionUrl":"%sversion.manifest"'
        % (base, base, base))
def write(name, text, marked=False):
    with open(name, "wb") as f:
        f.write((b"\xef\xbb\xbf" if marked else b"") + text.encode())
def asset(i, extra=""):
    return '"r/%07d":{"md5":"%06x"%s}' % (i, i * 2654435761 % 16777216, extra)
if case == "large":
    assets = ",".join(asset(i) for i in range(count))
elif case in ("bom", "bom-remote"):
    assets = ",".join(asset(i) for i in range(3))
elif case == "deep":
    assets = ",".join(asset(i, ',"x":' + "[" * 505 + "]" * 505) for i in range(400))
elif case == "long-key":
    assets = ",".join(['"%s":{"md5":"0"}' % ("k" * (30 << 20))] + [asset(i) for i in range(3)])
else:
    sys.exit("unknown case " + case)
write(work + "/game/bundle/project.manifest", '{"version":"1.0",%s,"assets":{},"searchPaths":[]}' % head,
      case == "bom")
write(work + "/site/version.manifest", '{"version":"2.0",%s}' % head, case.startswith("bom"))
write(work + "/site/project.manifest", '{"version":"2.0",%s,"assets":{%s},"searchPaths":[]}' % (head, assets),
      case.startswith("bom"))
EOF
printf "manifest (%s): %d bytes\n" "$case_name" "$(stat -c %s "$work/site/project.manifest")"

cat >"$work/game/main.js" <<EOF
var start = Date.now(), last = start, frames = 0, longest = 0, longestAt = 0, slots = {}, shown = 0, slow = 0;
var done = 0, failed = 0;
var names = ["LOCAL_MANIFEST_MISSING", "MANIFEST_DOWNLOAD_FAILED", "MANIFEST_PARSE_FAILED", "VERSION_AVAILABLE",
             "VERSION_CURRENT", "PROGRESS", "ASSET_DONE", "ASSET_FAILED", "UPDATE_DONE", "UPDATE_INCOMPLETE",
             "UNZIP_FAILED"];
var writable = cc.FileUtils.getInstance().getWritablePath();
if (writable.charAt(writable.length - 1) !== "/")
    writable += "/";
var manager = new cc.AssetsManager("bundle/project.manifest", writable + "update");
manager.retain();
cc.log("manifest-large: constructed after " + (Date.now() - start) + " ms");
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

# launch LABEL: one run of the game; prints its figures.
launch() {
  local peak wall
  timed_run "$work/$1.out" "$work/$1.time" "$player" "$work/game" --headless --frames 100000000 --size 320x240 \
    --writable-path "$work/w"
  printf "%-9s peak %8d KiB  wall %s\n" "$1" "$peak" "$wall"
  sed -n 's/.*manifest-large: /  /p' "$work/$1.out"
  grep -h "Manifest\|AssetsManagerEx" "$work/$1.out" | sed 's/^/  log: /' | sort | uniq -c | sort -rn | head -n 5
  find "$work/w/update" -maxdepth 1 -type f -printf "  file %f %s bytes\n" 2>/dev/null | sort
}

launch first
launch relaunch
