// frames: 13
// Clipping nodes, motion streaks, progress timers, render textures and the
// progress actions as a game script uses them: progress timers driven by
// ProgressTo and ProgressFromTo across frames, a clipping node with a drawn
// stencil, a streak following a moving head, a render texture drawn into,
// shown, and saved as PNG and JPEG with completion callbacks, and the
// failure texts of their natives.
require("script/assert.js");

var director = cc.Director.getInstance();
var files = cc.FileUtils.getInstance();
var scene = new cc.Scene();
var white = { r: 255, g: 255, b: 255, a: 255 };

function quadrants(scale) {
    var sprite = cc.Sprite.create("quadrants.png");
    sprite.setScale(scale || 1);
    return sprite;
}

// --- progress timers -------------------------------------------------------

var full = cc.ProgressTimer.create(quadrants());
assert.ok(full instanceof cc.ProgressTimer && full instanceof cc.Node);
assert.equal(full.getType(), 0, "radial by default");
assert.equal(full.getPercentage(), 0);
assert.equal(full.getMidpoint().x, 0.5);
assert.equal(full.getContentSize().width, 32, "the sprite's size");
full.setPercentage(150);
assert.equal(full.getPercentage(), 100, "clamped above");
full.setPercentage(-5);
assert.equal(full.getPercentage(), 0, "clamped below");
full.setReverseDirection(1);
assert.ok(full.isReverseDirection());
full.setReverseDirection("");
assert.ok(!full.isReverseDirection());
full.setScale(3);
full.setPosition(120, 480);
scene.addChild(full);

// A quarter, clockwise from twelve o'clock: the green top-right quadrant.
var quarter = cc.ProgressTimer.create(quadrants());
quarter.setScale(3);
quarter.setPosition(270, 480);
scene.addChild(quarter);

// A bar growing rightwards from the left edge, stopped at half: red over blue.
var bar = new cc.ProgressTimer();
assert.equal(bar.getSprite(), null, "no sprite before initWithSprite");
var barSprite = quadrants();
assert.ok(bar.initWithSprite(barSprite));
assert.ok(bar.getSprite() === barSprite);
bar.setType(1);
assert.equal(bar.getType(), 1);
bar.setMidpoint({ x: 0, y: 0 });
bar.setBarChangeRate({ x: 1, y: 0 });
assert.equal(JSON.stringify(bar.getBarChangeRate()), JSON.stringify({ x: 1, y: 0 }));
bar.setMidpoint({ x: -1, y: 2 });
assert.equal(JSON.stringify(bar.getMidpoint()), JSON.stringify({ x: 0, y: 1 }), "the midpoint is clamped");
bar.setScale(3);
bar.setPosition(420, 480);
scene.addChild(bar);

var toFull = cc.ProgressTo.create(0.1, 100);
assert.ok(toFull instanceof cc.ProgressTo && toFull instanceof cc.ActionInterval);
assert.near(toFull.getDuration(), 0.1, 1e-6);
assert.near(cc.ProgressTo.create(2, "50").getDuration(), 2, 0, "numbers from strings");
var toQuarter = new cc.ProgressFromTo();
assert.ok(toQuarter.initWithDuration(0.1, 0, 25));
var toHalf = new cc.ProgressTo();
assert.ok(toHalf.initWithDuration(0.1, 50));
full.runAction(toFull);
quarter.runAction(toQuarter);
bar.runAction(toHalf);

// --- clipping node ---------------------------------------------------------

