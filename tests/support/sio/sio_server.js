// The tests' Socket.IO server (protocol 1) on 127.0.0.1, over the socket.io
// package of the 0.9 series. Run with node; the package is found through
// NODE_PATH (the test set-up installs it in a cache folder outside the tree).
//
// Prints "port N" once it listens; stops when its standard input closes.
//
// Options:
//   --heartbeat-timeout N   the timeout the handshake announces (default 60)
//   --announce-heartbeat-timeout N
//                           announce N in the handshake while the server goes
//                           on with the timeout above (a client that beats
//                           late on a busy machine is not dropped)
//   --no-heartbeats         announce no heartbeat timeout at all
//   --handshake TEXT        answer every handshake with TEXT (status 200)
//   --handshake-status N    answer every handshake with status N, no body
//
// Endpoints "/", "/chat" and "/ep1" to "/ep4" behave alike. Messages are
// echoed, except these commands:
//   record          reply with the message "recorded:" and the packets this
//                   session sent so far (heartbeats included), one a line
//   stats           reply with the message "stats:" and a JSON object of what
//                   the whole server saw so far: "handshakes" (handshake
//                   requests), "transports" (WebSocket upgrades), "connects"
//                   (endpoint connect packets by endpoint, "/" for "1::") and
//                   "events" (every event packet as read: {"endpoint",
//                   "name", "args"}, the name undefined when the packet's
//                   data is no JSON)
//   raw:PACKET      write PACKET as it stands on the session's transport
//   close           disconnect this endpoint from the server side ("0::"
//                   for "/" also ends the transport)
//   drop            end the transport at once, without a disconnect packet
// Events: "echo" is emitted back with the same arguments; "bare" answers
// with the event "bare" without arguments.

var io = require("socket.io");
var parser = require("socket.io/lib/parser");
var Transport = require("socket.io/lib/transport");
var http = require("http");

var options = { heartbeatTimeout: 60, announcedHeartbeatTimeout: null, heartbeats: true, handshake: null,
                handshakeStatus: 0 };
var argv = process.argv.slice(2);
for (var i = 0; i < argv.length; ++i) {
    if (argv[i] === "--heartbeat-timeout") options.heartbeatTimeout = Number(argv[++i]);
    else if (argv[i] === "--announce-heartbeat-timeout") options.announcedHeartbeatTimeout = Number(argv[++i]);
    else if (argv[i] === "--no-heartbeats") options.heartbeats = false;
    else if (argv[i] === "--handshake") options.handshake = argv[++i];
    else if (argv[i] === "--handshake-status") options.handshakeStatus = Number(argv[++i]);
}

// Every packet a client sends, by session, and the server's counts.
var recorded = {};
var stats = { handshakes: 0, transports: 0, connects: {}, events: [] };
var onMessage = Transport.prototype.onMessage;
Transport.prototype.onMessage = function (packet) {
    (recorded[this.id] = recorded[this.id] || []).push(parser.encodePacket(packet));
    var endpoint = packet.endpoint || "/";
    if (packet.type === "connect")
        stats.connects[endpoint] = (stats.connects[endpoint] || 0) + 1;
    else if (packet.type === "event")
        stats.events.push({ endpoint: endpoint, name: packet.name === undefined ? null : packet.name,
                            nameType: typeof packet.name, args: packet.args === undefined ? null : packet.args });
    return onMessage.apply(this, arguments);
};

var server = http.createServer();
// A client that resets its connection (the tests drop and close connections
// on purpose) must not take the server down with an unhandled error.
server.on("connection", function (socket) {
    socket.on("error", function () {});
});
server.on("clientError", function (error, socket) {
    socket.destroy();
});
var sio = io.listen(server, { log: false });
sio.set("transports", ["websocket"]);
sio.set("heartbeat timeout", options.heartbeatTimeout);
sio.set("heartbeat interval", Math.max(1, Math.floor(options.heartbeatTimeout / 2)));
if (!options.heartbeats) sio.disable("heartbeats");
server.on("request", function (req) {
    if (/^\/socket\.io\/1\/?(\?.*)?$/.test(req.url)) stats.handshakes += 1;
});
server.on("upgrade", function () { stats.transports += 1; });

if (options.handshake !== null || options.handshakeStatus || options.announcedHeartbeatTimeout !== null) {
    var handlers = server.listeners("request").slice();
    server.removeAllListeners("request");
    server.on("request", function (req, res) {
        if (/^\/socket\.io\/1\/?(\?.*)?$/.test(req.url)) {
            if (options.announcedHeartbeatTimeout !== null) {
                // "sid:heartbeat:close:transports" with the heartbeat replaced.
                var end = res.end;
                res.end = function (data) {
                    var text = String(data || "").replace(/^([^:]*):[^:]*:/, "$1:" + options.announcedHeartbeatTimeout + ":");
                    return end.call(res, text);
                };
            } else {
                res.writeHead(options.handshakeStatus || 200, { "Content-Type": "text/plain" });
                res.end(options.handshakeStatus ? "" : options.handshake);
                return;
            }
        }
        handlers.forEach(function (handler) { handler.call(server, req, res); });
    });
}

function serve(socket) {
    socket.on("message", function (text) {
        var transport = sio.transports[socket.id];
        if (text === "record") {
            socket.send("recorded:" + (recorded[socket.id] || []).join("\n"));
        } else if (text === "stats") {
            socket.send("stats:" + JSON.stringify(stats));
        } else if (text.indexOf("raw:") === 0) {
            if (transport) transport.write(text.substring(4));
        } else if (text === "close") {
            socket.disconnect();
        } else if (text === "drop") {
            if (transport && transport.socket) transport.socket.destroy();
        } else {
            socket.send(text);
        }
    });
    socket.on("echo", function () {
        socket.emit.apply(socket, ["echo"].concat(Array.prototype.slice.call(arguments)));
    });
    socket.on("bare", function () { socket.emit("bare"); });
}

sio.sockets.on("connection", serve);
["/chat", "/ep1", "/ep2", "/ep3", "/ep4"].forEach(function (name) { sio.of(name).on("connection", serve); });

server.listen(0, "127.0.0.1", function () {
    process.stdout.write("port " + server.address().port + "\n");
});
process.stdin.on("data", function () {});
process.stdin.on("end", function () { process.exit(0); });
process.stdin.resume();
