// frames: 12
// type: Héllo wx!\b\n
// type: after
// A game written the plain way: main.js runs its scene, whose onEnter makes
// a text field, attaches it to the keyboard and listens to the keyboard.
// Nothing spends the director's first frame: the player's typed keys (above)
// come once the scene has entered, so the field takes the text up to Return,
// and what is typed after Return reaches no field. The listener hears each
// key as a keyboard sends it: Left Shift (140) around a capital and "!"
// (Shift and 1, 49), letters by their capitals' codes, Space 32, Backspace
// 8 and Return 13, and nothing for "é", which no key types.
require("script/assert.js");

var director = cc.Director.getInstance();
var entered = -1;
var field = null;
var heard = [];
var events = [];

var Game = cc.Scene.extend({
    onEnter: function () {
        this._super();
        entered = director.getTotalFrames();
        field = ccui.TextField.create("your name", "Arial", 24);
        field.setPosition(240, 160);
        field.addEventListener(function (sender, type) { events.push(type); });
        this.addChild(field);
        field.attachWithIME();
        var keys = cc.EventListenerKeyboard.create();
        keys.onKeyPressed = function (code) { heard.push(code); };
        director.getEventDispatcher().addEventListenerWithSceneGraphPriority(keys, this);
        this.scheduleUpdate();
        this.updates = 0;
    },
    // The first update comes with the frame after the scene entered, when
    // the keys have come.
    update: function () {
        this.updates += 1;
        if (this.updates === 2) {
            assert.ok(entered >= 0, "the scene entered");
            assert.equal(field.getString(), "H\u00e9llo wx", "the text up to Return, one character taken back");
            assert.equal(heard.join(), "140,72,76,76,79,32,87,88,140,49,8,13,65,70,84,69,82",
                         "each key pressed, in order");
            // The field raises what happened at its next update, in its
            // order: attached (0), detached by Return (1), text inserted (2),
            // a character deleted (3).
            assert.equal(events.join(), "0,1,2,3");
            this.unscheduleUpdate();
            assert.done();
        }
    }
});
director.runWithScene(new Game());
