// frames: 12
// reported-errors: allowed
// The ui module in the running player: widgets made by create, new and a
// script subclass; their properties and failure texts; click callbacks fired
// by touches sent through the event dispatcher (a callback that is not a
// function is reported on each click and the widget keeps working); rich
// text elements and a paragraph laid out on one line and wrapped; the end of
// an element nothing holds.
require("script/assert.js");

var director = cc.Director.getInstance();
var dispatcher = director.getEventDispatcher();
var winSize = director.getWinSize();
var white = { r: 255, g: 255, b: 255 };

var scene = new cc.Scene();
if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

// --- widgets: making, properties, failure texts ------------------------------------

var widget = ccui.Widget.create();
assert.ok(widget instanceof ccui.Widget && widget instanceof cc.ProtectedNode && widget instanceof cc.Node);
assert.ok(widget.__nativeObj && ccui.Widget.prototype.__nativeObj, "__nativeObj on objects and prototypes");
assert.ok(widget.isIgnoreContentAdaptWithSize(), "create runs init");
assert.ok(widget.getVirtualRenderer() === widget, "a plain widget renders itself");

var made = new ccui.Widget();
assert.equal(made._init(), true, "_init on a widget made with new");
assert.ok(made.isBright());

// Setters and getters, enumerations as integers.
[
    ["setPositionType", "getPositionType", 1],
    ["setSizeType", "getSizeType", 1],
    ["setActionTag", "getActionTag", 42],
    ["setFlippedX", "isFlippedX", true],
    ["setFlippedY", "isFlippedY", true],
    ["setEnabled", "isEnabled", false],
    ["setBright", "isBright", false],
    ["setHighlighted", "isHighlighted", true],
    ["setFocusEnabled", "isFocusEnabled", false],
    ["setUnifySizeEnabled", "isUnifySizeEnabled", true],
    ["setPropagateTouchEvents", "isPropagateTouchEvents", false]
].forEach(function (row) {
    var w = ccui.Widget.create();
    w[row[0]](row[2]);
    assert.equal(w[row[1]](), row[2], row[0]);
});
var sized = ccui.Widget.create();
sized.ignoreContentAdaptWithSize(false);
sized.setContentSize(60, 40);
sized.setAnchorPoint(0, 0);
sized.setPosition(10, 20);
assert.equal(sized.getCustomSize().width, 60);
assert.equal(sized.getRightBoundary(), 70);
assert.equal(sized.getTopBoundary(), 60);
assert.equal(sized.getLeftBoundary(), 10);
assert.equal(sized.getBottomBoundary(), 20);
sized.setSizePercent({ x: 0.5, y: 0.25 });
assert.near(sized.getSizePercent().y, 0.25);
sized.setPositionPercent({ x: 0.1, y: 0.2 });
assert.near(sized.getPositionPercent().x, 0.1);
assert.equal(sized.updateSizeAndPosition(), undefined);
assert.equal(sized.updateSizeAndPosition({ width: 200, height: 100 }), undefined);
var copy = sized.clone();
assert.ok(copy instanceof ccui.Widget && copy !== sized, "clone answers a new widget");
assert.equal(copy.getCustomSize().width, sized.getCustomSize().width);

// Focus: one current widget for all.
assert.equal(widget.getCurrentFocusedWidget(), null);
sized.setFocused(true);
assert.ok(widget.getCurrentFocusedWidget() === sized && made.getCurrentFocusedWidget() === sized);
sized.setFocused(false);

[
    [function () { ccui.Widget.prototype.isEnabled.call(ccui.Widget.prototype); },
        "js_calyx_ui_Widget_isEnabled : Invalid Native Object"],
    [function () { widget.setEnabled(true, 1); },
        "js_calyx_ui_Widget_setEnabled : wrong number of arguments: 2, was expecting 1"],
    [function () { widget.updateSizeAndPosition(1, 2); },
        "js_calyx_ui_Widget_updateSizeAndPosition : wrong number of arguments"],
    [function () { widget.onFocusChange(null, widget); },
        "js_calyx_ui_Widget_onFocusChange : Error processing arguments"],
    [function () { widget.dispatchFocusEvent(widget, {}); }, "Invalid Native Object"],
    [function () { widget.setPositionType(NaN); }, "js_calyx_ui_Widget_setPositionType : Error processing arguments"],
    [function () { ccui.Widget.create(1); }, "js_calyx_ui_Widget_create : wrong number of arguments"],
    [function () { ccui.Widget.enableDpadNavigation(); },
        "js_calyx_ui_Widget_enableDpadNavigation : wrong number of arguments"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});

