#!/usr/bin/env python3
"""A WebSocket peer on 127.0.0.1 that checks a client against RFC 6455.

    ws_rfc_peer.py PLAYER ROOT [GROUP...]

Writes a small game into a temporary folder and runs PLAYER headless on it.
The game opens ws://127.0.0.1:PORT/case/N for each case in turn, echoes every
message as it came (text as text, binary as binary), logs its handlers in
order and moves on after onclose (or its own timeout). For each connection
the peer writes the case's raw frames, then records what the client sent
back: echoed messages, pongs, its close frame, and how its TCP end came.

When the client does not react within the case's wait, the peer closes with
1000 itself (noted as "after the peer's close"), so that a client that
ignores a fault still ends the case. A close frame from the client that the
peer had not asked for is answered with a close, as a server would.

Prints one line per case and per group totals; standard library only.
"""

import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/support/ws"))
import ws_server  # noqa: E402  (the tests' frame writer and unmasking)

TEXT, BINARY, CLOSE, PING, PONG = 1, 2, 8, 9, 10
MAX_MESSAGE = 16 << 20


def frame(opcode, payload=b"", fin=True, rsv=0):
    plain = ws_server.frame(opcode, payload, fin)
    return bytes([plain[0] | (rsv << 4)]) + plain[1:]


def close_frame(code=None, reason=b""):
    return frame(CLOSE, b"" if code is None else struct.pack("!H", code) + reason)


class Case:
    """One case: the frames the peer writes and what the client should do.

    expect is ("echo", [(opcode, bytes)]), ("pong", [payload], "all"|"last",
    [echoes]), ("close", code) for a failure the client must answer with
    that code, or ("close-echo", code) for a server close it must answer
    (code None: an empty close or 1000).
    """

    def __init__(self, group, name, frames, expect, write="one", wait=3.0):
        self.group, self.name, self.frames, self.expect = group, name, frames, expect
        self.write, self.wait = write, wait

    def expected_text(self):
        kind = self.expect[0]
        if kind == "echo":
            return "echo"
        if kind == "pong":
            return "pong %s%s" % (self.expect[2], "+echo" if self.expect[3] else "")
        if kind == "close":
            return "close %d" % self.expect[1]
        return "close %s" % (self.expect[1] if self.expect[1] is not None else "empty|1000")


