// frames: 60
// Particles from script: "cc.ParticleSystem" is the quad emitter and the
// plain emitter lives on behind it; a system from a plist the suite writes,
// from a dictionary and from nothing; the presets' factories and `new`; the
// property natives with their value forms; emission control; a batch node
// holding two systems; the failure texts. Then frames: the batched systems
// and a preset emit, a stopped system empties, a finished one removes itself.
require("script/assert.js");

var director = cc.Director.getInstance();
var files = cc.FileUtils.getInstance();
var Quad = cc.ParticleSystem;
var Plain = Object.getPrototypeOf(Quad.prototype).constructor;

// --- the two classes behind one name ----------------------------------------------

assert.ok(Plain !== Quad && Plain.prototype === Object.getPrototypeOf(Quad.prototype), "the plain class is the parent");
assert.ok(Object.getPrototypeOf(Plain.prototype) === cc.Node.prototype);
assert.equal(Plain.name, "ParticleSystem");
var quad = new Quad();
var plain = Plain.createWithTotalParticles(4);
assert.ok(quad instanceof Quad && quad instanceof Plain && quad.__nativeObj === true);
assert.ok(plain instanceof Plain && !(plain instanceof Quad), "a plain emitter gets the plain class");
// The quad's own natives refuse a plain emitter: its engine object is no quad.
assert.throws(function () { quad.setTextureWithRect.call(plain, new cc.Texture2D(), { x: 0, y: 0, width: 1, height: 1 }); },
              "js_calyx_ParticleSystemQuad_setTextureWithRect : Invalid Native Object");
// `new` makes what create() makes; init makes the same again.
assert.equal(quad.getTotalParticles(), 150);
assert.equal(quad.init(), true);
assert.equal(quad.getTotalParticles(), 150);
assert.equal(Quad.create().getTotalParticles(), 150);
assert.equal(Quad.createWithTotalParticles(12).getTotalParticles(), 12);
assert.equal(Plain.createWithTotalParticles(-1), null, "a refused capacity");

// Script subclasses: the only "ctor" is the plain class's, and it makes an
// emitter of the class the subclass extends; a "_ctor" of the subclass's own
// takes the arguments, over a bare emitter.
function Sub(capacity) { this.ctor(capacity); }
Sub.prototype = Object.create(Quad.prototype);
Sub.prototype._ctor = function (capacity) { this.madeWith = capacity; };
var sub = new Sub(7);
assert.equal(sub.madeWith, 7, "_ctor ran with the arguments");
assert.equal(sub.getTotalParticles(), 0);
sub.setDisplayFrame(cc.SpriteFrame.create("white.png", cc.rect(0, 0, 2, 2)));
assert.equal(sub.initWithTotalParticles(5), true);
assert.equal(sub.getTotalParticles(), 5);

// --- systems from a plist, a dictionary, nothing --------------------------------------

// The plist goes beside the suite's texture, whose name it gives.
var texturePath = files.fullPathForFilename("white.png");
var folder = texturePath.slice(0, texturePath.lastIndexOf("/") + 1);
var flame = {
    maxParticles: 40, duration: -1, emitterType: 0, particleLifespan: 0.25, particleLifespanVariance: 0,
    angle: 90, angleVariance: 20, speed: 80, speedVariance: 10, gravityx: 0, gravityy: -30,
    sourcePositionx: 0, sourcePositiony: 0, sourcePositionVariancex: 4, sourcePositionVariancey: 0,
    startParticleSize: 12, startParticleSizeVariance: 0, finishParticleSize: 4, finishParticleSizeVariance: 0,
    startColorRed: 1, startColorGreen: 0.5, startColorBlue: 0, startColorAlpha: 1,
    finishColorRed: 1, finishColorGreen: 0, finishColorBlue: 0, finishColorAlpha: 0,
    blendFuncSource: 770, blendFuncDestination: 1, textureFileName: "white.png"
};
assert.equal(files.writeToFile(flame, folder + "flame.plist"), true);
var broken = JSON.parse(JSON.stringify(flame));
broken.emitterType = 5;
assert.equal(files.writeToFile(broken, folder + "broken.plist"), true);

