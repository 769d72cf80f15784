// The assert library of the script suites: a failed check throws, the error
// reaches the log with its file and line, and the player exits non-zero.
// A suite ends with assert.done(), which the runner looks for in the log.
var assert = {
    ok: function (value, message) {
        if (!value)
            throw new Error("assert.ok failed: " + (message || String(value)));
    },
    equal: function (actual, expected, message) {
        if (actual !== expected)
            throw new Error("assert.equal failed: " + (message ? message + ": " : "") +
                            JSON.stringify(actual) + " !== " + JSON.stringify(expected));
    },
    // Numbers within `epsilon` (default 1e-4).
    near: function (actual, expected, epsilon, message) {
        if (!(Math.abs(actual - expected) <= (epsilon === undefined ? 1e-4 : epsilon)))
            throw new Error("assert.near failed: " + (message ? message + ": " : "") + actual + " vs " + expected);
    },
    // Runs fn and checks that it throws an error whose message is `text`.
    throws: function (fn, text, message) {
        var thrown = null;
        try {
            fn();
        } catch (e) {
            thrown = e;
        }
        if (thrown === null)
            throw new Error("assert.throws failed: nothing thrown" + (message ? " (" + message + ")" : ""));
        if (text !== undefined && String(thrown.message) !== text)
            throw new Error("assert.throws failed: " + JSON.stringify(String(thrown.message)) + " !== " +
                            JSON.stringify(text) + (message ? " (" + message + ")" : ""));
    },
    // Calls fn(frame) at the end of each of the next `count` frames, then
    // `then` (frames counted from the call).
    frames: function (count, fn, then) {
        var frame = 0;
        var ticker = { tick: function () {
            frame += 1;
            if (fn)
                fn(frame);
            if (frame === count) {
                cc.Director.getInstance().getScheduler().unscheduleUpdateForTarget(ticker);
                if (then)
                    then();
            }
        } };
        ticker.update = ticker.tick;
        cc.Director.getInstance().getScheduler().scheduleUpdateForTarget(ticker, 0, false);
    },
    done: function () {
        console.log("suite passed");
    }
};
globalThis.assert = assert;
