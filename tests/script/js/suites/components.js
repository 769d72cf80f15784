// frames: 12
// Script components on a running node across frames: a component subclass
// enters when added (its owner set), is updated once per frame of its node
// after entering, calls through to the engine from its overrides without
// being called back, exits when removed and is not updated after; a plain
// component beside it runs the engine's own methods. Then removeAll exits
// every component left.
require("script/assert.js");

var director = cc.Director.getInstance();
var calls = [];
var Mover = cc.Component.extend({
    ctor: function (name) {
        this._super();
        this.setName(name);
        this.updates = 0;
    },
    onEnter: function () {
        calls.push(this.getName() + ":enter:" + (this.getOwner() === holder));
        this._super();
    },
    onExit: function () {
        calls.push(this.getName() + ":exit:" + (this.getOwner() === holder));
        this._super();
    },
    update: function (dt) {
        this.updates += 1;
        if (this.updates === 1)
            calls.push(this.getName() + ":update:" + dt);
        // Through to the engine: no second call of this very function.
        this._super(dt);
    }
});

var scene = new cc.Scene();
var holder = new cc.Node();
scene.addChild(holder);
holder.scheduleUpdate();

var mover = new Mover("mover");
assert.ok(mover instanceof cc.Component && mover.isEnabled());
assert.equal(mover.getOwner(), null);
var plain = cc.Component.create();
plain.setName("plain");
assert.ok(holder.addComponent(mover));
assert.ok(holder.addComponent(plain));
assert.equal(calls.join(), "mover:enter:true", "entered at once, with its owner");
assert.ok(holder.getComponent("mover") === mover);
assert.ok(!holder.addComponent(new Mover("mover")), "a second component of the same name is refused");
// The engine's own methods, called from script on a component without overrides.
plain.onEnter();
plain.update(0.5);
plain.onExit();

if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

var seen = [];
assert.frames(8, function (frame) {
    seen.push(mover.updates);
    if (frame === 4) {
        // The container held the only reference: the engine component goes
        // with the removal, and its script object no longer reaches it.
        assert.ok(holder.removeComponent("mover"));
        assert.throws(function () { mover.getOwner(); }, "js_calyx_Component_getOwner : Invalid Native Object");
    }
}, function () {
    var atRemoval = seen[3];
    assert.ok(atRemoval >= 2, "updated every frame while attached: " + seen.join());
    for (var i = 1; i < 4; ++i)
        assert.ok(seen[i] === seen[i - 1] + 1 || seen[i - 1] === 0, "one update per frame: " + seen.join());
    assert.equal(seen[seen.length - 1], atRemoval, "no update after the exit: " + seen.join());
    assert.equal(calls.join(), "mover:enter:true,mover:update:1,mover:exit:true");
    assert.ok(holder.getComponent("mover") === null);
    assert.ok(holder.getComponent("plain") === plain);

    // removeAll exits every component; the node's update stops with it.
    calls.length = 0;
    var other = new Mover("other");
    holder.addComponent(other);
    holder.removeAllComponents();
    assert.equal(calls.join(), "other:enter:true,other:exit:true");
    assert.ok(holder.getComponent("plain") === null);
    assert.done();
});
