# The benchmarks' package server: the files of the folder given, on a free
# loopback port it prints as "port N"; it ends when its input closes.
import http.server, os, sys, threading
site = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        name = os.path.join(site, self.path.lstrip("/"))
        if not os.path.isfile(name):
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers(); return
        with open(name, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128
server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
print("port %d" % server.server_address[1], flush=True)
while sys.stdin.read(1):
    pass
