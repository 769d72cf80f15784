// frames: 8
// Layouts from script: layout parameters (defaults, clones, copies), the
// layout's making forms and settings, boxes made with create, new and _init,
// a vertical, a horizontal and a relative box placing their children when a
// frame draws them, clipping drawn both ways, the helper's searches and
// UTF-8 cuts, and the failure texts of all of them.
require("script/assert.js");

var director = cc.Director.getInstance();
var scene = new cc.Scene();
if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

function json(value) {
    return JSON.stringify(value);
}

// --- layout parameters --------------------------------------------------------------

var plain = new ccui.LayoutParameter();
assert.equal(plain.getLayoutType(), 0);
assert.ok(!(plain instanceof cc.Node) && plain.__nativeObj);
assert.equal(ccui.LayoutParameter.create().getLayoutType(), 0);

var linear = ccui.LinearLayoutParameter.create();
assert.ok(linear instanceof ccui.LayoutParameter);
assert.equal(linear.getLayoutType(), 1);
assert.equal(linear.getGravity(), 0);
assert.ok(!ccui.LinearLayoutParameter.prototype.hasOwnProperty("clone") &&
          linear.clone === ccui.LayoutParameter.prototype.clone, "shared rows come from the parent prototype");
linear.setGravity(7);
assert.equal(linear.getGravity(), 7, "a gravity no manager knows is still stored");

var relative = new ccui.RelativeLayoutParameter();
assert.equal(json([relative.getLayoutType(), relative.getAlign(), relative.getRelativeName(),
                   relative.getRelativeToWidgetName()]), json([2, 0, "", ""]));
relative.setAlign(9);
relative.setRelativeName("me");
relative.setRelativeToWidgetName("him");
var twin = relative.clone();
assert.ok(twin instanceof ccui.RelativeLayoutParameter && twin !== relative);
assert.equal(json([twin.getAlign(), twin.getRelativeName(), twin.getRelativeToWidgetName()]), json([9, "me", "him"]));
twin.setAlign(3);
twin.setRelativeName("other");
assert.equal(json([relative.getAlign(), relative.getRelativeName()]), json([9, "me"]), "the clone is its own");

// A fresh instance of the same class with default values.
var fresh = relative.createCloneInstance();
assert.ok(fresh instanceof ccui.RelativeLayoutParameter && fresh !== relative);
assert.equal(json([fresh.getAlign(), fresh.getRelativeName()]), json([0, ""]));
assert.ok(linear.createCloneInstance() instanceof ccui.LinearLayoutParameter);

// Copies take the class-specific values only from a model of their own class.
var copyTarget = ccui.LinearLayoutParameter.create();
copyTarget.setGravity(5);
assert.equal(copyTarget.copyProperties(relative), undefined);
assert.equal(copyTarget.getGravity(), 5, "a relative model leaves the gravity");
copyTarget.copyProperties(linear);
assert.equal(copyTarget.getGravity(), 7);
fresh.copyProperties(relative);
assert.equal(json([fresh.getAlign(), fresh.getRelativeToWidgetName()]), json([9, "him"]));

// A widget's parameter: none at first, then the same script object.
var holder = ccui.Widget.create();
assert.equal(holder.getLayoutParameter(), null);
assert.equal(holder.setLayoutParameter(linear), undefined);
assert.ok(holder.getLayoutParameter() === linear);
holder.setLayoutParameter(relative);
assert.ok(holder.getLayoutParameter() === relative, "the last type set is current");

