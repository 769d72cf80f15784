// frames: 5
// Sprites, sprite frames, animations and batch nodes as a game script uses
// them, kept by a running scene for a few frames: files and sheet frames, the
// two forms of setSpriteFrame, flips, a batch node with children, an
// animation built from frames, a script subclass of cc.Sprite, and the class
// check on `this` and on object arguments. They hang under a hidden node:
// the suite is about the natives, and drawing images is the engine tests'
// (the sanitizer build reports a leak inside the software GL driver when a
// frame draws an image texture).
require("script/assert.js");

var director = cc.Director.getInstance();
var scene = cc.Scene.create();

// A sprite of a whole image file.
var whole = cc.Sprite.create("sheet.png");
assert.ok(whole instanceof cc.Sprite && whole instanceof cc.Node);
assert.equal(whole.getTextureRect().width, 8);
assert.equal(whole.getTextureRect().height, 4);
var texture = whole.getTexture();
assert.ok(texture instanceof cc.Texture2D);
assert.equal(cc.Sprite.create("missing.png"), null);

// Frames by name once the cache has loaded the sheet.
var cache = cc.SpriteFrameCache.getInstance();
assert.equal(cc.Sprite.createWithSpriteFrameName("red.png"), null);
cache.addSpriteFrames("sheet.plist");
var red = cache.getSpriteFrame("red.png");
var blue = cache.getSpriteFrame("blue.png");
assert.ok(red instanceof cc.SpriteFrame);
assert.equal(red.getTexture(), texture, "the sheet's frames draw from the file's texture");

var hero = cc.Sprite.createWithSpriteFrameName("red.png");
assert.equal(hero.getTextureRect().x, 0);
hero.setSpriteFrame("blue.png");
assert.equal(hero.getTextureRect().x, 4);
assert.ok(hero.isFrameDisplayed(blue));
hero.setSpriteFrame(red);
assert.ok(hero.isFrameDisplayed(red));
assert.throws(function () { hero.setSpriteFrame({}); }, "Invalid Native Object");
assert.throws(function () { hero.setSpriteFrame(); }, "js_calyx_Sprite_setSpriteFrame : wrong number of arguments");

hero.setFlippedX(1);
hero.setFlippedY("");
assert.equal(hero.isFlippedX(), true);
assert.equal(hero.isFlippedY(), false);

// A native of one class never reads an engine object of another.
assert.throws(function () { cc.Sprite.prototype.setFlippedX.call(texture, true); },
              "js_calyx_Sprite_setFlippedX : Invalid Native Object");
assert.throws(function () { hero.setBatchNode(texture); }, "Invalid Native Object");
assert.throws(function () { hero.initWithTexture(texture, "not a rect"); },
              "js_calyx_Sprite_initWithTexture : wrong number of arguments");

// A batch node with children from the same sheet.
var batch = cc.SpriteBatchNode.create("sheet.png");
var left = cc.Sprite.createWithSpriteFrameName("red.png");
var right = cc.Sprite.createWithSpriteFrameName("blue.png");
batch.addChild(left);
batch.addChild(right, 1, 7);
assert.equal(batch.getChildrenCount(), 2);
assert.equal(batch.getChildByTag(7), right);
assert.equal(right.getBatchNode(), batch);
assert.equal(right.getAtlasIndex(), 1);
assert.equal(batch.getTexture(), texture);
assert.equal(batch.getTextureAtlas(), null);
assert.throws(function () { batch.removeChildAtIndex(9, true); },
              "js_calyx_SpriteBatchNode_removeChildAtIndex : Error processing arguments");

// An animation built from frames, shown through the animation cache.
var animation = cc.Animation.createWithSpriteFrames([red, blue], 0.1);
assert.equal(animation.getFrames().length, 2);
assert.near(animation.getDuration(), 0.2);
assert.equal(animation.getFrames()[1].getSpriteFrame(), blue);
assert.equal(cc.Animation.createWithAnimationFrames(animation.getFrames(), 0.2, 3).getLoops(), 3);
cc.AnimationCache.getInstance().addAnimation(animation, "blink");
hero.setDisplayFrameWithAnimationName("blink", 1);
assert.ok(hero.isFrameDisplayed(blue));

// A script subclass: its constructor gives the object a native sprite
// through "ctor", which hands its arguments to "_ctor".
function Hero(file) {
    cc.Sprite.prototype.ctor.call(this, file);
}
Hero.prototype = Object.create(cc.Sprite.prototype);
Hero.prototype.constructor = Hero;
Hero.prototype._ctor = function (file) {
    this.initWithFile(file);
    this.madeBy = "script";
};
var subclassed = new Hero("sheet.png");
assert.ok(subclassed instanceof cc.Sprite);
assert.equal(subclassed.madeBy, "script");
assert.equal(subclassed.getTextureRect().width, 8);

var holder = new cc.Node();
holder.setVisible(false);
holder.addChild(whole);
holder.addChild(hero);
holder.addChild(batch);
holder.addChild(subclassed);
scene.addChild(holder);
if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

assert.frames(3, null, function () {
    // Objects held by the scene outlive the frames that made them.
    assert.equal(subclassed.getParent(), holder);
    assert.equal(subclassed.madeBy, "script");
    assert.equal(batch.getChildrenCount(), 2);
    assert.ok(hero.isFrameDisplayed(blue));
    assert.equal(cc.AnimationCache.getInstance().getAnimation("blink"), animation);
    assert.done();
});
