// Suites that wait for the network run as a list of steps: step(fn) adds one,
// next() runs the next (a step calls it when it is over), and after the last
// one the suite is done and the game ends (headless frames do not wait for
// each other).
var steps = [];
function step(fn) { steps.push(fn); }
function next() {
    var fn = steps.shift();
    if (fn) {
        fn();
    } else {
        assert.done();
        cc.Director.getInstance().end();
    }
}

// Calls `then` at the end of the first frame in which `test()` holds: for a
// step that waits on something no callback reports.
function until(test, then) {
    var scheduler = cc.Director.getInstance().getScheduler();
    var waiter = { update: function () {
        if (!test())
            return;
        scheduler.unscheduleUpdateForTarget(waiter);
        then();
    } };
    scheduler.scheduleUpdateForTarget(waiter, 0, false);
}