[
    [function () { ccui.LayoutParameter.create(1); }, "js_calyx_ui_LayoutParameter_create : wrong number of arguments"],
    [function () { ccui.RelativeLayoutParameter.create(1); },
        "js_calyx_ui_RelativeLayoutParameter_create : wrong number of arguments"],
    [function () { plain.copyProperties(null); }, "js_calyx_ui_LayoutParameter_copyProperties : Error processing arguments"],
    [function () { plain.copyProperties({}); }, "Invalid Native Object"],
    [function () { plain.copyProperties(holder); }, "Invalid Native Object"],
    [function () { linear.setGravity(); },
        "js_calyx_ui_LinearLayoutParameter_setGravity : wrong number of arguments: 0, was expecting 1"],
    [function () { linear.setGravity(NaN); }, "js_calyx_ui_LinearLayoutParameter_setGravity : Error processing arguments"],
    [function () { ccui.LayoutParameter.prototype.getLayoutType.call(ccui.LayoutParameter.prototype); },
        "js_calyx_ui_LayoutParameter_getLayoutType : Invalid Native Object"],
    [function () { ccui.RelativeLayoutParameter.prototype.getAlign.call(plain); },
        "js_calyx_ui_RelativeLayoutParameter_getAlign : Invalid Native Object"],
    [function () { holder.setLayoutParameter(null); }, "js_calyx_ui_Widget_setLayoutParameter : Error processing arguments"],
    [function () { holder.setLayoutParameter({}); }, "Invalid Native Object"],
    [function () { holder.setLayoutParameter(ccui.Widget.create()); }, "Invalid Native Object"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});
assert.equal(linear.getGravity(), 7, "failed calls leave the parameter alone");

// --- the layout: making and settings -------------------------------------------------

var layout = ccui.Layout.create();
assert.ok(layout instanceof ccui.Layout && layout instanceof ccui.Widget && layout.__nativeObj);
var instance = ccui.Layout.createInstance();
assert.ok(instance instanceof ccui.Layout && instance !== layout, "createInstance answers a layout");
assert.ok(new ccui.Layout() instanceof ccui.Layout);
var Panel = ccui.Layout.extend({
    ctor: function (tag) {
        this._super();
        this._init();
        this.setTag(tag);
    }
});
var panel = new Panel(11);
assert.ok(panel instanceof ccui.Layout && panel.getTag() === 11);

// Setters read back; enumerations and opacities as integers.
[
    ["setClippingType", "getClippingType", 1],
    ["setBackGroundColorType", "getBackGroundColorType", 2],
    ["setLayoutType", "getLayoutType", 2],
    ["setLoopFocus", "isLoopFocus", true],
    ["setPassFocusToChild", "isPassFocusToChild", false],
    ["setClippingEnabled", "isClippingEnabled", true],
    ["setBackGroundImageScale9Enabled", "isBackGroundImageScale9Enabled", true],
    ["setBackGroundColorOpacity", "getBackGroundColorOpacity", 128],
    ["setBackGroundImageOpacity", "getBackGroundImageOpacity", 77]
].forEach(function (row) {
    var l = ccui.Layout.create();
    assert.equal(l[row[0]](row[2]), undefined, row[0]);
    assert.equal(l[row[1]](), row[2], row[0]);
});
var opaque = ccui.Layout.create();
opaque.setBackGroundColorOpacity(300);
assert.equal(opaque.getBackGroundColorOpacity(), 44, "an opacity keeps its low byte");
assert.ok(!opaque.isClippingEnabled() && opaque.isLoopFocus() === false, "defaults");

var red = { r: 255, g: 0, b: 0 }, blue = { r: 0, g: 0, b: 255 };
var painted = ccui.Layout.create();
assert.equal(painted.setBackGroundColor(red), undefined);
assert.equal(json(painted.getBackGroundColor()), json(red));
assert.equal(painted.setBackGroundColor(blue, red), undefined);
assert.equal(json([painted.getBackGroundStartColor(), painted.getBackGroundEndColor()]), json([blue, red]));
painted.setBackGroundColorVector({ x: 1, y: 0 });
assert.equal(json(painted.getBackGroundColorVector()), json({ x: 1, y: 0 }));
painted.setBackGroundImageColor({ r: 0, g: 255, b: 0 });
assert.equal(painted.getBackGroundImageColor().g, 255);
painted.setBackGroundImageCapInsets({ x: 2, y: 3, width: 4, height: 5 });
assert.equal(json(painted.getBackGroundImageCapInsets()), json({ x: 2, y: 3, width: 4, height: 5 }));

// An image by file (the type when none is given) and by sprite-frame name.
cc.SpriteFrameCache.getInstance().addSpriteFrame(cc.SpriteFrame.create("red.png", { x: 0, y: 0, width: 8, height: 4 }),
                                                  "red-strip");
