// frames: 130
// Scene documents from script: cc.BuilderReader loads the ".ccbi" files of
// the builder folder (made by scripts/make-ccbi.py --builder) and hands the
// owner and the document controllers their outlets and callbacks; the
// documents' timelines then play on the player's fixed 1/60 s clock. The
// reader's and manager's natives, their failure texts, broken documents and
// the resolution scale.
require("script/assert.js");

var director = cc.Director.getInstance();
var frameTime = 1 / 60;

// --- a document with an owner, a controller and a nested document ------------------

var events = [];
cc.BuilderReader.registerController("MenuController", {
    onHelp: function (sender) { events.push({ name: "help", self: this, sender: sender }); },
    onHalf: function () { events.push({ name: "half", self: this, x: this.rootNode.getChildren()[0].getPositionX() }); },
    onDidLoadFromCCB: function () { events.push({ name: "loaded", self: this }); }
});
var badges = [];
cc.BuilderReader.registerController("BadgeController", {
    onDidLoadFromCCB: function () { badges.push(this); }
});

var owner = {
    played: [],
    ends: [],
    onPlay: function (sender) { this.played.push({ self: this, sender: sender }); },
    onOwnerEnd: function () { this.ends.push(this.box.getPositionX()); },
    onDidLoadFromCCB: function () { this.loaded = true; }
};

var root = cc.BuilderReader.load("menu.ccbi", owner);
assert.ok(root instanceof cc.Layer, "the root has the class of its engine node");
assert.equal(root.getContentSize().width, 320);
assert.equal(root.getChildrenCount(), 4);
var box = root.getChildren()[0];
var menu = root.getChildren()[2];
var badgeRoot = root.getChildren()[3];

// The owner: outlets, menu-item callbacks on its functions, its load hook.
assert.equal(owner.loaded, true);
assert.equal(owner.box, box, "an owner outlet is the tree's node");
assert.ok(owner.playItem instanceof cc.MenuItemImage);
assert.equal(owner.playItem, menu.getChildren()[0]);
owner.playItem.activate();
assert.equal(owner.played.length, 1, "the menu item calls the owner's function");
assert.equal(owner.played[0].self, owner);
assert.equal(owner.played[0].sender, owner.playItem);

// The controller of the document root: its outlets and callbacks, made after
// the owner's and told last.
var controller = root.controller;
assert.ok(controller, "the root names a registered controller");
assert.equal(controller.rootNode, root);
assert.equal(controller.animationManager, root.animationManager);
assert.equal(events.length, 1);
assert.equal(events[0].name, "loaded");
assert.equal(events[0].self, controller);
assert.equal(controller.panel, root.getChildren()[1]);
assert.equal(controller.panel.getPositionY(), 240 - 20, "a top-left position is measured in the parent's size");
controller.helpItem.activate();
assert.equal(events[1].name, "help");
assert.equal(events[1].self, controller);
assert.equal(events[1].sender, controller.helpItem);

// The nested document got its own manager and controller.
assert.equal(badges.length, 1);
assert.equal(badges[0].rootNode, badgeRoot);
assert.equal(badgeRoot.getPositionX(), 200, "the nested root takes its placeholder's place");
assert.equal(badges[0].badge, badgeRoot.getChildren()[0]);
assert.ok(badgeRoot.animationManager !== root.animationManager);

// --- the manager's lists and look-ups ---------------------------------------------------