// --- script subclasses through "ctor" ------------------------------------------------

var Panel = ccui.Widget.extend({
    ctor: function (name) {
        this._super();
        this.name = name;
        this._init();
    },
    describe: function () {
        return this.name + ":" + this.getActionTag();
    }
});
var panel = new Panel("panel");
panel.setActionTag(3);
assert.ok(panel instanceof ccui.Widget && panel instanceof Panel);
assert.equal(panel.describe(), "panel:3");
assert.ok(panel.isIgnoreContentAdaptWithSize(), "the subclass ran _init");

// "ctor" on a bare object links a new engine widget and hands _ctor its arguments.
var bare = Object.create(ccui.Widget.prototype);
var seen = null;
bare._ctor = function (a, b) {
    seen = [a, b, this.isEnabled()];
};
assert.equal(bare.ctor(1, "two"), undefined);
assert.equal(JSON.stringify(seen), JSON.stringify([1, "two", true]));

// --- rich text: elements -------------------------------------------------------------

var hello = ccui.RichElementText.create(1, white, 255, "Hello", "Arial", 24);
assert.ok(hello instanceof ccui.RichElementText && hello instanceof ccui.RichElement);
assert.ok(!(hello instanceof cc.Node), "elements are not nodes");
assert.equal(new ccui.RichElementImage().init(1, white, 255, "red.png"), true);
assert.equal(new ccui.RichElement().init(1, white, 255), true);
assert.equal(new ccui.RichElementText().init(1, white, 255, "a", "Arial", "12"), true, "a font size as a string");
var node = new cc.Node();
var custom = ccui.RichElementCustomNode.create(2, white, 255, node);
assert.ok(custom instanceof ccui.RichElementCustomNode);

[
    [function () { ccui.RichElementText.create(1, white, 255, "Hello", "Arial"); },
        "js_calyx_ui_RichElementText_create : wrong number of arguments"],
    [function () { new ccui.RichElementText().init(1, 5, 255, "a", "Arial", 12); },
        "js_calyx_ui_RichElementText_init : Error processing arguments"],
    [function () { ccui.RichElementImage.create(1, white, 255); },
        "js_calyx_ui_RichElementImage_create : wrong number of arguments"],
    [function () { ccui.RichElementCustomNode.create(1, white, 255, null); },
        "js_calyx_ui_RichElementCustomNode_create : Error processing arguments"],
    [function () { ccui.RichElementCustomNode.create(1, white, 255, {}); }, "Invalid Native Object"],
    [function () { ccui.RichText.create(1); }, "js_calyx_ui_RichText_create : wrong number of arguments"],
    [function () { ccui.RichText.create().pushBackElement(null); },
        "js_calyx_ui_RichText_pushBackElement : Error processing arguments"],
    [function () { ccui.RichText.create().removeElement("x"); },
        "js_calyx_ui_RichText_removeElement : wrong number of arguments"],
    [function () { ccui.RichText.create().removeElement(); },
        "js_calyx_ui_RichText_removeElement : wrong number of arguments"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});

// The renderers a rich text laid out (its container is its one protected child).
function renderersOf(rich) {
    return rich.getProtectedChildByTag(-1).getChildren();
}

// Opacity travels as its low byte: 256 is 0 and -1 is 255; in single-line
// mode the renderers take the element's opacity.
var line = ccui.RichText.create();
[256, -1, 128].forEach(function (opacity) {
    line.pushBackElement(ccui.RichElementCustomNode.create(0, white, opacity, new cc.Node()));
});
assert.equal(line.formatText(), undefined);
assert.equal(JSON.stringify(renderersOf(line).map(function (n) { return n.getOpacity(); })), "[0,255,128]");

