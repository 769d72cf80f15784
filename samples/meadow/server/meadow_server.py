#!/usr/bin/env python3
"""The meadow's server, on 127.0.0.1 only (Python 3 standard library).

    meadow_server.py [--port N]     (default 8642; 0 picks a free port)

Prints "port N" once it listens and serves until interrupted or, with
--until-stdin-closes, until its standard input closes.

  GET /level      the level of the day as JSON: {"name", "date", "flowerSpeed",
                  "flowersPerSecond", "rocks", "seed"}, the same all day
  GET /scores     the score board as JSON: {"top": [best first]}
  /scores         over a WebSocket: each text message {"score": N} puts N on
                  the board and is answered with {"top": [...], "rank": R};
                  any other text is answered with the board alone
"""

import base64
import datetime
import hashlib
import json
import socketserver
import struct
import sys
import threading

MAGIC = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
NAMES = ["Dewy Morning", "Windy Hill", "Bee Parade", "Golden Hour", "Clover Drift", "Rocky Field", "Sunny Patch"]
BOARD_SIZE = 10

board = []
board_lock = threading.Lock()


def level_of_the_day(today):
    n = today.toordinal()
    return {"name": NAMES[n % len(NAMES)], "date": today.isoformat(), "flowerSpeed": 150 + (n * 37) % 90,
            "flowersPerSecond": round(0.8 + (n % 5) * 0.15, 2), "rocks": 1 + n % 3, "seed": n}


def post_score(score):
    with board_lock:
        board.append(score)
        board.sort(reverse=True)
        del board[BOARD_SIZE:]
        rank = board.index(score) + 1 if score in board else 0
        return {"top": list(board), "rank": rank}


def frame(opcode, payload):
    n = len(payload)
    head = bytes([0x80 | opcode])
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack("!H", n)
    else:
        head += bytes([127]) + struct.pack("!Q", n)
    return head + payload


class Handler(socketserver.BaseRequestHandler):
    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.request.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def answer(self, status, body, kind="application/json"):
        self.request.sendall(b"HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                             % (status.encode(), kind.encode(), len(body)) + body)

    def handle(self):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = self.request.recv(4096)
            if not chunk or len(request) > 16384:
                return
            request += chunk
        lines = request.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) < 2:
            return self.answer("400 Bad Request", b"")
        path = parts[1].split("?")[0]
        headers = {}
        for line in lines[1:]:
            key, _, value = line.partition(":")
            headers[key.strip().lower()] = value.strip()
        if path == "/scores" and "sec-websocket-key" in headers:
            return self.score_socket(headers["sec-websocket-key"])
        if parts[0] != "GET":
            return self.answer("405 Method Not Allowed", b"")
        if path == "/level":
            return self.answer("200 OK", json.dumps(level_of_the_day(datetime.date.today())).encode())
        if path == "/scores":
            with board_lock:
                return self.answer("200 OK", json.dumps({"top": list(board)}).encode())
        self.answer("404 Not Found", b"not here\n", "text/plain")

    def score_socket(self, key):
        accept = base64.b64encode(hashlib.sha1(key.encode() + MAGIC).digest()).decode()
        self.request.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
        try:
            while True:
                b0, b1 = self.read_exact(2)
                opcode, n = b0 & 0x0F, b1 & 0x7F
                if n == 126:
                    n = struct.unpack("!H", self.read_exact(2))[0]
                elif n == 127:
                    n = struct.unpack("!Q", self.read_exact(8))[0]
                if n > 65536:
                    return
                mask = self.read_exact(4) if b1 & 0x80 else b"\0\0\0\0"
                data = bytes(c ^ mask[i % 4] for i, c in enumerate(self.read_exact(n)))
                if opcode == 8:
                    self.request.sendall(frame(8, data[:2]))
                    return
                if opcode == 9:
                    self.request.sendall(frame(10, data))
                if opcode != 1:
                    continue
                self.request.sendall(frame(1, json.dumps(self.scored(data)).encode()))
        except (ConnectionError, OSError):
            pass

    @staticmethod
    def scored(data):
        try:
            message = json.loads(data.decode("utf-8"))
            score = message["score"]
            if isinstance(score, int) and not isinstance(score, bool) and 0 <= score < 1000000:
                result = post_score(score)
                try:
                    print("score %d, rank %d" % (score, result["rank"]), flush=True)
                except OSError:
                    pass  # nobody reads the output any more
                return result
        except (ValueError, KeyError, TypeError):
            pass
        with board_lock:
            return {"top": list(board)}


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    port = int(sys.argv[sys.argv.index("--port") + 1]) if "--port" in sys.argv else 8642
    server = Server(("127.0.0.1", port), Handler)
    print("port %d" % server.server_address[1], flush=True)
    if "--until-stdin-closes" in sys.argv:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        sys.stdin.read()
        server.shutdown()
        return
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