var fromFile = Quad.create("flame.plist");
assert.ok(fromFile instanceof Quad);
assert.equal(fromFile.getTotalParticles(), 40);
assert.near(fromFile.getLife(), 0.25, 1e-6);
assert.near(fromFile.getEmissionRate(), 160, 1e-3, "capacity over life");
assert.equal(JSON.stringify(fromFile.getStartColor()), JSON.stringify({ r: 255, g: 127, b: 0, a: 255 }));
assert.equal(JSON.stringify(fromFile.getGravity()), JSON.stringify({ x: 0, y: -30 }));
assert.equal(JSON.stringify(fromFile.getBlendFunc()), JSON.stringify({ src: 770, dst: 1 }));
assert.equal(fromFile.isBlendAdditive(), true);
assert.ok(fromFile.getTexture() instanceof cc.Texture2D, "the texture beside the plist");
assert.equal(Quad.create("broken.plist"), null, "an emitter type the engine does not know");
assert.equal(Plain.create("flame.plist").getTotalParticles(), 40);
assert.equal(new Quad().initWithFile("flame.plist"), true);

// One argument: an object is a dictionary, anything else a file name.
var fromMap = Quad.create(flame);
assert.ok(fromMap instanceof Quad, "a dictionary, not a file called [object Object]");
assert.equal(fromMap.getTotalParticles(), 40);
assert.equal(Quad.create(undefined).getTotalParticles(), 0, "a missing file is an empty plist");

var initialised = new Quad();
assert.equal(initialised.initWithDictionary(flame, folder), true);
assert.ok(initialised.getTexture() instanceof cc.Texture2D, "the directory locates the texture");
assert.equal(initialised.initWithDictionary(undefined), true, "undefined is an empty dictionary");
assert.equal(initialised.getTotalParticles(), 0);
assert.equal(initialised.initWithDictionary(broken), false);

// --- presets ------------------------------------------------------------------------

var presets = [
    [cc.ParticleFire, 250], [cc.ParticleFireworks, 1500], [cc.ParticleSun, 350], [cc.ParticleGalaxy, 200],
    [cc.ParticleFlower, 250], [cc.ParticleMeteor, 150], [cc.ParticleSpiral, 500], [cc.ParticleExplosion, 700],
    [cc.ParticleSmoke, 200], [cc.ParticleSnow, 700], [cc.ParticleRain, 1000]
];
presets.forEach(function (entry) {
    var Preset = entry[0], name = Preset.name;
    var made = Preset.create();
    assert.ok(Object.getPrototypeOf(made) === Preset.prototype && made instanceof Quad, name + " class");
    assert.equal(made.getTotalParticles(), entry[1], name + " capacity");
    assert.ok(made.getTexture() instanceof cc.Texture2D, name + " texture");
    assert.equal(Preset.createWithTotalParticles(30).getTotalParticles(), 30, name);
    var bare = new Preset();
    assert.equal(bare.getTotalParticles(), entry[1], name + ": new makes what create() makes");
    assert.equal(bare.init(), true);
    assert.equal(bare.getTotalParticles(), entry[1], name + " after init");
    assert.equal(bare.initWithTotalParticles(9), true);
    assert.equal(bare.getTotalParticles(), 9);
    assert.throws(function () { Preset.create(1); }, "js_calyx_" + name + "_create : wrong number of arguments");
});
// Fire has no initWithTotalParticles of its own; the emitter's native runs
// the fire preset's operation all the same.
assert.ok(!cc.ParticleFire.prototype.hasOwnProperty("initWithTotalParticles"));
assert.ok(cc.ParticleSun.prototype.hasOwnProperty("initWithTotalParticles"));
var fire = new cc.ParticleFire();
assert.equal(fire.initWithTotalParticles(20), true);
assert.equal(fire.getDuration(), -1);
assert.equal(fire.isBlendAdditive(), true);
assert.throws(function () { fire.initWithTotalParticles(); },
              "js_calyx_ParticleSystem_initWithTotalParticles : wrong number of arguments: 0, was expecting 1");

// --- properties ---------------------------------------------------------------------

