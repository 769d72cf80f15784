// A small assert library for script tests: a failed check throws, the error
// reaches the log with its file and line, and the player exits non-zero.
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
                            JSON.stringify(text));
    }
};
globalThis.assert = assert;