var stencil = cc.DrawNode.create();
stencil.drawSolidCircle({ x: 0, y: 0 }, 60, 0, 48, white);
var clipper = cc.ClippingNode.create(stencil);
assert.ok(clipper.getStencil() === stencil);
assert.equal(clipper.getAlphaThreshold(), 1);
assert.equal(clipper.isInverted(), false);
clipper.setAlphaThreshold("0.5");
assert.equal(clipper.getAlphaThreshold(), 0.5, "numbers from strings");
clipper.setAlphaThreshold(1);
clipper.addChild(quadrants(5));
clipper.setPosition(620, 480);
scene.addChild(clipper);
// One without a stencil yet, given one later.
var bare = cc.ClippingNode.create();
assert.equal(bare.getStencil(), null);
var square = cc.DrawNode.create();
square.drawSolidRect({ x: -40, y: -40 }, { x: 40, y: 40 }, white);
bare.setStencil(square);
bare.setInverted(true);
assert.ok(bare.getStencil() === square && bare.isInverted());
var ring = cc.LayerColor.create({ r: 255, g: 0, b: 255, a: 255 }, 120, 120);
ring.setPosition(-60, -60);
bare.addChild(ring);
bare.setPosition(820, 480);
scene.addChild(bare);

// --- motion streak ---------------------------------------------------------

var streak = cc.MotionStreak.create(0.5, 1, 12, { r: 255, g: 255, b: 0 }, "white.png");
assert.ok(streak instanceof cc.MotionStreak);
assert.ok(streak.getTexture() instanceof cc.Texture2D);
assert.ok(streak.isFastMode());
streak.setFastMode("");
assert.ok(!streak.isFastMode(), "an empty string is false");
var texture = streak.getTexture();
var fromTexture = cc.MotionStreak.create(1, 2, 3, { r: 0, g: 0, b: 255 }, texture);
assert.ok(fromTexture.getTexture() === texture, "the texture form takes the texture object");
var untextured = cc.MotionStreak.create(1, 2, 3, { r: 0, g: 0, b: 255 }, null);
assert.ok(untextured instanceof cc.MotionStreak,
    "null reads as the file name \"null\", which does not load: the streak is made all the same");
assert.equal(untextured.getTexture(), null);
var unloaded = new cc.MotionStreak();
assert.equal(unloaded.initWithFade(1, 2, 3, { r: 0, g: 0, b: 255 }, "absent.png"), true);
assert.equal(unloaded.getTexture(), null);
streak.tintWithColor({ r: 0, g: 255, b: 255 });
assert.equal(streak.getColor().r, 0);
assert.equal(JSON.stringify(streak.getBlendFunc()), JSON.stringify({ src: 770, dst: 771 }));
scene.addChild(streak);
var head = { x: 60, y: 300 };
streak.setPosition(head.x, head.y);

// --- render texture --------------------------------------------------------

var canvas = cc.RenderTexture.create(64, 64);
assert.ok(canvas instanceof cc.RenderTexture);
assert.equal(canvas.getSprite().getTexture().getPixelFormat(), 2, "RGBA8888 by default");
assert.equal(canvas.newImage(), null, "images have no script object");
canvas.setPosition(120, 150);
canvas.setScale(2);
scene.addChild(canvas);

var saved = {};
function remember(kind) {
    return function (rt, path) {
        saved[kind] = { self: this === canvas, rt: rt === canvas, path: path };
    };
}

// --- failure texts ---------------------------------------------------------

var node = new cc.Node();
assert.throws(function () { cc.ClippingNode.create(null); }, "js_calyx_ClippingNode_create : wrong number of arguments");
assert.throws(function () { cc.ClippingNode.create({}); }, "Invalid Native Object");
assert.throws(function () { clipper.init(5); }, "js_calyx_ClippingNode_init : wrong number of arguments");
assert.throws(function () { cc.MotionStreak.create(1, 2, 3, white); },
    "js_calyx_MotionStreak_create : wrong number of arguments");
assert.throws(function () { streak.tintWithColor(5); },
    "js_calyx_MotionStreak_tintWithColor : Error processing arguments");
assert.throws(function () { cc.MotionStreak.prototype.reset.call(node); },
    "js_calyx_MotionStreak_reset : Invalid Native Object");
assert.throws(function () { full.setType("x"); }, "js_calyx_ProgressTimer_setType : Error processing arguments");
assert.throws(function () { full.setReverseDirection(); },
    "js_calyx_ProgressTimer_setReverseDirection : wrong number of arguments");
