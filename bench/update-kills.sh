#!/usr/bin/env bash
# A game whose own scripts are part of its hot update, killed while the
# update's files move into place, then launched again.
#   bench/update-kills.sh [BUILD_DIR] [FILES] [KILLS]
# The bundle has version 1.0 of "main.js", "src/util.js" and FILES data files
# (3,000 by default); a loopback server has 2.0 and then 3.0 of all of them.
# Each version's "main.js" first reads every data file and says how many of
# each version it found, then requires "src/util.js" and calls the function
# only that version's util has ("util.two" in 2.0), then makes its
# cc.AssetsManager (storage "<writable>/update/", which the player puts first
# in the search paths) and updates, ending the run once the update ends.
# A first launch installs 2.0. Then, KILLS times (24 by default), from that
# state: a launch updates to 3.0 and is sent SIGKILL (SIGNAL=TERM: SIGTERM)
# some milliseconds after "project.manifest.commit" appears (the moment the
# files begin to move; the delays spread over twice the time a whole install
# took); then a second launch. For each it prints the delay, whether the
# process ended before the install did (the commit file still there), what
# the second launch saw before it made its manager, whether its scripts
# failed, and the version it ended on.
# CUT=power leaves, after each kill that left the install unfinished, what a
# power cut can leave of files whose data never reached the disk: in turn
# nothing, the plan emptied, the plan as zeros, the commit emptied, the
# commit as zeros, both emptied (CUT=NAME applies one of those every time:
# plan-empty, plan-zeros, commit-empty, commit-zeros, both-empty).
# PLAYER=path runs another player binary (an older build, to compare).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/outside.sh"
build=${1:-$root/build}
count=${2:-3000}
kills=${3:-24}
signal=${SIGNAL:-KILL}
cut=${CUT:-none}
player=${PLAYER:-$build/src/app/calyx-player}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/game/script" "$work/site"
cp "$root/samples/demo/script/jsb_boot.js" "$work/game/script/"
cat >"$work/game/config.json" <<'EOF'
{ "init_cfg": { "name": "Update kills", "width": 64, "height": 48, "isLandscape": true, "entry": "main.js" } }
EOF

start_file_server "$work/site"

# Each version's files; the bundle holds 1.0, the server 2.0 and 3.0 (each
# under its own package folder), its manifests those of the version served.
python3 - "$work" "$port" "$count" <<'EOF'
import hashlib, os, sys
work, port, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
base = "http://127.0.0.1:%s/" % port
names = {"1.0": "one", "2.0": "two", "3.0": "three"}
def main_js(v):
    return """var V = "%s";
var files = cc.FileUtils.getInstance();
var counts = {};
for (var i = 0; i < %d; i++) {
    var text = files.getStringFromFile("res/f" + i + ".txt");
    counts[text] = (counts[text] || 0) + 1;
}
require("src/util.js");
cc.log("update-kills: main " + V + ", util " + util.version + ", files " + JSON.stringify(counts));
util.%s();
var writable = files.getWritablePath();
if (writable.charAt(writable.length - 1) !== "/")
    writable += "/";
var manager = new cc.AssetsManager("bundle/project.manifest", writable + "update");
manager.retain();
var names = ["LOCAL_MANIFEST_MISSING", "MANIFEST_DOWNLOAD_FAILED", "MANIFEST_PARSE_FAILED", "VERSION_AVAILABLE",
             "VERSION_CURRENT", "PROGRESS", "ASSET_DONE", "ASSET_FAILED", "UPDATE_DONE", "UPDATE_INCOMPLETE",
             "UNZIP_FAILED"];
var listener = cc.EventListenerAssetsManager.create(manager, function (event) {
    var code = event.getEventCode();
    if (code === 0 || code === 1 || code === 2 || code === 4 || code === 8 || code === 9) {
        cc.log("update-kills: " + names[code] + ", local version " + manager.getLocalManifest().getVersion());
        cc.Director.getInstance().end();
    }
});
cc.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
var Updating = cc.Scene.extend({
    onEnter: function () {
        this._super();
        manager.update();
    }
});
cc.Director.getInstance().runWithScene(new Updating());
""" % (v, count, names[v])
def util_js(v):
    return 'var util = { version: "%s", %s: function () {} };\n' % (v, names[v])
def files_of(v):
    out = {"main.js": main_js(v), "src/util.js": util_js(v)}
    for i in range(count):
        out["res/f%d.txt" % i] = v
    return out
def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
def manifest(v, files, package):
    head = ('"version":"%s","packageUrl":"%s%s/","remoteManifestUrl":"%sproject.manifest",'
            '"remoteVersionUrl":"%sversion.manifest"' % (v, base, package, base, base))
    assets = ",".join('"%s":{"md5":"%s"}' % (k, hashlib.md5(t.encode()).hexdigest()) for k, t in files.items())
    return '{%s,"assets":{%s},"searchPaths":[]}' % (head, assets), '{%s}' % head
