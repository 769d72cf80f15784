// The natives of clipping nodes, motion streaks, progress timers, render
// textures and the progress actions, generated and hand-written, driven by
// scripts on a real script host over a headless GL context: failure texts and
// log lines, argument forms, state round trips, what a render texture draws
// and saves, and the save callback.

#include "engine/actions/ActionManager.h"
#include "engine/actions/ActionProgress.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/MotionStreak.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

// Fixture for these tests on the headless 64 by 64 GL director fixture. SetUp points the engine's
// storage at the game directory, with a "writable/" folder under it, and leaves the halves
// picture, its texture and a few colours in script globals; TearDown puts the storage paths back.
class SpecialBindings : public DirectorGLBindingsFixture<64, 64, SpecificsBindingsFixture> {
protected:
    void SetUp() override
    {
        DirectorGLBindingsFixture::SetUp();
        // If the base SetUp failed there is no host or game directory to use, so nothing below may
        // run.
        if (HasFatalFailure())
            return;
        // The storage paths are process-wide, so they are saved here and restored in TearDown;
        // otherwise later tests would write into this test's directory.
        savedPaths = platform::storagePaths();
        platform::setStoragePaths({ game.path(), game.path() + "writable/" });
        // Read back from FileUtils after the change, so this is the folder the engine itself
        // writes to; loadSaved and the file checks build their paths on it.
        writable = FileUtils::getInstance()->getWritablePath();
        // The 8 pixel wide picture whose left half is red and right half blue, as the texel checks
        // below read it.
        ASSERT_TRUE(saveHalvesPicture(game.path() + "halves.png"));
        // red, white and halves stay defined in the script for every test of this fixture; halves
        // is the texture a sprite made from the picture holds.
        ASSERT_EQ(run("var red = {r: 255, g: 0, b: 0}; var white = {r: 255, g: 255, b: 255, a: 255};"
                      "var halves = cc.Sprite.create('halves.png').getTexture(); halves instanceof cc.Texture2D"),
            "true");
        // Setup's own log lines must not count in the tests' log checks.
        log.clear();
    }
    void TearDown() override
    {
        // Restored before the base TearDown, while the engine still exists to take the paths.
        platform::setStoragePaths(savedPaths);
        DirectorGLBindingsFixture::TearDown();
    }

    // Runs what the scripts queued: the frame's render commands.
    void renderFrame() { Director::getInstance()->getRenderer()->render(); }
    // The scheduler's tick of the next frame.
    void tick() { Director::getInstance()->getScheduler()->update(1.0f / 60); }

    // The saved picture, or null (released by the caller).
    Image* loadSaved(const std::string& name)
    {
        // A new Image holds one reference; on a failed load that reference is dropped, so the
        // helper returns null with nothing left alive.
        auto* image = new Image();
        if (!image->initWithImageFile(writable + name)) {
            image->release();
            return nullptr;
        }
        return image;
    }

    // The storage paths in force before SetUp, restored by TearDown.
    platform::StoragePaths savedPaths;
    // The engine's writable folder, ending in "writable/", where saveToFile puts its files.
    std::string writable;
};

