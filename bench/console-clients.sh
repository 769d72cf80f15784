#!/usr/bin/env bash
# The debug console against clients that misbehave, from outside the player
# (`calyx-player --headless --console PORT` on the bundled demo):
#  - trickle-term: a client sends "upload trickle.txt " and then one
#    character every 4 s (inside the receive time-out), 10 of them, never a
#    newline; SIGTERM comes 5 s after the start. The player must be gone
#    within a second of the signal.
#  - trickle-endless: the same client never stops; SIGTERM at 5 s.
#  - trickle-frames: the same client; the run ends by itself (--frames).
#  - upload: one line of MIB MiB of base64 (random bytes; 45 by default, over
#    the 32 MiB upload limit, so refused), and one of 40 MiB (30 MiB saved);
#    the time until the reply, a second client's slowest answer to "version"
#    meanwhile, whether the saved file is what was sent, and the player's peak
#    resident memory (/usr/bin/time -v).
#  - unpadded: "upload unpad.txt QUJDRA" (ABCD without its "==") and what is
#    on disk.
#  - swipe: the demo with a watcher (its frame times and the touches that
#    reach the game); once the game is ready a client sends 300, then
#    (another run) 1,000 lines of "touch swipe -16384 -16384 16384 16384" at
#    once (each 32,769 touches); the game ends itself 12 s later. Then 1,000
#    lines and SIGTERM 3 s later: the player must be gone within a second of
#    the signal. Each run prints the peak resident memory, the longest gap
#    between two frames from the game's ready on and when it began, the
#    touches the game received, and how many lines the console refused (one
#    reply line each).
#  - director: a game that counts the touches it hears; "director pause"
#    then "director resume", and "director stop" then "director start", each
#    followed by "scenegraph" (the time until it is answered, and whether the
#    game's frames go on); then "director pause", 40,000 lines of "touch tap
#    10 10" at once, "director resume" and a last tap the game reports on:
#    how many taps were refused, how many the game heard, and whether it runs
#    again (also windowed when DISPLAY is set, where frames are paced).
#   bench/console-clients.sh [PLAYER] [MIB] [CASES]
# CASES: a comma-separated choice of trickle, upload, unpadded, swipe and
# director (all by default).
# A player still running 90 s after its start (or after SIGTERM) is killed
# and reported as such.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build/src/app/calyx-player}
mib=${2:-45}
cases=${3:-trickle,upload,unpadded,swipe,director}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$player" "$root/samples/demo" "$work" "$mib" "$cases" <<'EOF'
import atexit, base64, hashlib, os, re, signal, socket, subprocess, sys, threading, time

player, game, work, mib = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
cases = sys.argv[5].split(",")
LIMIT = 90.0
players = []


@atexit.register
def kill_players():
    # A case that failed half-way leaves no player behind.
    for p in players:
        if p.time.poll() is None and p.pid:
            os.kill(p.pid, signal.SIGKILL)
            p.time.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Player:
    """The player under /usr/bin/time -v; signals go to the player itself."""

    def __init__(self, name, extra=(), folder=game, headless=True):
        self.port = free_port()
        self.writable = os.path.join(work, name)
        os.makedirs(self.writable, exist_ok=True)
        self.err = open(os.path.join(work, name + ".err"), "w+")
        self.out = open(os.path.join(work, name + ".out"), "w+")
        self.start = time.monotonic()
        self.time = subprocess.Popen(
            ["/usr/bin/time", "-v", player, folder, *(["--headless"] if headless else []), "--console", str(self.port),
             "--writable-path", self.writable, *extra],
            stdout=self.out, stderr=self.err)
        self.pid = None
        players.append(self)
        while self.pid is None and time.monotonic() - self.start < 10:
            try:
                with open(f"/proc/{self.time.pid}/task/{self.time.pid}/children") as f:
                    self.pid = int(f.read().split()[0])
            except (OSError, IndexError, ValueError):
                time.sleep(0.01)

    def connect(self):
        while time.monotonic() - self.start < 30:
            try:
                c = socket.create_connection(("127.0.0.1", self.port))
                read_until(c, b"> ")
                return c
            except OSError:
                time.sleep(0.05)
        raise SystemExit("the console did not answer")

    def term(self):
        self.signalled = time.monotonic()
        os.kill(self.pid, signal.SIGTERM)

    def wait(self):
        # LIMIT from the start, or after SIGTERM when that came later.
        since = getattr(self, "signalled", self.start)
        try:
            self.time.wait(max(1.0, LIMIT - (time.monotonic() - since)))
            killed = False
        except subprocess.TimeoutExpired:
            os.kill(self.pid, signal.SIGKILL)
            self.time.wait()
            killed = True
        end = time.monotonic()
        self.err.seek(0)
        text = self.err.read()
        self.out.seek(0)
        self.output = self.out.read()
        rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
        wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", text)
        return {"from_start": end - self.start,
                "from_term": end - self.signalled if hasattr(self, "signalled") else None,
                "killed": killed, "rss_kib": int(rss.group(1)) if rss else 0,
                "time_wall": wall.group(1) if wall else "?"}