var manager = root.animationManager;
assert.ok(manager instanceof cc.BuilderAnimationManager);
assert.equal(manager.__nativeObj, true);
assert.equal(cc.BuilderAnimationManager.prototype.__nativeObj, true);
assert.equal(manager.getRootNode(), root);
assert.equal(manager.getDocumentControllerName(), "MenuController");
assert.equal(JSON.stringify(manager.getDocumentOutletNames()), '["panel","helpItem"]');
assert.equal(manager.getDocumentOutletNodes()[1], controller.helpItem);
assert.equal(JSON.stringify(manager.getDocumentCallbackNames()), '["onHelp"]');
assert.equal(JSON.stringify(manager.getDocumentCallbackControlEvents()), "[32]");
assert.equal(manager.getDocumentCallbackNodes()[0], controller.helpItem);
assert.equal(JSON.stringify(manager.getKeyframeCallbacks()), '["1:onHalf","2:onOwnerEnd"]');
assert.equal(manager.getAutoPlaySequenceId(), 0);
assert.equal(manager.getRunningSequenceName(), "intro", "the auto-play sequence runs");
assert.equal(manager.getSequenceId("outro"), 1);
assert.equal(manager.getSequenceId("intr"), -1, "a prefix names no sequence");
assert.equal(manager.getSequenceDuration("outro"), 0.5);
assert.equal(manager.getSequenceDuration("nope"), 0);
assert.equal(manager.getRootContainerSize().width, director.getWinSize().width);
assert.equal(manager.getContainerSize(box).width, 40, "a node's container size is its own size");

var fresh = new cc.BuilderAnimationManager();
assert.equal(fresh.getRunningSequenceName(), null, "nothing ran yet");
assert.equal(fresh.getAutoPlaySequenceId(), 0, "no document stored its own yet");
assert.equal(fresh.getSequenceId("intro"), -1);
assert.equal(fresh.init(), true);

// Completion: each finished sequence calls the latest function once, on its
// this object.
var completions = [];
var firstTarget = { name: "first" };
var completionTarget = { name: "target" };
manager.setCompletedAnimationCallback(firstTarget, function () { completions.push("replaced " + this.name); });
manager.setCompletedAnimationCallback(completionTarget, function () {
    completions.push(this.name + ":" + manager.getLastCompletedSequenceName());
});

// --- the reader's own natives ----------------------------------------------------------

var reader = cc._Reader.create();
assert.ok(reader instanceof cc._Reader);
assert.equal(reader.__nativeObj, true);
var plain = reader.load("menu.ccbi", null);
assert.ok(plain instanceof cc.Layer, "null loads without an owner");
var animated = reader.getNodesWithAnimationManagers();
var managers = reader.getAnimationManagersForNodes();
assert.equal(animated.length, 2, "the document root and the nested root");
assert.equal(managers.length, animated.length);
for (var i = 0; i < animated.length; i++)
    assert.equal(managers[i].getRootNode(), animated[i], "node and manager pair up index by index");
assert.equal(reader.getAnimationManager().getRootNode(), plain);
assert.equal(JSON.stringify(reader.getOwnerOutletNames()), '["box","playItem"]');
assert.equal(JSON.stringify(reader.getOwnerCallbackNames()), '["onPlay"]');
assert.equal(JSON.stringify(reader.getOwnerCallbackControlEvents()), "[32]");
assert.equal(reader.getOwnerOutletNodes()[0], plain.getChildren()[0]);

reader.setCCBRootPath("art/");
var nested = new cc._Reader(reader);
assert.ok(nested instanceof cc._Reader, "one reader argument: a reader for a nested document");
assert.equal(nested.getCCBRootPath(), "art/");
assert.equal(new cc._Reader().load("menu.ccbi"), null, "a reader without loaders reads no node");

// A scene's children besides the document: its default camera.
function layersOf(scene) {
    return scene.getChildren().filter(function (child) { return child instanceof cc.Layer; });
}
var scene = cc._Reader.loadScene.call(cc._Reader.create(), "menu.ccbi");
assert.ok(scene instanceof cc.Scene);
assert.equal(layersOf(scene).length, 1);
var ownerNode = new cc.Node();
var sized = cc._Reader.loadScene.call(cc._Reader.create(), "menu.ccbi", ownerNode, { width: 100, height: 50 });
assert.equal(layersOf(sized)[0].getChildren()[1].getPositionY(), 220, "the root's own size decides its children");
var ownScene = cc.BuilderReader.loadAsScene("badge.ccbi");
assert.ok(ownScene instanceof cc.Scene);
assert.equal(ownScene.getChildren().filter(function (child) { return child.controller === badges[1]; }).length, 1);

