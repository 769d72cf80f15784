// frames: 4
// Strings cross between script and engine whole: a table of texts (NULs
// inside and at either end, lone high and low surrogates, pairs) through
// labels and text widgets, node names, custom events, value trees and the
// common library's files. Lone surrogates come back as U+FFFD, as a
// browser's text encoder writes them; everything else exactly as given.
require("script/assert.js");

var texts = [
    "a\u0000b", "\u0000lead", "trail\u0000", "\u0000", "x\ud800y", "x\udc00y", "\ud800", "\udfff",
    "\udc00\ud800", "x\ud83c\udfaey", "\ud83c\udfae\ud83c", "caf\u00e9\u0000\u20ac", "plain", ""
];
// What a browser's encoder makes of a text: each lone surrogate U+FFFD.
function wellFormed(text) {
    return text.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, "\ufffd");
}
assert.equal(wellFormed("\udc00\ud800x\ud83c\udfae"), "\ufffd\ufffdx\ud83c\udfae");

var scene = new cc.Scene();
var label = cc.Label.createWithSystemFont("", "DejaVu Sans", 20);
var older = cc.LabelTTF.create("", "DejaVu Sans", 20);
var widget = ccui.Text.create("", "DejaVu Sans", 20);
var node = new cc.Node();
[label, older, widget, node].forEach(function (child) { scene.addChild(child); });

texts.forEach(function (text) {
    var expected = wellFormed(text);
    var what = JSON.stringify(text);
    label.setString(text);
    assert.equal(label.getString(), expected, "cc.Label " + what);
    older.setString(text);
    assert.equal(older.getString(), expected, "cc.LabelTTF " + what);
    widget.setString(text);
    assert.equal(widget.getString(), expected, "ccui.Text " + what);
    node.setName(text);
    assert.equal(node.getName(), expected, "node name " + what);
    if (text !== "")
        assert.ok(scene.getChildByName(text) === node, "found by its name " + what);
});

// Names that differ only after a NUL name different events.
var dispatcher = cc.Director.getInstance().getEventDispatcher();
var heard = [];
dispatcher.addCustomListener("ev\u0000a", function (event) { heard.push("a:" + event.getEventName()); });
dispatcher.addCustomListener("ev\u0000b", function (event) { heard.push("b:" + event.getEventName()); });
dispatcher.addCustomListener("ev\ud800", function (event) { heard.push("s:" + event.getEventName()); });
dispatcher.dispatchEvent(new cc.EventCustom("ev\u0000a"));
dispatcher.dispatchEvent(new cc.EventCustom("ev\u0000b"));
dispatcher.dispatchEvent(new cc.EventCustom("ev\ud800"));
dispatcher.dispatchEvent(new cc.EventCustom("ev"));
assert.equal(heard.join("|"), "a:ev\u0000a|b:ev\u0000b|s:ev\ufffd");

// Value trees written to a property-list file and read back. XML holds no
// NUL in any form: a tree with one is refused, and the file left as it was.
var files = cc.FileUtils.getInstance();
var writable = files.getWritablePath();
if (writable.charAt(writable.length - 1) !== "/")
    writable += "/";
var tree = { "k\u00e9": "v\ud800", "k\ud83c\udfae": ["x\udc00y", "\ud83c\udfae"] };
assert.ok(files.writeToFile(tree, writable + "tree.plist"));
var back = files.getValueMapFromFile(writable + "tree.plist");
assert.equal(Object.keys(back).length, 2);
assert.equal(back["k\u00e9"], "v\ufffd");
assert.equal(JSON.stringify(back["k\ud83c\udfae"]), JSON.stringify(["x\ufffdy", "\ud83c\udfae"]));
assert.equal(files.writeToFile({ "k\u0000a": "v" }, writable + "tree.plist"), false);
assert.equal(files.writeToFile({ k: ["v\u0000"] }, writable + "tree.plist"), false);
assert.equal(JSON.stringify(files.getValueMapFromFile(writable + "tree.plist")), JSON.stringify(back));

// The common library's scrambled files.
var common = qil.Common.getInstance();
texts.forEach(function (text, i) {
    common.saveToFile(text, "strings-" + i);
    assert.equal(common.loadFromFile("strings-" + i), wellFormed(text), "saveToFile " + JSON.stringify(text));
});

// The labels lay out and draw texts holding NULs and U+FFFD.
label.setString("a\u0000b\ud800c");
older.setString("\u0000");
cc.director.runWithScene(scene);
assert.frames(2, null, function () {
    assert.equal(label.getString(), "a\u0000b\ufffdc");
    assert.ok(label.getContentSize().width > 0, "the label is drawn");
    assert.done();
});