var imaged = ccui.Layout.create();
assert.equal(imaged.setBackGroundImage("red.png"), undefined);
assert.equal(json(imaged.getBackGroundImageTextureSize()), json({ width: 16, height: 16 }));
imaged.setBackGroundImage("red-strip", 1);
assert.equal(json(imaged.getBackGroundImageTextureSize()), json({ width: 8, height: 4 }));
var byName = ccui.Layout.create();
byName.setBackGroundImage("red-strip");
assert.equal(byName.getBackGroundImageTextureSize().width, 0, "without a type the name is a file name");
imaged.removeBackGroundImage();
assert.equal(imaged.getBackGroundImageTextureSize().width, 0);

[
    [function () { ccui.Layout.create(1); }, "js_calyx_ui_Layout_create : wrong number of arguments"],
    [function () { ccui.Layout.createInstance(1); }, "js_calyx_ui_Layout_createInstance : wrong number of arguments"],
    [function () { painted.setBackGroundColor(); }, "js_calyx_ui_Layout_setBackGroundColor : wrong number of arguments"],
    [function () { painted.setBackGroundColor(red, red, red); },
        "js_calyx_ui_Layout_setBackGroundColor : wrong number of arguments"],
    [function () { painted.setBackGroundColor(null); }, "js_calyx_ui_Layout_setBackGroundColor : wrong number of arguments"],
    [function () { painted.setBackGroundImage(); },
        "js_calyx_ui_Layout_setBackGroundImage : wrong number of arguments: 0, was expecting 1"],
    [function () { painted.setBackGroundImage("a", 1, 2); },
        "js_calyx_ui_Layout_setBackGroundImage : wrong number of arguments: 3, was expecting 1"],
    [function () { painted.setBackGroundImage("a", NaN); },
        "js_calyx_ui_Layout_setBackGroundImage : Error processing arguments"],
    [function () { painted.setLayoutType(undefined); }, "js_calyx_ui_Layout_setLayoutType : Error processing arguments"],
    [function () { painted.setLayoutType("vertical"); }, "js_calyx_ui_Layout_setLayoutType : Error processing arguments"],
    [function () { painted.setBackGroundImageCapInsets(null); },
        "js_calyx_ui_Layout_setBackGroundImageCapInsets : Error processing arguments"],
    [function () { painted.getClippingType(1); },
        "js_calyx_ui_Layout_getClippingType : wrong number of arguments: 1, was expecting 0"],
    [function () { ccui.Layout.prototype.forceDoLayout.call(holder); },
        "js_calyx_ui_Layout_forceDoLayout : Invalid Native Object"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});
assert.equal(json(painted.getBackGroundColor()), json(red), "refused calls change nothing");

// --- boxes ----------------------------------------------------------------------------

var hbox = ccui.HBox.create();
assert.ok(hbox instanceof ccui.HBox && hbox instanceof ccui.Layout);
assert.equal(hbox.getLayoutType(), 2);
var sizedBox = ccui.HBox.create({ width: 100, height: 50 });
assert.equal(json(sizedBox.getContentSize()), json({ width: 100, height: 50 }));
assert.equal(ccui.RelativeBox.create({ width: 10, height: 10 }).getLayoutType(), 3);

var bareBox = new ccui.VBox();
assert.equal(bareBox.getLayoutType(), 1, "new makes what create() makes");
assert.equal(bareBox.initWithSize({ width: 30, height: 20 }), true);
assert.equal(bareBox.getLayoutType(), 1);
assert.equal(bareBox.getContentSize().height, 20);
var initBox = new ccui.RelativeBox();
assert.equal(initBox._init(), true);
assert.equal(initBox.getLayoutType(), 3, "_init runs the box's own initialisation");

[
    [function () { ccui.HBox.create(1); }, "js_calyx_ui_HBox_create : wrong number of arguments"],
    [function () { ccui.HBox.create({ width: 1, height: 1 }, 2); }, "js_calyx_ui_HBox_create : wrong number of arguments"],
    [function () { ccui.VBox.create(null); }, "js_calyx_ui_VBox_create : wrong number of arguments"],
    [function () { ccui.RelativeBox.create("x"); }, "js_calyx_ui_RelativeBox_create : wrong number of arguments"],
    [function () { bareBox.initWithSize(); },
        "js_calyx_ui_VBox_initWithSize : wrong number of arguments: 0, was expecting 1"],
    [function () { bareBox.initWithSize(5); }, "js_calyx_ui_VBox_initWithSize : Error processing arguments"],
    [function () { ccui.HBox.prototype.initWithSize.call(bareBox, { width: 1, height: 1 }); },
        "js_calyx_ui_HBox_initWithSize : Invalid Native Object"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});