TEST_F(SpecialBindings, FailureTextsAndLogLines)
{
    // Globals shared by the cases below; the constructors run no init, so clip, streak, timer and
    // rt start empty.
    run("var n = new cc.Node(); var s = cc.Sprite.create('halves.png'); var clip = new cc.ClippingNode();"
        "var streak = new cc.MotionStreak(); var timer = new cc.ProgressTimer(); var rt = new cc.RenderTexture();"
        "var to = new cc.ProgressTo(); var fromTo = new cc.ProgressFromTo();");
    // Each case is a script, the message it throws, and a native name that is null for the count
    // failures and set for the others; the last case carries one more text.
    const std::vector<FailureCase> cases = {
        // Clipping nodes: by count, one argument a node; anything else the short text.
        { "cc.ClippingNode.create(null)", "js_calyx_ClippingNode_create : wrong number of arguments", nullptr },
        { "cc.ClippingNode.create(n, n)", "js_calyx_ClippingNode_create : wrong number of arguments", nullptr },
        { "cc.ClippingNode.create({})", "Invalid Native Object", "js_calyx_ClippingNode_create" },
        { "clip.init(5)", "js_calyx_ClippingNode_init : wrong number of arguments", nullptr },
        { "clip.setStencil(null)", "js_calyx_ClippingNode_setStencil : Error processing arguments",
            "js_calyx_ClippingNode_setStencil" },
        { "clip.isInverted(1)", "js_calyx_ClippingNode_isInverted : wrong number of arguments: 1, was expecting 0",
            nullptr },
        { "cc.ClippingNode.prototype.getStencil.call(n)", "js_calyx_ClippingNode_getStencil : Invalid Native Object",
            "js_calyx_ClippingNode_getStencil" },
        // Motion streaks: both five-argument forms failed is the short text.
        { "cc.MotionStreak.create(1, 2, 3, red)", "js_calyx_MotionStreak_create : wrong number of arguments", nullptr },
        { "cc.MotionStreak.create(1, 2, 3, 5, halves)", "js_calyx_MotionStreak_create : wrong number of arguments",
            nullptr },
        { "streak.initWithFade(1, 2, 3, red, {})", "Invalid Native Object", "js_calyx_MotionStreak_initWithFade" },
        { "streak.initWithFade(1, 2, 3, red, n)", "Invalid Native Object", "js_calyx_MotionStreak_initWithFade" },
        { "streak.initWithFade(1, 2, 3, 'red', 'halves.png')",
            "js_calyx_MotionStreak_initWithFade : wrong number of arguments", nullptr },
        { "streak.tintWithColor(5)", "js_calyx_MotionStreak_tintWithColor : Error processing arguments",
            "js_calyx_MotionStreak_tintWithColor" },
        { "streak.setTexture(null)", "js_calyx_MotionStreak_setTexture : Error processing arguments",
            "js_calyx_MotionStreak_setTexture" },
        { "cc.MotionStreak.prototype.reset.call(n)", "js_calyx_MotionStreak_reset : Invalid Native Object",
            "js_calyx_MotionStreak_reset" },
        // Progress timers.
        { "timer.setType('x')", "js_calyx_ProgressTimer_setType : Error processing arguments",
            "js_calyx_ProgressTimer_setType" },
        { "timer.setReverseDirection()", "js_calyx_ProgressTimer_setReverseDirection : wrong number of arguments",
            nullptr },
        { "timer.setSprite(null)", "js_calyx_ProgressTimer_setSprite : Error processing arguments",
            "js_calyx_ProgressTimer_setSprite" },
        { "timer.initWithSprite(n)", "Invalid Native Object", "js_calyx_ProgressTimer_initWithSprite" },
        { "cc.ProgressTimer.create(null)", "js_calyx_ProgressTimer_create : Error processing arguments",
            "js_calyx_ProgressTimer_create" },
        { "cc.ProgressTimer.create()", "js_calyx_ProgressTimer_create : wrong number of arguments", nullptr },
        { "cc.ProgressTimer.prototype.setPercentage.call(s, 5)",
            "js_calyx_ProgressTimer_setPercentage : Invalid Native Object", "js_calyx_ProgressTimer_setPercentage" },
        // Render textures: the forms by count report every failure as the short text.
        { "rt.beginWithClear(1, 0, 0)", "js_calyx_RenderTexture_beginWithClear : wrong number of arguments", nullptr },
        { "rt.beginWithClear(1, 0, 0, 1, 0, 0, 0)", "js_calyx_RenderTexture_beginWithClear : wrong number of arguments",
            nullptr },
        { "rt.beginWithClear(1, 0, 0, 1, 0, 'x')", "js_calyx_RenderTexture_beginWithClear : wrong number of arguments",
            nullptr },
        { "cc.RenderTexture.create(1)", "js_calyx_RenderTexture_create : wrong number of arguments", nullptr },
        { "cc.RenderTexture.create(1, 2, 3, 4, 5)", "js_calyx_RenderTexture_create : wrong number of arguments",
            nullptr },
        { "cc.RenderTexture.create(8, 'x')", "js_calyx_RenderTexture_create : wrong number of arguments", nullptr },
        { "rt.initWithWidthAndHeight(8, 8)",
            "js_calyx_RenderTexture_initWithWidthAndHeight : wrong number of arguments", nullptr },
        { "rt.newImage(true, 2)", "js_calyx_RenderTexture_newImage : wrong number of arguments: 2, was expecting 0",
            nullptr },
        { "rt.setSprite(null)", "js_calyx_RenderTexture_setSprite : Error processing arguments",
            "js_calyx_RenderTexture_setSprite" },
        { "rt.setSprite({})", "Invalid Native Object", "js_calyx_RenderTexture_setSprite" },
        { "rt.setVirtualViewport({x: 0, y: 0})",
            "js_calyx_RenderTexture_setVirtualViewport : wrong number of arguments: 1, was expecting 3", nullptr },
        { "rt.clear(1, 0, 0)", "js_calyx_RenderTexture_clear : wrong number of arguments: 3, was expecting 4",
            nullptr },
        { "rt.setClearColor(5)", "js_calyx_RenderTexture_setClearColor : Error processing arguments",
            "js_calyx_RenderTexture_setClearColor" },
        { "rt.endToLua(1)", "js_calyx_RenderTexture_endToLua : wrong number of arguments: 1, was expecting 0",
            nullptr },
        { "rt.saveToFile()", "js_calyx_RenderTexture_saveToFile : wrong number of arguments", nullptr },
        { "rt.saveToFile('a.png', 1, true, null, 5)", "js_calyx_RenderTexture_saveToFile : wrong number of arguments",
            nullptr },
        { "rt.saveToFile('a.png', 'x', true, null)", "js_calyx_RenderTexture_saveToFile : wrong number of arguments",
            nullptr },
        // Progress actions: every argument a number; a throwing valueOf reaches the script.
        { "cc.ProgressTo.create(1)", "js_calyx_ProgressTo_create : wrong number of arguments", nullptr },
        { "cc.ProgressFromTo.create(1, 2)", "js_calyx_ProgressFromTo_create : wrong number of arguments", nullptr },
        { "to.initWithDuration(1)",
            "js_calyx_ProgressTo_initWithDuration : wrong number of arguments: 1, was expecting 2", nullptr },
        { "cc.ProgressFromTo.prototype.initWithDuration.call(cc.ProgressFromTo.prototype, 1, 2, 3)",
            "js_calyx_ProgressFromTo_initWithDuration : Invalid Native Object",
            "js_calyx_ProgressFromTo_initWithDuration" },
        { "cc.ProgressFromTo.prototype.initWithDuration.call(to, 1, 2, 3)",
            "js_calyx_ProgressFromTo_initWithDuration : Invalid Native Object",
            "js_calyx_ProgressFromTo_initWithDuration" },
        { "cc.ProgressTo.create(1, {valueOf: function () { throw new Error('boom'); }})", "boom",
            "js_calyx_ProgressTo_create", "js_calyx_ProgressTo_create : Error processing arguments" },
    };
    // Runs each case and checks what it throws and logs.
    expectFailures(cases);

    // The hand-written native names its own source file in the first log line.
    expectFailures(
        { { "cc.RenderTexture.prototype.saveToFile.call(n, 'a.png')",
            "js_calyx_RenderTexture_saveToFile : Invalid Native Object", "js_calyx_RenderTexture_saveToFile" } },
        "jsb: ERROR: File ");
    EXPECT_NE(log.all().front().find("RenderTextureNatives.cpp"), std::string::npos) << log.all().front();

    // A plain object as the fifth argument never reaches the file form.
    EXPECT_EQ(native<MotionStreak>("streak")->getTexture(), nullptr);
    // The declared counts scripts see.
    EXPECT_EQ(run("[cc.ClippingNode.create.length, cc.MotionStreak.create.length, cc.ProgressTimer.create.length,"
                  " cc.RenderTexture.create.length, rt.beginWithClear.length, rt.initWithWidthAndHeight.length,"
                  " rt.newImage.length, rt.saveToFile.length, cc.ProgressFromTo.create.length,"
                  " streak.initWithFade.length, cc.ClippingNode.prototype.hasOwnProperty('ctor'),"
                  " cc.MotionStreak.prototype.hasOwnProperty('ctor')].join()"),
        "0,5,1,2,4,3,0,4,3,5,false,true");
}