def read_until(c, end, limit=LIMIT):
    data = b""
    c.settimeout(limit)
    while not data.endswith(end):
        chunk = c.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def wait_for_log(p, text, patience=30):
    """Waits until the player's output holds `text` (at most `patience` s from its start)."""
    while text not in open(p.out.name).read() and time.monotonic() - p.start < patience:
        time.sleep(0.02)


def start_reader(c, limit, until=None):
    """A thread that gathers what the console sends into got[0], until the
    connection ends or `until` came; answers (got, thread)."""
    got = [b""]

    def take():
        try:
            c.settimeout(limit)
            while until is None or until not in got[0]:
                chunk = c.recv(65536)
                if not chunk:
                    break
                got[0] += chunk
        except OSError:
            pass
    reader = threading.Thread(target=take, daemon=True)
    reader.start()
    return got, reader


def trickler(c, count):
    """One character every 4 s; `count` of them (None: until the connection goes)."""
    def run():
        try:
            c.sendall(b"upload trickle.txt ")
            sent = 0
            while count is None or sent < count:
                c.sendall(b"Q")
                sent += 1
                time.sleep(4)
        except OSError:
            pass
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return t


def report(name, r, extra=""):
    term = f"{r['from_term']:.2f} s after SIGTERM, " if r["from_term"] is not None else ""
    state = "KILLED at the limit" if r["killed"] else "exited"
    print(f"{name:16s} {state}: {r['from_start']:.2f} s from start, {term}"
          f"time -v wall {r['time_wall']}, peak RSS {r['rss_kib']} KiB{extra}", flush=True)


for name, count in (("trickle-term", 10), ("trickle-endless", None)) if "trickle" in cases else ():
    p = Player(name)
    c = p.connect()
    trickler(c, count)
    time.sleep(max(0.0, 5 - (time.monotonic() - p.start)))
    p.term()
    report(name, p.wait())
    c.close()

if "trickle" in cases:
    p = Player("trickle-frames", ["--frames", "300"])
    c = p.connect()
    trickler(c, 10)
    r = p.wait()
    report("trickle-frames", r, " (--frames 300)")
    c.close()