def cases():
    out = []
    for kind, opcode in (("text", TEXT), ("binary", BINARY)):
        for n in (0, 125, 126, 65535, 65536):
            data = (b"abcdefghij" * (n // 10 + 1))[:n] if opcode == TEXT else bytes(i % 256 for i in range(n))
            out.append(Case("framing", "%s-%d" % (kind, n), [frame(opcode, data)], ("echo", [(opcode, data)])))
    pings = [b"p%d" % i for i in range(10)]
    out += [
        Case("pings", "one-ping", [frame(PING, b"hello")], ("pong", [b"hello"], "all", [])),
        Case("pings", "10-pings-one-write", [frame(PING, p) for p in pings], ("pong", pings, "last", [])),
        Case("pings", "10-pings-bytewise", [frame(PING, p) for p in pings], ("pong", pings, "last", []),
             write="bytewise"),
        Case("pings", "ping-125-bytes", [frame(PING, b"x" * 125)], ("pong", [b"x" * 125], "all", [])),
        Case("pings", "ping-inside-fragments",
             [frame(TEXT, b"frag", fin=False), frame(PING, b"mid"), frame(0, b"ment")],
             ("pong", [b"mid"], "all", [(TEXT, b"fragment")]), write="separate"),
    ]
    for bit in (1, 2, 3):
        rsv = 1 << (3 - bit)
        out.append(Case("reserved-bits", "text-rsv%d" % bit, [frame(TEXT, b"hi", rsv=rsv)], ("close", 1002)))
        out.append(Case("reserved-bits", "ping-rsv%d" % bit, [frame(PING, b"hi", rsv=rsv)], ("close", 1002)))
    for opcode in (3, 4, 5, 6, 7, 11, 12, 13, 14, 15):
        out.append(Case("opcodes", "opcode-%d" % opcode, [frame(opcode, b"x")], ("close", 1002)))
    out += [
        Case("fragments", "lone-continuation", [frame(0, b"orphan")], ("close", 1002)),
        Case("fragments", "text-inside-fragments", [frame(TEXT, b"one", fin=False), frame(TEXT, b"two")],
             ("close", 1002)),
        Case("fragments", "fragmented-ping", [frame(PING, b"pi", fin=False), frame(0, b"ng")], ("close", 1002)),
        Case("fragments", "ping-126-bytes", [frame(PING, b"x" * 126)], ("close", 1002)),
        Case("fragments", "close-126-bytes", [close_frame(1000, b"r" * 124)], ("close", 1002)),
    ]
    kosme = "κόσμε".encode()
    out += [
        Case("utf8", "invalid-whole", [frame(TEXT, b"Hello\xffworld")], ("close", 1007)),
        Case("utf8", "surrogate-whole", [frame(TEXT, b"a\xed\xa0\x80b")], ("close", 1007)),
        Case("utf8", "invalid-across-fragments", [frame(TEXT, kosme, fin=False), frame(0, b"\xed\xa0\x80ok")],
             ("close", 1007), write="separate"),
        Case("utf8", "truncated-at-end", [frame(TEXT, b"abc\xe2\x82")], ("close", 1007)),
        Case("utf8", "truncated-at-end-fragments", [frame(TEXT, b"abc", fin=False), frame(0, b"def\xe2\x82")],
             ("close", 1007), write="separate"),
        Case("utf8", "valid-split-in-character", [frame(TEXT, b"price \xe2", fin=False), frame(0, b"\x82\xac!")],
             ("echo", [(TEXT, "price €!".encode())]), write="separate"),
    ]
    big = MAX_MESSAGE + 1
    chunk = 1 << 20
    pieces = [b"\x00" * min(chunk, big - i) for i in range(0, big, chunk)]
    out += [
        Case("size", "binary-16MiB+1", [frame(BINARY, b"\x00" * big)], ("close", 1009), wait=30.0),
        Case("size", "binary-16MiB+1-fragments",
             [frame(BINARY if i == 0 else 0, p, fin=i == len(pieces) - 1) for i, p in enumerate(pieces)],
             ("close", 1009), wait=30.0),
    ]
    out += [
        Case("close", "1000-with-reason", [close_frame(1000, b"bye")], ("close-echo", 1000)),
        Case("close", "no-payload", [close_frame()], ("close-echo", None)),
        Case("close", "1-byte-payload", [frame(CLOSE, b"\x03")], ("close", 1002)),
    ]
    for code in (0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000, 65535):
        out.append(Case("close", "invalid-code-%d" % code, [close_frame(code)], ("close", 1002)))
    for code in (1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 3000, 4999):
        out.append(Case("close", "valid-code-%d" % code, [close_frame(code)], ("close-echo", code)))
    out.append(Case("close", "reason-not-utf8", [close_frame(1000, b"\xff\xfe")], ("close", 1007)))
    return out


class Conn:
    """Reads the client's frames from a socket, with deadlines."""

    def __init__(self, sock):
        self.sock, self.buf = sock, b""

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return "timeout"
        self.sock.settimeout(left)
        try:
            chunk = self.sock.recv(1 << 16)
        except socket.timeout:
            return "timeout"
        except (ConnectionResetError, BrokenPipeError):
            return "RST"
        except OSError:
            return "RST"
        if not chunk:
            return "FIN"
        self.buf += chunk
        return None

    def _take(self, n, deadline):
        while len(self.buf) < n:
            end = self._fill(deadline)
            if end:
                return None, end
        data, self.buf = self.buf[:n], self.buf[n:]
        return data, None

    def next_frame(self, deadline):
        """(fin, rsv, opcode, payload), None; or None, "FIN"|"RST"|"timeout"."""
        head, end = self._take(2, deadline)
        if end:
            return None, end
        n = head[1] & 0x7F
        if n == 126:
            ext, end = self._take(2, deadline)
            n = struct.unpack("!H", ext)[0] if ext else 0
        elif n == 127:
            ext, end = self._take(8, deadline)
            n = struct.unpack("!Q", ext)[0] if ext else 0
        if end:
            return None, end
        mask = b""
        if head[1] & 0x80:
            mask, end = self._take(4, deadline)
            if end:
                return None, end
        payload, end = self._take(n, deadline)
        if end:
            return None, end
        if mask:
            payload = ws_server.unmask(payload, mask)
        return (head[0] >> 7, (head[0] >> 4) & 7, head[0] & 15, payload), None


class Result:
    def __init__(self):
        self.echoes, self.pongs, self.notes = [], [], []
        self.close = None  # "none", or (code|None, reason) or "malformed N"
        self.after_peer_close = False
        self.end = None


def handshake(sock):
    sock.settimeout(10)
    head = ws_server.read_request(sock)
    if head is None:
        return None
    path, headers = head
    accept = ws_server.accept_key(headers)
    reply = b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    reply += b"Sec-WebSocket-Accept: " + accept + b"\r\n"
    offered = headers.get("sec-websocket-protocol", "")
    if offered:
        reply += b"Sec-WebSocket-Protocol: " + offered.split(",")[0].strip().encode() + b"\r\n"
    sock.sendall(reply + b"\r\n")
    return path


def write_frames(sock, case):
    try:
        if case.write == "bytewise":
            data = b"".join(case.frames)
            for i in range(len(data)):
                sock.sendall(data[i:i + 1])
                time.sleep(0.002)
        elif case.write == "separate":
            for f in case.frames:
                sock.sendall(f)
                time.sleep(0.05)
        else:
            sock.sendall(b"".join(case.frames))
    except OSError:
        pass


def satisfied(case, result):
    kind = case.expect[0]
    if kind == "echo":
        return len(result.echoes) >= len(case.expect[1])
    if kind == "pong":
        return case.expect[1][-1] in result.pongs and len(result.echoes) >= len(case.expect[3])
    return False


def serve_case(sock, case, result):
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    conn = Conn(sock)
    writer = threading.Thread(target=write_frames, args=(sock, case), daemon=True)
    writer.start()
    peer_closed = any(f[0] & 15 == CLOSE for f in case.frames)
    message, message_op = None, 0

    def read_until(deadline, stop):
        nonlocal message, message_op
        while True:
            got, end = conn.next_frame(deadline)
            if end:
                return end
            fin, rsv, opcode, payload = got
            if rsv:
                result.notes.append("client frame with RSV %d" % rsv)
            if opcode == CLOSE:
                if len(payload) == 0:
                    result.close = (None, b"")
                elif len(payload) == 1:
                    result.close = "malformed (1-byte payload)"
                else:
                    result.close = (struct.unpack("!H", payload[:2])[0], payload[2:])
                return "close"
            if opcode == PONG:
                result.pongs.append(payload)
            elif opcode == PING:
                result.notes.append("client ping")
            elif opcode in (TEXT, BINARY, 0):
                if opcode and message is not None:
                    result.notes.append("client began a message inside another")
                if opcode:
                    message, message_op = b"", opcode
                if message is None:
                    result.notes.append("client continuation with no message")
                    continue
                message += payload
                if fin:
                    result.echoes.append((message_op, message))
                    message = None
            else:
                result.notes.append("client opcode %d" % opcode)
            if stop():
                return "done"

    how = read_until(time.monotonic() + case.wait, lambda: satisfied(case, result))
    if how == "done":
        how = read_until(time.monotonic() + 0.3, lambda: False)
    if how == "timeout" and not peer_closed:
        writer.join(1)
        try:
            if writer.is_alive():  # never in the middle of a frame being written
                raise OSError("still writing")
            sock.sendall(close_frame(1000, b"peer done"))
            peer_closed = True
            result.after_peer_close = True
        except OSError:
            pass
        how = read_until(time.monotonic() + 3, lambda: False)
    elif how == "timeout":
        how = read_until(time.monotonic() + 3, lambda: False)
    if how == "close":
        writer.join(1)
        if not peer_closed and not writer.is_alive():
            code = result.close[0] if isinstance(result.close, tuple) else 1002
            try:
                sock.sendall(close_frame(code))
            except OSError:
                pass
        deadline = time.monotonic() + 1
        tail, end = conn.next_frame(deadline)
        while tail is not None:  # frames after the close frame
            result.notes.append("frame after close (opcode %d)" % tail[2])
            tail, end = conn.next_frame(deadline)
        result.end = {"FIN": "close+FIN", "RST": "close+RST", "timeout": "close, peer shut TCP"}[end]
    else:
        result.close = "none"
        result.end = {"FIN": "FIN without close frame", "RST": "RST",
                      "timeout": "still open after 3 s"}[how]
    writer.join(5)


def judge(case, result):
    kind = case.expect[0]
    code = result.close[0] if isinstance(result.close, tuple) else None
    if kind == "echo":
        return result.echoes == case.expect[1] and code in (None, 1000)
    if kind == "pong":
        pings = case.expect[1]
        pongs_ok = (result.pongs == pings) if case.expect[2] == "all" else (
            pings[-1] in result.pongs and all(p in pings for p in result.pongs))
        return pongs_ok and result.echoes == case.expect[3] and code in (None, 1000)
    if kind == "close":
        return code == case.expect[1] and not result.after_peer_close
    want = case.expect[1]
    if want is None:
        return isinstance(result.close, tuple) and code in (None, 1000)
    return code == want and not result.after_peer_close


def came_back(case, result):
    if result.close == "none":
        close = "no close frame"
    elif isinstance(result.close, tuple):
        close = "close %s" % ("empty" if result.close[0] is None else result.close[0])
        if result.close[1]:
            close += " %r" % result.close[1][:20].decode("utf-8", "replace")
    else:
        close = "close " + result.close
    if result.after_peer_close and case.expect[0] in ("close", "close-echo"):
        close += " (after the peer's close)"
    parts = [close]
    if case.expect[0] == "pong":
        parts.append("pongs %d/%d" % (len(result.pongs), len(case.expect[1])))
        if result.pongs != case.expect[1]:
            parts.append("came %s" % b",".join(p[:8] for p in result.pongs).decode("utf-8", "replace"))
    want = case.expect[1] if case.expect[0] == "echo" else case.expect[3] if case.expect[0] == "pong" else []
    if want or result.echoes:
        if result.echoes == want:
            parts.append("echo ok")
        elif not result.echoes:
            parts.append("no echo")
        else:
            parts.append("echo wrong (%s)" % ", ".join("op %d %d bytes" % (o, len(d)) for o, d in result.echoes))
    parts.append(result.end)
    return ", ".join(parts + result.notes[:2])


GAME = r"""
var PORT = %(port)d, TIMEOUTS = %(timeouts)s;
var index = 0, socket = null, started = 0;
function note(i, what) { cc.log("wsrfc " + i + " " + what); }
function startCase() {
    var i = index, ws = new WebSocket("ws://127.0.0.1:" + PORT + "/case/" + i);
    socket = ws;
    started = Date.now();
    ws.onopen = function () { note(i, "open"); };
    ws.onmessage = function (e) {
        var text = typeof e.data === "string";
        note(i, "message-" + (text ? "text" : "binary"));
        try { ws.send(e.data); } catch (x) { note(i, "send-threw(" + String(x).replace(/\s+/g, "_") + ")"); }
    };
    ws.onerror = function () { note(i, "error"); };
    ws.onclose = function () {
        note(i, "close");
        if (socket === ws) { socket = null; ++index; }
    };
}
var Runner = cc.Scene.extend({
    onEnter: function () { this._super(); this.scheduleUpdate(); },
    update: function () {
        if (socket && Date.now() - started > TIMEOUTS[index]) {
            var s = socket, i = index;
            socket = null;
            ++index;
            note(i, "timeout");
            try { s.close(); } catch (x) { }
        }
        if (!socket && index < TIMEOUTS.length)
            startCase();
        else if (!socket) {
            cc.log("wsrfc end");
            this.unscheduleUpdate();
            cc.Director.getInstance().end();
        }
    }
});
cc.Director.getInstance().runWithScene(new Runner());
"""


def script_events(log, count):
    seen = {i: [] for i in range(count)}
    for line in log.splitlines():
        m = re.search(r"wsrfc (\d+) (\S+)", line)
        if m and int(m.group(1)) in seen:
            events = seen[int(m.group(1))]
            what = m.group(2)
            if what.startswith("message") and events and events[-1].startswith(what):
                # Collapse runs of messages: "message-text x3".
                n = int(events[-1].split("x")[1]) + 1 if "x" in events[-1] else 2
                events[-1] = "%s x%d" % (what, n)
            else:
                events.append(what)
    return seen


def main():
    player, root = sys.argv[1], sys.argv[2]
    groups = sys.argv[3:]
    all_cases = [c for c in cases() if not groups or c.group in groups]
    results = {}
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    stop = threading.Event()

    def one(sock):
        try:
            path = handshake(sock)
            m = re.match(r"/case/(\d+)$", path or "")
            if not m or int(m.group(1)) >= len(all_cases):
                return
            i = int(m.group(1))
            results[i] = Result()
            serve_case(sock, all_cases[i], results[i])
        except OSError:
            pass
        finally:
            sock.close()

    def accept():
        listener.settimeout(0.2)
        threads = []
        while not stop.is_set():
            try:
                sock, _ = listener.accept()
            except socket.timeout:
                continue
            t = threading.Thread(target=one, args=(sock,), daemon=True)
            t.start()
            threads.append(t)
        for t in threads:
            t.join(10)

    acceptor = threading.Thread(target=accept, daemon=True)
    acceptor.start()
    work = tempfile.mkdtemp(prefix="ws-rfc.")
    try:
        game = os.path.join(work, "game")
        shutil.copytree(os.path.join(root, "samples/demo/script"), os.path.join(game, "script"))
        timeouts = [int(c.wait * 1000) + 9000 for c in all_cases]
        with open(os.path.join(game, "main.js"), "w") as f:
            f.write(GAME % {"port": port, "timeouts": timeouts})
        env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", ALSOFT_DRIVERS="null")
        limit = sum(timeouts) / 1000 + 60
        began = time.monotonic()
        try:
            run = subprocess.run([player, game, "--headless", "--frames", "100000000", "--size", "64x48",
                                  "--writable-path", os.path.join(work, "w")], env=env, timeout=limit,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            log, status = run.stdout.decode("utf-8", "replace"), run.returncode
        except subprocess.TimeoutExpired as e:
            log, status = (e.stdout or b"").decode("utf-8", "replace"), "killed after %d s" % limit
        took = time.monotonic() - began
        stop.set()
        acceptor.join(15)
        with open(os.path.join(work, "player.log"), "w") as f:
            f.write(log)
        if os.environ.get("WS_RFC_LOG"):
            shutil.copy(os.path.join(work, "player.log"), os.environ["WS_RFC_LOG"])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    events = script_events(log, len(all_cases))
    totals = {}
    print("%-36s %-18s %s" % ("case", "expected", "came back"))
    for i, case in enumerate(all_cases):
        result = results.get(i)
        if result is None:
            ok, back = False, "the client never connected"
        else:
            ok, back = judge(case, result), came_back(case, result)
        passed, failed = totals.get(case.group, (0, 0))
        totals[case.group] = (passed + ok, failed + (not ok))
        line = "%-36s %-18s %s  %s" % (case.group + "/" + case.name, case.expected_text(), back,
                                       "pass" if ok else "FAIL")
        if not ok:
            line += "  [script: %s]" % (",".join(events[i]) or "nothing")
        print(line)
    print()
    for group, (passed, failed) in totals.items():
        print("ws-rfc group %-14s %3d passed, %3d failed (of %d)" % (group, passed, failed, passed + failed))
    passed = sum(p for p, _ in totals.values())
    failed = sum(f for _, f in totals.values())
    print("ws-rfc all groups:   %3d passed, %3d failed (of %d cases)" % (passed, failed, len(all_cases)))
    print("player exit status %s after %.1f s" % (status, took))


if __name__ == "__main__":
    main()