// Clipping node stencils and thresholds, then motion streak factories, settings and reset.
TEST_F(SpecialBindings, ClippingNodesAndStreaks)
{
    // a has no stencil, so null joins as an empty field; the threshold is 1 both after create and
    // after a plain init, and init(stencil) sets the stencil.
    EXPECT_EQ(
        run("var stencil = new cc.Node(); var a = cc.ClippingNode.create(); var b = cc.ClippingNode.create(stencil);"
            "var c = new cc.ClippingNode();"
            "[a.getStencil(), b.getStencil() === stencil, b.getAlphaThreshold(), c.getAlphaThreshold(),"
            " c.init(), c.getAlphaThreshold(), c.init(stencil), c.getStencil() === stencil].join()"),
        ",true,1,1,true,1,true,true");
    // The untyped native lookup gives the node pointer, compared here with the stencil's.
    EXPECT_EQ(native<ClippingNode>("c")->getStencil(), native("stencil"));
    // The string '0.5' becomes a number and the object {} becomes true.
    EXPECT_EQ(run("c.setAlphaThreshold('0.5'); c.setInverted({}); [c.getAlphaThreshold(), c.isInverted()].join()"),
        "0.5,true");
    // A stencil is retained: it outlives the frame that made it.
    native("c")->retain();
    // The DrawNode is made in this frame and held only by the clipping node.
    EXPECT_EQ(run("c.setStencil(new cc.DrawNode()); c.getStencil() instanceof cc.DrawNode"), "true");
    // Ending the frame drops the frame's objects that nothing holds; c was retained above, so only
    // the clipping node's own hold keeps the stencil alive.
    endFrame();
    EXPECT_EQ(run("c.getStencil() instanceof cc.DrawNode"), "true");
    // Balances the retain above.
    native("c")->release();

    // Motion streaks: the texture form, the file form, and null read as a file
    // name that does not load (a streak without a texture).
    EXPECT_EQ(run("var fromTexture = cc.MotionStreak.create(0.5, 1, 8, red, halves);"
                  "var fromFile = cc.MotionStreak.create(0.5, -1, 8, red, 'halves.png');"
                  "var fromNull = cc.MotionStreak.create(0.5, 1, 8, red, null);"
                  "[fromTexture.getTexture() === halves, fromFile.getTexture() === halves,"
                  " fromNull instanceof cc.MotionStreak, fromNull.getTexture(),"
                  " cc.MotionStreak.create(0, 1, 8, red, halves)].join()"),
        "true,true,true,,");
    // A minimum segment of -1 is a fifth of the stroke.
    EXPECT_FLOAT_EQ(native<MotionStreak>("fromFile")->getMinSegSquared(), (8.0f / 5) * (8.0f / 5));
    // A streak from the constructor has no texture until initWithFade gives it one; fast mode is
    // on after init.
    EXPECT_EQ(run("var s = new cc.MotionStreak(); [s.getTexture(), s.initWithFade(1, 2, 3, red, halves),"
                  " s.getTexture() === halves, s.isFastMode()].join()"),
        ",true,true,true");
    // '' reads as false and 1 as true; tintWithColor sets the colour the getter returns, and the
    // blend function round trips.
    EXPECT_EQ(run("s.setFastMode(''); s.setStartingPositionInitialized(1); s.tintWithColor({r: 0, g: 9, b: 0});"
                  "s.setBlendFunc({src: 1, dst: 0}); var bf = s.getBlendFunc();"
                  "[s.isFastMode(), s.isStartingPositionInitialized(), s.getColor().g, bf.src, bf.dst].join()"),
        "false,true,9,1,0");
    // reset forgets the ribbon drawn so far.
    auto* streak = native<MotionStreak>("s");
    // Each update at a new position adds a point: the move from (10,10) to (30,10) is 20, more
    // than the minimum segment of 2 given to initWithFade, so two updates leave two points.
    streak->setPosition(Vec2(10, 10));
    streak->update(0.1f);
    streak->setPosition(Vec2(30, 10));
    streak->update(0.1f);
    EXPECT_EQ(streak->getPointCount(), 2u);
    // The script's reset reaches the same native, whose point count goes back to zero.
    run("s.reset()");
    EXPECT_EQ(streak->getPointCount(), 0u);
}

