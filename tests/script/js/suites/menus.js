// frames: 8
// Menus in the running player: font and sprite items with script callbacks
// activated by touches sent through the event dispatcher and by activate(),
// colour layers, a draw node drawing from script, and the failure texts of a
// few natives.
require("script/assert.js");

var director = cc.Director.getInstance();
var dispatcher = director.getEventDispatcher();
var winSize = director.getWinSize();

var scene = new cc.Scene();
var background = cc.LayerColor.create({ r: 0, g: 0, b: 255, a: 255 });
background.setOpacity(128);
assert.equal(background.getOpacity(), 128);
assert.equal(background.getColor().b, 255);
assert.near(background.getContentSize().width, winSize.width, 0.01, "a colour layer fills the window");
scene.addChild(background);

// Callbacks see their `this` and the item that was clicked.
var clicks = [];
var target = { name: "target" };
var play = cc.MenuItemFont.create("Play", function (sender) {
    clicks.push(["play", this === target, sender === play].join());
}, target);
var normal = cc.LayerColor.create({ r: 255, g: 0, b: 0, a: 255 }, 40, 30);
var pressed = cc.LayerColor.create({ r: 0, g: 255, b: 0, a: 255 }, 40, 30);
var button = new cc.MenuItemSprite();
assert.ok(button.initWithNormalSprite(normal, pressed, new cc.Node(), function (sender) {
    clicks.push(["button", this === button, sender === button].join());
}));
assert.near(button.getContentSize().width, 40, 0.01, "a sprite item takes its normal image's size");

var menu = cc.Menu._create(play, button);
menu.alignItemsVerticallyWithPadding(10);
scene.addChild(menu);
assert.equal(menu.getChildrenCount(), 2);

if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

// A touch at a point of the window in GL coordinates; a gesture (began to
// ended) is one touch object, as the dispatcher tracks claimed touches.
var finger = null;
function touch(code, x, y) {
    if (code === 0)
        finger = new cc.Touch();
    finger.setTouchInfo(7, x, winSize.height - y);
    var event = new cc.EventTouch();
    event.setEventCode(code);
    event.setTouches([finger]);
    dispatcher.dispatchEvent(event);
}

// The draw node.
var drawing = cc.DrawNode.create();
var red = { r: 255, g: 0, b: 0, a: 255 };
drawing.drawDot({ x: 20, y: 20 }, 5, red);
drawing.drawSegment({ x: 0, y: 0 }, { x: 50, y: 50 }, 2, red);
drawing.drawPoly([{ x: 60, y: 10 }, { x: 90, y: 10 }, { x: 75, y: 40 }], red, 1, { r: 255, g: 255, b: 255, a: 255 });
scene.addChild(drawing);

// Failure texts of representative natives.
assert.throws(function () { button.initWithNormalSprite(normal, null, null, function () {}); },
    "js_calyx_MenuItemSprite_initWithNormalSprite : Error processing arguments");
assert.throws(function () { cc.LayerColor.create(red, 100); }, "js_calyx_LayerColor_create : wrong number of arguments");
assert.throws(function () { drawing.drawRect({ x: 0, y: 0 }, red); }, "js_calyx_DrawNode_drawRect : wrong number of arguments");
assert.throws(function () { drawing.drawPoly({}, red, 1, red); }, "Vertex should be anArray object");
assert.throws(function () { play.initWithCallback(); },
    "js_calyx_MenuItem_initWithCallback : wrong number of arguments: 0, was expecting 1");
assert.throws(function () { cc.MenuItem.prototype.activate.call(background); },
    "js_calyx_MenuItem_activate : Invalid Native Object");

// The boot script's makers pass their items on as one array, so they take as
// many as the engine reads from an array, 1,048,576 (a call carries far
// fewer arguments); one more is refused with the message that names the
// bound (refusals.js). A toggle takes one item many times over, cheaply; a
// menu needs distinct children, so its long list is mostly the nulls games
// end their lists with.
var sub = new cc.MenuItem();
var bound = new Array(1048576).fill(sub);
var toggle = cc.MenuItemToggle.create(bound);
assert.equal(toggle.getSelectedIndex(), 0);
toggle.setSelectedIndex(1048575);
assert.equal(toggle.getSelectedIndex(), 1048575, "every item was taken");
assert.ok(toggle.getSelectedItem() === sub);
var first = new cc.MenuItem(), last = new cc.MenuItem();
bound = new Array(1048576).fill(null);
bound[0] = first;
bound[1048575] = last;
var long = cc.Menu.create(bound);
assert.equal(long.getChildrenCount(), 2);
assert.ok(long.getChildren()[0] === first && long.getChildren()[1] === last, "in order");
bound = null;
// One frame so the menu is running, then touches on each item.
assert.frames(2, null, function () {
    var at = function (item) {
        return menu.convertToWorldSpace(item.getPosition());
    };
    var p = at(play);
    touch(0, p.x, p.y);
    assert.ok(play.isSelected(), "a touch on an item selects it");
    touch(2, p.x, p.y);
    var b = at(button);
    touch(0, b.x, b.y);
    assert.ok(!normal.isVisible() && pressed.isVisible(), "a pressed sprite item shows its selected image");
    touch(1, b.x + 1000, b.y);
    assert.ok(normal.isVisible(), "moving off unselects");
    touch(2, b.x + 1000, b.y);
    assert.equal(clicks.join("|"), "play,true,true", "release off the item activates nothing");
    button.activate();
    assert.equal(clicks.join("|"), "play,true,true|button,true,true");
    button.setEnabled(false);
    button.activate();
    assert.equal(clicks.length, 2, "a disabled item calls nothing");
    assert.ok(drawing.getParent() === scene);
    assert.done();
});
