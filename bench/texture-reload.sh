#!/usr/bin/env bash
# A game with a large script heap that frees its own textures and loads them
# again (a level reloaded, the pages of a gallery): 750,000 records kept alive
# (1.5 million objects: each record and its array), five 1024x1024 textures
# (20 MiB) made from PNG files written here, all removed from the texture
# cache every 300 ms and loaded again one a frame. The memory is freed by the
# game, not by garbage: collections find nothing to free. Beside it, the
# same game without the reloads. Each runs headless for SECONDS (20 by
# default) of the wall clock.
# The game counts from inside, by the wall clock: frames; whole collections
# (a WeakRef to a fresh object, made each frame, is cleared only by one);
# the longest frame that ran a collection (its pause and the frame around
# it); the longest frame; frames over 50 ms; the longest texture load.
#   bench/texture-reload.sh [BUILD_DIR | PLAYER] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/outside.sh"
player=${1:-$root/build}
[ -d "$player" ] && player=$player/src/app/calyx-player
seconds=${2:-20}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

demo_game "$work/game"
mkdir -p "$work/game/res"
python3 - "$work/game/res" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for n in range(5):
    size = 1024
    row = b"\0" + bytes((x * 7 + n * 31) & 0xFF for x in range(size * 4))
    with open("%s/t%d.png" % (sys.argv[1], n), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(row * size, 6)) + chunk(b"IEND", b""))
PY

# game RELOAD: the main.js, reloading or not.
game() {
  cat >"$work/game/main.js" <<JS
var RELOAD = $1, TEXTURES = 5, INTERVAL = 300;
var world = [];
for (var i = 0; i < 750000; ++i)
    world.push({ x: i, y: i * 2, name: "node" + i, children: [] });
var director = cc.Director.getInstance(), cache = director.getTextureCache();
function file(i) { return "res/t" + i + ".png"; }
for (var i = 0; i < TEXTURES; ++i)
    cache.addImage(file(i));
var start = Date.now(), last = start, reloaded = start, loading = TEXTURES;
var n = { frames: 0, reloads: 0, collections: 0, collecting_ms: 0, longest_ms: 0, over_50ms: 0, load_ms: 0 };
var sentinel = new WeakRef({});
director.runWithScene(new cc.Scene());
director.getScheduler().scheduleUpdateForTarget({ update: function () {
    var now = Date.now(), frame = now - last;
    last = now;
    n.frames++;
    n.longest_ms = Math.max(n.longest_ms, frame);
    if (frame > 50)
        n.over_50ms++;
    if (sentinel.deref() === undefined) {
        n.collections++;
        n.collecting_ms = Math.max(n.collecting_ms, frame);
    }
    sentinel = new WeakRef({});
    if (RELOAD && now - reloaded >= INTERVAL) {
        reloaded = now;
        n.reloads++;
        for (var i = 0; i < TEXTURES; ++i)
            cache.removeTextureForKey(file(i));
        loading = 0;
    }
    if (loading < TEXTURES) {
        cache.addImage(file(loading++));
        n.load_ms = Math.max(n.load_ms, Date.now() - now);
    }
    if (now - start >= $seconds * 1000) {
        cc.log("texture-reload: " + Object.keys(n).map(function (k) { return k + " " + n[k]; }).join("  "));
        director.end();
    }
} }, 0, false);
JS
}

echo "$(nproc) cores, ${seconds} s each"
for reload in true false; do
  game "$reload"
  timed_run "$work/out" "$work/time" "$player" "$work/game" --headless --frames 1000000000 --size 320x240 \
    --writable-path "$work/w"
  label=$([ "$reload" = true ] && echo reload || echo "no reload")
  printf "%-10s %s  peak_kib %s\n" "$label" "$(sed -n 's/.*texture-reload: //p' "$work/out")" "$peak"
done
