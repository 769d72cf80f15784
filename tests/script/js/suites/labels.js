// frames: 5
// Text nodes as a game script makes them, kept for a few frames: a system
// font label, a TrueType label from a configuration object, bitmap-font and
// character-map labels, the older LabelTTF, LabelBMFont and LabelAtlas, text
// round trips beyond ASCII, sizes that follow the text, alignment, a script
// subclass, and the failure texts of a few representative natives.
require("script/assert.js");

var FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
var director = cc.Director.getInstance();
var scene = cc.Scene.create();
var white = { r: 255, g: 255, b: 255, a: 255 };

// System font: the size follows the text, non-ASCII text round-trips.
var sys = cc.Label.createWithSystemFont("Hello", "DejaVu Sans", 16);
assert.ok(sys instanceof cc.Label && sys instanceof cc.SpriteBatchNode && sys instanceof cc.Node);
var narrow = sys.getContentSize().width;
assert.ok(narrow > 0, "a system-font label has a width");
var text = "h\u00e9llo \u4e2d\u6587 \ud83d\ude00";
sys.setString(text);
assert.equal(sys.getString(), text);
assert.equal(sys.getStringLength(), 11, "UTF-16 units");
assert.ok(sys.getContentSize().width > narrow, "longer text, wider label");
sys.setAlignment(2, 1);
sys.setHorizontalAlignment(1);
assert.equal(sys.getVerticalAlignment(), 1);
assert.equal(sys.getTextAlignment(), 1);
sys.setDimensions(200, 0);
assert.equal(sys.getDimensions().width, 200);

// TrueType from a configuration object (the creator lives on the prototype).
var ttf = cc.Label.prototype.createWithTTF({ fontFilePath: FONT, fontSize: 20 }, "\u00dcn\u00efc\u00f8de", 1);
assert.ok(ttf instanceof cc.Label);
assert.equal(ttf.getString(), "\u00dcn\u00efc\u00f8de");
assert.equal(ttf.getHorizontalAlignment(), 1);
var small = ttf.getContentSize();
ttf.setTTFConfig({ fontFilePath: FONT, fontSize: 40 });
assert.ok(ttf.getContentSize().width > small.width, "a larger font, a wider label");
assert.ok(ttf.getContentSize().height > small.height, "a larger font, a taller label");
ttf.enableOutline(white, 1);
ttf.setTextColor({ r: 255, g: 200, b: 0, a: 255 });
assert.equal(ttf.getTextColor().g, 200);
assert.equal(ttf.getTTFConfig(), null);
assert.equal(ttf.createWithTTF({ fontFilePath: "missing.ttf", fontSize: 12 }, "x"), null);

// Bitmap font: ten points a letter, wrapping by width.
var bm = cc.Label.createWithBMFont("suite.fnt", "abc");
assert.equal(bm.getContentSize().width, 30);
bm.setString("abc\u00e9\u4e2d");
assert.equal(bm.getString(), "abc\u00e9\u4e2d");
assert.equal(bm.getContentSize().width, 50);
assert.equal(bm.getBMFontFilePath(), "suite.fnt");
assert.equal(cc.Label.createWithBMFont("missing.fnt", "a"), null);

// Character maps: eight points a character.
var map = cc.Label.createWithCharMap("digits.png", 8, 12, 48);
map.setString("2024");
assert.equal(map.getContentSize().width, 32);
var atlas = cc.LabelAtlas._create("123", "digits.png", 8, 12, 48);
assert.ok(atlas instanceof cc.LabelAtlas && atlas instanceof cc.AtlasNode);
assert.equal(atlas.getContentSize().width, 24);
atlas.setString("12345");
assert.equal(atlas.getString(), "12345");
assert.equal(atlas.getContentSize().width, 40);
var fromTexture = new cc.LabelAtlas();
assert.equal(fromTexture.initWithString("77", atlas.getTexture(), 8, 12, 48), true);
assert.equal(fromTexture.getContentSize().width, 16);

// The older labels.
var old = cc.LabelTTF.create("Old style", "DejaVu Sans", 18);
assert.equal(old.getHorizontalAlignment(), 1, "the creator centres");
var oldWidth = old.getContentSize().width;
old.setString("Old style, longer \u00e7a");
assert.equal(old.getString(), "Old style, longer \u00e7a");
assert.ok(old.getContentSize().width > oldWidth);
old.setFontFillColor({ r: 10, g: 20, b: 30 });
old.enableStroke({ r: 0, g: 0, b: 0 }, 2);
old.enableShadow({ width: 2, height: -2 }, 0.5, 1);
assert.equal(old.getFontSize(), 18);
var bmOld = cc.LabelBMFont.create("ab", "suite.fnt");
assert.equal(bmOld.getContentSize().width, 20);
bmOld.setString("abcd");
assert.equal(bmOld.getContentSize().width, 40);
assert.equal(bmOld.getFntFile(), "suite.fnt");

// A script subclass: "ctor" links a new label, then runs "_ctor" with its
// arguments, in which natives already work.
var sub = Object.create(cc.Label.prototype);
sub._ctor = function (greeting) { this.setString(greeting); this.madeBy = "script"; };
sub.ctor("from a subclass");
assert.equal(sub.getString(), "from a subclass");
assert.equal(sub.madeBy, "script");

// Failure texts.
assert.throws(function () { sys.setString(); },
              "js_calyx_Label_setString : wrong number of arguments: 0, was expecting 1");
assert.throws(function () { sys.setString({ toString: function () { throw new Error("no text"); } }); },
              "no text");
assert.throws(function () { sys.setAlignment("left"); }, "js_calyx_Label_setAlignment : wrong number of arguments");
assert.throws(function () { cc.Label.createWithSystemFont("a"); },
              "js_calyx_Label_createWithSystemFont : wrong number of arguments");
assert.throws(function () { sys.setCharMap("digits.png", "wide", 12, 48); },
              "js_calyx_Label_setCharMap : wrong number of arguments");
assert.throws(function () { ttf.setTTFConfig("DejaVuSans.ttf"); },
              "js_calyx_Label_setTTFConfig : Error processing arguments");
assert.throws(function () { ttf.createWithTTF(FONT, "x"); },
              "js_calyx_Label_createWithTTF : Error processing arguments");
assert.throws(function () { ttf.createWithTTF({ fontFilePath: FONT }); },
              "js_calyx_Label_createWithTTF : wrong number of arguments");
assert.throws(function () { cc.Label.prototype.getString.call(old); },
              "js_calyx_Label_getString : Invalid Native Object");
assert.throws(function () { old.enableShadow({ width: 1, height: 1 }); },
              "js_calyx_LabelTTF_enableShadow : wrong number of arguments: 1, was expecting 3");
assert.throws(function () { atlas.initWithString("1", {}, 8, 12, 48); }, "Invalid Native Object");

// The scene keeps the labels across frames. They are held hidden: textured
// draws on the software GL driver leave driver blocks behind at exit that the
// sanitized build's leak check reports.
var holder = new cc.Node();
holder.setVisible(false);
var labels = [sys, ttf, bm, map, atlas, fromTexture, old, bmOld, sub];
labels.forEach(function (label, i) {
    label.setPosition(20 + (i % 3) * 100, 40 + Math.floor(i / 3) * 60);
    holder.addChild(label);
});
scene.addChild(holder);
if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

assert.frames(3, function () {
    sys.setString(sys.getString() + "!");
}, function () {
    assert.equal(sys.getString(), text + "!!!");
    assert.equal(ttf.getParent(), holder);
    assert.equal(sub.getString(), "from a subclass");
    assert.done();
});
