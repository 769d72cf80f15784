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
#  - sockets: main.js opens 300 WebSockets to a peer on 127.0.0.1 that
#    accepts the handshake and never answers a close, and the run saves a
#    --screenshot; SIGTERM 0.5 s after all of them opened. The line also says
#    whether the screenshot was saved.
#  - sockets-exit: the same with a scene whose onExit takes 600 ms (a game
#    saving its state).
#   bench/stop-signal.sh [PLAYER] [CASES] [RUNS]
# CASES: a comma-separated choice of type, sound, console, sigint, sockets and
# sockets-exit (all by default); RUNS: the runs of each sockets case (1). A player
# still running 90 s after the signal is killed and reported as such.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build/src/app/calyx-player}
cases=${2:-type,sound,console,sigint,sockets,sockets-exit}
runs=${3:-1}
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

for name in sockets sockets-exit; do
  demo_game "$work/$name"
  cat >"$work/$name/main.js" <<'GAME'
var scene = new cc.Scene();
var opened = 0;
for (var i = 0; i < 300; ++i) {
    var ws = new WebSocket(PEER);
    ws.onopen = function () {
        if (++opened == 300)
            cc.log("stop-signal: all open");
    };
}
cc.Director.getInstance().runWithScene(scene);
GAME
done
cat >>"$work/sockets-exit/main.js" <<'GAME'
scene.onExit = function () { for (var end = Date.now() + 600; Date.now() < end;) { } };
GAME

python3 - "$player" "$work" "$cases" "$runs" <<'EOF'
import asyncio, base64, hashlib, os, signal, socket, subprocess, sys, threading, time

player, work, cases, runs = sys.argv[1], sys.argv[2], sys.argv[3].split(","), int(sys.argv[4])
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


def run(name, game, extra, marker, delay, signum=signal.SIGTERM, client=None, shot=None):
    out, err = os.path.join(work, name + ".out"), os.path.join(work, name + ".err")
    writable = os.path.join(work, name + "-w")
    os.makedirs(writable, exist_ok=True)
    if shot:
        shot = os.path.join(work, name + ".png")
        if os.path.exists(shot):
            os.remove(shot)
        extra = [*extra, "--screenshot", shot]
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
    saved = "" if shot is None else ("; screenshot saved" if os.path.exists(shot) else "; NO screenshot")
    print(f"{name:8s} {signal.Signals(signum).name}: {state} {took:6.2f} s after the signal{saved}; "
          f"{last[-1] if last else 'nothing on stderr'}", flush=True)


# A WebSocket peer that accepts every handshake and then only reads: the
# client's close frame is never answered.
def start_silent_peer():
    ready = threading.Event()
    where = {}

    async def handle(reader, writer):
        request = await reader.readuntil(b"\r\n\r\n")
        key = b""
        for line in request.split(b"\r\n"):
            if line.lower().startswith(b"sec-websocket-key:"):
                key = line.split(b":", 1)[1].strip()
        accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
        protocol = b""
        for line in request.split(b"\r\n"):
            if line.lower().startswith(b"sec-websocket-protocol:"):
                protocol = b"Sec-WebSocket-Protocol: " + line.split(b":", 1)[1].split(b",")[0].strip() + b"\r\n"
        writer.write(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     b"Sec-WebSocket-Accept: " + accept + b"\r\n" + protocol + b"\r\n")
        await writer.drain()
        while await reader.read(65536):
            pass
        writer.close()

    async def serve():
        server = await asyncio.start_server(handle, "127.0.0.1", 0, backlog=1024)
        where["port"] = server.sockets[0].getsockname()[1]
        ready.set()
        await server.serve_forever()

    threading.Thread(target=lambda: asyncio.run(serve()), daemon=True).start()
    ready.wait(30)
    return where["port"]


if "type" in cases:
    text = "Hello, World! 0-9 [x] {y}; " * 4000
    run("type", "typing", ["--type", text[:100000]], "stop-signal: entered", 3.0)

if "sound" in cases:
    run("sound", "sound", [], "stop-signal: opening", 3.0)

if "sigint" in cases:
    run("sigint", "sound", [], "stop-signal: opening", 3.0, signal.SIGINT)

for name in ("sockets", "sockets-exit"):
    if name not in cases:
        continue
    port = start_silent_peer()
    main = os.path.join(work, name, "main.js")
    with open(main) as f:
        text = f.read()
    with open(main, "w") as f:
        f.write(f"var PEER = 'ws://127.0.0.1:{port}/';\n" + text)
    for i in range(runs):
        run(name, name, [], "stop-signal: all open", 0.5, shot=True)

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