assert.throws(function () { cc.ProgressTimer.create(null); },
    "js_calyx_ProgressTimer_create : Error processing arguments");
assert.throws(function () { canvas.beginWithClear(1, 0, 0); },
    "js_calyx_RenderTexture_beginWithClear : wrong number of arguments");
assert.throws(function () { canvas.newImage(true, 2); },
    "js_calyx_RenderTexture_newImage : wrong number of arguments: 2, was expecting 0");
assert.throws(function () { canvas.setSprite(null); }, "js_calyx_RenderTexture_setSprite : Error processing arguments");
assert.throws(function () { canvas.saveToFile("a.png", 1, true, null, 5); },
    "js_calyx_RenderTexture_saveToFile : wrong number of arguments");
assert.throws(function () { cc.ProgressFromTo.create(1, 2); },
    "js_calyx_ProgressFromTo_create : wrong number of arguments");
assert.throws(function () { cc.ProgressFromTo.prototype.initWithDuration.call(cc.ProgressFromTo.prototype, 1, 2, 3); },
    "js_calyx_ProgressFromTo_initWithDuration : Invalid Native Object");

if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

// --- the frames ------------------------------------------------------------

var percentages = [];
assert.frames(12, function (frame) {
    percentages.push(full.getPercentage());
    head.x += 40;
    head.y += frame % 2 ? 30 : -30;
    streak.setPosition(head.x, head.y);
    if (frame === 1) {
        // Grey, then the quadrants drawn over its middle.
        canvas.beginWithClear(0.25, 0.25, 0.25, 1);
        var drawn = quadrants();
        drawn.setPosition(32, 32);
        drawn.visit();
        canvas.end();
        assert.equal(canvas.getClearFlags(), 16384);
        assert.equal(JSON.stringify(canvas.getClearColor()), JSON.stringify({ r: 63, g: 63, b: 63, a: 255 }),
            "components times 255, truncated");
        // With a format (the name still chooses PNG or JPEG), and without
        // one: a second argument that is no number is the truth value.
        assert.ok(canvas.saveToFile("canvas.png", 1, true, remember("png")));
        assert.ok(canvas.saveToFile("canvas.jpg", "rgba", remember("jpeg")));
        assert.equal(Object.keys(saved).length, 0, "saves run with the frame's drawing");
    }
    if (frame === 3) {
        assert.ok(saved.png && saved.jpeg, "both callbacks called");
        assert.ok(saved.png.self && saved.png.rt, "the callback's this and first argument are the render texture");
        assert.equal(saved.png.path, files.getWritablePath() + "canvas.png");
        assert.equal(saved.jpeg.path, files.getWritablePath() + "canvas.jpg");
        assert.ok(files.isFileExist(saved.png.path) && files.isFileExist(saved.jpeg.path));
        // The saved picture, shown beside the render texture.
        var copy = cc.Sprite.create(saved.png.path);
        assert.equal(copy.getContentSize().width, 64);
        copy.setScale(2);
        copy.setPosition(300, 150);
        scene.addChild(copy);
        var jpeg = cc.Sprite.create(saved.jpeg.path);
        assert.equal(jpeg.getContentSize().height, 64);
        jpeg.setScale(2);
        jpeg.setPosition(460, 150);
        scene.addChild(jpeg);
    }
}, function () {
    for (var i = 1; i < percentages.length; ++i)
        assert.ok(percentages[i] >= percentages[i - 1], "the percentage only grows: " + percentages.join());
    assert.ok(percentages.some(function (p) { return p > 0 && p < 100; }), "in between: " + percentages.join());
    assert.equal(full.getPercentage(), 100);
    assert.equal(quarter.getPercentage(), 25);
    assert.equal(bar.getPercentage(), 50);
    assert.ok(streak.getParent() === scene);
    // The game ends with this save's callback still waiting (the last frame
    // renders the save; no tick follows): nothing of it may be left behind.
    assert.ok(canvas.saveToFile("last.png", "x", function () { console.log("too late"); }));
    assert.done();
});
