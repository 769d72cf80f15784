// frames: 200000
// sio-server: yes
// SocketIO against the loopback Socket.IO server: the class and its failures,
// endpoints sharing a connection, messages and events both ways, callbacks
// replaced, the tag, disconnects from either side, the JSON text emit sends,
// event names escaped, and endpoints asked in one frame sharing one
// connection.
require("script/assert.js");
require("script/steps.js");
require("script/test-sio-server.js");

var uri = function (path) { return TEST_SIO_SERVER + path; };

// The class and its failures.
assert.equal(typeof SocketIO, "function");
assert.throws(function () { return new SocketIO(); },
    "SocketIO isn't meant to be instantiated, use SocketIO.connect() instead");
assert.equal(SocketIO.close(), null);
assert.throws(function () { SocketIO.close(1); }, "JSB SocketIO.close: Wrong number of arguments");
assert.throws(function () { SocketIO.connect(); }, "JSB SocketIO.connect: Wrong number of arguments");
assert.throws(function () { SocketIO.connect("a", "b", "c"); }, "JSB SocketIO.connect: Wrong number of arguments");
["send", "emit", "disconnect", "on"].forEach(function (name) {
    assert.throws(function () { SocketIO.prototype[name].call({}, "x", "y"); }, "Invalid Native Object", name);
});
var tag = Object.getOwnPropertyDescriptor(SocketIO.prototype, "tag");
assert.throws(function () { tag.get.call({}); }, "Invalid Native Object");
assert.throws(function () { tag.set.call({}, "x"); }, "Invalid Native Object");

var root, chat;

// "/" connects; before that, sending reports an error. Argument counts, the
// tag and replaced callbacks.
step(function () {
    var errors = [];
    root = SocketIO.connect(uri("/"));
    assert.ok(root instanceof SocketIO);
    assert.equal(root.on("error", function (data) { errors.push(data); }), root, "on answers the object");
    root.send("early");
    root.emit("echo", "[1]");
    assert.equal(errors.join("|"), "Client not yet connected|Client not yet connected");
    assert.throws(function () { root.send(); }, "Wrong number of arguments");
    assert.throws(function () { root.emit("a"); }, "JSB SocketIO.emit: Wrong number of arguments");
    assert.throws(function () { root.disconnect(1); }, "JSB SocketIO.disconnect: Wrong number of arguments");
    assert.throws(function () { root.on("x"); }, "JSB SocketIO.on: Wrong number of arguments");
    assert.equal(root.tag, "");
    root.tag = 5;
    assert.equal(root.tag, "5");
    root.on("connect", function () { assert.ok(false, "replaced callbacks are not called"); });
    root.on("connect", function (data) {
        assert.equal(data, null);
        assert.equal(this, root);
        assert.equal(SocketIO.connect(uri("/")), root, "the same path answers the same object");
        next();
    });
});

// A second endpoint on the same connection.
step(function () {
    chat = SocketIO.connect(uri("/chat"));
    assert.ok(chat !== root);
    chat.on("connect", function () { next(); });
});

// Messages (an empty one arrives as null) and events with JSON arguments.
step(function () {
    var messages = [];
    root.on("message", function (data) {
        messages.push(data);
        if (messages.length === 2) {
            assert.equal(messages[0], "hi");
            assert.equal(messages[1], null);
            chat.emit("echo", JSON.stringify(["news", { n: 1 }]));
        }
    });
    chat.on("echo", function (data) {
        assert.equal(typeof data, "string");
        var packet = JSON.parse(data);
        assert.equal(packet.name, "echo");
        assert.equal(JSON.stringify(packet.args), "[\"news\",{\"n\":1}]");
        next();
    });
    root.send("hi");
    root.send("");
});

// The script disconnects /chat: "disconnect" runs inside the call, and the
// object's natives end.
step(function () {
    var closed = 0;
    chat.on("disconnect", function () { closed += 1; });
    assert.equal(chat.disconnect(), null);
    assert.equal(closed, 1);
    assert.throws(function () { chat.send("x"); }, "Invalid Native Object");
    assert.throws(function () { return chat.tag; }, "Invalid Native Object");
    next();
});

// The server ends the connection: "disconnect" follows and the object ends.
step(function () {
    root.on("disconnect", function () {
        assert.frames(1, function () {}, function () {
            assert.throws(function () { root.send("x"); }, "Invalid Native Object");
            next();
        });
    });
    root.send("close");
});

// A new connection to the same address works; disconnecting from inside the
// socket's own message callback is safe.
step(function () {
    var again = SocketIO.connect(uri("/"));
    assert.ok(again !== root);
    again.on("connect", function () { again.send("bye"); });
    again.on("message", function (data) {
        assert.equal(data, "bye");
        again.disconnect();
    });
    again.on("disconnect", function () {
        assert.frames(2, function () {}, next);
    });
});

