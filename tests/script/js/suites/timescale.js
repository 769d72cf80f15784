// frames: 70
// Time scales and timer times that are no finite number are refused (a log
// line, the old value kept), so timers never wedge on a NaN clock; a negative
// scale runs the clock back and the timers catch up once it is positive.
require("script/assert.js");

var director = cc.director;
var scheduler = director.getScheduler();
var scene = new cc.Scene();
var node = new cc.Node();
scene.addChild(node);
director.runWithScene(scene);

var counts = { every: 0, tenth: 0, refused: 0 };
node.schedule(function () { counts.every += 1; }, 0);
node.schedule(function () { counts.tenth += 1; }, 0.1);

// Times that are no finite number schedule nothing.
function refusedTimer() { counts.refused += 1; }
node.schedule(refusedTimer, NaN);
node.schedule(refusedTimer, 0, 3, Infinity);
node.scheduleOnce(refusedTimer, -Infinity);
scheduler.scheduleCallbackForTarget({}, refusedTimer, Infinity);
// ... and leave a timer as it was: this one keeps its interval of 0.
var kept = 0;
function keptTimer() { kept += 1; }
node.schedule(keptTimer, 0);
node.schedule(keptTimer, NaN);

// The animation interval likewise.
var interval = director.getAnimationInterval();
[NaN, Infinity, -Infinity].forEach(function (bad) {
    director.setAnimationInterval(bad);
    assert.equal(director.getAnimationInterval(), interval, "animation interval " + bad);
});

// Scales that are no finite number (1e300 is one once narrowed to a float).
var scaled = [];
[NaN, Infinity, -Infinity, 1e300].forEach(function (bad) {
    scheduler.setTimeScale(bad);
    scaled.push(scheduler.getTimeScale());
});
assert.equal(scaled.join(), "1,1,1,1");

var snapshot;
assert.frames(20, null, function () {
    // The clocks never stopped: the interval-0 timer fired every frame from
    // the scene's first few on, the tenth-of-a-second one every sixth or
    // seventh frame.
    assert.ok(counts.every >= 15, "every frame: " + counts.every);
    assert.ok(counts.tenth >= 2, "every 0.1 s: " + counts.tenth);
    assert.ok(kept >= 15, "the kept timer: " + kept);
    assert.equal(counts.refused, 0, "refused timers never run");
    // Five frames with the clock running back (from the next frame on: this
    // one's time was scaled when it began).
    scheduler.setTimeScale(-1);
    assert.equal(scheduler.getTimeScale(), -1);
    assert.frames(1, null, function () {
        snapshot = { every: counts.every, tenth: counts.tenth };
    });
    assert.frames(6, null, function () {
        assert.equal(counts.tenth, snapshot.tenth, "no 0.1 s firing while the clock runs back");
        assert.equal(counts.every, snapshot.every, "nor any other");
        scheduler.setTimeScale(1);
        snapshot = { every: counts.every, tenth: counts.tenth };
        assert.frames(30, null, function () {
            // 0.5 s of real time: the 0.1 s timer made up the lost 1/12 s
            // first, then fired again.
            assert.ok(counts.tenth - snapshot.tenth >= 2, "after the negative scale: " + (counts.tenth - snapshot.tenth));
            assert.ok(counts.every - snapshot.every >= 20, "every frame again: " + (counts.every - snapshot.every));
            assert.equal(counts.refused, 0);
            assert.done();
        });
    });
});
