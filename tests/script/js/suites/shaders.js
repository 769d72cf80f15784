// frames: 16
// Cameras, shader programs and the texture cache as a game script uses them:
// a second camera drawing the nodes of its mask, a program compiled from the
// script's sources drawing a sprite while the script changes its uniforms
// every frame, the shader cache keeping it under a key of the game's, and
// asynchronous texture loads whose callbacks arrive in later frames (with
// null for a missing or broken file, and without harm when what the callback
// works on is gone).
require("script/assert.js");

var director = cc.Director.getInstance();
var size = director.getWinSize();
var scene = new cc.Scene();

// --- cameras -----------------------------------------------------------------

var side = cc.Camera.createOrthographic(size.width, size.height, -1024, 1024);
assert.ok(side instanceof cc.Camera && side instanceof cc.Node);
assert.equal(side.getType(), 2);
side.setCameraFlag(2);
scene.addChild(side);
var seenBySide = cc.Sprite.create("quadrants.png");
seenBySide.setPosition(100, 100);
seenBySide.setCameraMask(2);
scene.addChild(seenBySide);
// A node drawn in script notes the camera it is drawn for: only the side
// camera shares its mask.
var probe = cc.GLNode.create();
scene.addChild(probe);
probe.release(); // the scene holds it now
probe.setCameraMask(2);
var visitors = [];
probe.draw = function () { visitors.push(cc.Camera.getVisitingCamera()); };
var perspective = cc.Camera.createPerspective(60, size.width / size.height, 1, 1000);
assert.equal(perspective.getType(), 1);
assert.equal(JSON.stringify(Object.keys(perspective.getViewProjectionMatrix())),
    JSON.stringify(["a", "b", "c", "d", "tx", "ty"]));
assert.equal(cc.Camera.getVisitingCamera(), null, "no camera outside rendering");

// --- a program from the script's sources ------------------------------------

var vsh = "attribute vec4 a_position; attribute vec2 a_texCoord; varying vec2 v_texCoord;\n" +
          "void main() { gl_Position = CC_PMatrix * a_position; v_texCoord = a_texCoord; }";
var fsh = "varying vec2 v_texCoord; uniform float u_fade; uniform int u_invert;\n" +
          "void main() { vec4 c = texture2D(CC_Texture0, v_texCoord);\n" +
          "  vec3 rgb = u_invert == 1 ? vec3(1.0) - c.rgb : c.rgb; gl_FragColor = vec4(rgb * u_fade, c.a); }";
var program = cc.GLProgram.createWithByteArrays(vsh, fsh);
assert.ok(program instanceof cc.GLProgram, "compiled and linked");
var fade = program.getUniformLocationForName("u_fade");
var invert = program.getUniformLocation("u_invert");
assert.ok(fade >= 0 && invert >= 0 && fade !== invert);
assert.equal(program.getUniform("u_fade"), null, "uniform records have no script form");
program.use();
program.setUniformLocationI32(invert, 1);
program.setUniformLocationF32(fade, 1);
var shaded = cc.Sprite.create("quadrants.png");
shaded.setShaderProgram(program);
shaded.setScale(4);
shaded.setPosition(size.width / 2, size.height / 2);
scene.addChild(shaded);
assert.ok(shaded.getShaderProgram() === program);

var shaders = cc.ShaderCache.getInstance();
assert.ok(shaders === cc.ShaderCache.getInstance(), "one script object for the shared cache");
shaders.addProgram(program, "game:fade");
assert.ok(shaders.getProgram("game:fade") === program);
assert.equal(shaders.getProgram("game:none"), null);

assert.throws(function () { program.setUniformLocationWith3iv(invert, [1, 2, 3], 1); },
    "js_calyx_GLProgram_setUniformLocationWith3iv : Error processing arguments");
assert.throws(function () { program.addAttribute("a_position"); },
    "js_calyx_GLProgram_bindAttribLocation : wrong number of arguments: 1, was expecting 2");

// --- the texture cache ------------------------------------------------------

var cache = director.getTextureCache();
var frame = 0;
var arrived = {};
function arrival(name) {
    return function (texture) {
        arrived[name] = { frame: frame, self: this === cache, texture: texture };
    };
}
// The loaded texture goes on a sprite as it arrives.
var loaded = cc.Sprite.create();
loaded.setPosition(300, 100);
loaded.setScale(8);
scene.addChild(loaded);
cache.addImageAsync("white.png", function (texture) {
    arrival("white").call(this, texture);
    loaded.setTexture(texture);
    loaded.setTextureRect({ x: 0, y: 0, width: 8, height: 8 });
});
cache.addImageAsync("missing.png", arrival("missing"));
cache.addImageAsync("broken.png", arrival("broken"));
// The sprite the callback works on leaves the scene and goes before the load
// is over: the callback meets an error it can catch.
var doomed = new cc.Sprite();
scene.addChild(doomed);
var doomedSaw = null;
cache.addImageAsync("other.png", function (texture) {
    try {
        doomed.setTexture(texture);
        doomedSaw = "set";
    } catch (e) {
        doomedSaw = e.message;
    }
});
doomed.removeFromParent();
assert.equal(Object.keys(arrived).length, 0, "nothing before a later frame");
assert.throws(function () { cache.addImageAsync("white.png"); },
    "js_calyx_TextureCache_addImageAsync : wrong number of arguments: 1, was expecting 2");

if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

assert.frames(15, function (n) {
    frame = n;
    // The script changes the uniform every frame: a fade from full to dark.
    program.use();
    program.setUniformLocationF32(fade, 1 - n / 20);
}, function () {
    ["white", "missing", "broken"].forEach(function (name) {
        assert.ok(arrived[name], name + " called back");
        assert.ok(arrived[name].self, name + ": this is the cache");
        assert.ok(arrived[name].frame >= 1, name + " in a later frame");
    });
    assert.ok(arrived.white.frame < arrived.missing.frame && arrived.missing.frame < arrived.broken.frame,
        "one load completes per frame, in request order");
    assert.ok(arrived.white.texture instanceof cc.Texture2D);
    assert.ok(arrived.white.texture === cache.getTextureForKey("white.png"));
    assert.equal(arrived.missing.texture, null);
    assert.equal(arrived.broken.texture, null);
    assert.ok(loaded.getTexture() === arrived.white.texture);
    assert.equal(doomedSaw, "js_calyx_Sprite_setTexture : Invalid Native Object", "the sprite was gone");
    assert.ok(visitors.length > 0 && visitors.every(function (c) { return c === side; }),
        "drawn for the side camera only: " + visitors.length);
    assert.equal(cc.Camera.getVisitingCamera(), null);
    // Cached now: the callback runs before addImageAsync returns.
    var again = null;
    cache.addImageAsync("white.png", function (texture) { again = texture; });
    assert.ok(again === arrived.white.texture, "the same texture object, at once");
    assert.done();
});