// --- boxes placing their children --------------------------------------------------------

// A 50x40 widget (anchor at its centre) holding the given parameter, if any.
function child(parameter) {
    var w = ccui.Widget.create();
    w.ignoreContentAdaptWithSize(false);
    w.setContentSize(50, 40);
    if (parameter)
        w.setLayoutParameter(parameter);
    return w;
}
function gravity(value) {
    var p = ccui.LinearLayoutParameter.create();
    p.setGravity(value);
    return p;
}
function align(value, name, target) {
    var p = ccui.RelativeLayoutParameter.create();
    p.setAlign(value);
    p.setRelativeName(name);
    p.setRelativeToWidgetName(target || "");
    return p;
}
function positions(box) {
    return json(box.getChildren().map(function (c) { return [c.getPositionX(), c.getPositionY()]; }));
}

// Stacked from the top: left (no parameter: a default one is supplied), right, centred.
var vbox = ccui.VBox.create({ width: 200, height: 300 });
vbox.setBackGroundColorType(1);
vbox.setBackGroundColor({ r: 200, g: 40, b: 40 });
[child(null), child(gravity(3)), child(gravity(6))].forEach(function (c) { vbox.addChild(c); });
assert.ok(vbox.getChildren()[0].getLayoutParameter() instanceof ccui.LinearLayoutParameter, "a parameter is supplied");
vbox.setPosition(10, 10);
vbox.setAnchorPoint(0, 0);
scene.addChild(vbox);

// Side by side from the left: top, bottom, centred.
var hboxPlaced = ccui.HBox.create({ width: 300, height: 100 });
hboxPlaced.setBackGroundColorType(2);
hboxPlaced.setBackGroundColor({ r: 40, g: 40, b: 200 }, { r: 40, g: 200, b: 40 });
[child(gravity(0)), child(gravity(4)), child(gravity(5))].forEach(function (c) { hboxPlaced.addChild(c); });
hboxPlaced.setAnchorPoint(0, 0);
hboxPlaced.setPosition(220, 10);
scene.addChild(hboxPlaced);

// Against the container and against a named sibling (added first, placed later).
var rbox = ccui.RelativeBox.create({ width: 200, height: 200 });
rbox.setBackGroundImage("red.png");
rbox.setBackGroundImageScale9Enabled(true);
rbox.addChild(child(align(17, "right", "middle")));
rbox.addChild(child(align(5, "middle")));
rbox.addChild(child(align(9, "corner")));
rbox.setAnchorPoint(0, 0);
rbox.setPosition(220, 120);
scene.addChild(rbox);

// Clipped both ways: a child sticking out of each box.
function clipped(type, x) {
    var box = ccui.Layout.create();
    box.ignoreContentAdaptWithSize(false);
    box.setContentSize(60, 60);
    box.setAnchorPoint(0, 0);
    box.setPosition(x, 340);
    box.setBackGroundColorType(1);
    box.setBackGroundColor({ r: 255, g: 255, b: 0 });
    box.setClippingEnabled(true);
    box.setClippingType(type);
    var inner = cc.LayerColor.create({ r: 0, g: 255, b: 255, a: 255 }, 100, 100);
    inner.setPosition(30, 30);
    box.addChild(inner);
    scene.addChild(box);
    return box;
}
clipped(0, 10);
clipped(1, 90);

var before = positions(vbox);
assert.equal(before, json([[0, 0], [0, 0], [0, 0]]), "nothing is placed before a frame draws the box");

assert.frames(2, null, function () {
    assert.equal(positions(vbox), json([[25, 280], [175, 240], [100, 200]]), "vertical");
    assert.equal(positions(hboxPlaced), json([[25, 80], [75, 20], [125, 50]]), "horizontal");
    assert.equal(positions(rbox), json([[150, 100], [100, 100], [175, 20]]), "relative");

    // Changes wait for a request (or are forced at once).
    var first = vbox.getChildren()[0];
    first.getLayoutParameter().setGravity(6);
    vbox.requestDoLayout();
    var last = hboxPlaced.getChildren()[2];
    last.getLayoutParameter().setGravity(4);
    hboxPlaced.forceDoLayout();
    assert.equal(last.getPositionY(), 20, "forceDoLayout places at once");
    assert.equal(first.getPositionX(), 25, "requestDoLayout waits for the frame");
    assert.frames(1, null, function () {
        assert.equal(first.getPositionX(), 100);
        helperChecks();
    });
});

