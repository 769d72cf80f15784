// frames: 200000
// ws-server: yes
// WebSocket against the loopback server: the class and its failures, the
// offered sub-protocols, text and binary both ways, messages the server
// sends in several frames, the event order, closes from either side (what
// was sent before close() still reaching the server, then a close frame)
// and a refused connection.
require("script/assert.js");
require("script/steps.js");
require("script/test-ws-server.js");

var url = function (path) { return TEST_WS_SERVER + path; };

// Opens a socket; `onOpen(ws, events)` runs at "onopen". Every event's type
// is appended to `events`.
function connect(path, protocols, onOpen) {
    var ws = protocols === undefined ? new WebSocket(url(path)) : new WebSocket(url(path), protocols);
    var events = [];
    ws.onopen = function (event) {
        events.push(event.type);
        assert.equal(ws.readyState, WebSocket.OPEN);
        onOpen(ws, events);
    };
    ws.onerror = function (event) { events.push(event.type); };
    return ws;
}

// The class, its constants and its failures.
assert.equal(typeof WebSocket, "function");
assert.equal(WebSocket.CONNECTING, 0);
assert.equal(WebSocket.OPEN, 1);
assert.equal(WebSocket.CLOSING, 2);
assert.equal(WebSocket.CLOSED, 3);
assert.throws(function () { return new WebSocket(); }, "wrong number of arguments: 0, was expecting 1 or 2");
assert.throws(function () { return new WebSocket(url("/echo"), {}); }, "Object must be an array");
assert.throws(function () { WebSocket.prototype.send.call({}, "x"); }, "Invalid Native Object");
var readyState = Object.getOwnPropertyDescriptor(WebSocket.prototype, "readyState").get;
assert.throws(function () { readyState.call({}); }, "Invalid Native Object");

// Sub-protocols offered: none, an empty list and a number give the default.
[
    [undefined, "default-protocol"],
    [[], "default-protocol"],
    [5, "default-protocol"],
    ["chat", "chat"],
    [["a", "b"], "a, b"]
].forEach(function (row) {
    step(function () {
        var ws = connect("/echo", row[0], function () { ws.send("protocol"); });
        assert.equal(ws.readyState, 0);
        assert.equal(ws.URL, url("/echo"));
        assert.equal(ws.protocol, "");
        ws.onmessage = function (event) {
            assert.equal(event.data, row[1], "offered for " + JSON.stringify(row[0]));
            ws.close();
            next();
        };
    });
});

// Text and binary echoes in order, the send failures, then a close from
// this side that calls "onclose" at once and ends the native socket.
step(function () {
    var received = [];
    var ws = connect("/echo", undefined, function () {
        ws.send("hi");
        ws.send(new Uint8Array([1, 2, 3, 4]));
        var buffer = new ArrayBuffer(3);
        new Uint8Array(buffer)[2] = 255;
        ws.send(buffer);
        ws.send(new DataView(new ArrayBuffer(8), 2, 4));
        assert.throws(function () { ws.send(5); }, "data type to be sent is unsupported.");
        assert.throws(function () { ws.send(new ArrayBuffer(0)); }, "data type to be sent is unsupported.");
        assert.throws(function () { ws.send({}); }, "data type to be sent is unsupported.");
        assert.throws(function () { ws.send(); }, "wrong number of arguments: 0, was expecting 1");
        assert.throws(function () { ws.close(1); }, "wrong number of arguments: 1, was expecting 0");
        ws.readyState = 3;
        assert.equal(ws.readyState, 1, "readyState cannot be assigned");
    });
    ws.onmessage = function (event) {
        assert.equal(event.type, "message");
        received.push(typeof event.data === "string" ? event.data : "bytes:" + event.data.byteLength + ":"
            + Array.prototype.join.call(new Uint8Array(event.data), ","));
        if (received.length < 4)
            return;
        assert.equal(received.join("|"), "hi|bytes:4:1,2,3,4|bytes:3:0,0,255|bytes:4:0,0,0,0");
        var closed = 0;
        ws.onclose = function (closeEvent) {
            closed += 1;
            assert.equal(closeEvent.type, "close");
        };
        ws.close();
        assert.equal(closed, 1, "onclose runs inside close()");
        assert.throws(function () { ws.send("x"); }, "Invalid Native Object");
        assert.throws(function () { ws.close(); }, "Invalid Native Object");
        next();
    };
});

// What was sent before close() reaches the server in order, then a close
// frame with status 1000: close() right after the sends in "onopen", and
// close() in the frame after a send. A second socket asks the server what
// the first one's connection received.
[
    ["in-onopen", function (ws) {
        ws.send("one");
        ws.send(new Uint8Array([1, 2]));
        ws.send("three");
        ws.close();
    }, ["text:one", "binary:2", "text:three"]],
    ["a-frame-later", function (ws) {
        ws.send("bye");
        assert.frames(1, null, function () { ws.close(); });
    }, ["text:bye"]]
].forEach(function (row) {
    step(function () {
        var ws = connect("/record/" + row[0], undefined, row[1]);
        ws.onclose = function () {
            assert.equal(ws.readyState, WebSocket.CLOSED);
            var asking = connect("/echo", undefined, function () { asking.send("record:" + row[0]); });
            asking.onmessage = function (event) {
                assert.equal(JSON.stringify(JSON.parse(event.data)),
                             JSON.stringify({ messages: row[2].concat(["close:1000"]), end: "close" }), row[0]);
                asking.close();
                next();
            };
        };
    });
});