// Removing by element and by index; a bad index is logged and ignored.
var a = ccui.RichElementCustomNode.create(0, white, 255, new cc.Node());
var b = ccui.RichElementCustomNode.create(0, white, 255, new cc.Node());
var list = ccui.RichText.create();
list.pushBackElement(a);
list.pushBackElement(b);
list.insertElement(hello, 0);
list.insertElement(hello, 9);
list.removeElement(a);
list.removeElement(0);
list.removeElement(5);
list.formatText();
assert.equal(renderersOf(list).length, 1, "only b is left");

// --- rich text: a paragraph ------------------------------------------------------------

var rich = ccui.RichText.create();
rich.ignoreContentAdaptWithSize(false);
rich.setContentSize(120, 100);
rich.setVerticalSpace(2);
rich.setAnchorPoint({ x: 0, y: 0 });
rich.setPosition(10, 10);
rich.pushBackElement(ccui.RichElementText.create(1, { r: 255, g: 255, b: 0 }, 255, "A paragraph of rich text ", "Arial", 14));
rich.pushBackElement(ccui.RichElementImage.create(2, white, 255, "red.png"));
rich.pushBackElement(ccui.RichElementText.create(3, { r: 0, g: 255, b: 0 }, 255, "wraps into lines.", "Arial", 14));
rich.formatText();
var pieces = renderersOf(rich);
assert.ok(pieces.length >= 4, "the text was split: " + pieces.length + " renderers");
var ys = pieces.map(function (n) { return n.getPositionY(); });
assert.ok(ys[0] > ys[ys.length - 1], "later lines lie lower");
assert.equal(pieces[0].getPositionX(), 0, "lines are left-aligned");
assert.equal(rich.getContentSize().width, 120);
scene.addChild(rich);

// A rich text made with new (no _init) still lays out; it is a widget.
var bareText = new ccui.RichText();
assert.ok(bareText instanceof ccui.Widget);
bareText.pushBackElement(ccui.RichElementCustomNode.create(0, white, 255, new cc.Node()));
bareText.formatText();
assert.equal(renderersOf(bareText).length, 1);

// An element nothing holds dies with the frame.
var loose = ccui.RichElementText.create(1, white, 255, "loose", "Arial", 12);

// --- touches and clicks -----------------------------------------------------------------

var finger = null;
function touch(code, x, y) {
    if (code === 0)
        finger = new cc.Touch();
    finger.setTouchInfo(3, x, winSize.height - y);
    var event = new cc.EventTouch();
    event.setEventCode(code);
    event.setTouches([finger]);
    dispatcher.dispatchEvent(event);
}

var button = ccui.Widget.create();
button.ignoreContentAdaptWithSize(false);
button.setContentSize(40, 30);
button.setPosition(winSize.width - 40, winSize.height - 30);
button.setTouchEnabled(true);
scene.addChild(button);
var clicks = [];
button.addClickEventListener(function (sender) {
    clicks.push("f");
});
button.addClickEventListener(function (sender) {
    clicks.push(["g", this === button, sender === button].join());
});

assert.frames(2, null, function () {
    assert.throws(function () { loose.init(1, white, 255, "x", "Arial", 12); },
        "js_calyx_ui_RichElementText_init : Invalid Native Object");
    assert.ok(rich.getParent() === scene, "the paragraph lives on in the scene");

    var at = button.getPosition();
    touch(0, at.x, at.y);
    assert.ok(button.isHighlighted(), "a touch on the widget highlights it");
    touch(2, at.x, at.y);
    assert.equal(clicks.join("|"), "g,true,true", "only the last listener, on the widget, with the widget");
    touch(0, at.x, at.y);
    touch(1, at.x + 100, at.y);
    touch(2, at.x + 100, at.y);
    assert.equal(clicks.length, 1, "a touch that ends outside does not click");

    // A listener that is not a function: reported on each click, the widget goes on.
    button.addClickEventListener(5);
    touch(0, at.x, at.y);
    touch(2, at.x, at.y);
    button.addClickEventListener(function () { clicks.push("again"); });
    touch(0, at.x, at.y);
    touch(2, at.x, at.y);
    assert.equal(clicks.join("|"), "g,true,true|again");
    assert.done();
});
