// frames: 200000
// http-server: yes
// ws-server: yes
// Handlers turned off: a WebSocket or XMLHttpRequest handler that holds null,
// or anything else that cannot be called, is passed over as a missing one
// is. Nothing is logged, the caller of close() sees no error, and the run
// ends with status 0 (a failed handler call would count as a script error).
// A handler set again afterwards is called. (Socket.IO callbacks: socketio.js.)
require("script/assert.js");
require("script/steps.js");
require("script/test-server.js");
require("script/test-ws-server.js");

var offValues = [null, 5, "x", {}];

// Whether the socket's natives have ended (its connection closed).
function ended(ws) {
    try {
        return ws.readyState === WebSocket.CLOSED;
    } catch (e) {
        return true;
    }
}

// Each WebSocket handler off, with the event it would get delivered.
var socketCases = [
    ["onopen", "/echo", function (ws, off) {
        ws.onopen = function () { assert.ok(false, "onopen was turned off"); };
        ws.onopen = off;
        until(function () { return ws.readyState === WebSocket.OPEN; }, function () {
            ws.onclose = function () { next(); };
            ws.close();
        });
    }],
    ["onmessage", "/echo", function (ws, off) {
        ws.onopen = function () {
            ws.onmessage = off;
            ws.send("hi");
            // The server echoes "hi", then closes.
            ws.send("close");
        };
        ws.onclose = function () { next(); };
    }],
    ["onclose, close() from the script", "/echo", function (ws, off) {
        ws.onopen = function () {
            ws.onclose = off;
            var caught = null;
            try {
                ws.close();
            } catch (e) {
                caught = e;
            }
            assert.equal(caught, null, "close() with onclose off");
            assert.ok(ended(ws), "closed");
            next();
        };
    }],
    ["onclose, closed by the server", "/echo", function (ws, off) {
        ws.onopen = function () {
            ws.onclose = off;
            ws.send("close");
            until(function () { return ended(ws); }, next);
        };
    }],
    ["onerror", "/refuse", function (ws, off) {
        ws.onerror = off;
        ws.onclose = function () { next(); };
    }]
];
socketCases.forEach(function (row) {
    offValues.forEach(function (off) {
        step(function () {
            console.log("handler off: WebSocket " + row[0] + " = " + JSON.stringify(off));
            row[2](new WebSocket(TEST_WS_SERVER + row[1]), off);
        });
    });
});

// Off, then on again: the handler set last is the one called.
step(function () {
    var ws = new WebSocket(TEST_WS_SERVER + "/echo");
    ws.onopen = null;
    ws.onopen = function () {
        ws.onmessage = function () { assert.ok(false, "replaced"); };
        ws.onmessage = null;
        ws.send("while off");
        ws.onmessage = function (event) {
            // The first echo may come before or after the handler is back.
            if (event.data !== "back")
                return;
            ws.onclose = null;
            ws.onclose = function () { next(); };
            ws.close();
        };
        ws.send("back");
    };
});

// XMLHttpRequest: "onreadystatechange" off while an answer comes (the
// getter answers null for a value that is no object), then on again for a
// second request on the same object; "onerror" off for an answer that
// failed.
offValues.forEach(function (off) {
    step(function () {
        console.log("handler off: XMLHttpRequest onreadystatechange = " + JSON.stringify(off));
        var xhr = new XMLHttpRequest();
        xhr.onreadystatechange = function () { assert.ok(false, "onreadystatechange was turned off"); };
        xhr.onreadystatechange = off;
        assert.equal(xhr.onreadystatechange, typeof off === "object" ? off : null);
        xhr.open("GET", TEST_SERVER + "/echo");
        xhr.send();
        until(function () { return xhr.readyState === 4; }, function () {
            assert.equal(xhr.status, 200);
            xhr.onreadystatechange = function () {
                assert.equal(xhr.status, 204);
                next();
            };
            xhr.open("GET", TEST_SERVER + "/status/204");
            xhr.send();
        });
    });
    step(function () {
        console.log("handler off: XMLHttpRequest onerror = " + JSON.stringify(off));
        var xhr = new XMLHttpRequest();
        xhr.onerror = function () { assert.ok(false, "onerror was turned off"); };
        xhr.onerror = off;
        xhr.onreadystatechange = function () {
            assert.equal(xhr.status, -1);
            // "onerror" follows in the same delivery.
            assert.frames(2, null, next);
        };
        xhr.open("GET", "http://127.0.0.1:1/none");
        xhr.send();
    });
});

next();
