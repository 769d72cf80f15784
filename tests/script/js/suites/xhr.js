// frames: 200000
// http-server: yes
// XMLHttpRequest against the loopback server: methods and bodies, headers
// both ways, the response forms, ready states and the one callback, errors,
// abort, and objects kept across frames and reused.
require("script/assert.js");
require("script/steps.js");
require("script/test-server.js");

var url = function (path) { return TEST_SERVER + path; };

// Opens and sends; `check(xhr, calls)` runs at the one callback.
function request(method, path, body, setup, check) {
    var xhr = new XMLHttpRequest();
    var calls = 0;
    xhr.onreadystatechange = function () {
        calls += 1;
        assert.equal(calls, 1, "one callback per answer");
        check(xhr);
        next();
    };
    xhr.open(method, url(path));
    assert.equal(xhr.readyState, 1);
    if (setup)
        setup(xhr);
    if (body === undefined)
        xhr.send();
    else
        xhr.send(body);
    assert.equal(xhr.readyState, 1, "send leaves the state");
    return xhr;
}

// The class and its failures.
assert.equal(typeof XMLHttpRequest, "function");
var fresh = new XMLHttpRequest();
assert.equal(fresh.readyState, 0);
assert.equal(fresh.status, 0);
assert.equal(fresh.responseType, "");
assert.equal(fresh.responseXML, null);
assert.equal(fresh.onreadystatechange, null);
assert.equal(fresh.withCredentials, true);
fresh.withCredentials = 0;
assert.equal(fresh.withCredentials, false);
assert.throws(function () { fresh.open("GET"); }, "invalid call: open");
assert.throws(function () { fresh.responseType = 5; }, "Invalid response type");
assert.throws(function () { XMLHttpRequest.prototype.send.call({}); }, "Invalid object call for function send");
var readyState = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, "readyState").get;
assert.throws(function () { readyState.call({}); }, "Invalid getter call for property readyState");
var responseTypeSetter = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, "responseType").set;
assert.throws(function () { responseTypeSetter.call({}, "text"); }, "Invalid setter call for property responseType");