// Broken and missing documents answer null; the engine goes on.
["truncated.ccbi", "garbage.ccbi", "missing.ccbi"].forEach(function (file) {
    assert.equal(cc.BuilderReader.load(file, {}), null, file);
});

// --- failure texts ---------------------------------------------------------------------

assert.throws(function () { manager.runAnimationsForSequenceNamedTweenDuration("intro", 0); },
              "js_calyx_builder_CCBAnimationManager_runAnimationsForSequenceNamedTweenDuration : wrong number of arguments: 2, was expecting 3");
assert.throws(function () { manager.runAnimationsForSequenceNamed(); }, "wrong number of arguments: 0, was expecting 1");
assert.throws(function () { manager.getContainerSize(null); },
              "js_calyx_builder_CCBAnimationManager_getContainerSize : Error processing arguments");
assert.throws(function () { manager.setRootNode({}); }, "Invalid Native Object");
assert.throws(function () { cc.BuilderAnimationManager.prototype.getRootNode(); },
              "js_calyx_builder_CCBAnimationManager_getRootNode : Invalid Native Object");
assert.throws(function () { new cc._Reader(1); }, "js_calyx_builder_CCBReader_constructor : wrong number of arguments");
assert.throws(function () { new cc._Reader(box); }, "Invalid Native Object");
assert.throws(function () { cc._Reader.setResolutionScale(); },
              "js_calyx_builder_CCBReader_setResolutionScale : wrong number of arguments");
assert.throws(function () { reader.load.call({}, "menu.ccbi"); }, "Invalid Native Object");
assert.throws(function () { reader.load("menu.ccbi", null, 5); }, "Error processing arguments");
assert.throws(function () { cc._Reader.loadScene("menu.ccbi"); }, "Invalid Native Object", "the constructor is no reader");
assert.throws(function () { cc._Reader.loadScene.call(reader, "menu.ccbi", null); }, "Invalid Native Object");
assert.throws(function () { manager.setCompletedAnimationCallback.call(box, {}); }, "Invalid Native Object");
assert.throws(function () { reader.readSoundKeyframesForSeq(box); }, "Invalid Native Object");

// Counts the natives refuse without an error end the calling job only.
var stops = { load: "not reached", callback: "not reached" };
Promise.resolve().then(function () {
    stops.load = "stopped";
    cc._Reader.create().load("a", null, { width: 1, height: 1 }, 4);
    stops.load = "went on";
});
Promise.resolve().then(function () {
    stops.callback = "stopped";
    manager.setCompletedAnimationCallback();
    stops.callback = "went on";
});

// --- localized texts ---------------------------------------------------------------------

var localized = cc.BuilderReader.load("localized.ccbi").getChildren();
// Engine labels made by the document reach the script as labels.
assert.ok(localized[0] instanceof cc.Label, "a document's label is a cc.Label");
assert.ok(cc.ControlButton.create("t", "Arial", 12).getTitleLabel() instanceof cc.Label, "so is a button's own title");
assert.equal(localized[0].getString(), "Start", "a localized text in the device's language");
assert.equal(localized[1].getString(), "missing", "a key without a text stays as it is");
assert.equal(localized[2].getString(), "title", "a text not marked localized stays as it is");

// --- resolution scale 2 ------------------------------------------------------------------