// --- the helper ------------------------------------------------------------------------

function helperChecks() {
    // root (widget) > button (widget, tag 7) ; root > plain node > hidden (widget, tag 8)
    var root = ccui.Layout.create();
    root.setName("root");
    var button = ccui.Widget.create();
    button.setTag(7);
    button.setName("button");
    button.setActionTag(70);
    root.addChild(button);
    var node = new cc.Node();
    var hidden = ccui.Widget.create();
    hidden.setTag(8);
    hidden.setName("hidden");
    node.addChild(hidden);
    root.addChild(node);

    assert.ok(ccui.Helper.seekWidgetByTag(root, 7) === button);
    assert.ok(ccui.Helper.seekWidgetByName(root, "root") === root, "the root itself counts");
    assert.ok(ccui.Helper.seekActionWidgetByActionTag(root, 70) === button);
    assert.equal(ccui.Helper.seekWidgetByName(root, "nobody"), null);
    assert.equal(ccui.Helper.seekWidgetByTag(root, 8), null, "no search through plain nodes");
    assert.equal(ccui.Helper.seekWidgetByName(root, "hidden"), null);
    var found = ccui.Helper.seekWidgetByName(vbox, "");
    assert.ok(found === vbox, "a found layout keeps its own script object");

    // Characters, not bytes; a count below zero means the rest.
    var text = "a\u00e9\u6f22\u5b57b";
    [
        [1, 3, "\u00e9\u6f22\u5b57"],
        [1, 0, ""],
        [5, 1, ""],
        [9, -1, ""],
        [-1, 2, ""],
        [1, -1, "\u00e9\u6f22\u5b57b"],
        [2, -7, "\u6f22\u5b57b"],
        [1.9, 1, "\u00e9"],
        ["2", "1", "\u6f22"]
    ].forEach(function (row) {
        assert.equal(ccui.Helper.getSubStringOfUTF8String(text, row[0], row[1]), row[2], json(row));
    });

    // The layout switch; doLayout takes any node.
    ccui.Helper.changeLayoutSystemActiveState(false);
    assert.equal(ccui.Helper.doLayout(root), undefined);
    ccui.Helper.changeLayoutSystemActiveState(true);
    assert.equal(ccui.Helper.doLayout(new cc.Node()), undefined);

    [
        [function () { ccui.Helper.seekWidgetByName(null, "root"); },
            "js_calyx_ui_Helper_seekWidgetByName : Error processing arguments"],
        [function () { ccui.Helper.seekWidgetByName({}, "root"); }, "Invalid Native Object"],
        [function () { ccui.Helper.seekWidgetByTag(node, 8); }, "Invalid Native Object"],
        [function () { ccui.Helper.seekWidgetByTag(root); }, "js_calyx_ui_Helper_seekWidgetByTag : wrong number of arguments"],
        [function () { ccui.Helper.seekActionWidgetByActionTag(root, NaN); },
            "js_calyx_ui_Helper_seekActionWidgetByActionTag : Error processing arguments"],
        [function () { ccui.Helper.changeLayoutSystemActiveState(); },
            "js_calyx_ui_Helper_changeLayoutSystemActiveState : wrong number of arguments"],
        [function () { ccui.Helper.getSubStringOfUTF8String(text, NaN, 1); },
            "js_calyx_ui_Helper_getSubStringOfUTF8String : Error processing arguments"],
        [function () { ccui.Helper.getSubStringOfUTF8String(text, 1); },
            "js_calyx_ui_Helper_getSubStringOfUTF8String : wrong number of arguments"],
        [function () { ccui.Helper.doLayout(null); }, "js_calyx_ui_Helper_doLayout : Error processing arguments"]
    ].forEach(function (row) {
        assert.throws(row[0], row[1]);
    });
    assert.done();
}
