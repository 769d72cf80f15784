// frames: 200000
// http-server: yes
// Asset keys reach the assets manager's listener whole: one holding an
// escaped NUL (refused: no file can have that name) and one holding a byte
// that is not UTF-8 (read as U+FFFD), beside a plain one that downloads.
require("script/assert.js");
require("script/test-server.js");

var writable = cc.FileUtils.getInstance().getWritablePath();
if (writable.charAt(writable.length - 1) !== "/")
    writable += "/";
var Code = { ASSET_DONE: 6, ASSET_FAILED: 7, DONE: 8, INCOMPLETE: 9 };
var manager = new cc.AssetsManager("bundle/project.manifest", writable + "update-keys");
manager.retain();
var ids = [];
var listener = cc.EventListenerAssetsManager.create(manager, function (event) {
    var code = event.getEventCode();
    if (code === Code.ASSET_DONE || code === Code.ASSET_FAILED)
        ids.push(code + " " + event.getAssetId());
    if (code !== Code.DONE && code !== Code.INCOMPLETE)
        return;
    cc.Director.getInstance().getEventDispatcher().removeListener(listener);
    assert.equal(JSON.stringify(ids.sort()),
                 JSON.stringify(["6 r/ok", "7 r/nul\u0000x", "7 r/\ufffdx"]));
    assert.frames(1, null, function () {
        manager.release();
        assert.done();
        cc.Director.getInstance().end();
    });
});
cc.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
manager.update();
