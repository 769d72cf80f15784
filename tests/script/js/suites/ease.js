// frames: 60
// Ease, instant and tween actions run by the director on nodes of a running
// scene: eased moves reach both ends of their path (an overshooting curve
// passes beyond), the instant actions act on their target inside a sequence,
// a CallFunc receives its target, a tween runs its time, and the failure
// texts of a few representative natives.
require("script/assert.js");

var director = cc.Director.getInstance();
var scene = cc.Scene.create();

// --- eased moves ----------------------------------------------------------------

function Track(ease, name) {
    this.node = new cc.Node();
    this.node.setPosition(10, 20);
    this.min = Infinity;
    this.max = -Infinity;
    this.finished = false;
    scene.addChild(this.node);
    var track = this;
    this.node.runAction(cc.Sequence.create(ease, cc.CallFunc.create(function (target) {
        assert.equal(target, track.node, name + ": CallFunc receives its target");
        track.finished = true;
    })));
    this.name = name;
}
Track.prototype.sample = function () {
    var x = this.node.getPositionX();
    this.min = Math.min(this.min, x);
    this.max = Math.max(this.max, x);
};

var move = function () { return cc.MoveBy.create(0.25, {x: 100, y: 50}); };
var elastic = new cc.EaseElasticOut();
assert.equal(elastic.initWithAction(move(), 0.4), true);
var bezier = cc.EaseBezierAction.create(move());
bezier.setBezierParamer(0, 0.5, 1, 1);

var tracks = [
    new Track(cc.EaseIn.create(move(), 3), "EaseIn"),
    new Track(cc.EaseSineInOut.create(move()), "EaseSineInOut"),
    new Track(cc.EaseBackOut.create(move()), "EaseBackOut"),
    new Track(cc.EaseBounceIn.create(move()), "EaseBounceIn"),
    new Track(cc.EaseQuarticActionOut.create(move()), "EaseQuarticActionOut"),
    new Track(elastic, "EaseElasticOut"),
    new Track(bezier, "EaseBezierAction"),
];

// --- instant actions --------------------------------------------------------------

var target = new cc.Node();
scene.addChild(target);
var sprite = cc.Sprite.create();
scene.addChild(sprite);
var steps = { target: [], sprite: [] };
function check(list, label, fn) {
    return cc.CallFunc.create(function () { fn(); steps[list].push(label); });
}
target.runAction(cc.Sequence.create(
    cc.Hide.create(),
    check("target", "hide", function () { assert.equal(target.isVisible(), false); }),
    cc.Show.create(),
    check("target", "show", function () { assert.equal(target.isVisible(), true); }),
    cc.ToggleVisibility.create(),
    check("target", "toggle", function () { assert.equal(target.isVisible(), false); }),
    cc.Place.create({x: 33, y: 44}),
    check("target", "place", function () {
        assert.equal(target.getPositionX(), 33);
        assert.equal(target.getPositionY(), 44);
    }),
    cc.DelayTime.create(0.05),
    check("target", "after delay", function () { assert.equal(target.isVisible(), false); })
));
sprite.runAction(cc.Sequence.create(
    cc.FlipX.create(true),
    cc.FlipY.create("yes"),
    check("sprite", "flip", function () {
        assert.ok(sprite.isFlippedX(), "FlipX flips the sprite");
        assert.ok(sprite.isFlippedY(), "FlipY takes any truthy value");
    }),
    cc.FlipX.create(0),
    check("sprite", "unflip", function () { assert.ok(!sprite.isFlippedX()); })
));

// RemoveSelf takes its node out of the scene, by default cleaning it up.
var doomed = new cc.Node();
scene.addChild(doomed);
doomed.runAction(cc.Sequence.create(cc.DelayTime.create(0.05), cc.RemoveSelf.create()));
doomed.retain();

// A tween on a node that takes no tweens runs its time and changes nothing.
var tweened = new cc.Node();
scene.addChild(tweened);
var tweenDone = false;
tweened.runAction(cc.Sequence.create(cc.ActionTween.create(0.1, "width", 0, 100),
                                     cc.CallFunc.create(function () { tweenDone = true; })));

// --- failures of representative natives --------------------------------------------

assert.throws(function () { cc.EaseIn.create(move()); }, "js_calyx_EaseIn_create : wrong number of arguments");
assert.throws(function () { cc.EaseSineIn.create(null); }, "js_calyx_EaseSineIn_create : Error processing arguments");
assert.throws(function () { cc.EaseSineIn.create(target); }, "Invalid Native Object");
assert.throws(function () { cc.EaseElasticIn.create(null, 0.3); },
              "js_calyx_EaseElasticIn_create : wrong number of arguments");
assert.throws(function () { elastic.initWithAction(); },
              "js_calyx_EaseElastic_initWithAction : wrong number of arguments: 0, was expecting 1");
assert.throws(function () { cc.Place.create(5); }, "js_calyx_Place_create : Error processing arguments");
assert.throws(function () { new cc.ActionTween(); },
              "Constructor for the requested class is not available, please refer to the API reference.");
assert.equal(cc.EaseElasticIn.create(move()).getPeriod(), Math.fround(0.3));
assert.equal(cc.EaseIn.create(move(), "2").getRate(), 2);

if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

var frames = 0;
function allDone() {
    return tweenDone && tracks.every(function (t) { return t.finished; });
}
assert.frames(55, function () {
    frames += 1;
    tracks.forEach(function (t) { t.sample(); });
}, function () {
    assert.ok(allDone(), "every action finished (tween " + tweenDone + ")");
    tracks.forEach(function (t) {
        assert.near(t.node.getPositionX(), 110, 1e-3, t.name + " ends on x");
        assert.near(t.node.getPositionY(), 70, 1e-3, t.name + " ends on y");
        assert.ok(t.min >= 10 - 1e-3, t.name + " starts where the node stood");
    });
    var back = tracks[2];
    assert.ok(back.max > 110, "EaseBackOut overshoots its end (" + back.max + ")");
    assert.equal(steps.target.join(), "hide,show,toggle,place,after delay");
    assert.equal(steps.sprite.join(), "flip,unflip");
    assert.equal(doomed.getParent(), null, "RemoveSelf removed its node");
    assert.equal(doomed.getNumberOfRunningActions(), 0);
    doomed.release();
    assert.equal(tweened.getPositionX(), 0);
    assert.done();
});