var props = Quad.createWithTotalParticles(10);
// [getter, setter, value written, value read back]
[
    ["getDuration", "setDuration", 2.5, 2.5], ["getEmissionRate", "setEmissionRate", "12", 12],
    ["getLife", "setLife", 1.5, 1.5], ["getLifeVar", "setLifeVar", 0.25, 0.25],
    ["getAngle", "setAngle", -45, -45], ["getAngleVar", "setAngleVar", 5, 5],
    ["getStartSize", "setStartSize", 8, 8], ["getStartSizeVar", "setStartSizeVar", 1, 1],
    ["getEndSize", "setEndSize", -1, -1], ["getEndSizeVar", "setEndSizeVar", 2, 2],
    ["getStartSpin", "setStartSpin", 30, 30], ["getStartSpinVar", "setStartSpinVar", 3, 3],
    ["getEndSpin", "setEndSpin", 60, 60], ["getEndSpinVar", "setEndSpinVar", 6, 6],
    ["getSpeed", "setSpeed", 40, 40], ["getSpeedVar", "setSpeedVar", 4, 4],
    ["getTangentialAccel", "setTangentialAccel", 7, 7], ["getTangentialAccelVar", "setTangentialAccelVar", 0.5, 0.5],
    ["getRadialAccel", "setRadialAccel", -7, -7], ["getRadialAccelVar", "setRadialAccelVar", 1, 1],
    ["getStartRadius", "setStartRadius", 50, 50], ["getStartRadiusVar", "setStartRadiusVar", 5, 5],
    ["getEndRadius", "setEndRadius", 10, 10], ["getEndRadiusVar", "setEndRadiusVar", 1, 1],
    ["getRotatePerSecond", "setRotatePerSecond", 90, 90], ["getRotatePerSecondVar", "setRotatePerSecondVar", 9, 9],
    ["getRotationIsDir", "setRotationIsDir", "yes", true], ["isAutoRemoveOnFinish", "setAutoRemoveOnFinish", 1, true],
    ["isOpacityModifyRGB", "setOpacityModifyRGB", "", false], ["isBlendAdditive", "setBlendAdditive", true, true],
    ["getPositionType", "setPositionType", 1.9, 1], ["getEmitterMode", "setEmitterMode", "1", 1],
    ["getAtlasIndex", "setAtlasIndex", 3, 3], ["getTotalParticles", "setTotalParticles", 25, 25]
].forEach(function (row) {
    props[row[1]](row[2]);
    assert.equal(props[row[0]](), row[3], row[0]);
});
// The gravity-mode setters work in radius mode too, and a float takes NaN.
assert.equal(props.getEmitterMode(), 1);
props.setSpeed("fast");
assert.ok(isNaN(props.getSpeed()), "NaN stored");
// Colours are 0..255 on the script side, truncated on the way back.
props.setStartColor({ r: 255, g: 0, b: 0, a: 255 });
assert.equal(JSON.stringify(props.getStartColor()), JSON.stringify({ r: 255, g: 0, b: 0, a: 255 }));
props.setEndColorVar({ r: 100, g: 50.9, b: 0, a: 10 });
assert.equal(JSON.stringify(props.getEndColorVar()), JSON.stringify({ r: 100, g: 50, b: 0, a: 10 }));
props.setStartColorVar({ r: 1, g: 2, b: 3, a: 4 });
props.setEndColor({ r: 5, g: 6, b: 7, a: 8 });
assert.equal(props.getStartColorVar().b + props.getEndColor().g, 9);
props.setSourcePosition({ x: 3, y: 4 });
props.setPosVar({ x: 5, y: 6 });
props.setGravity({ x: 0, y: -9 });
props.setBlendFunc({ src: 1, dst: 771 });
// Reads are copies: changing one changes nothing in the emitter.
[["getSourcePosition", "x", 3], ["getPosVar", "y", 6], ["getGravity", "y", -9], ["getStartColor", "r", 255],
 ["getBlendFunc", "dst", 771]].forEach(function (row) {
    var read = props[row[0]]();
    assert.ok(read !== props[row[0]](), row[0] + " answers a new object");
    read[row[1]] = 42;
    assert.equal(props[row[0]]()[row[1]], row[2], row[0]);
});
assert.equal(props.isBlendAdditive(), false);