// Progress timer state through the script, then the two progress actions driven by hand and run on
// a sprite that is not a timer.
TEST_F(SpecialBindings, ProgressTimersAndActions)
{
    // A new timer: no sprite (an empty field), 0 percent, type 0.
    EXPECT_EQ(run("var t = new cc.ProgressTimer(); [t.getSprite(), t.getPercentage(), t.getType()].join()"), ",0,0");
    // initWithSprite takes the sprite's size, 8 wide for the halves picture.
    EXPECT_EQ(run("var sp = cc.Sprite.create('halves.png'); [t.initWithSprite(sp), t.getSprite() === sp,"
                  " t.getContentSize().width, cc.ProgressTimer.create(sp).getSprite() === sp].join()"),
        "true,true,8,true");
    // The percentage is held to 0..100 (150 gives 100, -5 gives 0), and the midpoint's y of 3 is
    // held to 1.
    const std::vector<Answer> cases = {
        { "t.setPercentage(150); t.getPercentage()", "100" },
        { "t.setPercentage(-5); t.getPercentage()", "0" },
        { "t.setPercentage('42.5'); t.getPercentage()", "42.5" },
        { "t.setType(1); t.getType()", "1" },
        // A type outside the two is refused by the engine; the last one stays.
        { "t.setType(7); t.getType()", "1" },
        { "t.setReverseDirection(1); t.isReverseDirection()", "true" },
        { "t.setReverseDirection(0); t.isReverseDirection()", "false" },
        { "t.setBarChangeRate({x: 0, y: 1}); JSON.stringify(t.getBarChangeRate())", "{\"x\":0,\"y\":1}" },
        { "t.setMidpoint({x: 0.25, y: 3}); JSON.stringify(t.getMidpoint())", "{\"x\":0.25,\"y\":1}" },
        { "t.setSprite(cc.Sprite.create('halves.png')); t.getSprite() === sp", "false" },
    };
    expectAnswers(cases);

    // The actions: numbers from strings, a zero duration kept as the smallest.
    EXPECT_EQ(run("var to = cc.ProgressTo.create(2, '50'); var zero = new cc.ProgressTo();"
                  "var fromTo = cc.ProgressFromTo.create(1, 10, 90);"
                  "[to instanceof cc.ActionInterval, to.getDuration(), zero.initWithDuration(0, 100),"
                  " new cc.ProgressFromTo().initWithDuration(1, 2, 3)].join()"),
        "true,2,true,true");
    // A zero duration is stored as FLT_EPSILON, not 0.
    EXPECT_EQ(native<ProgressTo>("zero")->getDuration(), FLT_EPSILON);
    auto* timer = native<ProgressTimer>("t");
    // ProgressTo starts from the timer's percentage at startWithTarget, so 20 is the start value.
    timer->setPercentage(20);
    auto* to = native<ProgressTo>("to");
    to->startWithTarget(timer);
    // Halfway from 20 to 50: 20 + 0.5 × 30 = 35.
    to->update(0.5f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 35.0f);
    to->update(1.0f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 50.0f);
    auto* fromTo = native<ProgressFromTo>("fromTo");
    // ProgressFromTo uses its own 10 and 90, not the timer's current 50.
    fromTo->startWithTarget(timer);
    // 10 + 0.5 × 80 = 50; at 0 it goes back to the from value of 10.
    fromTo->update(0.5f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 50.0f);
    fromTo->update(0.0f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 10.0f);

    // Run on a plain sprite, a progress action runs its time and changes nothing.
    EXPECT_EQ(run("var plain = cc.Sprite.create('halves.png'); plain.setOpacity(77); plain.onEnter();"
                  "plain.runAction(cc.ProgressTo.create(0.1, 50)); plain.getNumberOfRunningActions()"),
        "1");
    // A zero step, then one longer than the 0.1 duration, so by the check the action has ended and
    // left the manager.
    Director::getInstance()->getActionManager()->update(0.0f);
    Director::getInstance()->getActionManager()->update(0.2f);
    // Opacity is still the 77 set before, so the action changed nothing on a plain sprite.
    EXPECT_EQ(run("[plain.getNumberOfRunningActions(), plain.getOpacity()].join()"), "0,77");
    // Balances the onEnter in the script.
    run("plain.onExit()");
}