cc._Reader.setResolutionScale(2);
var scaledOwner = {};
var scaledRoot = cc.BuilderReader.load("scaled.ccbi", scaledOwner);
var scaled = scaledOwner.scaled;
assert.equal(scaled.getScaleX(), 3, "scale type 1 multiplies by the resolution scale");
assert.equal(scaled.getScaleY(), 4);
var silent = [];
scaledRoot.animationManager.setCompletedAnimationCallback({}, function () { silent.push("init"); });
assert.equal(scaledRoot.animationManager.init(), true);
var oneArgument = cc.BuilderReader.load("scaled.ccbi", {});
oneArgument.animationManager.setCompletedAnimationCallback({});

// --- the timelines, frame by frame ----------------------------------------------------

var stage = cc.Scene.create();
stage.addChild(root);
stage.addChild(scaledRoot);
stage.addChild(oneArgument);
if (director.getRunningScene())
    director.replaceScene(stage);
else
    director.runWithScene(stage);

var startedAt = null;
var frame = 0;
var introEnd = Math.round(1 / frameTime);
var outroEnd = introEnd + Math.round(0.5 / frameTime);
assert.frames(120, function () {
    frame += 1;
    var x = box.getPositionX();
    if (startedAt === null && x > 0)
        startedAt = frame;
    if (startedAt === null)
        return;
    var t = frame - startedAt + 1; // frames of the timeline applied so far
    if (t < introEnd) {
        assert.near(x, 100 * t / introEnd, 1e-2, "intro x at frame " + t);
        assert.near(box.getPositionY(), x / 2, 1e-2, "intro y at frame " + t);
        assert.near(box.getRotation(), 0.9 * x, 1e-2, "intro rotation at frame " + t);
    } else if (t > introEnd + 1 && t < outroEnd - 1) {
        // The chained outro moves back from (100, 50) to (20, 10).
        assert.near(x, 100 - 80 * (t - introEnd - 1) / (outroEnd - introEnd), 3, "outro x at frame " + t);
        assert.equal(manager.getRunningSequenceName(), "outro");
    }
}, function () {
    assert.ok(startedAt !== null && startedAt <= 3, "the timeline starts with the scene");
    assert.near(box.getPositionX(), 20, 1e-3, "the outro ended at its last keyframe");
    assert.near(box.getPositionY(), 10, 1e-3);
    // The callback keyframes fired once each, on their targets.
    var halves = events.filter(function (e) { return e.name === "half"; });
    assert.equal(halves.length, 1, "the controller's keyframe callback fired once");
    assert.equal(halves[0].self, controller);
    assert.near(halves[0].x, 50, 2, "at the middle of the intro");
    assert.equal(owner.ends.length, 1, "the owner's keyframe callback fired once");
    assert.near(owner.ends[0], 75, 2, "at three quarters of the intro");
    assert.equal(JSON.stringify(completions), '["target:intro","target:outro"]');
    assert.equal(manager.getLastCompletedSequenceName(), "outro");
    // The scaled timeline ends at (30, 40) times 2; init silenced its callback.
    assert.near(scaled.getPositionX(), 60, 1e-3, "a scaled keyframe position");
    assert.near(scaled.getPositionY(), 80, 1e-3);
    assert.equal(silent.length, 0, "init cleared the completion callback");
    cc._Reader.setResolutionScale(1);
    assert.equal(stops.load, "stopped", "four arguments end the call without an error");
    assert.equal(stops.callback, "stopped", "no argument ends the call without an error");

    // Running a sequence again: with false the rotation the outro does not
    // animate stays; with the name alone it returns to its base value.
    box.setRotation(45);
    manager.runAnimationsForSequenceNamed("outro", false);
    assert.equal(box.getRotation(), 45, "no reset");
    assert.near(box.getPositionX(), 100, 1e-3, "the first keyframe applies at once");
    manager.runAnimationsForSequenceNamed("outro");
    assert.equal(box.getRotation(), 0, "reset to the base value");
    manager.runAnimationsForSequenceNamed("no such sequence");
    assert.equal(manager.getRunningSequenceName(), "outro", "an unknown name changes nothing");
    assert.done();
});
