#!/usr/bin/env python3
"""The tests' HTTP(S) server on 127.0.0.1.

Started by tests/support/LocalHttpServer (or by hand); prints "port N" on its
first line once it listens, then serves until killed or until its standard
input closes (so it never outlives the test that started it).

    test_server.py [--root DIR] [--cert FILE --key FILE]

Routes (every method: GET, HEAD, POST, PUT, DELETE, PATCH, OPTIONS):
  /echo...                 200, JSON {method, path, headers, body}; body as
                           text (undecodable bytes escaped)
  /status/<code>           that status with a short text body ("status <code>");
                           204 and 304 without a body
  /redirect/<n>[?to=PATH]  302 to /redirect/<n-1> ... then to PATH (default /echo)
  /bytes/<n>               n bytes, byte i = i % 251; honours Range (206 with
                           Content-Range; 416 past the end) unless ?norange=1;
                           ?chunked=1 sends them chunked without Content-Length;
                           ?type=<mime> sets Content-Type
  /drop/<n>/<at>           Content-Length n, sends the first <at> bytes of
                           /bytes/<n> (honouring Range), then closes
  /stall[?length=N&send=K] headers with Content-Length N (default 100), the
                           first K bytes of /bytes/N (default none), then
                           nothing until the client goes (at most 60 s)
  /slow/<n>/<ms>           n bytes of /bytes/<n>, one 1 KiB piece every <ms> ms
  /endless/<n>[?announce=1] n filler bytes in 64 KiB pieces, as fast as the
                           client takes them; without a length (the close
                           ends the body) unless announce gives Content-Length n
  /__sent                  JSON {path: bytes the last /endless answer of that
                           path wrote before it ended or the client went,
                           "__buffered": the most a connection's two socket
                           buffers (this side's send, the client's receive)
                           can hold here, so a client that stopped reading
                           can be told from one that did not}
  /json                    200, Content-Type application/json, {"ok": true, "n": 42}
  /headers?Name=Value...   200 with the query's pairs as response headers
  /files/<path>            a file under --root (Range honoured; 404 when missing;
                           paths are kept inside the root)
  /__counts                JSON {path: number of requests}, then /__reset clears
  /package/<name>          the maker's package server: the file package/<name>
                           under --root (its <alias>_latest.json version replies
                           and <alias>_<v>.zip packages); 404 when missing
  /reply?body=TEXT         200, Content-Type application/json, TEXT as the body
  /signed?mode=M           the maker's request server: the body must be a signed
                           body (Base64 of "D@S", S = Base64 of SHA-1 of D and
                           SIGNING_KEY); a bad one answers {"err": true, "msg":
                           "bad signature"}. Otherwise {"err": false, "data":
                           Base64 of "P@T"}, P = {"echo": D} signed the same way.
                           M: ok, at-payload (P also holds an e-mail address),
                           not-object (P = [1,2]), tamper-sig (T's 10th
                           character changed), tamper-payload (P changed after
                           signing)
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

# The key the common library shares with the maker's server (31 bytes).
SIGNING_KEY = b"qil-request-signing-key-2026/v1"
COUNTS = {}
COUNTS_LOCK = threading.Lock()
SENT = {}
ROOT = None


def base64_lines(data):
    """Base64 with a line feed after every 72 characters and one at the end."""
    text = base64.b64encode(data).decode()
    lines = "".join(text[i:i + 72] + ("\n" if len(text[i:i + 72]) == 72 else "") for i in range(0, len(text), 72))
    return lines + "\n"


def signature(data):
    return base64_lines(hashlib.sha1(data + SIGNING_KEY).digest())


def signed_reply(body, mode):
    letters = bytes(b for b in body if chr(b).isalnum() or chr(b) in "+/")
    try:
        decoded = base64.b64decode(letters[:len(letters) // 4 * 4 + (4 if len(letters) % 4 > 1 else 0)] + b"==")
    except ValueError:
        return {"err": True, "msg": "bad signature"}
    payload, at, sig = decoded.rpartition(b"@")
    if not at or not payload or sig.decode("latin-1") != signature(payload):
        return {"err": True, "msg": "bad signature"}
    answer = {"echo": payload.decode("utf-8", "backslashreplace")}
    if mode == "at-payload":
        answer["mail"] = "someone@example.com"
    p = b"[1,2]" if mode == "not-object" else json.dumps(answer).encode()
    t = signature(p)
    if mode == "tamper-sig":
        t = t[:9] + ("A" if t[9] != "A" else "B") + t[10:]
    if mode == "tamper-payload":
        p = p.replace(b"echo", b"echO")
    return {"err": False, "data": base64_lines(p + b"@" + t.encode())}


def pattern(start, end):
    return bytes((i % 251) for i in range(start, end))


def socket_buffer_bound():
    """The most bytes a loopback connection's send and receive buffers can
    hold together: the kernel grows both on demand up to these limits."""
    total = 0
    for name, fallback in (("tcp_rmem", 6 << 20), ("tcp_wmem", 4 << 20)):
        try:
            with open("/proc/sys/net/ipv4/" + name) as f:
                total += int(f.read().split()[2])
        except (OSError, ValueError, IndexError):
            total += fallback
    return total

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CalyxTestServer/1"

    def log_message(self, fmt, *args):  # quiet: tests read their own output
        pass

    # ---- plumbing ---------------------------------------------------------
    def body(self):
        length = self.headers.get("Content-Length")
        if length is not None:
            return self.rfile.read(int(length))
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return b""

    def send(self, status, payload=b"", headers=None, content_type="text/plain"):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        no_body = status in (204, 304) or 100 <= status < 200
        if not no_body:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if not no_body and self.command != "HEAD":
            self.wfile.write(payload)

    def byte_range(self, total, query):
        """(status, start, end, headers) for a request of `total` bytes."""
        header = self.headers.get("Range")
        if not header or query.get("norange") or not header.startswith("bytes="):
            return 200, 0, total, {}
        first, _, last = header[len("bytes="):].split(",")[0].partition("-")
        try:
            if first == "":
                start, end = max(0, total - int(last)), total
            else:
                start = int(first)
                end = min(total, int(last) + 1) if last else total
        except ValueError:
            return 200, 0, total, {}
        if start >= total or start >= end:
            return 416, 0, 0, {"Content-Range": f"bytes */{total}"}
        return 206, start, end, {"Content-Range": f"bytes {start}-{end - 1}/{total}"}

    # ---- routes -----------------------------------------------------------
    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = dict(urllib.parse.parse_qsl(url.query))
        with COUNTS_LOCK:
            COUNTS[path] = COUNTS.get(path, 0) + 1
        body = self.body()
        parts = [p for p in path.split("/") if p]
        head = parts[0] if parts else ""

        if head == "reply":
            self.send(200, query.get("body", "").encode(), content_type="application/json")
        elif head == "signed":
            answer = signed_reply(body, query.get("mode", "ok"))
            self.send(200, json.dumps(answer).encode(), content_type="application/json")
        elif head == "echo":
            answer = {
                "method": self.command,
                "path": self.path,
                "headers": {k: v for k, v in self.headers.items()},
                "body": body.decode("utf-8", "backslashreplace"),
            }
            self.send(200, json.dumps(answer).encode(), content_type="application/json")
        elif head == "status" and len(parts) == 2:
            code = int(parts[1])
            self.send(code, f"status {code}".encode())
        elif head == "redirect" and len(parts) == 2:
            left = int(parts[1])
            target = f"/redirect/{left - 1}" if left > 1 else query.get("to", "/echo")
            if left > 1 and "to" in query:
                target += "?" + urllib.parse.urlencode({"to": query["to"]})
            self.send(302, b"moved", {"Location": target})
        elif head == "bytes" and len(parts) == 2:
            self.send_bytes(int(parts[1]), query)
        elif head == "drop" and len(parts) == 3:
            total, at = int(parts[1]), int(parts[2])
            status, start, end, extra = self.byte_range(total, query)
            self.send_response(status)
            for name, value in extra.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(end - start))
            self.end_headers()
            self.wfile.write(pattern(start, min(end, start + at)))
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif head == "stall":
            length = int(query.get("length", "100"))
            self.send_response(200)
            self.send_header("Content-Length", str(length))
            self.end_headers()
            self.wfile.write(pattern(0, min(length, int(query.get("send", "0")))))
            self.wfile.flush()
            deadline = time.time() + 60
            self.connection.settimeout(0.2)
            while time.time() < deadline:
                try:
                    if self.connection.recv(1) == b"":
                        break
                except socket.timeout:
                    continue
                except OSError:
                    break
            self.close_connection = True
        elif head == "slow" and len(parts) == 3:
            total, delay = int(parts[1]), int(parts[2]) / 1000.0
            self.send_response(200)
            self.send_header("Content-Length", str(total))
            self.end_headers()
            for start in range(0, total, 1024):
                self.wfile.write(pattern(start, min(total, start + 1024)))
                self.wfile.flush()
                time.sleep(delay)
        elif head == "endless" and len(parts) == 2:
            total = int(parts[1])
            self.send_response(200)
            if query.get("announce"):
                self.send_header("Content-Length", str(total))
            self.end_headers()
            piece = pattern(0, 65536)
            sent = 0
            try:
                while sent < total:
                    n = min(len(piece), total - sent)
                    self.wfile.write(piece[:n])
                    sent += n
            except OSError:
                pass
            with COUNTS_LOCK:
                SENT[path] = sent
            self.close_connection = True
        elif head == "__sent":
            with COUNTS_LOCK:
                payload = json.dumps(dict(SENT, __buffered=socket_buffer_bound())).encode()
            self.send(200, payload, content_type="application/json")
        elif head == "json":
            self.send(200, b'{"ok": true, "n": 42}', content_type="application/json")
        elif head == "headers":
            self.send(200, b"headers", dict(urllib.parse.parse_qsl(url.query)))
        elif head == "package" and ROOT is not None and len(parts) == 2:
            self.send_file("package/" + urllib.parse.unquote(parts[1]), query)
        elif head == "files" and ROOT is not None:
            self.send_file(urllib.parse.unquote("/".join(parts[1:])), query)
        elif head == "__counts":
            with COUNTS_LOCK:
                payload = json.dumps(COUNTS).encode()
            self.send(200, payload, content_type="application/json")
        elif head == "__reset":
            with COUNTS_LOCK:
                COUNTS.clear()
            self.send(200, b"reset")
        else:
            self.send(404, b"not found")

    def send_bytes(self, total, query):
        content_type = query.get("type", "application/octet-stream")
        if query.get("chunked"):
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            if self.command != "HEAD":
                for start in range(0, total, 4096):
                    piece = pattern(start, min(total, start + 4096))
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
            return
        status, start, end, extra = self.byte_range(total, query)
        self.send(status, pattern(start, end), extra, content_type)

    def send_file(self, relative, query):
        root = os.path.realpath(ROOT)
        path = os.path.realpath(os.path.join(root, relative))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            self.send(404, b"not found")
            return
        with open(path, "rb") as f:
            data = f.read()
        status, start, end, extra = self.byte_range(len(data), query)
        self.send(status, data[start:end], extra, "application/octet-stream")

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # Clients open many connections at once (a downloader runs 20 transfers
    # in parallel): the default backlog of 5 drops the surplus connects,
    # which then wait a second for their retry.
    request_queue_size = 128
    allow_reuse_address = True
    # Room for a hundred clients connecting at once (the default of 5 makes
    # the rest wait for the kernel's connection retries).
    request_queue_size = 128


def main():
    global ROOT
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    ROOT = args.root
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"port {server.server_address[1]}", flush=True)
    # Serve until the parent closes our standard input (or kills us).
    try:
        while sys.stdin.read(1):
            pass
    except (OSError, ValueError):
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