// Render texture clear state, init and create forms, begin/end pairing, the sprite setter, and the
// texels of a sprite drawn into it.
TEST_F(SpecialBindings, RenderTextureClearStateAndDrawing)
{
    // Built by the constructor: no texture, the state table's defaults.
    EXPECT_EQ(run("var bare = new cc.RenderTexture();"
                  "[bare.getSprite(), bare.newImage(), bare.getClearFlags(), bare.getClearStencil(),"
                  " bare.getClearDepth(), bare.isAutoDraw(), JSON.stringify(bare.getClearColor())].join(' ')"),
        "  0 0 0 false {\"r\":0,\"g\":0,\"b\":0,\"a\":0}");
    // Clear flags are GL buffer bits: colour alone is 16384, depth adds 256 (16640), stencil adds
    // 1024 (17664). Colours given as 0..1 are stored as 0..255.
    const std::vector<Answer> cases = {
        { "bare.beginWithClear(1, 0, 0, 1); bare.end();"
          "[JSON.stringify(bare.getClearColor()), bare.getClearFlags(), bare.getClearDepth(), bare.getClearStencil()]"
          ".join(' ')",
            "{\"r\":255,\"g\":0,\"b\":0,\"a\":255} 16384 0 0" },
        { "bare.beginWithClear(0, 1, 0, 1, 0.5); bare.end(); [bare.getClearFlags(), bare.getClearDepth()].join()",
            "16640,0.5" },
        { "bare.beginWithClear(0, 0, 1, 1, 1, 3); bare.end(); [bare.getClearFlags(), bare.getClearStencil()].join()",
            "17664,3" },
        // A stencil that is NaN is no form: nothing stored, nothing cleared.
        { "try { bare.beginWithClear(1, 1, 1, 1, 0.25, 'x'); } catch (e) {} [bare.getClearFlags(),"
          " bare.getClearDepth()].join()",
            "17664,1" },
        { "bare.setClearColor({r: 255, g: 0, b: 0, a: 255}); JSON.stringify(bare.getClearColor())",
            "{\"r\":255,\"g\":0,\"b\":0,\"a\":255}" },
        { "bare.setClearColor({r: 127.9, g: 0, b: 0, a: 255}); bare.getClearColor().r", "127" },
        { "bare.setClearStencil(5); bare.clearStencil(3); bare.getClearStencil()", "5" },
        { "bare.setClearFlags(256); bare.getClearFlags()", "256" },
        { "bare.setClearDepth('0.75'); bare.getClearDepth()", "0.75" },
        { "bare.setAutoDraw(1); bare.isAutoDraw()", "true" },
        { "[bare.initWithWidthAndHeight(16, 16, 2), bare.initWithWidthAndHeight(16, 8, 2, 0),"
          " bare.initWithWidthAndHeight(0, 16, 2), bare.getSprite().getContentSize().height].join()",
            "true,true,false,8" },
        { "var rt = cc.RenderTexture.create(64, 32); [rt.getSprite().getTexture().getPixelFormat(),"
          " rt.getSprite().getContentSize().width, rt.newImage(), rt.newImage(false)].join()",
            "2,64,," },
        { "[cc.RenderTexture.create(8, 8, 2) instanceof cc.RenderTexture,"
          " cc.RenderTexture.create(8, 8, 2, 0x88F0) instanceof cc.RenderTexture, cc.RenderTexture.create(0, 8)]"
          ".join()",
            "true,true," },
    };
    // In the NaN case the flags and the depth of 1 are those of the call before; a colour of 127.9
    // is cut to 127; clearStencil does not change the stored value; a zero width fails init and
    // create.
    expectAnswers(cases);
    // The native read of the format that create(64, 32) chose by default.
    EXPECT_EQ(native<RenderTexture>("rt")->getPixelFormat(), Texture2D::PixelFormat::RGBA8888);

    // end and endToLua both close the latest begin: a third end has none left.
    log.clear();
    // Each begin is closed by exactly one end or endToLua, so these two pairs log nothing.
    run("rt.begin(); rt.endToLua(); rt.begin(); rt.end();");
    // The front line is streamed only on failure, when the log is not empty.
    EXPECT_TRUE(log.all().empty()) << log.all().front();
    // An end with no open begin logs one line.
    run("rt.end()");
    EXPECT_EQ(log.all().size(), 1u);
    // Runs the commands the begin/end pairs queued, so they do not carry into the drawing below.
    renderFrame();

    // The sprite: the one already set stays alive; null and an ancestor are refused.
    EXPECT_EQ(run("var shown = rt.getSprite(); rt.setSprite(shown); rt.getSprite() === shown"), "true");
    auto* shown = native<Sprite>("shown");
    ASSERT_NE(shown, nullptr);
    // Taken before the refused call so any change in holds would show.
    const unsigned int references = shown->getReferenceCount();
    run("try { rt.setSprite(null); } catch (e) {}");
    // The refused null leaves the sprite's references as they were.
    EXPECT_EQ(shown->getReferenceCount(), references);
    // rt is made a child of holder, so holder is an ancestor; the setter refuses it and keeps
    // shown.
    EXPECT_EQ(run("var holder = cc.Sprite.create('halves.png'); holder.addChild(rt); rt.setSprite(holder);"
                  "rt.getSprite() === shown"),
        "true");
    // The refusal is logged under the engine operation's name.
    EXPECT_TRUE(log.contains("RenderTexture::setSprite"));

    // Cleared and drawn into from script: the texture reads back what was drawn.
    run("rt.clear(0, 1, 0, 1);"
        "rt.beginWithClear(0, 0, 0, 0); var drawn = cc.Sprite.create('halves.png'); drawn.setPosition(4, 4);"
        "drawn.visit(); rt.end();");
    // The drawing is only queued by visit and end; it reaches the texture when the renderer runs.
    renderFrame();
    // The picture is made now, after rendering; the script's calls above, made before anything was
    // drawn, returned null.
    Image* image = native<RenderTexture>("rt")->newImage(false);
    ASSERT_NE(image, nullptr);
    const auto texel = [&](int x, int y) {
        // Four bytes per texel, rows of the image's width: texel (x, y) starts at (y × width + x)
        // × 4.
        const unsigned char* p = image->getData() + (static_cast<size_t>(y) * image->getWidth() + x) * 4;
        return std::vector<int> { p[0], p[1], p[2], p[3] };
    };
    // The sprite at (4, 4) covers 0..8 on both axes; x 1 is in its red half, x 6 in its blue half.
    EXPECT_EQ(texel(1, 1), (std::vector<int> { 255, 0, 0, 255 })) << "the sprite's red half";
    EXPECT_EQ(texel(6, 1), (std::vector<int> { 0, 0, 255, 255 })) << "the sprite's blue half";
    // beginWithClear(0, 0, 0, 0) replaced the green of rt.clear with transparent black outside the
    // sprite.
    EXPECT_EQ(texel(40, 20), (std::vector<int> { 0, 0, 0, 0 })) << "cleared around it";
    // newImage handed over a reference, dropped here.
    image->release();
}

