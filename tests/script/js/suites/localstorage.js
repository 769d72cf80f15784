// frames: 3
// sys.localStorage in the running player: values as strings, unicode keys
// and values, keys and values kept whole (NULs, lone surrogates), a store
// written by an older player, the failure texts, and values read back in a
// later frame.
require("script/assert.js");

var store = sys.localStorage;
assert.equal(Object.getPrototypeOf(sys), Object.prototype, "sys is a plain object");
assert.equal(Object.getPrototypeOf(store), Object.prototype, "localStorage is a plain object");
assert.equal(Object.keys(store).sort().join(), "getItem,removeItem,setItem");
[["getItem", 1], ["setItem", 2], ["removeItem", 1]].forEach(function (row) {
    var d = Object.getOwnPropertyDescriptor(store, row[0]);
    assert.ok(!d.writable && !d.configurable && d.enumerable, row[0] + " is read-only, permanent, enumerable");
    assert.equal(store[row[0]].length, row[1], row[0] + ".length");
});

// Every value is kept as a string; a key never stored and a key stored
// with "" answer the same "".
var conversions = [
    [5, "5"], [2.5, "2.5"], [true, "true"], [null, "null"], [undefined, "undefined"],
    [{}, "[object Object]"], [[1, 2], "1,2"], [{ toString: function () { return "mine"; } }, "mine"], ["", ""]
];
conversions.forEach(function (row, i) {
    assert.equal(store.setItem("v" + i, row[0]), undefined);
    assert.equal(store.getItem("v" + i), row[1], "stored " + String(row[1]));
});
assert.equal(store.getItem("never stored"), "");
store.setItem(7, "seven");
assert.equal(store.getItem("7"), "seven", "keys are converted too");

store.setItem("score", "10");
store.setItem("score", "11");
assert.equal(store.getItem("score"), "11", "a second write replaces the first");
store.removeItem("score");
assert.equal(store.getItem("score"), "");
store.removeItem("score");

var key = "h\u00f6he \u2713 \ud83c\udfae";
var value = "\u65e5\u672c\u8a9e / \u0639\u0631\u0628\u064a / \ud83d\ude00";
store.setItem(key, value);
assert.equal(store.getItem(key), value, "unicode round trip");
assert.equal(store.getItem("h\u00f6he"), "", "no prefix match");

// Keys and values come back exactly as stored, as a browser keeps them:
// NULs anywhere, lone surrogates (high or low, at either end), pairs.
var texts = [
    "a\u0000b", "\u0000lead", "trail\u0000", "\u0000", "x\ud800y", "x\udc00y", "\ud800", "\udfff", "\udc00\ud800",
    "x\ud83c\udfaey", "\ud83c\udfae\ud83c", "caf\u00e9\u0000\ud800", "\ufffd", "\ufeff\ufffe\uffff"
];
texts.forEach(function (text, i) {
    store.setItem("whole " + i, text);
    assert.equal(store.getItem("whole " + i), text, "value " + JSON.stringify(text));
    store.setItem(text, "key " + i);
    assert.equal(store.getItem(text), "key " + i, "key " + JSON.stringify(text));
});
// Keys differ by the characters after a NUL and by their lone surrogates;
// none of them became the empty key or its part before the NUL.
assert.equal(store.getItem("a"), "");
assert.equal(store.getItem("x"), "");
assert.equal(store.getItem(""), "");
assert.equal(store.getItem("a\u0000c"), "");
assert.equal(store.getItem("x\ud801y"), "");
assert.equal(store.getItem("x\ufffdy"), "", "a lone surrogate is not U+FFFD here");
store.removeItem("x\ud800y");
assert.equal(store.getItem("x\ud800y"), "");
assert.equal(store.getItem("x\udc00y"), "key 5");
// A long value whose last character is a lone surrogate.
var long = new Array(100001).join("s") + "\ud800";
store.setItem("long", long);
assert.equal(store.getItem("long"), long);

// The store this suite starts with was written by an older player: its
// values (valid UTF-16 all) read the same.
var older = {
    "old plain": "plain text",
    "old unicode": "h\u00f6he \u2713 \ud83c\udfae \u65e5\u672c\u8a9e",
    "old empty": "",
    "old json": JSON.stringify({ level: 3, name: "\u00e9t\u00e9", items: [1, 2, 3] }),
    "old \u00fcnicode key": "under a unicode key",
    "old long": new Array(201).join("0123456789")
};
Object.keys(older).forEach(function (k) {
    assert.equal(store.getItem(k), older[k], "older store: " + k);
});
store.setItem("old plain", "rewritten");
assert.equal(store.getItem("old plain"), "rewritten");

// Wrong counts store nothing.
assert.throws(function () { store.getItem(); }, "Invalid number of arguments");
assert.throws(function () { store.getItem("a", "b"); }, "Invalid number of arguments");
assert.throws(function () { store.setItem("extra", "v", "w"); }, "Invalid number of arguments");
assert.throws(function () { store.setItem("alone"); }, "Invalid number of arguments");
assert.throws(function () { store.removeItem(); }, "Invalid number of arguments");
assert.equal(store.getItem("extra"), "");
assert.equal(store.getItem("alone"), "");

// A conversion that throws leaves its own error and stores nothing.
var hostile = { toString: function () { throw new Error("no string for you"); } };
assert.throws(function () { store.setItem(hostile, "v"); }, "no string for you");
assert.throws(function () { store.setItem("hostile", hostile); }, "no string for you");
assert.throws(function () { store.getItem(hostile); }, "no string for you");
assert.equal(store.getItem("hostile"), "");
var stored = false;
try {
    store.setItem(Symbol("s"), "v");
    stored = true;
} catch (e) {
    assert.ok(e instanceof TypeError, "a symbol is no string: " + e);
}
assert.ok(!stored);

// Values are there in later frames.
store.setItem("frame", "0");
assert.frames(2, function (frame) {
    assert.equal(store.getItem("frame"), String(frame - 1));
    store.setItem("frame", String(frame));
}, function () {
    assert.equal(store.getItem(key), value);
    texts.forEach(function (text, i) {
        assert.equal(store.getItem("whole " + i), text, "later frame: " + JSON.stringify(text));
    });
    assert.done();
});
