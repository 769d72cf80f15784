// frames: 200000
// http-server: yes
// An update run from script: cc.AssetsManager against the loopback server,
// its events heard through cc.EventListenerAssetsManager, the manifests it
// hands out, the script-made event, and the natives' failure texts.
require("script/assert.js");
require("script/test-server.js");

var files = cc.FileUtils.getInstance();
var dispatcher = cc.Director.getInstance().getEventDispatcher();
var writable = files.getWritablePath();
if (writable.charAt(writable.length - 1) !== "/")
    writable += "/";
var storage = writable + "update-suite";
var Code = { MISSING: 0, AVAILABLE: 3, CURRENT: 4, PROGRESS: 5, ASSET_DONE: 6, DONE: 8, INCOMPLETE: 9 };

// Classes, construction and the failure texts.
assert.equal(typeof cc.AssetsManager, "function");
assert.equal(typeof cc.Manifest, "function");
assert.ok(new cc.EventListenerAssetsManager() instanceof cc.EventListenerCustom);
assert.throws(function () { cc.AssetsManager.create("a"); },
              "js_calyx_extension_AssetsManagerEx_create : wrong number of arguments");
assert.throws(function () { cc.EventListenerAssetsManager.create(null, function () {}); },
              "js_calyx_extension_EventListenerAssetsManagerEx_create : Error processing arguments");
assert.throws(function () { cc.AssetsManager.prototype.getState.call({}); },
              "js_calyx_extension_AssetsManagerEx_getState : Invalid Native Object");

// No local manifest: code 0 reaches the manager's own listener.
var lost = new cc.AssetsManager("no-such.manifest", writable + "update-lost");
var heard = [];
var lostListener = cc.EventListenerAssetsManager.create(lost, function (event) {
    heard.push(event.getEventCode());
    assert.ok(event.getAssetsManagerEx() === lost);
});
dispatcher.addEventListenerWithFixedPriority(lostListener, 1);
lost.checkUpdate();
assert.equal(heard.join(), "0");
assert.equal(lost.getState(), 0);
assert.equal(lost.getLocalManifest().isLoaded(), false);
dispatcher.removeListener(lostListener);

// A listener made with new hears nothing until init.
var bare = new cc.EventListenerAssetsManager();
var made = new cc.EventAssetsManager("name", lost, 5);
assert.equal(made.getEventCode(), 5);
assert.equal(made.getPercent(), 0);
assert.equal(made.getPercentByFile(), 0);
assert.equal(made.getAssetId(), "");
assert.equal(made.getMessage(), "");
assert.equal(made.getCURLECode(), 0);
assert.equal(made.getCURLMCode(), 0);

// A check, then the update: version 1.0 in the bundle, 2.0 on the server.
var manager = new cc.AssetsManager("bundle/project.manifest", storage);
manager.retain();
assert.equal(manager.getStoragePath(), storage + "/");
var local = manager.getLocalManifest();
assert.ok(local instanceof cc.Manifest);
assert.equal(local.getVersion(), "1.0");
assert.ok(local.isVersionLoaded());
assert.equal(local.getPackageUrl(), TEST_SERVER + "/files/server/pkg/");
assert.equal(local.getManifestFileUrl(), TEST_SERVER + "/files/server/project.manifest");
assert.equal(local.getVersionFileUrl(), TEST_SERVER + "/files/server/version.manifest");
assert.equal(files.getStringFromFile("res/a.txt"), "old a");

var codes = [];
var assets = [];
var kept = null;
assert.ok(bare.init(manager, function (event) {
    var code = event.getEventCode();
    if (code !== Code.PROGRESS)
        codes.push(code);
    if (code === Code.ASSET_DONE)
        assets.push(event.getAssetId());
    kept = event;
    if (code === Code.AVAILABLE && codes.length === 1)
        checked();
    if (code === Code.DONE)
        finished(event);
}));
dispatcher.addEventListenerWithFixedPriority(bare, 1);
manager.checkUpdate();
assert.equal(manager.getState(), 2, "the version file downloads");

// The check found the new version in the version file; the update on the
// same manager goes on with the whole manifest.
function checked() {
    assert.equal(manager.getState(), 7);
    var remote = manager.getRemoteManifest();
    assert.equal(remote.getVersion(), "2.0");
    assert.ok(remote.isVersionLoaded());
    assert.equal(remote.isLoaded(), false);
    manager.update();
    assert.equal(manager.getState(), 5, "the manifest downloads");
}

function finished(event) {
    assert.equal(event.getPercentByFile(), 100);
    assert.equal(codes.join(), [Code.AVAILABLE, Code.AVAILABLE, Code.ASSET_DONE, Code.ASSET_DONE, Code.DONE].join());
    assert.equal(assets.sort().join(), "res/a.txt,res/c.txt");
    assert.equal(manager.getState(), 9);
    assert.equal(manager.getRemoteManifest(), null);
    assert.equal(manager.getLocalManifest().getVersion(), "2.0");
    // Updated files are found first.
    assert.equal(files.getStringFromFile("res/a.txt"), "new a");
    assert.equal(files.getStringFromFile("res/b.txt"), "old b");
    assert.equal(files.getStringFromFile("res/c.txt"), "new c");
    // Next frame: the event is gone, its script object answers failures.
    assert.frames(1, null, function () {
        assert.throws(function () { kept.getEventCode(); },
                      "js_calyx_extension_EventAssetsManagerEx_getEventCode : Invalid Native Object");
        dispatcher.removeListener(bare);
        againCurrent();
    });
}

// A second manager on the same storage folder is up to date.
function againCurrent() {
    var second = cc.AssetsManager.create("bundle/project.manifest", storage);
    assert.equal(second.getLocalManifest().getVersion(), "2.0");
    var listener = cc.EventListenerAssetsManager.create(second, function (event) {
        if (event.getEventCode() !== Code.CURRENT)
            return;
        dispatcher.removeListener(listener);
        // Released once its own event has been delivered.
        assert.frames(1, null, function () {
            second.release();
            manager.release();
            assert.done();
            cc.Director.getInstance().end();
        });
    });
    dispatcher.addEventListenerWithFixedPriority(listener, 1);
    second.retain();
    second.update();
}
