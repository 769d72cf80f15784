// frames: 4
// A game's own globals named like the host's functions take effect, as in a
// browser: `var log = ...` at the top of main.js is the game's log, and
// `function forceGC() {}` declares without an error. The engine keeps
// working without the host's functions under those names.
require("script/assert.js");

var seen = [];
var log = function (s) { seen.push("log:" + s); };
var executeScript = function (path) { seen.push("executeScript:" + path); };
var garbageCollect = function () { seen.push("garbageCollect"); };
function forceGC() { seen.push("forceGC"); }
var __getOS = function () { return "mine"; };

log("hello");
executeScript("helper.js");
garbageCollect();
forceGC();
seen.push(__getOS());
assert.equal(seen.join(), "log:hello,executeScript:helper.js,garbageCollect,forceGC,mine");
assert.equal(typeof helperRan, "undefined", "the game's executeScript ran nothing");

// require replaced after use; the host's own stays reachable on "__jsc__".
var required = [];
require = function (path) { required.push(path); };
require("helper.js");
assert.equal(required.join(), "helper.js");
__jsc__.executeScript("helper.js");
assert.equal(helperRan, 1);

// console.log too.
var logged = [];
var engineLog = console.log;
console.log = function (text) { logged.push(text); };
console.log("quiet");
console.log = engineLog;
assert.equal(logged.join(), "quiet");

// The engine does not depend on any of them.
var scene = new cc.Scene();
cc.director.runWithScene(scene);
assert.frames(2, null, function () {
    assert.equal(cc.director.getRunningScene(), scene);
    assert.done();
});
