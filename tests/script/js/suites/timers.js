// frames: 140
// A timer whose interval is a whole number of frames fires on that frame. The
// headless clock's frames last 16667, 16667 and 16666 microseconds in turn:
// three of them are exactly 0.05 s, two at least 1/30 s. An interval between
// two frame lengths waits for the next whole frame (the overshoot is dropped
// at each firing): 0.04 s fires every third frame.
require("script/assert.js");

var scene = new cc.Scene();
var node = new cc.Node();
scene.addChild(node);
cc.director.runWithScene(scene);

var intervals = [
    { seconds: 0.02, every: 2 },
    { seconds: 0.04, every: 3 },
    { seconds: 0.05, every: 3 },
    { seconds: 1 / 30, every: 2 },
    { seconds: 0.1, every: 6 },
    { seconds: 0.25, every: 15 },
];
var counted = 120;

// Scheduled together once the scene runs, so all start their clocks on the
// same frame; the frame counter is scheduled last and so runs last in a tick.
assert.frames(2, null, function () {
    var fired = intervals.map(function () { return 0; });
    var firstFrames = intervals.map(function () { return 0; });
    var frames = 0;
    intervals.forEach(function (entry, i) {
        node.schedule(function () {
            fired[i] += 1;
            if (!firstFrames[i])
                firstFrames[i] = frames + 1;
        }, entry.seconds);
    });
    node.schedule(function () {
        frames += 1;
        if (frames !== counted)
            return;
        var report = [];
        intervals.forEach(function (entry, i) {
            report.push(entry.seconds.toFixed(4) + " s: " + fired[i] + " firings, first on frame " + firstFrames[i]);
        });
        cc.log("timers over " + counted + " frames: " + report.join("; "));
        intervals.forEach(function (entry, i) {
            assert.equal(firstFrames[i], entry.every, entry.seconds + " s: first firing's frame");
            assert.equal(fired[i], counted / entry.every, entry.seconds + " s: firings over " + counted + " frames");
        });
        assert.done();
    }, 0);
});
