// Cameras, shader programs, the shader cache and the texture cache as scripts
// use them: failure texts, camera factories and matrices, a program compiled
// from script sources drawing a sprite with uniforms set from the script,
// and asynchronous texture loads calling back into the script.

#include "script/generated/BindingsFixture.h"

#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Scene.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace calyx::test {
namespace {

class RenderBindings : public DirectorGLBindingsFixture<64, 64, SpecificsBindingsFixture> {
protected:
    void SetUp() override
    {
        DirectorGLBindingsFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(saveHalvesPicture(game.path() + "halves.png"));
        ASSERT_TRUE(saveHalvesPicture(game.path() + "other.png"));
        std::ofstream(game.path() + "broken.png") << "\x89PNG\r\n\x1a\nnot really";
        Director::getInstance()->getTextureCache()->removeAllTextures();
        log.clear();
    }

    void TearDown() override
    {
        Director::getInstance()->getTextureCache()->unbindAllImageAsync();
        DirectorGLBindingsFixture::TearDown();
    }

    // Scheduler ticks (the loader thread decodes meanwhile) until the script
    // condition holds or two seconds passed.
    bool tickUntil(const std::string& condition)
    {
        for (int i = 0; i < 400; ++i) {
            if (run(condition) == "true")
                return true;
            Director::getInstance()->getScheduler()->update(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Clears to black and renders the script's scene once (entered first:
    // its cameras join it then).
    void renderScene(const char* variable)
    {
        Scene* scene = native<Scene>(variable);
        ASSERT_NE(scene, nullptr);
        if (!scene->isRunning())
            scene->onEnter();
        context->clear(0.0f, 0.0f, 0.0f, 1.0f);
        scene->render(Director::getInstance()->getRenderer());
    }

    static std::string rgb(const GLTestContext::Pixel& p)
    {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
};

TEST_F(RenderBindings, FailureTextsNameTheEngineOperations)
{
    run("var n = new cc.Node(); var cam = cc.Camera.create(); var p = new cc.GLProgram();"
        "var sc = cc.ShaderCache.getInstance(); var tc = new cc.TextureCache(); var v = {x: 0, y: 0, z: 0};");
    const std::vector<FailureCase> cases = {
        // Camera.
        { "cam.lookAt(v)", "js_calyx_Camera_lookAt : wrong number of arguments: 1, was expecting 2", nullptr },
        { "cc.Camera.create(1)", "js_calyx_Camera_create : wrong number of arguments", nullptr },
        { "cc.Camera.createPerspective(1, 2, 3)", "js_calyx_Camera_createPerspective : wrong number of arguments",
            nullptr },
        { "cam.setAdditionalProjection(5)", "js_calyx_Camera_setAdditionalProjection : Error processing arguments",
            "js_calyx_Camera_setAdditionalProjection" },
        { "cam.setScene(5)", "js_calyx_Camera_setScene : Error processing arguments", "js_calyx_Camera_setScene" },
        { "cam.setScene({})", "Invalid Native Object", "js_calyx_Camera_setScene" },
        { "cam.setScene(n)", "Invalid Native Object", "js_calyx_Camera_setScene" },
        { "cam.lookAt(v, 5)", "js_calyx_Camera_lookAt : Error processing arguments", "js_calyx_Camera_lookAt" },
        { "cc.Camera.prototype.getType.call(n)", "js_calyx_Camera_getType : Invalid Native Object",
            "js_calyx_Camera_getType" },
        // Programs: the array setters fail after their count check, and
        // natives report under the engine operation's name.
        { "p.setUniformLocationWith3iv(0, [1, 2, 3], 1)",
            "js_calyx_GLProgram_setUniformLocationWith3iv : Error processing arguments",
            "js_calyx_GLProgram_setUniformLocationWith3iv" },
        { "p.setUniformLocationWith3iv(0, [1, 2, 3])",
            "js_calyx_GLProgram_setUniformLocationWith3iv : wrong number of arguments: 2, was expecting 3", nullptr },
        { "p.setUniformLocationWithMatrix2fv(0, [1, 0, 0, 1], 1)",
            "js_calyx_GLProgram_setUniformLocationWithMatrix2fv : Error processing arguments",
            "js_calyx_GLProgram_setUniformLocationWithMatrix2fv" },
        { "p.setUniformLocationWith2iv(0, [1, 2], 1)",
            "js_calyx_GLProgram_setUniformLocationWith2iv : Error processing arguments",
            "js_calyx_GLProgram_setUniformLocationWith2iv" },
        { "p.setUniformLocationWith4iv(0, [], 1)",
            "js_calyx_GLProgram_setUniformLocationWith4iv : Error processing arguments",
            "js_calyx_GLProgram_setUniformLocationWith4iv" },
        { "p.setUniformLocationWithMatrix3fv(0, [], 1)",
            "js_calyx_GLProgram_setUniformLocationWithMatrix3fv : Error processing arguments",
            "js_calyx_GLProgram_setUniformLocationWithMatrix3fv" },
        { "p.setUniformLocationWithMatrix4fv(0, [], 1)",
            "js_calyx_GLProgram_setUniformLocationWithMatrix4fv : Error processing arguments",
            "js_calyx_GLProgram_setUniformLocationWithMatrix4fv" },
        { "p.getUniform()", "js_calyx_GLProgram_getUniform : wrong number of arguments: 0, was expecting 1", nullptr },
        { "p.setUniformsForBuiltins(1, 2)", "js_calyx_GLProgram_setUniformsForBuiltins : wrong number of arguments",
            nullptr },
        { "p.setUniformsForBuiltins(5)", "js_calyx_GLProgram_setUniformsForBuiltins : wrong number of arguments",
            nullptr },
        { "p.addAttribute('a')",
            "js_calyx_GLProgram_bindAttribLocation : wrong number of arguments: 1, was expecting 2", nullptr },
        { "p.addAttribute('a', NaN)", "js_calyx_GLProgram_bindAttribLocation : Error processing arguments",
            "js_calyx_GLProgram_bindAttribLocation" },
        { "p.initWithString('x')",
            "js_calyx_GLProgram_initWithByteArrays : wrong number of arguments: 1, was expecting 2", nullptr },
        { "p.init('a.vsh')", "js_calyx_GLProgram_initWithFilenames : wrong number of arguments: 1, was expecting 2",
            nullptr },
        { "p.setUniformLocationI32(0, 'x')", "js_calyx_GLProgram_setUniformLocationWith1i : Error processing arguments",
            "js_calyx_GLProgram_setUniformLocationWith1i" },
        { "cc.GLProgram.createWithByteArrays('x')",
            "js_calyx_GLProgram_createWithByteArrays : wrong number of arguments", nullptr },
        // The shader cache.
        { "cc.ShaderCache.getInstance(1)", "js_calyx_GLProgramCache_getInstance : wrong number of arguments", nullptr },
        { "sc.getProgram()", "js_calyx_GLProgramCache_getGLProgram : wrong number of arguments: 0, was expecting 1",
            nullptr },
        { "sc.addProgram(5, 'k')", "js_calyx_GLProgramCache_addGLProgram : Error processing arguments",
            "js_calyx_GLProgramCache_addGLProgram" },
        { "sc.reloadDefaultShaders(1)",
            "js_calyx_GLProgramCache_reloadDefaultGLPrograms : wrong number of arguments: 1, was expecting 0",
            nullptr },
        // The texture cache.
        { "tc.addImageAsync('halves.png')",
            "js_calyx_TextureCache_addImageAsync : wrong number of arguments: 1, was expecting 2", nullptr },
        { "tc.addImage(5, 'k')", "js_calyx_TextureCache_addImage : wrong number of arguments", nullptr },
        { "tc.addImage()", "js_calyx_TextureCache_addImage : wrong number of arguments", nullptr },
        { "tc.removeTexture(5)", "js_calyx_TextureCache_removeTexture : Error processing arguments",
            "js_calyx_TextureCache_removeTexture" },
        { "tc.removeTexture({})", "Invalid Native Object", "js_calyx_TextureCache_removeTexture" },
        { "tc.removeTexture(n)", "Invalid Native Object", "js_calyx_TextureCache_removeTexture" },
        { "sc.addProgram(n, 'k')", "Invalid Native Object", "js_calyx_GLProgramCache_addGLProgram" },
        { "cc.TextureCache.prototype.getDescription.call(n)",
            "js_calyx_TextureCache_getDescription : Invalid Native Object", "js_calyx_TextureCache_getDescription" },
    };
    expectFailures(cases);
    // A failed asynchronous load request leaves nothing pending.
    EXPECT_EQ(native<TextureCache>("tc")->getAsyncPendingCount(), 0);
}

TEST_F(RenderBindings, CameraFactoriesAndMatrices)
{
    run("var ortho = cc.Camera.createOrthographic(200, 100, -1, 1);"
        "var persp = cc.Camera.createPerspective(60, 1.5, 1, 100);"
        "var bare = new cc.Camera(); function m(x) { return JSON.stringify(x); }");
    expectAnswers({
        { "[ortho instanceof cc.Camera, ortho instanceof cc.Node, typeof ortho.addChild].join()",
            "true,true,function" },
        { "Object.keys(ortho.getProjectionMatrix()).join()", "a,b,c,d,tx,ty" },
        { "var o = ortho.getProjectionMatrix(); [o.a.toFixed(3), o.b, o.c, o.d.toFixed(3), o.tx, o.ty].join()",
            "0.010,0,0,0.020,-1,-1" },
        { "[ortho.getType(), persp.getType(), cc.Camera.create().getType()].join()", "2,1,2" },
        // A camera from `new` has run no init: an identity projection.
        // `new` makes what create() makes: the default camera.
        { "m(bare.getProjectionMatrix()) === m(cc.Camera.create().getProjectionMatrix())", "true" },
        { "[bare.initPerspective('60', '1.5', '1', '100'), bare.getType()].join()", "true,1" },
        { "m(bare.getProjectionMatrix()) === m(persp.getProjectionMatrix())", "true" },
        { "bare.initOrthographic(200, 100, -1, 1) && m(bare.getProjectionMatrix()) === m(ortho.getProjectionMatrix())",
            "true" },
        { "bare.initDefault() && m(bare.getProjectionMatrix()) === m(cc.Camera.create().getProjectionMatrix())",
            "true" },
        { "ortho.setCameraFlag(65537); ortho.getCameraFlag()", "1" },
        { "ortho.setCameraFlag(-1); ortho.getCameraFlag()", "65535" },
        { "ortho.setCameraFlag(6); ortho.getCameraFlag()", "6" },
        { "cc.Camera.getVisitingCamera()", "null" },
        // The additional projection multiplies onto the projection; one the
        // conversion refuses leaves it as it was.
        { "ortho.setAdditionalProjection([2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);"
          "ortho.getProjectionMatrix().a.toFixed(3)",
            "0.020" },
        { "var before = m(ortho.getProjectionMatrix()); try { ortho.setAdditionalProjection([1, 'x']); } catch (e) {}"
          "m(ortho.getProjectionMatrix()) === before",
            "true" },
        { "m(ortho.getViewProjectionMatrix()) === m(ortho.getProjectionMatrix())", "true" },
        // Looking along +x from the origin turns the view a quarter round y.
        { "var c = cc.Camera.createPerspective(60, 1, 1, 100); c.setPosition3D({x: 0, y: 0, z: 0});"
          "c.lookAt({x: 1, y: 0, z: 0}, {x: 0, y: 1, z: 0}); Math.abs(c.getViewMatrix().a) < 1e-6",
            "true" },
    });
    run("var s = new cc.Scene(); ortho.setScene(s);");
    EXPECT_EQ(native<Camera>("ortho")->getOwningScene(), native<Scene>("s"));
    run("var t = new cc.Scene(); ortho.setScene(t);");
    EXPECT_EQ(native<Camera>("ortho")->getOwningScene(), native<Scene>("t"));
}

// A program compiled from the script's sources draws a sprite; its integer
// and float uniforms come from the script. The array setters change nothing.
TEST_F(RenderBindings, ProgramFromScriptSourcesDrawsWithScriptUniforms)
{
    ASSERT_EQ(run("var vsh = 'attribute vec4 a_position; attribute vec2 a_texCoord; varying vec2 v_texCoord;"
                  " void main() { gl_Position = CC_PMatrix * a_position; v_texCoord = a_texCoord; }';"
                  "var fsh = 'varying vec2 v_texCoord; uniform int u_mode; uniform vec4 u_color; uniform ivec3 u_keep;"
                  " void main() { vec4 c = texture2D(CC_Texture0, v_texCoord);"
                  "  if (u_mode == 1) gl_FragColor = vec4(0.0, c.r, 0.0, 1.0);"
                  "  else if (u_mode == 2) gl_FragColor = u_color;"
                  "  else if (u_mode == 3) gl_FragColor = c * vec4(vec3(u_keep), 1.0); else gl_FragColor = c; }';"
                  "var p = new cc.GLProgram();"
                  "[p.initWithString(vsh, fsh), p.addAttribute('a_position', 0), p.addAttribute('a_texCoord', 2),"
                  " p.link()].join()"),
        "true,,,true");
    ASSERT_EQ(
        run("p.updateUniforms(); p.use(); var mode = p.getUniformLocationForName('u_mode');"
            "var color = p.getUniformLocation('u_color');"
            "[mode >= 0, color >= 0, mode !== color, p.getAttribLocation('a_texCoord'), p.getUniform('u_mode'),"
            " p.getVertexAttrib('a_position'), p.getVertexShaderLog() === '' || typeof p.getVertexShaderLog()].join()"),
        "true,true,true,2,,,true");
    run("p.setUniformLocationI32(mode, '1');"
        "var scene = new cc.Scene(); var sprite = cc.Sprite.create('halves.png'); sprite.setScale(8);"
        "sprite.setPosition(32, 32); sprite.setShaderProgram(p); scene.addChild(sprite);");
    ASSERT_EQ(run("sprite.getShaderProgram() === p"), "true");

    // Mode 1, from a numeric string: the texture's red as green.
    renderScene("scene");
    EXPECT_EQ(rgb(context->pixel(16, 32)), "0,255,0");
    EXPECT_EQ(rgb(context->pixel(48, 32)), "0,0,0");

    // Mode 2: the colour uniform from the hand-written float setter.
    run("p.use(); p.setUniformLocationI32(mode, 2); p.setUniformLocationF32(color, 1, 1, 0, 1);");
    renderScene("scene");
    EXPECT_EQ(rgb(context->pixel(16, 32)), "255,255,0");
    EXPECT_EQ(rgb(context->pixel(48, 32)), "255,255,0");

    // The array setters never reach the uniform; the three-int setter does
    // (mode 3 keeps the channels it names: blue only).
    run("p.use(); try { p.setUniformLocationWith3iv(mode, [0, 0, 0], 1); } catch (e) {}");
    renderScene("scene");
    EXPECT_EQ(rgb(context->pixel(16, 32)), "255,255,0");
    run("p.use(); p.setUniformLocationI32(mode, 3); p.setUniformLocationWith3i(p.getUniformLocation('u_keep'), 0, 0, "
        "1);");
    renderScene("scene");
    EXPECT_EQ(rgb(context->pixel(16, 32)), "0,0,0");
    EXPECT_EQ(rgb(context->pixel(48, 32)), "0,0,255");

    // The shader cache holds it under a key of the script's.
    expectAnswers({
        { "var sc = cc.ShaderCache.getInstance(); sc === cc.ShaderCache.getInstance()", "true" },
        { "sc.addProgram(p, 'script:tint'); sc.getProgram('script:tint') === p", "true" },
        { "sc.getProgram('no such key')", "null" },
        { "sc.getProgram('ShaderPositionTextureColor_noMVP') instanceof cc.GLProgram", "true" },
        { "var own = new cc.ShaderCache(); own !== sc && own.getProgram('script:tint') === null", "true" },
    });
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram("script:tint"), native<GLProgram>("p"));

    // Broken sources are reported by the engine and answered as false.
    log.clear();
    EXPECT_EQ(run("cc.GLProgram.createWithByteArrays('void main() { nonsense }', fsh)"), "null");
    EXPECT_EQ(run("var bad = new cc.GLProgram();"
                  "[bad.initWithString('void main() { nonsense }', fsh), bad.getVertexShaderLog().length > 0].join()"),
        "false,true");
    EXPECT_EQ(run("new cc.GLProgram().init('missing.vsh', 'missing.fsh')"), "false");

    // The shared cache destroyed: its old script object reaches nothing, the
    // sprite keeps drawing with its program, and a new cache comes on request.
    EXPECT_EQ(run("cc.ShaderCache.destroyInstance(); try { sc.getProgram('script:tint'); } catch (e) { e.message }"),
        "js_calyx_GLProgramCache_getGLProgram : Invalid Native Object");
    EXPECT_EQ(run("var fresh = cc.ShaderCache.getInstance(); fresh !== sc && fresh.getProgram('script:tint') === null"),
        "true");
    renderScene("scene");
    EXPECT_EQ(rgb(context->pixel(48, 32)), "0,0,255");
    native<Scene>("scene")->onExit();
}

TEST_F(RenderBindings, SynchronousTextureCache)
{
    run("var tc = cc.Director.getInstance().getTextureCache(); var t = tc.addImage('halves.png');");
    expectAnswers({
        { "[t instanceof cc.Texture2D, t.getPixelsWide(), tc.addImage('halves.png') === t].join()", "true,8,true" },
        { "tc.getTextureForKey('halves.png') === t", "true" },
        { "tc.getTextureForKey('nothing.png')", "null" },
        { "tc.addImage('broken.png')", "null" },
        { "tc.getDescription()", "<TextureCache | Number of textures = 1>" },
        { "tc.reloadTexture('halves.png')", "true" },
        { "tc.reloadTexture('broken.png')", "false" },
        { "tc.removeTextureForKey('halves.png'); tc.getTextureForKey('halves.png')", "null" },
        { "var u = tc.addImage('other.png'); tc.removeTexture(u); tc.getTextureForKey('other.png')", "null" },
        // A cache of the script's own is apart from the director's.
        { "var own = new cc.TextureCache(); own.addImage('halves.png'); own.getDescription() + tc.getDescription()",
            "<TextureCache | Number of textures = 1><TextureCache | Number of textures = 0>" },
    });
}

// The completion runs on the cache's script object with the texture's script
// object: at once for a cached texture, else in a later tick; null for a file
// that does not load.
TEST_F(RenderBindings, AsynchronousLoadsCallTheScriptBack)
{
    run("var tc = cc.Director.getInstance().getTextureCache(); var calls = [];"
        "function note(name) { return function (t) { calls.push([name, this === tc, t]); }; }"
        "tc.addImageAsync('halves.png', note('first')); tc.addImageAsync('missing.png', note('missing'));"
        "tc.addImageAsync('broken.png', note('broken'));");
    EXPECT_EQ(run("calls.length"), "0");
    ASSERT_TRUE(tickUntil("calls.length === 3"));
    expectAnswers({
        { "calls.map(function (c) { return c[0] + ':' + c[1] + ':' + (c[2] === null ? 'null' : c[2] instanceof "
          "cc.Texture2D); }).join()",
            "first:true:true,missing:true:null,broken:true:null" },
        { "calls[0][2] === tc.getTextureForKey('halves.png')", "true" },
        // Cached now: called before addImageAsync returns, with the same object.
        { "var during = []; tc.addImageAsync('halves.png', function (t) { during.push(this === tc, t === calls[0][2]); "
          "});"
          " during.join()",
            "true,true" },
    });
    EXPECT_EQ(native<TextureCache>("tc")->getAsyncPendingCount(), 0);
}

// A callback that throws is reported once and later loads still call back; a
// callback whose node is gone meets an error it can catch; an unbound load
// calls nothing.
TEST_F(RenderBindings, FailingAndAbandonedCallbacks)
{
    run("var tc = cc.Director.getInstance().getTextureCache(); var later = null; var gone = null;"
        "var node = new cc.Sprite();"
        "tc.addImageAsync('halves.png', function () { throw new Error('callback failed'); });"
        "tc.addImageAsync('other.png', function (t) {"
        "  try { node.setTexture(t); gone = 'drawn'; } catch (e) { gone = e.message; } });");
    // The sprite goes with the frame; its script object stays.
    endFrame();
    ASSERT_TRUE(tickUntil("gone !== null"));
    EXPECT_EQ(run("gone"), "js_calyx_Sprite_setTexture : Invalid Native Object");
    int reported = 0;
    for (const std::string& line : log.all())
        reported += line.find("callback failed") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reported, 1);
    run("tc.removeAllTextures(); tc.addImageAsync('halves.png', function (t) { later = t; });");
    ASSERT_TRUE(tickUntil("later !== null"));

    // A non-function is no error until the completion calls it.
    log.clear();
    run("tc.removeAllTextures(); tc.addImageAsync('halves.png', 5);");
    ASSERT_TRUE(tickUntil("tc.getTextureForKey('halves.png') !== null"));
    EXPECT_FALSE(log.all().empty());

    // Unbinding a decoded load: the function is never called and the load
    // is over at the next tick.
    run("tc.removeAllTextures(); var unbound = false; tc.addImageAsync('other.png', function () { unbound = true; });");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run("tc.unbindImageAsync('other.png')");
    ASSERT_TRUE(tickUntil("tc.getTextureForKey('other.png') !== null"));
    EXPECT_EQ(native<TextureCache>("tc")->getAsyncPendingCount(), 0);
    EXPECT_EQ(run("unbound"), "false");
}

// A cache of the script's own goes with the frame that made it (nothing
// retains it): its pending load and callback go with it, and its loader
// thread is stopped.
TEST_F(RenderBindings, OwnCacheGoneBeforeItsLoadCompletes)
{
    run("var own = new cc.TextureCache(); var ownCalled = false;"
        "own.addImageAsync('halves.png', function () { ownCalled = true; });");
    endFrame();
    for (int i = 0; i < 20; ++i) {
        Director::getInstance()->getScheduler()->update(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(run("ownCalled"), "false");
    EXPECT_EQ(run("own.getDescription()"), "Error: js_calyx_TextureCache_getDescription : Invalid Native Object");
}

} // namespace
} // namespace calyx::test