// Callbacks turned off: one given as null, or as anything else that cannot
// be called, is passed over as one never given is (nothing logged, no script
// error), for the client's own events and the script's; one given again
// afterwards is called. Sent before the connection is up, a message gives an
// "error" event: the probes below go until the first echo shows the
// connection up.
[null, 5, "x", {}].forEach(function (off) {
    step(function () {
        console.log("callback off: " + JSON.stringify(off));
        var socket = SocketIO.connect(uri("/"));
        var echoed = false;
        socket.on("connect", off);
        socket.on("error", off);
        socket.on("message", function () { echoed = true; });
        until(function () {
            if (!echoed)
                socket.send("probe");
            return echoed;
        }, function () {
            socket.on("message", off);
            socket.on("echo", off);
            // The server answers in order: "bare" comes after the echoes.
            socket.on("bare", function () {
                socket.on("message", function (data) {
                    if (data !== "again")
                        return;
                    socket.on("disconnect", off);
                    socket.send("close");
                    until(function () {
                        try {
                            return socket.tag === undefined;
                        } catch (e) {
                            return true;
                        }
                    }, next);
                });
                socket.send("again");
            });
            socket.send("hi");
            socket.emit("echo", "[1]");
            socket.emit("bare", "[]");
        });
    });
});

// emit's data goes into the event packet as it stands, so it must be JSON
// text: anything else (an object or a list given as it is, text that is no
// JSON) is refused with a catchable error and nothing is sent, while every
// JSON form reaches the server, which echoes it back. The server's record of
// the session then holds the sent events alone.
step(function () {
    var socket = SocketIO.connect(uri("/"));
    var refused = [[{ a: 1 }, "[object Object]"], [[1, 2], "1,2"], [undefined, "undefined"], ["not json", "not json"],
                   ["", ""], ["[1", "[1"], ["[1]x", "[1]x"], ["{'a': 1}", "{'a': 1}"]];
    var sent = ["[1]", "{\"a\":1}", "\"text\"", 5, true, false, null, " [2] ", [7]];
    var echoes = 0;
    socket.on("echo", function () {
        if (++echoes === sent.length)
            socket.send("record");
    });
    socket.on("message", function (data) {
        if (data.indexOf("recorded:") !== 0)
            return;
        var events = data.substring("recorded:".length).split("\n").filter(function (packet) {
            return packet.indexOf("5:") === 0;
        });
        assert.equal(events.length, sent.length, events.join("|"));
        events.forEach(function (packet) { assert.ok(packet.indexOf("\"name\":\"echo\"") > 0, packet); });
        socket.disconnect();
        next();
    });
    socket.on("connect", function () {
        refused.forEach(function (c) {
            assert.throws(function () { socket.emit("echo", c[0]); },
                "SocketIO.emit: the data of the event \"echo\" is no JSON text (\"" + c[1] +
                "\"): pass the value through JSON.stringify(value); nothing was sent", c[1]);
        });
        sent.forEach(function (data) { socket.emit("echo", data); });
    });
});

// Asks the server what it saw so far (its "stats" command), through `socket`.
function serverStats(socket, then) {
    socket.on("message", function (data) {
        if (data && data.indexOf("stats:") === 0)
            then(JSON.parse(data.substring("stats:".length)));
    });
    socket.send("stats");
}

// Event names reach the server as given, whatever they hold; one with a lone
// surrogate, which UTF-8 cannot carry, throws and sends nothing.
var statsBefore;
step(function () {
    var socket = SocketIO.connect(uri("/"));
    var names = ["with \"quote\"", "back\\slash", "new\nline", "tab\there", "x\",\"name\":\"admin",
                 "chat\",\"args\":[{\"n\":\"forged\"}],\"x\":\"", "unicod\u00e9 \u2603 \ud83d\ude00", "\u0001"];
    socket.on("connect", function () {
        serverStats(socket, function (before) {
            assert.throws(function () { socket.emit("half \ud83d", "[0]"); },
                "SocketIO.emit: the event name \"half \ufffd\" holds a lone surrogate (shown here as U+FFFD), " +
                "which no UTF-8 text carries; nothing was sent");
            names.forEach(function (name, i) { socket.emit(name, JSON.stringify([i])); });
            serverStats(socket, function (after) {
                var arrived = after.events.slice(before.events.length);
                assert.equal(JSON.stringify(arrived.map(function (e) { return e.name; })), JSON.stringify(names));
                arrived.forEach(function (e, i) { assert.equal(JSON.stringify(e.args), "[" + i + "]"); });
                statsBefore = after;
                socket.disconnect();
                next();
            });
        });
    });
});

// Endpoints asked in one frame share one handshake and one connection, each
// sends its "1::" once, and an endpoint asked again inside its own "connect"
// answers the same object and sends nothing.
step(function () {
    var paths = ["/ep1", "/ep2", "/ep3"];
    var sockets = paths.map(function (path) { return SocketIO.connect(uri(path)); });
    assert.equal(SocketIO.connect(uri("/ep1")), sockets[0], "asked again before the handshake's answer");
    var connected = 0;
    sockets.forEach(function (socket, i) {
        socket.on("connect", function () {
            assert.equal(SocketIO.connect(uri(paths[i])), socket, "asked again inside its connect");
            connected += 1;
        });
    });
    until(function () { return connected === sockets.length; }, function () {
        serverStats(sockets[0], function (stats) {
            assert.equal(stats.handshakes - statsBefore.handshakes, 1, "handshakes");
            assert.equal(stats.transports - statsBefore.transports, 1, "transports");
            paths.forEach(function (path) { assert.equal(stats.connects[path], 1, path); });
            sockets.forEach(function (socket) { socket.disconnect(); });
            next();
        });
    });
});

next();
