// frames: 8
// The engine services from script on the real player: the director's window
// and view, a function queued for the main thread, files read from the game
// and written to the writable path, a texture made from text.
require("script/assert.js");

var director = cc.Director.getInstance();
assert.ok(director === cc.Director.getInstance(), "one director object");
var win = director.getWinSize();
assert.equal(win.width + "x" + win.height, "960x640");
var view = director.getOpenGLView();
var frameSize = view.getFrameSize();
assert.equal(frameSize.width + "x" + frameSize.height, "960x640");
assert.equal(view.isOpenGLReady(), true);
assert.throws(function () { director.pushScene(null); }, "js_calyx_Director_pushScene : Error processing arguments");
assert.throws(function () { director.pushScene(new cc.Node()); }, "Invalid Native Object");
assert.throws(function () { director.getWinSize(1); },
              "js_calyx_Director_getWinSize : wrong number of arguments: 1, was expecting 0");
assert.throws(function () { cc.Director.getInstance(1); }, "js_calyx_Director_getInstance : wrong number of arguments");

var scene = cc.Scene.create();
director.runWithScene(scene);

// Files of the game and of the writable path.
var files = cc.FileUtils.getInstance();
assert.equal(files.getStringFromFile("data.txt"), "hello from the core suite\n");
assert.ok(files.isFileExist("data.txt"));
assert.ok(!files.isFileExist("no-such-file.txt"));
var writable = files.getWritablePath();
if (writable.charAt(writable.length - 1) !== "/")
    writable += "/";
var saved = writable + "core-out.plist";
assert.equal(files.writeToFile({ level: 3, name: "core" }, saved), true);
var back = files.getValueMapFromFile(saved);
assert.equal(back.level, 3);
assert.equal(back.name, "core");
assert.ok(files.getFileSize(saved) > 0);
assert.ok(files.removeFile(saved));
assert.ok(!files.isFileExist(saved));

// A texture made from text answers its pixel size; nothing keeps it, so it
// is gone after the frame.
var texture = new cc.Texture2D();
assert.ok(texture.initWithString("Calyx", "DejaVu Sans", 24));
assert.ok(texture.getPixelsWide() > 0 && texture.getPixelsHigh() > 0);
assert.equal(texture.getContentSizeInPixels().width, texture.getPixelsWide());

// A queued function runs at the end of the scheduler's next tick, after the
// tick's updates, with the scheduler as `this`.
var scheduler = director.getScheduler();
var queued = [];
scheduler.performFunctionInCalyxThread(function () { queued.push(this === scheduler, arguments.length); });
assert.equal(queued.length, 0);

assert.frames(3, function (frame) {
    if (frame === 1)
        assert.equal(queued.length, 0, "not before the first tick ends");
    if (frame === 2) {
        assert.equal(queued.join(), "true,0");
        assert.ok(director.getRunningScene() === scene, "the running scene is the script's scene");
        assert.throws(function () { texture.getPixelsWide(); },
                      "js_calyx_Texture2D_getPixelsWide : Invalid Native Object");
    }
}, function () {
    assert.equal(queued.length, 2, "ran once");
    assert.ok(director.getTotalFrames() > 0);
    assert.done();
});
