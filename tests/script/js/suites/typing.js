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
// 8 and Return 13, and nothing for "é", which no key types; it hears each
// key's press before the field has the key's text, and its release after.
require("script/assert.js");

var director = cc.Director.getInstance();
var entered = -1;
var field = null;
var heard = [];
var seen = []; // "+code" pressed, "-code" released, with the field's text then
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
        keys.onKeyPressed = function (code) {
            heard.push(code);
            seen.push("+" + code + " " + field.getString());
        };
        keys.onKeyReleased = function (code) { seen.push("-" + code + " " + field.getString()); };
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
            assert.equal(seen.join("|"),
                         "+140 |+72 |-72 H|-140 H|+76 H\u00e9|-76 H\u00e9l|+76 H\u00e9l|-76 H\u00e9ll|" +
                         "+79 H\u00e9ll|-79 H\u00e9llo|+32 H\u00e9llo|-32 H\u00e9llo |+87 H\u00e9llo |" +
                         "-87 H\u00e9llo w|+88 H\u00e9llo w|-88 H\u00e9llo wx|+140 H\u00e9llo wx|" +
                         "+49 H\u00e9llo wx|-49 H\u00e9llo wx!|-140 H\u00e9llo wx!|+8 H\u00e9llo wx!|" +
                         "-8 H\u00e9llo wx|+13 H\u00e9llo wx|-13 H\u00e9llo wx|+65 H\u00e9llo wx|" +
                         "-65 H\u00e9llo wx|+70 H\u00e9llo wx|-70 H\u00e9llo wx|+84 H\u00e9llo wx|" +
                         "-84 H\u00e9llo wx|+69 H\u00e9llo wx|-69 H\u00e9llo wx|+82 H\u00e9llo wx|" +
                         "-82 H\u00e9llo wx",
                         "the field's text as each key is pressed and released");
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
