// frames: 22
// type: early
// type-at: 11:Ann\n
// click: 13:480,440:left
// type-at: 16:Hi!
// A game written the plain way whose text fields come late: main.js runs a
// loading scene, which replaces itself after a few frames with the menu. The
// menu's onEnter attaches its name field to the keyboard; its second field
// attaches when tapped. --type (above) types once the first scene has
// entered: into the loading scene, where no field takes it. --type-at types
// at the frames asked for: the name into the menu's field, up to Return, which
// detaches it; then, after the tap (a left click touches), into the tapped
// field. The menu's keyboard listener hears every key, Shift (140) included,
// each press before the field has the key's text.
require("script/assert.js");

var director = cc.Director.getInstance();
var menuEntered = -1;
var name = null;
var tapped = null;
var heard = [];

var Loading = cc.Scene.extend({
    onEnter: function () {
        this._super();
        this.updates = 0;
        this.scheduleUpdate();
    },
    update: function () {
        this.updates += 1;
        if (this.updates === 4)
            director.replaceScene(new Menu());
    }
});

var Menu = cc.Scene.extend({
    onEnter: function () {
        this._super();
        menuEntered = director.getTotalFrames();
        name = ccui.TextField.create("your name", "Arial", 30);
        name.setPosition(480, 400);
        this.addChild(name);
        name.attachWithIME();
        tapped = ccui.TextField.create("tap here", "Arial", 30);
        tapped.setPosition(480, 200);
        this.addChild(tapped);
        var keys = cc.EventListenerKeyboard.create();
        keys.onKeyPressed = function (code) { heard.push(code + " " + name.getString() + "/" + tapped.getString()); };
        director.getEventDispatcher().addEventListenerWithSceneGraphPriority(keys, this);
        this.scheduleUpdate();
    },
    update: function () {
        // Input of frame F comes when the director has drawn F - 2 frames.
        if (director.getTotalFrames() !== 18)
            return;
        assert.ok(menuEntered > 0 && menuEntered < 9, "the menu entered after the loading scene, before frame 11: " +
                  menuEntered);
        assert.equal(name.getString(), "Ann", "the name up to Return, nothing typed before");
        assert.equal(tapped.getString(), "Hi!", "the tapped field takes what comes after the tap");
        // Each press is heard before the field has its key's text.
        assert.equal(heard.join(), "140 /,65 /,78 A/,78 An/,13 Ann/,140 Ann/,72 Ann/,73 Ann/H,140 Ann/Hi,49 Ann/Hi",
                     "Shift, A, n, n, Return; Shift, H, i, Shift, 1");
        this.unscheduleUpdate();
        assert.done();
    }
});

director.runWithScene(new Loading());