for size in (mib, 40) if "upload" in cases else ():
    p = Player(f"upload-{size}")
    up = p.connect()
    other = p.connect()
    raw = os.urandom(size * 1024 * 1024 * 3 // 4)
    data = base64.b64encode(raw)
    line = b"upload big.bin " + data + b"\n"
    slowest = [0.0]
    answered = [0]
    done = threading.Event()

    def ask():
        while not done.is_set():
            t0 = time.monotonic()
            try:
                other.sendall(b"version\n")
                got = read_until(other, b"> ", 600)
            except OSError:
                got = b""
            slowest[0] = max(slowest[0], time.monotonic() - t0)
            if not got.endswith(b"> "):
                break
            answered[0] += 1
            time.sleep(0.2)
    asker = threading.Thread(target=ask, daemon=True)
    t0 = time.monotonic()
    asker.start()
    up.settimeout(None)
    up.sendall(line)
    reply = read_until(up, b"> ", 600)
    took = time.monotonic() - t0
    done.set()
    asker.join(LIMIT)
    path = os.path.join(p.writable, "big.bin")
    saved = "nothing saved"
    if os.path.exists(path):
        with open(path, "rb") as f:
            saved = "saved, same bytes" if hashlib.sha256(f.read()).digest() == hashlib.sha256(raw).digest() \
                else "saved, DIFFERENT bytes"
    p.term()
    r = p.wait()
    report(f"upload-{size}MiB", r,
           f"\n                 line of {len(data)} chars: reply {reply[-40:]!r} after {took:.2f} s "
           f"({len(data) / took / 1e6:.1f} MB/s); {saved}; other client: {answered[0]} answers, "
           f"slowest {slowest[0]:.2f} s")
    up.close()
    other.close()

if "unpadded" in cases:
    p = Player("unpadded")
    c = p.connect()
    for data in (b"QUJDRA", b"QUJDREU", b"QUJDR"):
        path = os.path.join(p.writable, "unpad.txt")
        with open(path, "wb") as f:
            f.write(b"old")
        c.sendall(b"upload unpad.txt " + data + b"\n")
        reply = read_until(c, b"> ")
        on_disk = open(path, "rb").read() if os.path.exists(path) else None
        print(f"unpadded         {data.decode()}: reply {reply!r}; on disk {on_disk!r}", flush=True)
    p.term()
    p.wait()

# The demo with a watcher: the longest gap between two frames (wall time) and
# the touches that reach the game, from the time it says it is ready (its
# 60th frame); it ends itself 12 s later.
swipe_game = os.path.join(work, "swipe-game")
if "swipe" in cases:
    import shutil
    shutil.copytree(game, swipe_game)
    with open(os.path.join(swipe_game, "main.js"), "w") as f:
        f.write("""
require("script/demo.js");
var start = Date.now(), last = start, frames = 0, longest = 0, longestAt = 0, touches = 0;
var Watcher = cc.Node.extend({
    onEnter: function () { this._super(); this.scheduleUpdate(); },
    update: function () {
        var now = Date.now();
        frames++;
        // The gaps count from the 60th frame on (the scene has entered).
        if (frames === 60) {
            start = now;
            cc.log("swipe-watch: ready");
        } else if (frames > 60) {
            if (now - last > longest) { longest = now - last; longestAt = last; }
            if (now - last > 250)
                cc.log("swipe-watch: gap " + (now - last) + " ms at " + (last - start) + " ms");
        }
        last = now;
        if (now - start > 12000) {
            cc.log("swipe-watch: end: frames " + frames + ", longest gap " + longest + " ms at "
                   + (longestAt - start) + " ms, touches " + touches + ", at " + (now - start) + " ms");
            this.unscheduleUpdate();
            cc.Director.getInstance().end();
        }
    }
});
var listener = cc.EventListenerTouchOneByOne.create();
listener.onTouchBegan = function () { touches++; return true; };
listener.onTouchMoved = function () { touches++; };
listener.onTouchEnded = function () { touches++; };
cc.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
var scene = new DemoScene();
scene.addChild(new Watcher());
cc.Director.getInstance().runWithScene(scene);
""")

if "director" in cases:
    import shutil
    director_game = os.path.join(work, "director-game")
    shutil.copytree(game, director_game)
    with open(os.path.join(director_game, "main.js"), "w") as f:
        f.write("""
var director = cc.Director.getInstance(), taps = 0;
var scene = new cc.Scene();
var listener = cc.EventListenerTouchOneByOne.create();
listener.onTouchBegan = function () { return true; };
listener.onTouchEnded = function (touch) {
    if (touch.getLocation().x < 100)
        taps++;
    else
        cc.log("director-watch: taps " + taps + " paused " + director.isPaused() + " frames "
               + director.getTotalFrames());
};
director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
scene.onEnter = function () { cc.Node.prototype.onEnter.call(this); cc.log("director-watch: ready"); };
director.runWithScene(scene);
""")

    def answered(c, line, patience=10.0):
        """Sends `line`, then "scenegraph"; the seconds until the scene graph came, or None."""
        c.sendall(line + b"scenegraph\n")
        t0 = time.monotonic()
        data = b""
        c.settimeout(0.2)
        while b"Total Nodes:" not in data and time.monotonic() - t0 < patience:
            try:
                chunk = c.recv(65536)
                if not chunk:
                    break
                data += chunk
            except socket.timeout:
                pass
        return time.monotonic() - t0 if b"Total Nodes:" in data else None

    def watched(p, count, patience=10.0):
        """The game's report on its `count`-th marker tap, or None."""
        end = time.monotonic() + patience
        while time.monotonic() < end:
            found = re.findall(r"director-watch: (taps .*)", open(p.out.name).read())
            if len(found) >= count:
                return found[count - 1]
            time.sleep(0.05)
        return None

    def two_reports(p, c, first_tapped):
        """The game's reports on two marker taps 1 s apart (the first already sent when `first_tapped`)."""
        if not first_tapped:
            c.sendall(b"touch tap 300 10\n")
        one = watched(p, 1, 10.0)
        time.sleep(1.0)
        c.sendall(b"touch tap 300 10\n")
        return f"{one}; {watched(p, 2, 5.0)}"

    def shown(seconds):
        return f"answered after {seconds:.2f} s" if seconds is not None else "NOT answered within 10 s"

    for first, then in ((b"director pause\n", b"director resume\n"), (b"director stop\n", b"director start\n")):
        name = "director-" + first.split()[1].decode()
        p = Player(name, folder=director_game)
        c = p.connect()
        wait_for_log(p, "director-watch: ready")
        c.sendall(first)
        time.sleep(0.5)
        after = answered(c, then)
        game = two_reports(p, c, False)
        p.term()
        report(name, p.wait(), f"\n                 {then.decode().strip()} then scenegraph: {shown(after)}; "
                               f"game, 1 s apart: {game}")
        c.close()

    def flood(windowed):
        name = "director-flood" + ("-window" if windowed else "")
        p = Player(name, folder=director_game, headless=not windowed)
        c = p.connect()
        wait_for_log(p, "director-watch: ready")
        got, reader = start_reader(c, 30, b"Total Nodes:")
        t0 = time.monotonic()
        c.sendall(b"director pause\n" + b"touch tap 10 10\n" * 40000 + b"director resume\n"
                  + b"touch tap 300 10\nscenegraph\n")
        reader.join(30)
        took = time.monotonic() - t0
        refused = got[0].count(b"touch: too much work queued")
        resume = "resume refused" if b"director: too much work queued" in got[0] else "resume accepted"
        game = two_reports(p, c, True)
        p.term()
        report(name, p.wait(),
               f"\n                 40000 taps: {refused} refused, {40000 - refused} accepted; {resume}; scenegraph "
               f"{'answered' if b'Total Nodes:' in got[0] else 'NOT answered'} {took:.2f} s after the lines were sent; "
               f"game, 1 s apart: {game}")
        c.close()

    # Headless frames are not paced; a window's are.
    for windowed in (False, True) if os.environ.get("DISPLAY") else (False,):
        flood(windowed)

SWIPE = b"touch swipe -16384 -16384 16384 16384\n"
for lines, term in ((300, None), (1000, None), (1000, 3.0)) if "swipe" in cases else ():
    name = f"swipe-{lines}" + ("-term" if term else "")
    p = Player(name, folder=swipe_game)
    c = p.connect()
    wait_for_log(p, "swipe-watch: ready")
    got, reader = start_reader(c, LIMIT)
    sent_at = time.monotonic()
    c.sendall(SWIPE * lines)
    if term:
        time.sleep(max(0.0, term - (time.monotonic() - sent_at)))
        p.term()
    r = p.wait()
    reader.join(5)
    c.close()
    refused = got[0].count(b"try again later.\n")
    gaps = [(int(a), int(b)) for a, b in re.findall(r"swipe-watch: gap (\d+) ms at (\d+) ms", p.output)]
    end = re.search(r"swipe-watch: end: (.*)", p.output)
    longest = max(gaps, default=None)
    watch = end.group(1) if end else "no end line"
    if longest and not end:
        watch += f"; longest gap logged {longest[0]} ms at {longest[1]} ms"
    report(name, r, f"\n                 {lines} lines sent {sent_at - p.start:.2f} s after the start (the game ready); "
                    f"{refused} refused; game: {watch}; gaps over 250 ms: {len(gaps)}")
EOF
