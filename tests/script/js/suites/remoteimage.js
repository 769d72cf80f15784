// frames: 200000
// http-server: yes
// jsb.loadRemoteImg against the loopback server: an image made by the suite
// and served back, loaded twice (one texture, one cache entry, two
// callbacks), a missing file, bytes that are no image and endless answers
// (stopped at 32 MiB, no file left); the failure texts.
require("script/assert.js");
require("script/steps.js");
require("script/test-server.js");

var director = cc.Director.getInstance();
var files = cc.FileUtils.getInstance();
var scene = new cc.Scene();
director.runWithScene(scene);

[
    [function () { jsb.loadRemoteImg("x"); }, "js_load_remote_image : wrong number of arguments"],
    // The URL's own error stays the one raised.
    [function () { jsb.loadRemoteImg({ toString: function () { throw new Error("no"); } }, function () {}); }, "no"],
    [function () { jsb.loadRemoteImg("", function () { assert.ok(false, "nothing starts"); }); },
        "Error processing arguments"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});

var url = TEST_SERVER + "/files/writable/served.png";
var canvas = cc.RenderTexture.create(32, 16);
canvas.retain();

step(function () {
    // The image to serve: 32 x 16, one colour.
    var frames = 0;
    assert.frames(2, function () {
        if (++frames !== 1)
            return;
        canvas.beginWithClear(0.2, 0.6, 0.9, 1);
        canvas.end();
        assert.ok(canvas.saveToFile("served.png", 1, true, function () { next(); }));
    });
});
step(function () {
    var answers = [];
    function heard(ok, texture) {
        assert.equal(arguments.length, 2);
        answers.push([ok, texture]);
        if (answers.length < 2)
            return;
        assert.ok(answers[0][0] && answers[1][0], "both loads succeed");
        assert.ok(answers[0][1] instanceof cc.Texture2D);
        assert.ok(answers[0][1] === answers[1][1], "one texture, one script object");
        assert.equal(answers[0][1].getPixelsWide(), 32);
        assert.equal(answers[0][1].getPixelsHigh(), 16);
        assert.ok(director.getTextureCache().getTextureForKey(url) === answers[0][1], "cached under the URL");
        next();
    }
    var returned = jsb.loadRemoteImg(url, heard);
    assert.equal(returned, undefined);
    assert.equal(jsb.loadRemoteImg(url, heard), undefined);
    assert.equal(answers.length, 0, "never called before the native returned");
});
step(function () {
    jsb.loadRemoteImg(TEST_SERVER + "/files/no-such.png", function (ok) {
        assert.equal(arguments.length, 1);
        assert.equal(ok, false);
        next();
    });
});
step(function () {
    jsb.loadRemoteImg(TEST_SERVER + "/files/main.js", function (ok, texture) {
        assert.equal(arguments.length, 2);
        assert.equal(ok, false);
        assert.equal(texture, null);
        canvas.release();
        next();
    });
});
// 128 MiB without a length (the transfer must stop itself at 32 MiB), and
// announced (refused before the body).
var endless = ["/endless/134217728", "/endless/134217729?announce=1"];
endless.forEach(function (path) {
    step(function () {
        jsb.loadRemoteImg(TEST_SERVER + path, function (ok) {
            assert.equal(arguments.length, 1, path);
            assert.equal(ok, false, path);
            next();
        });
    });
});
// The server counts what each endless answer wrote once it notices the
// client gone: asked until both counts are in.
function sentCounts(tries, check) {
    var xhr = new XMLHttpRequest();
    xhr.onreadystatechange = function () {
        var sent = JSON.parse(xhr.responseText);
        var known = endless.every(function (path) { return sent[path.split("?")[0]] !== undefined; });
        if (known || tries === 0)
            check(sent);
        else
            sentCounts(tries - 1, check);
    };
    xhr.open("GET", TEST_SERVER + "/__sent");
    xhr.send();
}
step(function () {
    sentCounts(500, function (sent) {
        endless.forEach(function (path) {
            var bytes = sent[path.split("?")[0]];
            // 32 MiB and what the sockets of both sides can hold (the kernel
            // grows a slow reader's receive buffer), far below the answer's
            // 128 MiB.
            var bound = 32 * 1024 * 1024 + sent.__buffered + 1024 * 1024;
            assert.ok(bytes !== undefined && bytes <= bound, path + " took " + bytes + " bytes, more than " + bound);
        });
        for (var i = 1; i <= 10; ++i) {
            var left = files.getWritablePath() + "remote-image-" + i + ".download";
            assert.ok(!files.isFileExist(left) && !files.isFileExist(left + ".temp"), left + " is left");
        }
        next();
    });
});
next();
