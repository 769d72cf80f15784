// frames: 2000
// http-server: yes
// ws-server: yes
// key: 6:Space
// click: 7:40,40:left
// Promise reactions and await continuations started inside each kind of
// engine callback (a node's onEnter, update, timers, an action, touch, mouse
// and key listeners, a custom event, XMLHttpRequest and WebSocket handlers)
// run when that callback returns, in the order they were queued, in the same
// frame and before the engine calls the next callback; a WeakRef target a
// callback touched is let go once it returns.
require("script/assert.js");
require("script/test-server.js");
require("script/test-ws-server.js");

var director = cc.Director.getInstance();
var dispatcher = director.getEventDispatcher();
var log = [];

function frame() { return director.getTotalFrames(); }

// Called inside a callback of `kind`: a reaction and an await continuation,
// each noting whether it ran in the callback's frame.
function settleFrom(kind) {
    var at = frame();
    var when = function () { return frame() === at ? "" : " in frame " + frame() + ", not " + at; };
    log.push(kind);
    Promise.resolve().then(function () { log.push(kind + ": then" + when()); });
    (async function () {
        await null;
        log.push(kind + ": await" + when());
        await new Promise(function (resolve) { resolve(); });
        log.push(kind + ": await again" + when());
    })();
}

var seen = {};
function once(kind) {
    if (seen[kind])
        return false;
    seen[kind] = true;
    settleFrom(kind);
    return true;
}

var Probe = cc.Node.extend({
    onEnter: function () {
        this._super();
        once("onEnter");
    }
});

var scene = new cc.Scene();
scene.addChild(new Probe());
director.runWithScene(scene);

scene.update = function () { once("update"); };
scene.scheduleUpdate();
// Two timers of one frame: the first one's jobs run before the second starts.
scene.scheduleOnce(function () { once("timer A"); }, 0.05);
scene.scheduleOnce(function () { once("timer B"); }, 0.05);
scene.runAction(cc.Sequence.create(cc.DelayTime.create(0.03), cc.CallFunc.create(function () { once("action"); })));

var touches = cc.EventListenerTouchOneByOne.create();
touches.onTouchBegan = function () { once("touch"); return true; };
dispatcher.addEventListenerWithSceneGraphPriority(touches, scene);
var mouse = cc.EventListenerMouse.create();
mouse.onMouseDown = function () { once("mouse"); };
dispatcher.addEventListenerWithFixedPriority(mouse, 1);
var keys = cc.EventListenerKeyboard.create();
keys.onKeyPressed = function () { once("key"); };
dispatcher.addEventListenerWithFixedPriority(keys, 1);
var custom = cc.EventListenerCustom.create("director_after_update", function () { once("custom event"); });
dispatcher.addEventListenerWithFixedPriority(custom, 1);

var request = new XMLHttpRequest();
request.open("GET", TEST_SERVER + "/json");
request.onreadystatechange = function () {
    if (request.readyState === 4)
        once("XMLHttpRequest");
};
request.send();

var socket = new WebSocket(TEST_WS_SERVER + "/echo");
socket.onopen = function () {
    once("WebSocket open");
    socket.send("hi");
};
socket.onmessage = function () {
    if (once("WebSocket message"))
        socket.close();
};

// A WeakRef made and read inside a timer keeps its target until the timer
// returns; the next collection takes it.
var weak = null;
var weakAlive = [];
scene.scheduleOnce(function () {
    weak = new WeakRef({ payload: new Array(1000).fill(7) });
    weakAlive.push(weak.deref() !== undefined);
}, 0.1);
scene.scheduleOnce(function () {
    forceGC();
    weakAlive.push(weak.deref() !== undefined);
}, 0.2);

var kinds = ["onEnter", "update", "timer A", "timer B", "action", "touch", "mouse", "key", "custom event",
    "XMLHttpRequest", "WebSocket open", "WebSocket message"];

scene.schedule(function () {
    var done = kinds.every(function (kind) { return seen[kind]; }) && weakAlive.length === 2;
    if (!done && frame() < 1900)
        return;
    scene.unscheduleAllCallbacks();
    director.end();
    kinds.forEach(function (kind) {
        var at = log.indexOf(kind);
        assert.ok(at >= 0, kind + " ran");
        assert.equal(log.slice(at, at + 4).join(" | "),
            [kind, kind + ": then", kind + ": await", kind + ": await again"].join(" | "),
            kind + ": its jobs follow it at once");
    });
    assert.ok(log.indexOf("timer A: await again") < log.indexOf("timer B"), "timer A's jobs before timer B");
    assert.equal(weakAlive.join(), "true,false", "a WeakRef target is let go after the callback that read it");
    assert.done();
});