[
    ["setPositionType('fast')", "js_calyx_ParticleSystem_setPositionType : Error processing arguments"],
    ["setGravity(5)", "js_calyx_ParticleSystem_setGravity : Error processing arguments"],
    ["setTexture(null)", "js_calyx_ParticleSystem_setTexture : Error processing arguments"],
    ["setBatchNode(null)", "js_calyx_ParticleSystem_setBatchNode : Error processing arguments"],
    ["setStartColor('red')", "js_calyx_ParticleSystem_setStartColor : Error processing arguments"],
    ["setAtlasIndex(2147483647)", "js_calyx_ParticleSystem_setAtlasIndex : Error processing arguments"],
    ["setAtlasIndex(-1)", "js_calyx_ParticleSystem_setAtlasIndex : Error processing arguments"],
    ["getSpeed(1)", "js_calyx_ParticleSystem_getSpeed : wrong number of arguments: 1, was expecting 0"],
    ["setLife()", "js_calyx_ParticleSystem_setLife : wrong number of arguments: 0, was expecting 1"],
    ["setScale(1, 2)", "js_calyx_ParticleSystem_setScale : wrong number of arguments: 2, was expecting 1"],
    ["initParticle()", "js_calyx_ParticleSystem_initParticle : wrong number of arguments: 0, was expecting 1"],
    ["initParticle({})", "js_calyx_ParticleSystem_initParticle : Error processing arguments"],
    ["updateQuadWithParticle({}, { x: 1, y: 2 })",
     "js_calyx_ParticleSystem_updateQuadWithParticle : Error processing arguments"],
    ["initWithDictionary({}, 'a', 'b')", "js_calyx_ParticleSystem_initWithDictionary : wrong number of arguments"],
    ["initWithDictionary(5)", "js_calyx_ParticleSystem_initWithDictionary : wrong number of arguments"],
    ["setTextureWithRect(5, { x: 0, y: 0, width: 1, height: 1 })",
     "js_calyx_ParticleSystemQuad_setTextureWithRect : Error processing arguments"],
    ["listenRendererRecreated(null)", "js_calyx_ParticleSystemQuad_listenRendererRecreated : Error processing arguments"],
    ["setDisplayFrame({})", "Invalid Native Object"]
].forEach(function (row) {
    assert.throws(function () { return eval("props." + row[0]); }, row[1], row[0]);
});
[
    ["create('a', 'b')", "js_calyx_ParticleSystemQuad_create : wrong number of arguments"],
    ["createWithTotalParticles()", "js_calyx_ParticleSystemQuad_createWithTotalParticles : wrong number of arguments"],
    ["createWithTotalParticles('x')", "js_calyx_ParticleSystemQuad_createWithTotalParticles : Error processing arguments"]
].forEach(function (row) {
    assert.throws(function () { return eval("Quad." + row[0]); }, row[1], row[0]);
});
assert.throws(function () { Plain.create(); }, "js_calyx_ParticleSystem_create : wrong number of arguments");
assert.throws(function () { props.getLife.call(new cc.Node()); }, "js_calyx_ParticleSystem_getLife : Invalid Native Object");

// Scale and rotation reach the node.
props.setScale(2);
props.setScaleY(3);
props.setRotation(45);
assert.equal(props.getScaleX() + "," + props.getScaleY() + "," + props.getRotation(), "2,3,45");

// --- emission control -----------------------------------------------------------------

var small = Quad.create(flame);
small.setTotalParticles(3);
assert.equal(small.getParticleCount(), 0);
assert.equal([small.addParticle(), small.addParticle(), small.addParticle()].join(), "true,true,true");
assert.equal(small.isFull(), true);
assert.equal(small.addParticle(), false, "no room past the capacity");
assert.equal(small.getParticleCount(), 3);
assert.equal(small.isActive(), true);
small.stopSystem();
assert.equal(small.isActive(), false);
small.resetSystem();
assert.equal(small.isActive(), true);
small.updateWithNoTime();
assert.equal(small.getParticleCount(), 0, "a reset ends the live particles at the next update");
small.postStep();

// --- a batch node holding two systems ----------------------------------------------------

assert.throws(function () { cc.ParticleBatchNode.create(); },
              "js_calyx_ParticleBatchNode_create : wrong number of arguments");
assert.throws(function () { cc.ParticleBatchNode.create("white.png", "x"); },
              "js_calyx_ParticleBatchNode_create : Error processing arguments");
var batch = cc.ParticleBatchNode.create("white.png", 64);
assert.ok(batch instanceof cc.ParticleBatchNode && batch.getTexture() instanceof cc.Texture2D);
assert.equal(batch.getTextureAtlas(), null, "atlases have no script form");
var byTexture = cc.ParticleBatchNode.createWithTexture(batch.getTexture());
assert.ok(byTexture.getTexture() === batch.getTexture(), "one script object per texture");

var left = Quad.create(flame), right = Quad.create(flame);
[left, right].forEach(function (system) { system.setTexture(batch.getTexture()); });
batch.addChild(left, 1);
batch.addChild(right, 2);
batch.addChild(Plain.createWithTotalParticles(3));
assert.equal(batch.getChildrenCount(), 2, "only quad systems join a batch node");
assert.ok(left.getBatchNode() === batch && right.getBatchNode() === batch);
assert.equal(left.getAtlasIndex() + "," + right.getAtlasIndex(), "0,40", "runs one after another");
var blend = batch.getBlendFunc();
blend.src = 0;
assert.ok(batch.getBlendFunc().src !== 0, "a copy");
batch.setBlendFunc({ src: 770, dst: 1 });
assert.equal(batch.getBlendFunc().dst, 1);
left.setBatchNode(batch);