for v in ("1.0", "2.0", "3.0"):
    files = files_of(v)
    whole, version = manifest(v, files, "pkg" + v)
    if v == "1.0":
        for k, t in files.items():
            write(work + "/game/" + k, t)
        write(work + "/game/bundle/project.manifest", whole)
    else:
        for k, t in files.items():
            write(work + "/site/pkg" + v + "/" + k, t)
        write(work + "/manifests/" + v + "/project.manifest", whole)
        write(work + "/manifests/" + v + "/version.manifest", version)
EOF

serve() { cp "$work/manifests/$1/"* "$work/site/"; }
# A launch whose scripts fail never ends its run: it is stopped after 60 s.
run() { timeout -s KILL 60 "$player" "$work/game" --headless --frames 100000000 --size 64x48 --writable-path "$work/w" "$@"; }

serve 2.0
run >"$work/first.out" 2>&1 || true
sed -n 's/.*update-kills: /first launch: /p' "$work/first.out"
cp -a "$work/w" "$work/after-2.0"
serve 3.0

# How long a whole install of 3.0 takes, from the commit file's appearance
# to UPDATE_DONE, measured from outside.
python3 - "$work" "$player" >"$work/install.txt" <<'EOF'
import os, subprocess, sys, time
work, player = sys.argv[1], sys.argv[2]
commit = work + "/w/update/project.manifest.commit"
p = subprocess.Popen([player, work + "/game", "--headless", "--frames", "100000000", "--size", "64x48",
                      "--writable-path", work + "/w"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
while not os.path.exists(commit) and p.poll() is None:
    time.sleep(0.0002)
began = time.monotonic()
while os.path.exists(commit) and p.poll() is None:
    time.sleep(0.0002)
print(int((time.monotonic() - began) * 1000))
p.wait()
EOF
install_ms=$(cat "$work/install.txt")
echo "a whole install of 3.0 ($((count + 2)) files) took about ${install_ms} ms from the commit file to its end"

mixes=0
failures=0
for k in $(seq 1 "$kills"); do
  rm -rf "$work/w"
  cp -a "$work/after-2.0" "$work/w"
  delay=$(( (2 * install_ms + 10) * (k - 1) / kills ))
  outcome=$(python3 - "$work" "$player" "$delay" "$signal" "$cut" "$k" <<'EOF'
import os, signal, subprocess, sys, time
work, player, delay, which, cut, k = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], int(sys.argv[6])
commit = work + "/w/update/project.manifest.commit"
p = subprocess.Popen([player, work + "/game", "--headless", "--frames", "100000000", "--size", "64x48",
                      "--writable-path", work + "/w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while not os.path.exists(commit) and p.poll() is None:
    time.sleep(0.0002)
time.sleep(delay / 1000.0)
p.send_signal(signal.SIGKILL if which == "KILL" else signal.SIGTERM)
status = p.wait()
left = os.path.exists(commit)
forms = ["none", "plan-empty", "plan-zeros", "commit-empty", "commit-zeros", "both-empty"]
form = forms[(k - 1) % len(forms)] if cut == "power" else cut
said = ""
if left and form != "none":
    plan = work + "/w/update/.update-install"
    for name, path in (("plan", plan), ("commit", commit)):
        if form.startswith(name) or form == "both-empty":
            size = os.path.getsize(path) if os.path.exists(path) else 0
            with open(path, "wb") as f:
                f.write(b"\0" * size if form.endswith("zeros") else b"")
    said = ", then " + form
print("exit %d, %s%s" % (128 - status if status < 0 else status,
                         "the install left unfinished" if left else "no install left unfinished", said))
EOF
)
  run >"$work/relaunch.out" 2>&1 && status=0 || status=$?
  seen=$(sed -n 's/.*update-kills: main \(.*\)/\1/p' "$work/relaunch.out" | head -n 1 || true)
  ended=$(sed -n 's/.*update-kills: \([A-Z_]*\), local version \(.*\)/\1 on \2/p' "$work/relaunch.out" | tail -n 1 || true)
  error=$(grep -m 1 -o "is not a function\|TypeError.*" "$work/relaunch.out" || true)
  recovered=$(grep -m 1 -o "AssetsManagerEx: \(finished installing\|the update the last run\).*" "$work/relaunch.out" \
    | sed 's/ in [^ ]*update\// in update\//; s/AssetsManagerEx: //' | cut -c1-110 || true)
  mix=no
  case "$seen" in *'"2.0"'*'"3.0"'* | *'"3.0"'*'"2.0"'*) mix=yes ;; esac
  { [ -n "$error" ] || [ "${seen%%,*}" != "$(echo "$seen" | sed -n 's/.*util \([0-9.]*\),.*/\1/p')" ]; } && mix=yes
  [ "$mix" = yes ] && mixes=$((mixes + 1))
  [ "$status" != 0 ] && failures=$((failures + 1))
  printf "%2d: SIG%s %4d ms after the commit: %s; relaunch exit %d, saw main %s%s; %s%s\n" "$k" "$signal" "$delay" \
    "$outcome" "$status" "${seen:-nothing}" "${error:+ ($error)}" "${ended:-no update ended}" \
    "${recovered:+; said: $recovered}"
done
echo "relaunches that saw two versions: $mixes of $kills; relaunches that failed: $failures of $kills"