// Text messages go and come whole, NULs included; a lone surrogate goes as
// U+FFFD (the UTF-8 a browser sends).
step(function () {
    var received = [];
    var ws = connect("/echo", undefined, function () {
        ws.send("\u0000a\u0000b\u0000");
        ws.send("x\ud800y\udc00");
    });
    ws.onmessage = function (event) {
        received.push(event.data);
        if (received.length < 2)
            return;
        assert.equal(JSON.stringify(received), JSON.stringify(["\u0000a\u0000b\u0000", "x\ufffdy\ufffd"]));
        ws.onclose = function () {};
        ws.close();
        next();
    };
});
step(function () {
    assert.throws(function () { new WebSocket("ws://127.0.0.1:1/a\u0000b"); }, "the URL holds a NUL character");
    assert.throws(function () { new WebSocket(TEST_WS_SERVER + "/echo", ["a\u0000b"]); },
                  "a protocol name holds a NUL character");
    // A line break would add header lines and a blank end the path: refused too.
    assert.throws(function () { new WebSocket(TEST_WS_SERVER + "/echo\r\nX-Injected: 1"); },
                  "the URL holds a control character or a blank");
    assert.throws(function () { new WebSocket(TEST_WS_SERVER + "/a b"); },
                  "the URL holds a control character or a blank");
    assert.throws(function () { new WebSocket(TEST_WS_SERVER + "/echo", ["chat\nX: 1"]); },
                  "a protocol name holds a control character");
    next();
});

// A message the server splits over frames arrives once, whole: text in
// three frames, 1 MiB of JSON in 4 KiB frames, binary in three frames and in
// one large frame, text with a ping between its frames. A message still
// unfinished when the server closes never arrives.
step(function () {
    var received = [];
    var ws = connect("/echo", undefined, function () {
        ws.send("split:3:abcdefghi");
        ws.send("chop:4096:json:1048576");
        ws.send("chop:34000:binary:100000");
        ws.send("big:70000");
        ws.send("send-frames:" + JSON.stringify([[1, false, "he"], [9, true, "ping"], [0, true, "llo"]]));
        ws.send("send-frames:" + JSON.stringify([[1, false, "ab"], [0, true, "cd"], [2, false, "partial"],
                                                 [8, true, { status: 1000 }]]));
    });
    ws.onmessage = function (event) { received.push(event.data); };
    ws.onclose = function () {
        assert.equal(received.length, 6);
        assert.equal(received[0], "abcdefghi");
        var json = JSON.parse(received[1]);
        assert.equal(received[1].length, 1048576);
        assert.equal(json.n, 1048576);
        assert.equal(json.fill.slice(0, 3) + json.fill.slice(-1), "abcy");
        [[2, 100000], [3, 70000]].forEach(function (row) {
            var bytes = new Uint8Array(received[row[0]]);
            assert.ok(received[row[0]] instanceof ArrayBuffer);
            assert.equal(bytes.length, row[1]);
            assert.equal(bytes[row[1] - 1], (row[1] - 1) % 251);
        });
        assert.equal(received.slice(4).join("|"), "hello|abcd");
        next();
    };
});

// The server closes: "onclose" follows, and the object's natives end.
step(function () {
    var ws = connect("/echo", undefined, function () { ws.send("close"); });
    ws.onclose = function (event) {
        assert.equal(event.type, "close");
        assert.equal(ws.readyState, WebSocket.CLOSED);
        assert.frames(1, function () {}, function () {
            assert.throws(function () { return ws.readyState; }, "Invalid Native Object");
            next();
        });
    };
});

// A refused handshake: "onerror", then "onclose".
step(function () {
    var ws = connect("/refuse", undefined, function () { assert.ok(false, "refused sockets never open"); });
    ws.onclose = function () {
        assert.equal(ws.URL, url("/refuse"));
        next();
    };
    var onerror = ws.onerror;
    ws.onerror = function (event) {
        assert.equal(event.type, "error");
        assert.equal(event.data, undefined);
        onerror(event);
    };
});

// Closed after its error: released at once, no "onclose" follows.
step(function () {
    var ws = new WebSocket(url("/refuse"));
    ws.onclose = function () { assert.ok(false, "no onclose after close() in the error state"); };
    ws.onerror = function () {
        ws.close();
        assert.throws(function () { ws.send("x"); }, "Invalid Native Object");
        assert.frames(10, function () {}, next);
    };
});

next();