[
    ["removeChildAtIndex(2, true)", "js_calyx_ParticleBatchNode_removeChildAtIndex : Error processing arguments"],
    ["removeChildAtIndex(-1, true)", "js_calyx_ParticleBatchNode_removeChildAtIndex : Error processing arguments"],
    ["disableParticle(1000)", "js_calyx_ParticleBatchNode_disableParticle : Error processing arguments"],
    ["disableParticle(-1)", "js_calyx_ParticleBatchNode_disableParticle : Error processing arguments"],
    ["insertChild(Plain.createWithTotalParticles(2), 0)", "js_calyx_ParticleBatchNode_insertChild : Error processing arguments"],
    ["insertChild(left, 0)", "js_calyx_ParticleBatchNode_insertChild : Error processing arguments"],
    ["insertChild(null, 0)", "js_calyx_ParticleBatchNode_insertChild : Error processing arguments"],
    ["insertChild(new cc.Node(), 0)", "Invalid Native Object"],
    ["setTextureAtlas(new cc.Node())", "Invalid Native Object"],
    ["setTextureAtlas(5)", "js_calyx_ParticleBatchNode_setTextureAtlas : Error processing arguments"],
    ["setTexture(null)", "js_calyx_ParticleBatchNode_setTexture : Error processing arguments"],
    ["initWithTexture(5, 10)", "js_calyx_ParticleBatchNode_initWithTexture : Error processing arguments"],
    ["getTexture(1)", "js_calyx_ParticleBatchNode_getTexture : wrong number of arguments: 1, was expecting 0"]
].forEach(function (row) {
    assert.throws(function () { return eval("batch." + row[0]); }, row[1], row[0]);
});
// Only the batch node a system is a child of can be given to setBatchNode.
assert.throws(function () { small.setBatchNode(batch); },
              "js_calyx_ParticleSystem_setBatchNode : Error processing arguments");
assert.equal(small.getBatchNode(), null);
batch.disableParticle(63);

// A third system in and out again by index.
var third = Quad.createWithTotalParticles(5);
batch.addChild(third, 3);
assert.equal(third.getAtlasIndex(), 80);
batch.removeChildAtIndex(2, true);
assert.equal(third.getBatchNode(), null);
assert.equal(batch.getChildrenCount(), 2);

// Script subclasses of the batch node make theirs with "ctor".
function Batch(file) { this.ctor(file); }
Batch.prototype = Object.create(cc.ParticleBatchNode.prototype);
Batch.prototype._ctor = function (file) { this.initWithFile(file, 8); };
var ownBatch = new Batch("white.png");
assert.ok(ownBatch.getTexture() instanceof cc.Texture2D);
var empty = new cc.ParticleBatchNode();
assert.equal(empty.getTexture(), null);
assert.equal(empty.initWithTexture(batch.getTexture(), 4), true);
ownBatch.removeAllChildrenWithCleanup(true);

// --- frames -----------------------------------------------------------------------------

var scene = new cc.Scene();
var win = director.getWinSize();
batch.setPosition(win.width / 2, win.height / 2);
left.setPosition(-60, 0);
right.setPosition(60, 0);
scene.addChild(batch);

var sun = cc.ParticleSun.createWithTotalParticles(60);
scene.addChild(sun);

// Stopped after ten frames; its particles live a quarter of a second.
var stopping = Quad.create(flame);
stopping.setPosition(40, 40);
scene.addChild(stopping);

// Emits for a tenth of a second, then leaves its parent when empty.
var finishing = Quad.create(flame);
finishing.setDuration(0.1);
finishing.setAutoRemoveOnFinish(true);
scene.addChild(finishing);
var childrenAtStart = scene.getChildrenCount();

if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

var peak = { left: 0, right: 0, sun: 0, stopping: 0 };
assert.frames(55, function (frame) {
    peak.left = Math.max(peak.left, left.getParticleCount());
    peak.right = Math.max(peak.right, right.getParticleCount());
    peak.sun = Math.max(peak.sun, sun.getParticleCount());
    peak.stopping = Math.max(peak.stopping, stopping.getParticleCount());
    if (frame === 10)
        stopping.stopSystem();
}, function () {
    assert.ok(peak.left > 0 && peak.left <= 40 && peak.right > 0, "both batched systems emitted");
    assert.ok(peak.sun > 0 && peak.sun <= 60, "the preset emitted");
    assert.ok(peak.stopping > 0 && stopping.getParticleCount() === 0, "a stopped system empties");
    assert.equal(stopping.isActive(), false);
    assert.equal(scene.getChildrenCount(), childrenAtStart - 1, "a finished system left its parent");
    assert.throws(function () { finishing.getParent(); }, "js_calyx_Node_getParent : Invalid Native Object",
                  "and was destroyed with its last reference");
    assert.equal(left.getBatchNode(), batch);
    assert.done();
});
