#!/usr/bin/env python3
"""The tests' WebSocket server on 127.0.0.1 (standard library only).

Prints "port N" once it listens; stops when its standard input closes.
With "--cert FILE --key FILE" it speaks TLS (wss) with that certificate.

Paths:
  /refuse          answers the handshake with 403
  /socket.io/1     a Socket.IO handshake ("pysid:0:0:websocket"); its
                   WebSocket path /socket.io/1/websocket/... first sends
                   "1::" and a packet in a binary frame, then echoes each
                   frame as it came (a message sent in fragments comes back
                   in the same fragments)
  /quiet           a WebSocket that echoes nothing: it keeps a sum of each
                   whole message for "sums" and answers the commands
  /record/KEY      a WebSocket that echoes nothing and answers the commands:
                   it keeps, under KEY, each whole message it received
                   ("text:TEXT", "binary:LENGTH"), each close frame
                   ("close:CODE", "close" without a code) and how the
                   connection ended: "close" (after a close frame), "eof"
                   (the client's end of file without one) or "reset"
                   (without a WebSocket request: GET /record/KEY answers
                   the record, as "record:KEY" does)
  anything else    a WebSocket: text and binary messages are echoed back,
                   one echo per received frame, with the frame's opcode,
                   except the text commands below.

Commands (text messages):
  record:KEY       reply (text, JSON) with what /record/KEY kept:
                   {"messages": [...], "end": "close" | "eof" | "reset" |
                   null}, once that connection has ended (null: it had not
                   within 10 s)
  frames           reply (text, JSON) with the frames received so far on this
                   connection before the command, pings and pongs included:
                   [[opcode, fin, length], ...]
  sums             (on /quiet) reply (text, JSON) with [opcode, length,
                   CRC-32] of each whole message (its frames joined) since
                   the last "sums"
  pause:MS         read nothing more for MS milliseconds
  protocol         reply with the offered Sec-WebSocket-Protocol header
  split:N:TEXT     send TEXT as one message split over N frames
  chop:SIZE:KIND:N send one message in frames of SIZE payload bytes; KIND
                   "binary": N bytes (byte i is i % 251), "json": a JSON
                   text of N bytes ({"n":N,"fill":"abc..."}), "text": N is
                   the text itself (a character may be cut between frames)
  send-frames:JSON send the frames listed, as they are: [[opcode, fin,
                   data], ...], data a string (UTF-8), {"hex": "..."} or,
                   for a close frame, {"status": CODE}; a close frame ends
                   the connection as "close" does
  answer:KEY:JSON  send the frames listed as send-frames does (an entry may
                   also be {"raw": "HEX"}, bytes sent as they are), all in
                   one write, then keep under KEY, as /record/KEY does,
                   what the client sends back: messages, "pong:HEX" for
                   each pong, "close:CODE", "close" or "close-bytes:HEX"
                   (a payload of 1 byte), and how it ended ("timeout" when
                   the client neither closed nor ended within 3 s); a close
                   frame the server sent does not end the connection
  big:N            send one binary frame of N bytes (byte i is i % 251)
  burst:N          send N text messages "m0" .. "m<N-1>"
  close            close the connection from the server side
  hostile-length   send a binary frame header announcing 2^62 bytes, then
                   a few bytes of it
  bad-utf8         send a text frame that is not UTF-8
"""

import base64
import hashlib
import json
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import zlib

MAGIC = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

# What each /record/KEY connection received, by KEY.
records = {}
records_changed = threading.Condition()


def record_json(key):
    with records_changed:
        records_changed.wait_for(lambda: records.get(key, {}).get("end") is not None, timeout=10)
        return json.dumps(records.get(key, {"messages": [], "end": None}))


def read_request(sock):
    """Reads an HTTP request's head from `sock`: (path, headers with names in
    lower case), or None when the peer ends before the head is whole."""
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = sock.recv(4096)
        if not chunk:
            return None
        request += chunk
    lines = request.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        key, _, value = line.partition(":")
        headers[key.strip().lower()] = value.strip()
    return lines[0].split(" ")[1], headers


