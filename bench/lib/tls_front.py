#!/usr/bin/env python3
"""A TLS front on 127.0.0.1 that hands a plain backend's bytes to the client
in small TLS records of its own.

    tls_front.py CERT KEY SEED NAME=MODE:BACKEND_PORT...

For each NAME it listens on a port of its own and prints "port NAME N". A
client's connection is forwarded to the backend on 127.0.0.1:BACKEND_PORT.
What the client writes goes to the backend as it came; what the backend
writes goes to the client in TLS records, one sslsock.send each, with
TCP_NODELAY:
  MODE N       records of 1 to N bytes, sizes drawn at random (seeded by
               SEED and the connection's number, the same every run)
  MODE fixedN  records of N bytes each (the last of a read may be shorter)
  MODE frame   each WebSocket frame the backend writes as one record (the
               HTTP head before it as one record too)
With one listener and an empty NAME ("=MODE:PORT") it prints "port N".
When a connection ends, prints "conn NAME K: ..." with the bytes and records
written to the client and, for each burst (what the backend wrote after the
client last wrote), its bytes, records and the time from its first byte
read to its last record written. Ends when its standard input closes; every
connection also ends after 150 s.
"""

import random
import select
import socket
import ssl
import struct
import sys
import threading
import time

LIFETIME = 150.0


def ws_frames(buffer):
    """Splits off the whole WebSocket frames at the head of `buffer`."""
    out = []
    while len(buffer) >= 2:
        n, at = buffer[1] & 0x7F, 2
        if n == 126:
            if len(buffer) < 4:
                break
            n, at = struct.unpack("!H", buffer[2:4])[0], 4
        elif n == 127:
            if len(buffer) < 10:
                break
            n, at = struct.unpack("!Q", buffer[2:10])[0], 10
        if buffer[1] & 0x80:
            at += 4
        if len(buffer) < at + n:
            break
        out.append(buffer[:at + n])
        buffer = buffer[at + n:]
    return out, buffer


class Forward:
    def __init__(self, name, number, mode, client, backend_port):
        self.name, self.number, self.mode = name, number, mode
        self.client = client
        self.rng = random.Random("%s:%s" % (SEED, number))
        self.backend = socket.create_connection(("127.0.0.1", backend_port), timeout=10)
        for s in (client, self.backend):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""  # frame mode: backend bytes not yet a whole frame
        self.head_done = False
        self.bytes = self.records = 0
        self.bursts = []  # [bytes, records, first read, last write]
        self.in_burst = False

    def write(self, data):
        chunks = []
        if self.mode == "frame":
            data = self.pending + data
            if not self.head_done:
                end = data.find(b"\r\n\r\n")
                if end < 0:
                    self.pending = data
                    return
                chunks.append(data[:end + 4])
                data = data[end + 4:]
                self.head_done = True
            frames, self.pending = ws_frames(data)
            chunks += frames
        else:
            fixed = self.mode.startswith("fixed")
            limit = int(self.mode[5:] if fixed else self.mode)
            while data:
                n = limit if fixed else self.rng.randint(1, limit)
                chunks.append(data[:n])
                data = data[n:]
        burst = self.bursts[-1]
        for chunk in chunks:
            self.client.sendall(chunk)  # one SSL_write: one record (chunks are under 16 KiB)
            burst[0] += len(chunk)
            burst[1] += 1
        self.bytes += sum(len(c) for c in chunks)
        self.records += len(chunks)
        burst[3] = time.monotonic()

    def run(self):
        ends = time.monotonic() + LIFETIME
        while time.monotonic() < ends:
            ready = [self.client] if self.client.pending() else []
            if not ready:
                ready, _, _ = select.select([self.client, self.backend], [], [], 0.5)
            if self.client in ready:
                data = self.client.recv(65536)
                if not data:
                    break
                self.backend.sendall(data)
                self.in_burst = False
            if self.backend in ready:
                data = self.backend.recv(65536)
                if not data:
                    break
                if not self.in_burst:
                    now = time.monotonic()
                    self.bursts.append([0, 0, now, now])
                    self.in_burst = True
                self.write(data)

    def report(self):
        parts = ["%d B in %d records %.0f ms" % (b, r, (last - first) * 1000) for b, r, first, last in self.bursts
                 if b > 1000]
        print("conn %s %d: %d bytes to the client in %d records; bursts over 1000 B: %s"
              % (self.name, self.number, self.bytes, self.records, "; ".join(parts) or "none"), flush=True)


def serve(name, mode, backend_port, listener, context):
    number = 0
    while True:
        raw, _ = listener.accept()
        number += 1
        threading.Thread(target=one, args=(name, number, mode, raw, backend_port, context), daemon=True).start()


def one(name, number, mode, raw, backend_port, context):
    forward = None
    try:
        raw.settimeout(10)
        client = context.wrap_socket(raw, server_side=True)
        client.settimeout(None)
        forward = Forward(name, number, mode, client, backend_port)
        forward.run()
    except (OSError, ssl.SSLError):
        pass
    finally:
        if forward:
            forward.report()
            forward.backend.close()
        raw.close()


def main():
    global SEED
    cert, key, SEED = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    for argument in sys.argv[4:]:
        name, _, rest = argument.partition("=")
        mode, _, backend = rest.partition(":")
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        threading.Thread(target=serve, args=(name, mode, int(backend), listener, context), daemon=True).start()
        print("port %s%d" % (name + " " if name else "", listener.getsockname()[1]), flush=True)
    sys.stdin.read()


SEED = "1"
if __name__ == "__main__":
    main()
