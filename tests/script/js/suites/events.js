// frames: 6
// Events in the running player: custom events from script and from the
// engine reach script listeners, a touch reaches a one-by-one listener with
// its location in GL coordinates, and a key reaches a keyboard listener.
require("script/assert.js");

var director = cc.Director.getInstance();
var dispatcher = director.getEventDispatcher();
assert.ok(dispatcher instanceof cc.EventDispatcher);
assert.ok(dispatcher.isEnabled(), "the director's dispatcher runs once the view is set");
assert.equal(director.getEventDispatcher(), dispatcher, "one script object for the dispatcher");

// A custom event sent from script: the listener runs with the dispatcher as
// `this` and gets the event's own script object, properties and all.
var heard = [];
var sent = new cc.EventCustom("suite_ping");
sent.payload = { level: 3 };
var ping = dispatcher.addCustomListener("suite_ping", function (event) {
    heard.push([this === dispatcher, event === sent, event.payload.level, event.getEventName()].join());
});
assert.ok(ping instanceof cc.EventListenerCustom);
dispatcher.dispatchEvent(sent);
assert.equal(heard.join("|"), "true,true,3,suite_ping");
dispatcher.removeListener(ping);
dispatcher.dispatchEvent(sent);
assert.equal(heard.length, 1, "a removed listener hears nothing");

// A touch that went down the view from (10, 20) to (10, 25) before it was
// sent as began.
var winSize = director.getWinSize();
var touches = [];
var touchListener = cc.EventListenerTouchOneByOne.create();
touchListener.onTouchBegan = function (touch, event) {
    var at = touch.getLocation();
    touches.push([touch.getID(), event.getEventCode(), at.x, at.y, touch.getDelta().y, this === touchListener]);
    return true;
};
dispatcher.addEventListenerWithFixedPriority(touchListener, -1);

var finger = new cc.Touch();
finger.setTouchInfo(4, 10, 20);
finger.setTouchInfo(4, 10, 25);
var began = new cc.EventTouch();
began.setEventCode(0);
began.setTouches([finger]);
dispatcher.dispatchEvent(began);
assert.equal(touches.length, 1, "the began callback ran");
var seen = touches[0];
assert.equal(seen[0], 4);
assert.equal(seen[1], 0);
assert.near(seen[2], 10, 0.01);
assert.near(seen[3], winSize.height - 25, 0.01, "the location is in GL coordinates");
assert.near(seen[4], -5, 0.01, "moving down the view is a negative GL delta");
assert.ok(seen[5], "the listener's script object is `this`");
dispatcher.removeListener(touchListener);

// A key.
var keys = [];
var keyListener = cc.EventListenerKeyboard.create();
keyListener.onKeyPressed = function (keyCode, event) {
    keys.push([keyCode, event.getType()].join());
};
dispatcher.addEventListenerWithFixedPriority(keyListener, 1);
dispatcher.dispatchEvent(new cc.EventKeyboard(42, true));
dispatcher.dispatchEvent(new cc.EventKeyboard(43, false));
assert.equal(keys.join("|"), "42,1");
dispatcher.removeListener(keyListener);

// The engine's own custom events reach script listeners frame after frame.
var draws = 0;
var drawName = null;
var afterDraw = cc.EventListenerCustom.create("director_after_draw", function (event) {
    draws += 1;
    drawName = event.getEventName();
});
dispatcher.addEventListenerWithFixedPriority(afterDraw, 1);

assert.frames(3, null, function () {
    assert.ok(draws >= 2, "after-draw events heard: " + draws);
    assert.equal(drawName, "director_after_draw");
    dispatcher.removeListener(afterDraw);
    assert.done();
});