def accept_key(headers):
    """The Sec-WebSocket-Accept answering the request's key."""
    return base64.b64encode(hashlib.sha1(headers.get("sec-websocket-key", "").encode() + MAGIC).digest())


def unmask(data, mask):
    # One big-integer XOR: a byte at a time takes seconds a megabyte.
    key = (mask * (len(data) // 4 + 1))[:len(data)]
    return (int.from_bytes(data, "big") ^ int.from_bytes(key, "big")).to_bytes(len(data), "big")


def frame(opcode, payload, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack("!H", n)
    else:
        head += bytes([127]) + struct.pack("!Q", n)
    return head + payload


def pattern(n):
    return (bytes(range(251)) * (n // 251 + 1))[:n]


def json_text(n):
    head = '{"n":%d,"fill":"' % n
    fill = n - len(head) - 2
    return (head + ("abcdefghijklmnopqrstuvwxyz" * (fill // 26 + 1))[:max(fill, 0)] + '"}').encode()


def chopped(size, opcode, data):
    parts = [data[i:i + size] for i in range(0, len(data), size)] or [b""]
    return b"".join(frame(opcode if i == 0 else 0, part, fin=i == len(parts) - 1) for i, part in enumerate(parts))


def listed_frame(entry):
    if isinstance(entry, dict):
        return bytes.fromhex(entry["raw"])
    opcode, fin, data = entry
    if isinstance(data, str):
        data = data.encode()
    elif "hex" in data:
        data = bytes.fromhex(data["hex"])
    else:
        data = struct.pack("!H", data["status"])
    return frame(opcode, data, fin)


class Handler(socketserver.BaseRequestHandler):
    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.request.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def handle(self):
        # The TLS handshake runs here, on the connection's own thread, so
        # that clients connecting together shake hands together.
        if isinstance(self.request, ssl.SSLSocket):
            try:
                self.request.do_handshake()
            except OSError:
                return
        head = read_request(self.request)
        if head is None:
            return
        path, headers = head
        if path.startswith("/socket.io/1") and "sec-websocket-key" not in headers:
            body = b"pysid:0:0:websocket"
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                                 % (len(body), body))
            return
        if path.startswith("/record/") and "sec-websocket-key" not in headers:
            body = record_json(path[8:]).encode()
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                                 b"Connection: close\r\n\r\n%s" % (len(body), body))
            return
        if path.startswith("/refuse") or "sec-websocket-key" not in headers:
            self.request.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        accept = accept_key(headers).decode()
        offered = headers.get("sec-websocket-protocol", "")
        reply = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: %s\r\n" % accept)
        if offered:
            reply += "Sec-WebSocket-Protocol: %s\r\n" % offered.split(",")[0].strip()
        self.request.sendall((reply + "\r\n").encode())
        if path.startswith("/socket.io/1/websocket/"):
            # What a Socket.IO server never sends: a packet in a binary
            # frame, with a NUL and a byte that is not UTF-8.
            self.request.sendall(frame(1, b"1::") + frame(2, b"3:::bin\x00ary\xff"))
        self.frames = []
        self.messages = []
        self.offered = offered
        self.record = path[8:] if path.startswith("/record/") else None
        self.quiet = path.startswith("/quiet") or self.record is not None
        self.mirror = path.startswith("/socket.io/1/websocket/")
        if self.record is not None:
            with records_changed:
                records[self.record] = {"messages": [], "end": None}
        try:
            self.serve()
            self.ended("close")
        except socket.timeout:
            self.ended("timeout")
        except ConnectionResetError:
            self.ended("reset")
        except ConnectionError:
            self.ended("eof")
        except OSError:
            self.ended("reset")

    def note(self, entry):
        if self.record is not None:
            with records_changed:
                records[self.record]["messages"].append(entry)

    def ended(self, how):
        if self.record is not None:
            with records_changed:
                records[self.record]["end"] = how
                records_changed.notify_all()

    def serve(self):
        parts = []
        message_opcode = 0
        while True:
            b0, b1 = self.read_exact(2)
            fin, opcode = bool(b0 & 0x80), b0 & 0x0F
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack("!H", self.read_exact(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self.read_exact(8))[0]
            mask = self.read_exact(4) if b1 & 0x80 else b"\0\0\0\0"
            data = unmask(self.read_exact(n), mask)
            if opcode == 8:
                if len(data) == 1:
                    self.note("close-bytes:" + data.hex())
                else:
                    self.note("close:%d" % struct.unpack("!H", data[:2])[0] if len(data) >= 2 else "close")
                try:
                    self.request.sendall(frame(8, data[:2]))
                except OSError:
                    pass  # the client did not wait for the answer
                return
            if opcode in (9, 10):
                self.frames.append([opcode, fin, n])
                if opcode == 10:
                    self.note("pong:" + data.hex())
                if opcode == 9:
                    self.request.sendall(frame(10, data))
                continue
            if opcode != 0:
                message_opcode = opcode
            handled = self.command(message_opcode, data, fin)
            if handled == "stop":
                return
            if handled:
                continue
            self.frames.append([opcode, fin, n])
            if self.quiet:
                parts.append(data)
                if fin:
                    whole = b"".join(parts)
                    self.messages.append([message_opcode, len(whole), zlib.crc32(whole)])
                    self.note("text:" + whole.decode("utf-8", "replace") if message_opcode == 1
                              else "binary:%d" % len(whole))
                    parts = []
            elif self.mirror:
                self.request.sendall(frame(opcode, data, fin))
            else:
                # Echo each frame as a whole message of its own.
                self.request.sendall(frame(message_opcode, data))

    def command(self, opcode, data, fin):
        if opcode != 1 or not fin:
            return None
        text = data.decode("utf-8", "replace")
        send = self.request.sendall
        if text == "frames":
            send(frame(1, json.dumps(self.frames).encode()))
        elif text.startswith("record:"):
            send(frame(1, record_json(text[7:]).encode()))
        elif text == "sums":
            send(frame(1, json.dumps(self.messages).encode()))
            self.messages = []
        elif text.startswith("pause:"):
            time.sleep(int(text[6:]) / 1000)
        elif text == "protocol":
            send(frame(1, self.offered.encode()))
        elif text.startswith("split:"):
            _, count, body = text.split(":", 2)
            count = int(count)
            raw = body.encode()
            size = max(1, -(-len(raw) // count))
            parts = [raw[i:i + size] for i in range(0, len(raw), size)] or [b""]
            for i, part in enumerate(parts):
                send(frame(1 if i == 0 else 0, part, fin=i == len(parts) - 1))
        elif text.startswith("chop:"):
            _, size, kind, rest = text.split(":", 3)
            if kind == "text":
                send(chopped(int(size), 1, rest.encode()))
            else:
                send(chopped(int(size), 2 if kind == "binary" else 1,
                             pattern(int(rest)) if kind == "binary" else json_text(int(rest))))
        elif text.startswith("send-frames:"):
            listed = json.loads(text[12:])
            send(b"".join(listed_frame(entry) for entry in listed))
            if any(entry[0] == 8 for entry in listed):
                return "stop"
        elif text.startswith("answer:"):
            _, key, listed = text.split(":", 2)
            with records_changed:
                records[key] = {"messages": [], "end": None}
            self.record = key
            self.quiet = True
            self.request.settimeout(3)
            send(b"".join(listed_frame(entry) for entry in json.loads(listed)))
        elif text.startswith("big:"):
            n = int(text[4:])
            send(frame(2, pattern(n)))
        elif text.startswith("burst:"):
            send(b"".join(frame(1, ("m%d" % i).encode()) for i in range(int(text[6:]))))
        elif text == "close":
            send(frame(8, struct.pack("!H", 1000)))
            return "stop"
        elif text == "hostile-length":
            send(bytes([0x82, 127]) + struct.pack("!Q", 1 << 62) + b"x" * 16384)
            self.request.recv(4096)  # hold until the client gives up
        elif text == "bad-utf8":
            send(frame(1, b"ok\xff\xfe"))
            self.request.recv(4096)
        else:
            return None
        return "done"


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if "--cert" in sys.argv:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[sys.argv.index("--cert") + 1], sys.argv[sys.argv.index("--key") + 1])
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("port %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
