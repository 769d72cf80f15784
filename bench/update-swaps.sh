#!/usr/bin/env bash
# A hot update whose files and folders trade places: version 2.0 has the
# folder "x" (x/y.txt) and the file "z"; 3.0 drops both and has the file "x"
# and the folder "z" (z/w.txt); both have "keep.txt". A game updates from its
# bundle's 1.0 to 2.0, then to 3.0, then launches once more; each launch
# prints the events that ended it, the lines the engine logged about the
# install, and the files of the storage folder with their contents.
# BLOCKED=1 puts a file of the game's own ("x/saved.dat") in the folder the
# file "x" replaces before the update to 3.0, and removes it before the last
# launch: that install cannot be carried out until then.
#   bench/update-swaps.sh [BUILD_DIR]
# PLAYER=path runs another player binary (an older build, to compare).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/outside.sh"
build=${1:-$root/build}
player=${PLAYER:-$build/src/app/calyx-player}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/game/script" "$work/site"
cp "$root/samples/demo/script/jsb_boot.js" "$work/game/script/"
start_file_server "$work/site"

cat >"$work/game/main.js" <<'EOF'
var files = cc.FileUtils.getInstance();
var manager = new cc.AssetsManager("bundle/project.manifest", files.getWritablePath() + "update");
manager.retain();
var names = ["LOCAL_MANIFEST_MISSING", "MANIFEST_DOWNLOAD_FAILED", "MANIFEST_PARSE_FAILED", "VERSION_AVAILABLE",
             "VERSION_CURRENT", "PROGRESS", "ASSET_DONE", "ASSET_FAILED", "UPDATE_DONE", "UPDATE_INCOMPLETE",
             "UNZIP_FAILED"];
var done = 0, failed = 0;
cc.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(
    cc.EventListenerAssetsManager.create(manager, function (event) {
        var code = event.getEventCode();
        if (code === 6) { done++; return; }
        if (code === 7) { failed++; return; }
        if (code === 5 || code === 3)
            return;
        cc.log("update-swaps: " + names[code] + " (assets done " + done + ", failed " + failed + "), local version "
               + manager.getLocalManifest().getVersion());
        cc.Director.getInstance().end();
    }), 1);
manager.update();
EOF

python3 - "$work" "$port" <<'EOF'
import hashlib, os, sys
work, port = sys.argv[1], sys.argv[2]
base = "http://127.0.0.1:%s/" % port
versions = {
    "1.0": {},
    "2.0": {"keep.txt": "keep 2", "x/y.txt": "y 2", "z": "z 2"},
    "3.0": {"keep.txt": "keep 3", "x": "x 3", "z/w.txt": "w 3"},
}
def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
for v, files in versions.items():
    head = ('"version":"%s","packageUrl":"%spkg%s/","remoteManifestUrl":"%sproject.manifest",'
            '"remoteVersionUrl":"%sversion.manifest"' % (v, base, v, base, base))
    assets = ",".join('"%s":{"md5":"%s"}' % (k, hashlib.md5(t.encode()).hexdigest()) for k, t in files.items())
    whole = '{%s,"assets":{%s},"searchPaths":[]}' % (head, assets)
    if v == "1.0":
        write(work + "/game/bundle/project.manifest", whole)
        continue
    for k, t in files.items():
        write(work + "/site/pkg%s/%s" % (v, k), t)
    write(work + "/manifests/%s/project.manifest" % v, whole)
    write(work + "/manifests/%s/version.manifest" % v, "{%s}" % head)
EOF

launch() {
  cp "$work/manifests/$2/"* "$work/site/"
  timeout -s KILL 60 "$player" "$work/game" --headless --frames 100000000 --size 64x48 \
    --writable-path "$work/w" >"$work/$1.out" 2>&1 || true
  echo "$1 (the server has $2):"
  sed -n 's/.*update-swaps: /  /p' "$work/$1.out"
  grep -h "AssetsManagerEx" "$work/$1.out" | sed 's/^/  log: /' || true
  (cd "$work/w/update" && find . -path ./.update-staging -prune -o -type f ! -name 'project.manifest*' \
    ! -name version.manifest -printf '%P\n' | sort | while read -r f; do echo "  file $f: $(cat "$f")"; done)
}

launch "first launch" 2.0
[ -n "${BLOCKED:-}" ] && mkdir -p "$work/w/update/x" && echo "the game's" >"$work/w/update/x/saved.dat"
launch "second launch" 3.0
[ -n "${BLOCKED:-}" ] && rm -f "$work/w/update/x/saved.dat"
launch "third launch" 3.0
