// frames: 100
// The demo's motion frame by frame on the fixed 1/60 s clock: a hop eases to
// its target in half a second, its CallFunc counts it with the scene as
// `this` and the target as data, and the spark it leaves removes itself.
require("script/assert.js");
require("script/demo.js");

var scene = new DemoScene();
cc.Director.getInstance().runWithScene(scene);

var target = cc.p(400, 300);
var cache = null;
var framesShown = {};

function eased(t) {
    return -0.5 * (Math.cos(Math.PI * t) - 1);
}

// The scene enters during the first frame's draw, after this suite's first
// tick: the hop starts at frame 2 and takes its first step at frame 3.
assert.frames(90, function (frame) {
    var hero = scene.hero;
    if (frame === 1) {
        assert.equal(hero, undefined, "the scene has not entered yet");
        return;
    }
    if (frame === 2) {
        assert.ok(hero instanceof Hero && hero instanceof cc.Sprite, "the hero is a script subclass of cc.Sprite");
        assert.equal(hero.getPosition().x, HOME.x);
        assert.equal(hero.getPosition().y, HOME.y);
        assert.equal(hero.hops, 0);
        cache = cc.SpriteFrameCache.getInstance();
        hero.hopTo(target, scene);
        return;
    }
    for (var i = 0; i < 4; ++i) {
        if (hero.isFrameDisplayed(cache.getSpriteFrame("hero_" + i + ".png")))
            framesShown[i] = true;
    }
    if (frame >= 3 && frame <= 33) {
        var t = (frame - 3) / 30;
        assert.near(hero.getPosition().x, HOME.x + (target.x - HOME.x) * eased(t), 0.05, "x at frame " + frame);
        assert.near(hero.getPosition().y, HOME.y + (target.y - HOME.y) * eased(t), 0.05, "y at frame " + frame);
    }
    if (frame === 40) {
        assert.equal(hero.hops, 1, "the CallFunc counted the hop");
        assert.equal(scene.score.getString(), "Hops: 1");
        assert.equal(scene.sparks.getChildrenCount(), 1, "one spark");
        assert.equal(Object.keys(framesShown).length, 4, "the animation showed every frame");
    }
}, function () {
    assert.equal(scene.sparks.getChildrenCount(), 0, "the spark removed itself");
    assert.done();
});
