// frames: 200000
// http-server: yes
// The script object "qil" in the running player: server requests (signed,
// unsigned, tampered replies) and image downloads answered in later frames,
// the snapshot with its banner kept until the capture is taken, and the
// scrambled files.
require("script/assert.js");
require("script/steps.js");
require("script/test-server.js");

var url = function (path) { return TEST_SERVER + path; };
var common = qil.Common.getInstance();
assert.equal(common, qil.Common.getInstance(), "one object");
assert.ok(common instanceof qil.Common);
assert.throws(function () { common.downloadImage("x"); }, "wrong number of arguments: 1, was expecting 2");
assert.throws(function () { common.saveInt("k", 1, 2); }, "wrong number of arguments: 3, was expecting 2");
assert.throws(function () { common.getInt.call({}, "k"); }, "Invalid Native Object");
assert.equal(common.isDebugMode(), false);

common.saveToFile("abc", "f");
assert.equal(common.loadFromFile("f"), "abc");
assert.equal(common.loadFromFile("never written"), "");

// A signed request: the server checks the signature and answers a signed
// payload, which arrives verified.
step(function () {
    common.requestServer(url("/signed"), "hello", 1, function (answer) {
        assert.equal(JSON.stringify(answer), JSON.stringify({ echo: "hello" }));
        next();
    });
});
// The fifth argument false sends the body as it is, and the reply is read
// unsigned.
step(function () {
    var reply = encodeURIComponent(JSON.stringify({ err: false, data: { k: 1 } }));
    common.requestServer(url("/reply?body=" + reply), "", 0, function (answer) {
        assert.equal(JSON.stringify(answer), JSON.stringify({ k: 1 }));
        next();
    }, false);
});
step(function () {
    common.requestServer(url("/signed?mode=tamper-sig"), "x", 1, function (answer) {
        assert.equal(answer.error, true);
        assert.equal(answer.message, "decrypt data error");
        next();
    });
});
// Without a callback, nothing is called back; the next request's answer
// comes alone.
step(function () {
    common.requestServer(url("/signed"), "quiet", 1);
    common.requestServer(url("/status/500"), "", 0, function (answer) {
        assert.equal(answer.message, "Response is not succeed.");
        next();
    });
});
step(function () {
    common.downloadImage(url("/status/404"), "img.png", function (name) {
        assert.equal(name, null, "no image");
        // A file already there is answered at once unless forced.
        var answered = null;
        common.downloadImage(url("/status/404"), "f", function (again) { answered = again; });
        assert.equal(answered, "f");
        next();
    }, true);
});
// The snapshot: the banner is added and the anchor set while the capture
// waits for the next frame, and both are undone once it is taken.
step(function () {
    var director = cc.Director.getInstance();
    var scene = cc.Scene.create();
    var layer = cc.LayerColor.create({ r: 200, g: 0, b: 0, a: 255 }, 120, 80);
    layer.ignoreAnchorPointForPosition(false);
    layer.setAnchorPoint({ x: 0.5, y: 0.5 });
    layer.setPosition({ x: 60, y: 40 });
    scene.addChild(layer);
    if (director.getRunningScene())
        director.replaceScene(scene);
    else
        director.runWithScene(scene);
    assert.frames(2, null, function () {
        var path = common.saveImage(layer, "shot.png");
        var files = cc.FileUtils.getInstance();
        assert.equal(path, files.getWritablePath() + "shot.png");
        assert.equal(layer.getChildrenCount(), 1, "the banner waits for the capture");
        assert.equal(layer.getAnchorPoint().x, 0);
        assert.frames(3, null, function () {
            assert.equal(layer.getChildrenCount(), 0, "the banner is gone after the capture");
            assert.equal(layer.getAnchorPoint().x, 0.5);
            assert.ok(files.isFileExist(path), "the capture is saved");
            next();
        });
    });
});

next();
