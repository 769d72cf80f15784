// The console and the suite runner itself: the generated classes exist, the
// log native checks its count, and scheduled checks run in later frames.
require("script/assert.js");

assert.equal(typeof cc.Node, "function");
assert.throws(function () { console.log(1, 2); }, "js_console_log : wrong number of arguments");
assert.throws(function () { console.log(); }, "js_console_log : wrong number of arguments");
assert.equal(console.log({ toString: function () { return "an object"; } }), undefined);
console.log(undefined);

var seen = [];
assert.frames(3, function (frame) { seen.push(frame); }, function () {
    assert.equal(seen.join(), "1,2,3");
    assert.done();
});
