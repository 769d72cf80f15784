// The host's globals, as a game sees them.
startOrder.push("main");
assert.equal(startOrder.join(), "boot,main", "the boot script runs first");

assert.equal(__getOS(), "iOS");
assert.equal(__getVersion(), "calyx 3.3rc0");
assert.ok(__getPlatform() === 4 || __getPlatform() === 5, "platform code");
assert.throws(function () { __getOS(1); }, "Invalid number of arguments in __getOS");
assert.equal(typeof cc, "object");
assert.equal(typeof __jsc__.garbageCollect, "function");
assert.equal(log("nothing is printed"), undefined);

require("script/helper.js");
executeScript("script/helper.js");
__jsc__.executeScript("script/helper.js", 5);
assert.equal(helperRuns, 3, "each run executes the cached script again");
assert.throws(function () { require("script/helper.js", "debug"); }, "Invalid global object: debug");

// Rooting from scripts.
var rooted = { name: "rooted" };
__jsc__.addGCRootObject(rooted);
__jsc__.garbageCollect();
__jsc__.removeGCRootObject(rooted);

// The touch-delegate functions refuse wrong counts.
assert.throws(function () { cc.unregisterTouchDelegate(); }, "wrong number of arguments: 0, was expecting 1");
cc.unregisterTouchDelegate({});
