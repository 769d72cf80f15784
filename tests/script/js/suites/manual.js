// frames: 6
// The hand-written core natives and the demo's class system, run by the
// player: point math, the property-list parser on a file's text, the file
// natives, and a script subclass of cc.Node in the running scene.
require("script/assert.js");

// Point math on "cc", with the boot script's cc.p.
assert.equal(JSON.stringify(cc.pAdd(cc.p(1, 2), cc.p(3, 4))), '{"x":4,"y":6}');
assert.equal(cc.pDistance(cc.p(0, 0), cc.p(3, 4)), 5);
assert.equal(cc.pCross(cc.p(1, 2), cc.p(3, 4)), -2);
var unit = cc.pNormalize(cc.p(3, 4));
assert.equal(unit.x, Math.fround(0.6));
assert.equal(JSON.stringify(cc.pClamp(cc.p(-1, 20), cc.p(10, 0), cc.p(0, 10))), '{"x":0,"y":10}');
assert.throws(function () { cc.pAdd(cc.p(1, 1)); }, "wrong number of arguments: 1, was expecting 2");
assert.throws(function () { cc.pNeg(7); }, "Error processing arguments");

// Declared argument counts ("length") of hand-written natives, as scripts
// that look at them see them; some differ from the counts the natives check.
[
    [cc, "registerTargetedDelegate", 1],
    [cc, "registerStandardDelegate", 1],
    [cc, "unregisterTouchDelegate", 1],
    [cc.Scheduler.prototype, "scheduleCallbackForTarget", 1],
    [cc.Scheduler.prototype, "unscheduleCallbackForTarget", 1],
    [cc.Scheduler.prototype, "unscheduleAllCallbacksForTarget", 1],
    [cc.Scheduler.prototype, "unscheduleAllCallbacks", 1],
    [cc.Node.prototype, "unscheduleAllCallbacks", 0],
    [cc.TMXLayer.prototype, "getTileFlagsAt", 2],
].forEach(function (row) {
    assert.equal(row[0][row[1]].length, row[2], row[1]);
});

// The property-list parser reads text, here a file's.
var files = cc.FileUtils.getInstance();
var parser = cc.PlistParser.getInstance();
assert.equal(parser, cc.PlistParser.getInstance());
var hero = parser.parse(files.getStringFromFile("data.plist"));
assert.equal(hero.name, 'hero "one"');
assert.equal(hero.speed, 1.5);
assert.equal(hero.lives, 3);
assert.equal(hero.boss, false);
assert.equal(hero.path.length, 2);
assert.equal(hero.path[1].y, 4);
assert.equal(parser.parse("not a property list"), null);
assert.throws(function () { parser.parse(); }, "js_PlistParser_parse : wrong number of arguments: 0, was expecting 1");

// File natives.
var bytes = files.getByteArrayFromFile("three.bin");
assert.ok(bytes instanceof Uint8Array);
assert.equal(Array.prototype.join.call(bytes), "7,8,9");
assert.throws(function () { files.getByteArrayFromFile("none.bin"); }, "get file(none.bin) data fails");
assert.equal(files.createDictionaryWithContentsOfFile("data.plist").lives, 3);
assert.equal(JSON.stringify(files.createDictionaryWithContentsOfFile("none.plist")), "{}");
assert.throws(function () { files.setSearchPaths("res"); }, "Object must be an array");
var paths = files.getSearchPaths();
files.setSearchPaths(paths.concat([5]));
assert.equal(files.getSearchPaths().length, paths.length);

// The class system: a plain class, then an engine subclass whose overrides
// reach the engine through _super.
var Counter = cc.Class.extend({
    ctor: function (start) { this.value = start; },
    bump: function () { return ++this.value; }
});
var Doubler = Counter.extend({
    bump: function () { this._super(); return ++this.value; }
});
assert.equal(new Doubler(1).bump(), 3);

var steps = [];
var Marker = cc.Node.extend({
    ctor: function (tag) {
        this._super();
        this.setTag(tag);
        steps.push("ctor");
    },
    onEnter: function () {
        steps.push("enter");
        this._super();
        steps.push(this.isRunning() ? "running" : "stopped");
    }
});
var marker = new Marker(7);
assert.ok(marker instanceof cc.Node);
assert.equal(marker.getTag(), 7);
var child = new cc.Node();
marker.addChild(child);

var director = cc.director;
assert.equal(director, cc.Director.getInstance());
var scene = director.getRunningScene();
if (!scene) {
    scene = new cc.Scene();
    director.runWithScene(scene);
}
// The scene holds the marker; it enters when the scene runs (or at once when
// the scene runs already).
scene.addChild(marker);
// A node only a script retain holds outlives its frame.
var kept = new cc.Node();
kept.retain();
// A release no script retain stands for is refused: the frame's pool owns the
// node and gives it up after the frame (a second time, had this gone through).
var pooled = cc.Node.create();
pooled.release();
assert.equal(pooled.getTag(), -1);

assert.frames(2, null, function () {
    // The override ran once; its _super entered the engine node and its
    // children.
    assert.equal(steps.join(), "ctor,enter,running");
    assert.ok(child.isRunning());
    assert.equal(marker.getParent(), scene);
    assert.equal(director.getRunningScene(), scene);
    kept.setTag(3);
    assert.equal(kept.getTag(), 3);
    kept.release();
    // The pool gave the refused node up at the end of its frame.
    assert.throws(function () { pooled.getTag(); }, "js_calyx_Node_getTag : Invalid Native Object");
    assert.done();
});