step(function () {
    // GET as text; status line and headers as the server wrote them.
    request("GET", "/headers?X-Reply=yes&Content-Type=text/plain", undefined, null, function (xhr) {
        assert.equal(xhr.readyState, 4);
        assert.equal(xhr.status, 200);
        assert.equal(xhr.statusText, "200 OK");
        assert.equal(xhr.getResponseHeader("X-Reply"), " yes\r");
        assert.equal(xhr.getResponseHeader("x-reply"), null, "lookups are case-sensitive");
        assert.ok(xhr.getAllResponseHeaders().indexOf("X-Reply:  yes\r\n") >= 0, xhr.getAllResponseHeaders());
        assert.equal(xhr.responseType, "");
    });
});
step(function () {
    // POST with a body and request headers; a repeated field joins its values.
    request("post", "/echo", "a=1&b=2", function (xhr) {
        xhr.setRequestHeader("X-A", "1");
        xhr.setRequestHeader("X-A", 2);
        xhr.setRequestHeader("X-B", "b");
    }, function (xhr) {
        var echo = JSON.parse(xhr.responseText);
        assert.equal(echo.method, "POST");
        assert.equal(echo.body, "a=1&b=2");
        assert.equal(echo.headers["X-A"], "1,2");
        assert.equal(echo.headers["X-B"], "b");
    });
});
step(function () {
    // A body is sent whole, NULs included; a lone surrogate goes as U+FFFD
    // (the UTF-8 a browser sends).
    request("post", "/echo", "\u0000a\u0000b\ud800c\udc00", null, function (xhr) {
        assert.equal(JSON.parse(xhr.responseText).body, "\u0000a\u0000b\ufffdc\ufffd");
    });
});
step(function () {
    // A header is one line of text: a NUL, CR or LF in it is refused.
    var xhr = new XMLHttpRequest();
    xhr.open("GET", url("/echo"));
    ["X-A\u0000B", "X-A\r\nX-B"].forEach(function (name) {
        assert.throws(function () { xhr.setRequestHeader(name, "v"); },
                      "setRequestHeader: the name or the value holds a NUL, CR or LF character");
        assert.throws(function () { xhr.setRequestHeader("X-A", name); },
                      "setRequestHeader: the name or the value holds a NUL, CR or LF character");
    });
    assert.throws(function () { xhr.open("GET", url("/echo\u0000/other")); },
                  "open: the method or the URL holds a NUL character");
    next();
});
step(function () {
    // PUT carries its body, GET and DELETE do not.
    request("PUT", "/echo", "put", null, function (xhr) {
        assert.equal(JSON.parse(xhr.response).body, "put");
    });
});
step(function () {
    request("GET", "/echo", "ignored", null, function (xhr) {
        var echo = JSON.parse(xhr.responseText);
        assert.equal(echo.method, "GET");
        assert.equal(echo.body, "");
    });
});
step(function () {
    request("delete", "/echo", "ignored", null, function (xhr) {
        assert.equal(JSON.parse(xhr.responseText).method, "DELETE");
    });
});
step(function () {
    // A url ending in ".json" answers a parsed value; invalid JSON reads as text.
    request("GET", "/json?x=.json", undefined, null, function (xhr) {
        assert.equal(xhr.response.ok, true);
        assert.equal(xhr.response.n, 42);
    });
});
step(function () {
    request("GET", "/status/200?x=.json", undefined, null, function (xhr) {
        assert.equal(xhr.response, "status 200");
    });
});
step(function () {
    request("GET", "/json", undefined, function (xhr) { xhr.responseType = "json"; }, function (xhr) {
        assert.equal(xhr.response.n, 42);
        assert.equal(xhr.responseType, "");
    });
});
step(function () {
    // An array buffer holds every byte; so does the text, NULs included,
    // each byte that is not UTF-8 read as U+FFFD.
    request("GET", "/bytes/300?x=.json", undefined, function (xhr) { xhr.responseType = "arraybuffer"; },
        function (xhr) {
            var bytes = new Uint8Array(xhr.response);
            assert.equal(bytes.length, 300);
            assert.equal(bytes[0], 0);
            assert.equal(bytes[252], 1);
            assert.equal(bytes[299], 299 % 251);
            var text = xhr.responseText;
            assert.equal(text.length, 300);
            assert.equal(text.slice(0, 3), "\u0000\u0001\u0002");
            assert.equal(text.charCodeAt(127), 127);
            assert.equal(text.charCodeAt(128), 0xfffd);
            assert.equal(text.charCodeAt(250), 0xfffd);
            for (var i = 251; i < 300; i++)
                assert.equal(text.charCodeAt(i), i - 251);
        });
});
step(function () {
    // An HTTP error: DONE with its status and body, the callback still comes.
    request("GET", "/status/404", undefined, null, function (xhr) {
        assert.equal(xhr.readyState, 4);
        assert.equal(xhr.status, 404);
        assert.equal(xhr.statusText, "404 Not");
        assert.equal(xhr.responseText, "status 404");
    });
});
step(function () {
    // An unknown method spelling never reaches the network.
    request("Post", "/status/201", "body", null, function (xhr) {
        assert.equal(xhr.status, -1);
        assert.equal(xhr.readyState, 4);
    });
});
step(function () {
    // No connection: DONE, status -1.
    var xhr = new XMLHttpRequest();
    xhr.onreadystatechange = function () {
        assert.equal(xhr.readyState, 4);
        assert.equal(xhr.status, -1);
        assert.equal(xhr.responseText, "");
        next();
    };
    xhr.open("GET", "http://127.0.0.1:1/none");
    xhr.send();
});
step(function () {
    // Abort: back to UNSENT, and the answer is never reported.
    var aborted = new XMLHttpRequest();
    aborted.onreadystatechange = function () { throw new Error("callback after abort"); };
    aborted.open("GET", url("/slow/2048/100"));
    aborted.send();
    aborted.abort();
    assert.equal(aborted.readyState, 0);
    // A later request answers after the aborted one would have.
    assert.frames(30, null, function () {
        request("GET", "/slow/2048/100", undefined, null, function (xhr) {
            assert.equal(aborted.readyState, 0);
            assert.equal(xhr.responseText.length, 2048, "the whole body, from its first byte, a NUL");
        });
    });
});
step(function () {
    // Made in one frame, sent frames later, then reused for a second request.
    var kept = new XMLHttpRequest();
    var answers = [];
    kept.onreadystatechange = function () {
        answers.push(kept.status);
        if (answers.length === 1) {
            kept.open("GET", url("/status/500"));
            kept.send();
        } else {
            assert.equal(answers.join(), "204,500");
            assert.equal(kept.responseText, "status 500");
            next();
        }
    };
    assert.frames(10, null, function () {
        kept.open("GET", url("/status/204"));
        kept.send();
    });
});
step(function () {
    // Objects nobody keeps are collected while their answers are due; the
    // answers still come.
    var left = 5;
    for (var i = 0; i < 5; ++i) {
        var xhr = new XMLHttpRequest();
        xhr.onreadystatechange = function () {
            left -= 1;
            if (left === 0)
                next();
        };
        xhr.open("GET", url("/echo"));
        xhr.send();
    }
    xhr = null;
    forceGC();
});

next();
