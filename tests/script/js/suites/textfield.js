// frames: 4
// The text field in the running scene: its factories and initialisers, the
// placeholder and its colour, secure entry, and the keyboard switches; the
// field stays on screen for a few frames while attached.
require("script/assert.js");

var director = cc.Director.getInstance();
var scene = new cc.Scene();
director.runWithScene(scene);

var field = cc.TextFieldTTF.create("your name", "Arial", 20);
assert.ok(field instanceof cc.TextFieldTTF && field instanceof cc.Label && field instanceof cc.Node);
assert.equal(field.getPlaceHolder(), "your name");
assert.equal(field.getString(), "");
assert.equal(field.getCharCount(), 0);
var boxed = cc.TextFieldTTF.create("boxed", { width: 120, height: 30 }, 1, "Arial", 16);
assert.equal(boxed.getPlaceHolder(), "boxed");
assert.throws(function () { cc.TextFieldTTF.create("a", "Arial", 20, 1); },
              "js_calyx_TextFieldTTF_textFieldWithPlaceHolder : wrong number of arguments");

// `new` runs no initialiser; the size may come as a numeric string.
var made = new cc.TextFieldTTF();
assert.equal(made.getPlaceHolder(), "");
assert.equal(made.initWithPlaceHolder("later", "Arial", "18"), true);
assert.equal(made.getPlaceHolder(), "later");
assert.equal(made.initWithPlaceHolder("five", { width: 80, height: 20 }, 2, "Arial", 12), true);
assert.throws(function () { made.initWithPlaceHolder("five", { width: 80, height: 20 }, "x", "Arial", 12); },
              "js_calyx_TextFieldTTF_initWithPlaceHolder : wrong number of arguments");

// A script subclass gets its field from "ctor".
var NameField = cc.TextFieldTTF.extend({
    ctor: function () {
        this._super();
        this.initWithPlaceHolder("subclass", "Arial", 14);
    }
});
var sub = new NameField();
assert.ok(sub instanceof cc.TextFieldTTF);
assert.equal(sub.getPlaceHolder(), "subclass");

// The placeholder colour: with its alpha, or opaque without it.
field.setColorSpaceHolder({ r: 10, g: 20, b: 30, a: 40 });
assert.equal(JSON.stringify(field.getColorSpaceHolder()), '{"r":10,"g":20,"b":30,"a":40}');
field.setColorSpaceHolder({ r: 200, g: 100, b: 50 });
assert.equal(JSON.stringify(field.getColorSpaceHolder()), '{"r":200,"g":100,"b":50,"a":255}');
assert.throws(function () { field.setColorSpaceHolder(5); },
              "js_calyx_TextFieldTTF_setColorSpaceHolder : wrong number of arguments");

field.setPlaceHolder("who are you?");
assert.equal(field.getPlaceHolder(), "who are you?");
assert.equal(field.isSecureTextEntry(), false);
field.setSecureTextEntry("yes");
assert.equal(field.isSecureTextEntry(), true);
field.setSecureTextEntry(0);
assert.equal(field.isSecureTextEntry(), false);

// The keyboard: one field at a time is attached.
var win = director.getWinSize();
field.setPosition(win.width / 2, win.height / 2);
scene.addChild(field);
assert.equal(field.detachWithIME(), false, "not attached yet");
assert.equal(field.attachWithIME(), true);
assert.equal(boxed.attachWithIME(), true, "another field takes the keyboard over");
assert.equal(field.detachWithIME(), false, "no longer attached");
assert.equal(boxed.detachWithIME(), true);
assert.equal(field.attachWithIME(), true);

assert.frames(3, function () {
    assert.equal(field.getString(), "", "no key was typed");
}, function () {
    assert.equal(field.detachWithIME(), true);
    assert.done();
});
