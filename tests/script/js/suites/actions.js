// frames: 50
// Actions run by the director on nodes of a running scene, stepped by the
// player's fixed 1/60 s clock: a sequence moves, waits and then calls back
// with its `this` and data; repeats, endless repeats and speed changes from
// script (the generated classes and the wrapping helpers); a script subclass
// of a targeted action; the failure texts of a few representative natives.
require("script/assert.js");

var director = cc.Director.getInstance();
var scene = cc.Scene.create();
var frameTime = 1 / 60;

function addNode(x) {
    var node = new cc.Node();
    node.setPosition(x, 0);
    scene.addChild(node);
    return node;
}

// --- a sequence: move, wait, call back ------------------------------------------

var mover = addNode(0);
var owner = { name: "owner" };
var calls = [];
var moveTime = 0.25;
mover.runAction(cc.Sequence.create(
    cc.MoveBy.create(moveTime, { x: 60, y: 0 }),
    cc.DelayTime.create(0.25),
    cc.CallFunc.create(function (target, data) {
        calls.push({ self: this, target: target, data: data, x: target.getPositionX() });
    }, owner, "payload")));

// --- repeats and speed ------------------------------------------------------------

var repeated = addNode(0);
repeated.runAction(cc.Repeat.create(cc.MoveBy.create(0.125, { x: 10, y: 0 }), 4));

var chained = addNode(0);
var chainedAction = cc.MoveBy.create(0.1, { x: 10, y: 0 });
assert.equal(chainedAction.repeat(2), chainedAction, "repeat answers the same object");
chained.runAction(chainedAction);

var spinner = addNode(0);
spinner.runAction(cc.RotateBy.create(0.25, 90).repeatForever());

var fast = addNode(0);
fast.runAction(cc.Speed.create(cc.MoveBy.create(0.5, { x: 100, y: 0 }), 2));

var faster = addNode(0);
faster.runAction(cc.MoveBy.create(1, { x: 100, y: 0 })._speed(4));

// --- a script subclass of a targeted action ---------------------------------------

function Redirect(target, action) {
    this.ctor();
    assert.equal(this.initWithTarget(target, action), true);
}
Redirect.prototype = Object.create(cc.TargetedAction.prototype);
var carrier = addNode(0);
var carried = addNode(0);
var redirect = new Redirect(carried, cc.MoveBy.create(0.1, { x: 7, y: 0 }));
assert.equal(redirect.getForcedTarget(), carried);
carrier.runAction(redirect);

// --- failure texts ------------------------------------------------------------------

assert.throws(function () { cc.MoveBy.create(1); }, "js_calyx_MoveBy_create : wrong number of arguments");
assert.throws(function () { cc.MoveBy.create(1, 5); }, "js_calyx_MoveBy_create : Error processing arguments");
assert.throws(function () { new cc.FadeTo().initWithDuration(1); },
              "js_calyx_FadeTo_initWithDuration : wrong number of arguments: 1, was expecting 2");
assert.throws(function () { cc.Repeat.create(mover, 2); }, "Invalid Native Object");
assert.throws(function () { mover.runAction(mover); }, "Invalid Native Object");
assert.throws(function () { cc.Sequence.create(mover); }, "Invalid Native Object");
assert.throws(function () { cc.ScaleTo.create(1); }, "js_calyx_ScaleTo_create : wrong number of arguments");
assert.throws(function () { cc.MoveBy.create(1, { x: 1, y: 1 }).repeat(0); },
              "js_calyx_ActionInterval_repeat : Repeat times must be greater than 0");
assert.throws(function () { cc.CallFunc.create(); }, "Invalid number of arguments");

// --- run ------------------------------------------------------------------------------

if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

var frame = 0;
var startedAt = null;
var movedAt = null;
assert.frames(45, function () {
    frame += 1;
    var x = mover.getPositionX();
    // The actions start when the scene enters; the first step of a run
    // applies progress 0, and every later step moves by one frame's share.
    if (startedAt === null && x > 0)
        startedAt = frame;
    if (startedAt !== null && movedAt === null)
        assert.near(x, Math.min(60, 60 * (frame - startedAt + 1) * frameTime / moveTime), 1e-3, "frame " + frame);
    if (movedAt === null && x >= 60 - 1e-3)
        movedAt = frame;
    assert.ok(x <= 60, "the move never overshoots");
    if (movedAt !== null && frame < movedAt + 14)
        assert.equal(calls.length, 0, "the callback waits for the delay");
}, function () {
    assert.equal(movedAt - startedAt + 1, Math.round(moveTime / frameTime), "the move took its time");
    assert.equal(calls.length, 1, "the callback ran once");
    assert.equal(calls[0].self, owner);
    assert.equal(calls[0].target, mover);
    assert.equal(calls[0].data, "payload");
    assert.equal(calls[0].x, 60);
    assert.equal(mover.getNumberOfRunningActions(), 0);

    assert.near(repeated.getPositionX(), 40, 1e-3, "Repeat ran four times");
    assert.near(chained.getPositionX(), 20, 1e-3, "repeat(2) ran twice");
    assert.ok(spinner.getRotation() > 90, "the endless rotation goes on past one run");
    assert.equal(spinner.getNumberOfRunningActions(), 1);
    assert.near(fast.getPositionX(), 100, 1e-3, "Speed 2 finished a 0.5 s move");
    assert.near(faster.getPositionX(), 100, 1e-3, "_speed(4) finished a 1 s move");
    assert.near(carried.getPositionX(), 7, 1e-3, "the forced target moved");
    assert.equal(carrier.getPositionX(), 0, "the running node stayed");
    assert.done();
});
