#!/usr/bin/env bash
# A stop signal in the middle of a frame's native work, from outside the
# player: the time from the signal to the player's exit, and its exit status.
# Cases (each headless, without --frames):
#  - type: a 100 KB --type into a text field attached in the first scene's
#    onEnter (the field takes its whole text again at each character: the
#    frame that types it lasts half a minute); SIGTERM 3 s after the scene
#    entered.
#  - sound: main.js plays a 503 kB M4A file whose chapter track of 60,000
#    samples is named four times (bench/lib/chapters-m4a.py; the demuxer's
#    open takes half a minute); SIGTERM 3 s after the call began.
#  - console: the same file uploaded through the debug console, then a
#    "touch tap 10 10" whose touch makes the game play it; SIGTERM 5 s after
#    the tap was sent.
#  - sigint: the sound case with SIGINT.
#   bench/stop-signal.sh [PLAYER] [CASES]
# CASES: a comma-separated choice of type, sound, console and sigint (all by
# default). A player still running 90 s after the signal is killed and
# reported as such.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build/src/app/calyx-player}
cases=${2:-type,sound,console,sigint}
source "$root/bench/lib/outside.sh"
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

demo_game "$work/typing"
cat >"$work/typing/main.js" <<'GAME'
var Typing = cc.Scene.extend({
    onEnter: function () {
        this._super();
        var field = ccui.TextField.create("", "Arial", 12);
        field.setVisible(false);
        this.addChild(field);
        field.attachWithIME();
        cc.log("stop-signal: entered");
    }
});
cc.Director.getInstance().runWithScene(new Typing());
GAME

demo_game "$work/sound"
python3 "$root/bench/lib/chapters-m4a.py" "$work/sound/chapters.m4a"
cat >"$work/sound/main.js" <<'GAME'
cc.log("stop-signal: opening");
cc.AudioEngine.getInstance().playEffect("chapters.m4a");
GAME

demo_game "$work/console"
cat >"$work/console/main.js" <<'GAME'
var scene = new cc.Scene();
var listener = cc.EventListenerTouchOneByOne.create();
listener.onTouchBegan = function () { return true; };
listener.onTouchEnded = function () {
    var folder = cc.FileUtils.getInstance().getWritablePath();
    if (folder.charAt(folder.length - 1) !== "/")
        folder += "/";
    cc.log("stop-signal: opening");
    cc.AudioEngine.getInstance().playEffect(folder + "chapters.m4a");
};
cc.Director.getInstance().getEventDispatcher().addEventListenerWithSceneGraphPriority(listener, scene);
scene.onEnter = function () { cc.Node.prototype.onEnter.call(this); cc.log("stop-signal: entered"); };
cc.Director.getInstance().runWithScene(scene);
GAME

python3 - "$player" "$work" "$cases" <<'EOF'
import base64, os, signal, socket, subprocess, sys, time

player, work, cases = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
LIMIT = 90.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(path, text, patience=60.0):
    end = time.monotonic() + patience
    while time.monotonic() < end:
        with open(path, errors="replace") as f:
            if text in f.read():
                return time.monotonic()
        time.sleep(0.01)
    raise SystemExit(f"no '{text}' in {path}")


def run(name, game, extra, marker, delay, signum=signal.SIGTERM, client=None):
    out, err = os.path.join(work, name + ".out"), os.path.join(work, name + ".err")
    writable = os.path.join(work, name + "-w")
    os.makedirs(writable, exist_ok=True)
    with open(out, "w") as o, open(err, "w") as e:
        p = subprocess.Popen([player, os.path.join(work, game), "--headless", "--size", "320x240",
                              "--writable-path", writable, *extra], stdout=o, stderr=e)
    if client:
        client(writable)
    seen = wait_for(out, marker)
    time.sleep(max(0.0, seen + delay - time.monotonic()))
    sent = time.monotonic()
    os.kill(p.pid, signum)
    try:
        status = p.wait(LIMIT)
        state = f"exit {status}"
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        state = "KILLED at the limit"
    took = time.monotonic() - sent
    with open(err, errors="replace") as f:
        last = [line for line in f.read().splitlines() if line.startswith("calyx-player:")]
    print(f"{name:8s} {signal.Signals(signum).name}: {state} {took:6.2f} s after the signal; "
          f"{last[-1] if last else 'nothing on stderr'}", flush=True)


if "type" in cases:
    text = "Hello, World! 0-9 [x] {y}; " * 4000
    run("type", "typing", ["--type", text[:100000]], "stop-signal: entered", 3.0)

if "sound" in cases:
    run("sound", "sound", [], "stop-signal: opening", 3.0)

if "sigint" in cases:
    run("sigint", "sound", [], "stop-signal: opening", 3.0, signal.SIGINT)

if "console" in cases:
    port = free_port()
    with open(os.path.join(work, "sound", "chapters.m4a"), "rb") as f:
        data = base64.b64encode(f.read())

    def client(writable):
        end = time.monotonic() + 60
        while True:
            try:
                c = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                if time.monotonic() > end:
                    raise SystemExit("the console did not answer")
                time.sleep(0.05)
        c.sendall(b"upload chapters.m4a " + data + b"\n")
        got = b""
        while got.count(b"> ") < 2:
            got += c.recv(4096)
        wait_for(os.path.join(work, "console.out"), "stop-signal: entered")
        c.sendall(b"touch tap 10 10\n")
        client.socket = c

    run("console", "console", ["--console", str(port)], "stop-signal: opening", 5.0, client=client)
EOF
