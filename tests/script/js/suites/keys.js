// frames: 10
// key: 3:Down
// key: 4:Down
// key: 5:Up
// key: 6:Space
// The player presses the keys above through the window system's queue, each
// released a frame later. With d-pad navigation on, the arrow keys move the
// focus along a ccui list (the navigation's listener runs first, at priority
// 1); a script keyboard listener hears every press and release in order with
// the key codes of the key table.
require("script/assert.js");

var director = cc.Director.getInstance();
var scene = new cc.Scene();
director.runWithScene(scene);

var list = ccui.ListView.create();
list.setContentSize(100, 90);
scene.addChild(list);
var items = [];
for (var i = 0; i < 3; i++) {
    var item = ccui.Widget.create();
    item.ignoreContentAdaptWithSize(false);
    item.setContentSize(100, 30);
    list.pushBackCustomItem(item);
    items.push(item);
}
items[0].setFocused(true);
ccui.Widget.enableDpadNavigation(true);

function focusedIndex() {
    return items.indexOf(items[0].getCurrentFocusedWidget());
}

var heard = [];
var keys = cc.EventListenerKeyboard.create();
keys.onKeyPressed = function (code, event) {
    heard.push("+" + code + "@" + focusedIndex());
};
keys.onKeyReleased = function (code) {
    heard.push("-" + code);
};
director.getEventDispatcher().addEventListenerWithFixedPriority(keys, 2);

// The scheduler's first update comes with the second refresh: the seventh
// is the eighth refresh, after the last release.
assert.frames(7, null, function () {
    assert.equal(heard.join(" "), "+159@1 -159 +159@2 -159 +158@1 -158 +32@1 -32");
    assert.equal(focusedIndex(), 1);
    ccui.Widget.enableDpadNavigation(false);
    assert.done();
});