// The saveToFile argument forms, the PNG kind each writes, when the callback runs and with what,
// refused names, throwing and re-saving callbacks, and a render texture held by nothing.
TEST_F(SpecialBindings, SaveToFileFormsAndCallbacks)
{
    // An 8 by 8 texture cleared red; note records the callback's name, whether this and the target
    // are rt, and the saved file's name without its folder.
    run("var rt = cc.RenderTexture.create(8, 8); rt.clear(1, 0, 0, 1); var calls = [];"
        "function note(name) { return function (target, path) {"
        "  calls.push([name, this === rt, target === rt, path.slice(path.lastIndexOf('/') + 1)].join(':')); }; }");
    struct Case {
        const char* call;
        const char* file;
        // Read back as RGBA8888 when set and as RGB888 when not.
        bool alpha; // a PNG written with its alpha channel
        const char* callback; // the call noted by the callback, or null for none
    };
    const Case cases[] = {
        { "rt.saveToFile('f1.png', 0)", "f1.png", true, nullptr },
        { "rt.saveToFile('f2.png', 0, false)", "f2.png", false, nullptr },
        { "rt.saveToFile('f3.png', 0, false, note('f3'))", "f3.png", false, "f3:true:true:f3.png" },
        { "rt.saveToFile('f4.png')", "f4.png", true, nullptr },
        // A second argument that is no number (NaN) is the truth value.
        { "rt.saveToFile('f5.png', NaN)", "f5.png", false, nullptr },
        { "rt.saveToFile('f6.png', 'rgba', note('f6'))", "f6.png", true, "f6:true:true:f6.png" },
        { "rt.saveToFile('f7.png', NaN, note('f7'))", "f7.png", false, "f7:true:true:f7.png" },
        // true and '' are the formats 1 and 0: the three-argument form with a
        // format, and the function only a truth value.
        { "rt.saveToFile('f8.png', true, note('f8'))", "f8.png", true, nullptr },
        { "rt.saveToFile('f10.png', '', note('f10'))", "f10.png", true, nullptr },
        // The name chooses the kind of file, whatever the format.
        { "rt.saveToFile('f9.jpg', 1)", "f9.jpg", false, nullptr },
    };
    // For each form: the call answers true, rendering writes the file, and the callback, if any,
    // runs only at the next scheduler tick.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Emptied so each case sees only its own callback.
        run("calls = [];");
        EXPECT_EQ(run(c.call), "true");
        renderFrame();
        EXPECT_EQ(run("calls.length"), "0") << "the callback waits for the end of the frame";
        tick();
        // Forms with no function, or whose function is taken as a truth value, must leave calls
        // empty.
        EXPECT_EQ(run("calls.join()"), c.callback ? c.callback : "");
        Image* image = loadSaved(c.file);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(
            image->getRenderFormat(), c.alpha ? Texture2D::PixelFormat::RGBA8888 : Texture2D::PixelFormat::RGB888);
        // The first texel is the clear red; a small tolerance allows for the file format's
        // rounding.
        EXPECT_GE(image->getData()[0], 250) << "red";
        EXPECT_LE(image->getData()[1], 5);
        image->release();
    }

    // Refused names: false, no file, no callback.
    EXPECT_EQ(run("[rt.saveToFile('', 1, true, note('empty')), rt.saveToFile('../out.png', NaN, note('up'))].join()"),
        "false,false");
    renderFrame();
    tick();
    EXPECT_EQ(run("calls.join()"), "");
    // "../" from the writable folder would be the game directory itself, where no file may appear.
    EXPECT_FALSE(std::filesystem::exists(game.path() + "out.png"));

    // A callback that throws is reported and the engine goes on; one that
    // clears and saves again gets its own save and callback.
    run("calls = []; rt.saveToFile('g1.png', 'x', function () { throw new Error('callback failed'); });"
        "rt.saveToFile('g2.png', 'x', function () {"
        "  calls.push('g2'); rt.clear(0, 1, 0, 1); calls.push(rt.saveToFile('g3.png', 'x', note('g3'))); });");
    // Two frames: g1 and g2 are saved in the first, and g2's callback queues g3, which is saved
    // and called back in the second.
    for (int frame = 0; frame < 2; ++frame) {
        renderFrame();
        tick();
    }
    EXPECT_TRUE(log.contains("callback failed"));
    // g2's callback notes itself, then the true of the nested save, then g3's own callback.
    EXPECT_EQ(run("calls.join()"), "g2,true,g3:true:true:g3.png");
    // The throwing callback does not stop its own file from being written.
    EXPECT_TRUE(std::filesystem::exists(writable + "g1.png"));
    Image* again = loadSaved("g3.png");
    ASSERT_NE(again, nullptr);
    // g3 was saved after the callback cleared rt green, so red is 0 and green is 255.
    EXPECT_EQ(again->getData()[0], 0);
    EXPECT_EQ(again->getData()[1], 255) << "cleared green by the callback";
    again->release();

    // The render texture lives until its queued save has run, though nothing else holds it.
    run("var lone = cc.RenderTexture.create(4, 4); lone.clear(0, 0, 1, 1);"
        "lone.saveToFile('lone.png', 'x', function (target) { calls.push(this === target); }); lone = null;");
    // Ends the frame with lone set to null and nothing holding the render texture but its queued
    // save.
    endFrame();
    renderFrame();
    tick();
    // The callback still runs, with this as the target it was given.
    EXPECT_EQ(run("calls.pop()"), "true");
    // The file is written though no script object refers to the texture any more.
    EXPECT_TRUE(std::filesystem::exists(writable + "lone.png"));
}

} // namespace
} // namespace calyx::test
