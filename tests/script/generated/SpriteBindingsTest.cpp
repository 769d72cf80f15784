// The generated natives of sprite frames, animations, their caches, sprites
// and sprite batch nodes, driven by scripts on a real script host over a
// headless GL context (textures are real): failure texts, overload choice,
// class checks, construction without init, script subclassing, and the
// batch node's refusal of indexes and sprites it does not own.

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"
#include "engine/scene/SpriteFrameCache.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

// An 8 x 4 RGBA image, left half red, right half blue.
const std::vector<std::uint8_t> kSheetPng = {
    0x89,
    0x50,
    0x4e,
    0x47,
    0x0d,
    0x0a,
    0x1a,
    0x0a,
    0x00,
    0x00,
    0x00,
    0x0d,
    0x49,
    0x48,
    0x44,
    0x52,
    0x00,
    0x00,
    0x00,
    0x08,
    0x00,
    0x00,
    0x00,
    0x04,
    0x08,
    0x06,
    0x00,
    0x00,
    0x00,
    0xb3,
    0xcd,
    0x7e,
    0xf0,
    0x00,
    0x00,
    0x00,
    0x15,
    0x49,
    0x44,
    0x41,
    0x54,
    0x78,
    0xda,
    0x63,
    0xf8,
    0xcf,
    0xc0,
    0xf0,
    0x1f,
    0x19,
    0xa3,
    0x71,
    0xff,
    0x33,
    0xd0,
    0x5e,
    0x01,
    0x00,
    0x51,
    0x14,
    0x3f,
    0xc1,
    0xd5,
    0x67,
    0x67,
    0x07,
    0x00,
    0x00,
    0x00,
    0x00,
    0x49,
    0x45,
    0x4e,
    0x44,
    0xae,
    0x42,
    0x60,
    0x82,
};

// Two 4 x 4 frames on the sheet: red.png at x 0 and blue.png at x 4, both unrotated with no
// offset, so the later reads of getTextureRect().x give 0 for red and 4 for blue. textureFileName
// names the sheet.png that SetUp writes beside this file.
const char* const kSheetPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>frames</key>
    <dict>
        <key>red.png</key>
        <dict>
            <key>frame</key><string>{{0,0},{4,4}}</string>
            <key>offset</key><string>{0,0}</string>
            <key>rotated</key><false/>
            <key>sourceColorRect</key><string>{{0,0},{4,4}}</string>
            <key>sourceSize</key><string>{4,4}</string>
        </dict>
        <key>blue.png</key>
        <dict>
            <key>frame</key><string>{{4,0},{4,4}}</string>
            <key>offset</key><string>{0,0}</string>
            <key>rotated</key><false/>
            <key>sourceColorRect</key><string>{{0,0},{4,4}}</string>
            <key>sourceSize</key><string>{4,4}</string>
        </dict>
    </dict>
    <key>metadata</key>
    <dict>
        <key>format</key><integer>2</integer>
        <key>textureFileName</key><string>sheet.png</string>
    </dict>
</dict>
</plist>
)";

class SpriteBindings : public DirectorGLBindingsFixture<32, 32> {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because it prepares the game directory that write() puts files
        // in.
        DirectorGLBindingsFixture::SetUp();
        // After a fatal failure in the base setup, no files are written and the test body is
        // skipped by gtest.
        if (HasFatalFailure())
            return;
        // Building the std::string from the iterator range keeps every byte, embedded zero bytes
        // included, which a C-string conversion would cut short.
        write("sheet.png", std::string(kSheetPng.begin(), kSheetPng.end()));
        write("sheet.plist", kSheetPlist);
    }
    void TearDown() override
    {
        // The frame cache is a process-wide instance; destroying it keeps frames loaded from
        // sheet.plist from leaking into the next test, where a name lookup must start out empty.
        SpriteFrameCache::destroyInstance();
        DirectorGLBindingsFixture::TearDown();
    }

    // Overwrites the named file in the game directory with the bytes as given.
    void write(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps the image bytes from newline translation; the stream truncates any
        // earlier file of that name.
        std::ofstream out(game.path() + "/" + name, std::ios::binary);
        // The stream closes when it leaves scope, so the file is complete before SetUp returns and
        // any script reads it.
        out << bytes;
    }
};

// Each case gives a script line, the error it must raise, and the native name expected beside it,
// left null for every argument-count failure below.
TEST_F(SpriteBindings, FailureTextsAndLogLines)
{
    // These globals stay alive across later run() calls, so every case below can use one object of
    // each class and the plain rect and size literals.
    run("var s = new cc.Sprite(); var n = new cc.Node(); var f = new cc.SpriteFrame();"
        "var a = new cc.Animation(); var af = new cc.AnimationFrame(); var b = new cc.SpriteBatchNode();"
        "var r = { x: 0, y: 0, width: 1, height: 1 }; var sz = { width: 1, height: 1 };");
    // When the receiver is wrong the text carries the native's name; when an argument is the wrong
    // object the text is the bare "Invalid Native Object" and the name is only in the third field.
    const std::vector<FailureCase> cases = {
        { "cc.Sprite.prototype.getTexture.call({})", "js_calyx_Sprite_getTexture : Invalid Native Object",
            "js_calyx_Sprite_getTexture" },
        // A native of one class applied to an engine object of another.
        { "cc.Sprite.prototype.setFlippedX.call(f, true)", "js_calyx_Sprite_setFlippedX : Invalid Native Object",
            "js_calyx_Sprite_setFlippedX" },
        { "cc.SpriteBatchNode.prototype.getTexture.call(s)",
            "js_calyx_SpriteBatchNode_getTexture : Invalid Native Object", "js_calyx_SpriteBatchNode_getTexture" },
        // Two one-argument forms: an object takes the frame form only.
        { "s.setSpriteFrame()", "js_calyx_Sprite_setSpriteFrame : wrong number of arguments", nullptr },
        { "s.setSpriteFrame(f, 1)", "js_calyx_Sprite_setSpriteFrame : wrong number of arguments", nullptr },
        { "s.setSpriteFrame({})", "Invalid Native Object", "js_calyx_Sprite_setSpriteFrame" },
        { "s.setSpriteFrame(n)", "Invalid Native Object", "js_calyx_Sprite_setSpriteFrame" },
        { "s.setTexture(f)", "Invalid Native Object", "js_calyx_Sprite_setTexture" },
        { "s.initWithTexture(null)", "js_calyx_Sprite_initWithTexture : wrong number of arguments", nullptr },
        { "s.setTextureRect(r, true)", "js_calyx_Sprite_setTextureRect : wrong number of arguments", nullptr },
        { "s.setBatchNode(null)", "js_calyx_Sprite_setBatchNode : Error processing arguments",
            "js_calyx_Sprite_setBatchNode" },
        { "s.setFlippedX()", "js_calyx_Sprite_setFlippedX : wrong number of arguments: 0, was expecting 1", nullptr },
        { "s.setDisplayFrameWithAnimationName('walk', 'x')",
            "js_calyx_Sprite_setDisplayFrameWithAnimationName : Error processing arguments",
            "js_calyx_Sprite_setDisplayFrameWithAnimationName" },
        // No script value is an atlas.
        { "s.setTextureAtlas(5)", "js_calyx_Sprite_setTextureAtlas : Error processing arguments",
            "js_calyx_Sprite_setTextureAtlas" },
        { "s.setTextureAtlas(n)", "Invalid Native Object", "js_calyx_Sprite_setTextureAtlas" },
        { "cc.Sprite.create(1, 2, 3)", "js_calyx_Sprite_create : wrong number of arguments", nullptr },
        { "cc.Sprite.createWithSpriteFrame(null)", "js_calyx_Sprite_createWithSpriteFrame : Error processing arguments",
            "js_calyx_Sprite_createWithSpriteFrame" },
        { "cc.SpriteFrame.create('a.png', r, false)", "js_calyx_SpriteFrame_create : wrong number of arguments",
            nullptr },
        { "cc.SpriteFrame.create('a.png', r, false, 5, sz)", "js_calyx_SpriteFrame_create : wrong number of arguments",
            nullptr },
        { "f.initWithTexture({}, r)", "Invalid Native Object", "js_calyx_SpriteFrame_initWithTexture" },
        { "cc.Animation.createWithAnimationFrames([])", "js_calyx_Animation_create : wrong number of arguments",
            nullptr },
        { "cc.Animation.createWithSpriteFrames(5)",
            "js_calyx_Animation_createWithSpriteFrames : Error processing arguments",
            "js_calyx_Animation_createWithSpriteFrames" },
        { "cc.Animation.createWithSpriteFrames([], 1, 1, 1)",
            "js_calyx_Animation_createWithSpriteFrames : wrong number of arguments", nullptr },
        { "a.initWithSpriteFrames()",
            "js_calyx_Animation_initWithSpriteFrames : wrong number of arguments: 0, was expecting 1", nullptr },
        { "af.getUserInfo(1)", "js_calyx_AnimationFrame_getUserInfo : wrong number of arguments", nullptr },
        { "cc.AnimationFrame.create(f, 1)", "js_calyx_AnimationFrame_create : wrong number of arguments", nullptr },
        { "b.initWithFile('sheet.png')",
            "js_calyx_SpriteBatchNode_initWithFile : wrong number of arguments: 1, was expecting 2", nullptr },
        { "b.initWithFile('sheet.png', 'x')", "js_calyx_SpriteBatchNode_initWithFile : Error processing arguments",
            "js_calyx_SpriteBatchNode_initWithFile" },
        { "b.removeChildAtIndex(0)",
            "js_calyx_SpriteBatchNode_removeChildAtIndex : wrong number of arguments: 1, was expecting 2", nullptr },
        { "b.addSpriteWithoutQuad(s, 'x', 1)",
            "js_calyx_SpriteBatchNode_addSpriteWithoutQuad : Error processing arguments",
            "js_calyx_SpriteBatchNode_addSpriteWithoutQuad" },
        { "b.appendChild(null)", "js_calyx_SpriteBatchNode_appendChild : Error processing arguments",
            "js_calyx_SpriteBatchNode_appendChild" },
        { "cc.SpriteBatchNode.create()", "js_calyx_SpriteBatchNode_create : wrong number of arguments", nullptr },
        { "cc.SpriteBatchNode.createWithTexture({})", "Invalid Native Object",
            "js_calyx_SpriteBatchNode_createWithTexture" },
        { "cc.SpriteBatchNode.createWithTexture(5)",
            "js_calyx_SpriteBatchNode_createWithTexture : Error processing arguments",
            "js_calyx_SpriteBatchNode_createWithTexture" },
        // A second argument that is an object is a texture, never a file name.
        { "cc.SpriteFrameCache.getInstance().addSpriteFrames('sheet.plist', {})", "Invalid Native Object",
            "js_calyx_SpriteFrameCache_addSpriteFramesWithFile" },
        { "cc.SpriteFrameCache.getInstance().addSpriteFrames()",
            "js_calyx_SpriteFrameCache_addSpriteFramesWithFile : wrong number of arguments", nullptr },
    };
    // Runs every case in order against the globals set up above.
    expectFailures(cases);
    // The abstract cache refuses `new` with an error the script can catch.
    EXPECT_EQ(run("new cc.SpriteFrameCache()"), abstractNewError("cc.SpriteFrameCache"));
    // The reported lengths are fixed by the natives, not by how many arguments they accept: 1, 3,
    // 2 and 1.
    EXPECT_EQ(run("[cc.Sprite.prototype.initWithTexture.length, cc.SpriteBatchNode.prototype.addSpriteWithoutQuad"
                  ".length, cc.SpriteFrame.prototype.initWithTexture.length, cc.Sprite.createWithTexture.length]"
                  ".join()"),
        "1,3,2,1");
}

// Frame rectangles under content scaling, the defaults each animation factory gives, array
// filtering, loop-count conversion and animation-frame user info.
TEST_F(SpriteBindings, FramesAndAnimations)
{
    // At scale 2 the two-argument create takes points: x 1 becomes 2 pixels and width 3 becomes 6,
    // while getRect() still reads 3. The five-argument form takes pixels, so width 3 stays 3.
    Director::getInstance()->setContentScaleFactor(2);
    // Two arguments take the rectangle in points, five in pixels.
    EXPECT_EQ(run("var r = { x: 1, y: 2, width: 3, height: 4 };"
                  "var f = cc.SpriteFrame.create('sheet.png', r); var g = f.getRectInPixels();"
                  "var p = cc.SpriteFrame.create('sheet.png', r, true, { x: 0, y: 0 }, { width: 3, height: 4 });"
                  "[f.getRect().width, g.x, g.width, p.getRectInPixels().width, p.isRotated()].join()"),
        "3,2,6,3,true");
    // Back to 1 so the scale does not carry into the rest of the test.
    Director::getInstance()->setContentScaleFactor(1);

    // `new` runs no init: loops 0 until init; every create gives loops 1.
    EXPECT_EQ(
        run("var a = new cc.Animation(); var before = a.getLoops(); a.init(); [before, a.getLoops()].join()"), "0,1");
    // Each frame counts one delay unit, so three frames give 3 units; with delay per unit 0 the
    // duration is 0. The identity checks show one native always maps to the same script object.
    EXPECT_EQ(run("var frames = [new cc.SpriteFrame(), new cc.SpriteFrame(), new cc.SpriteFrame()];"
                  "var anim = cc.Animation.createWithSpriteFrames(frames);"
                  "[anim.getFrames().length, anim.getTotalDelayUnits(), anim.getDelayPerUnit(), anim.getLoops(),"
                  " anim.getDuration(), anim.getFrames()[1].getSpriteFrame() === frames[1],"
                  " anim.getFrames()[0] === anim.getFrames()[0]].join()"),
        "3,3,0,1,0,true,true");
    // With no arguments the animation is empty but loops 1; the three frames of one unit at 0.5
    // each last 3 x 0.5 = 1.5.
    EXPECT_EQ(run("var empty = cc.Animation.createWithAnimationFrames();"
                  "var two = cc.Animation.createWithAnimationFrames(anim.getFrames(), 0.5);"
                  "[empty.getLoops(), empty.getDelayPerUnit(), empty.getFrames().length, two.getLoops(),"
                  " two.getDuration()].join()"),
        "1,0,0,1,1.5");
    // Unlinked and foreign elements of an array are left out.
    EXPECT_EQ(run("anim.setFrames([anim.getFrames()[0], {}, frames[0], anim.getFrames()[2]]);"
                  "anim.getFrames().length"),
        "2");
    // A negative count reads back as 0, and 3000000000, beyond the signed 32-bit range, reads back
    // unchanged.
    EXPECT_EQ(run("anim.setLoops(-1); var low = anim.getLoops(); anim.setLoops(3000000000);"
                  "[low, anim.getLoops()].join()"),
        "0,3000000000");
    // A fresh frame's user info reads as an empty object and its sprite frame as null, which join
    // renders as nothing, hence the trailing space.
    EXPECT_EQ(run("var af = new cc.AnimationFrame(); var info0 = JSON.stringify(af.getUserInfo());"
                  "af.setUserInfo({ name: 'step', count: 2 }); af.setDelayUnits(1.5);"
                  "var info = af.getUserInfo();"
                  "[info0, info.name, info.count, af.getDelayUnits(), af.getSpriteFrame()].join(' ')"),
        "{} step 2 1.5 ");
}

// Sprites made by new and create, from a missing file, the whole sheet and cached frames, and how
// loose script values convert to booleans and numbers.
TEST_F(SpriteBindings, SpritesFromFilesFramesAndTheCache)
{
    // `new` makes what create() makes.
    EXPECT_EQ(run("var s = new cc.Sprite(); var c = cc.Sprite.create();"
                  "[s.getTexture() === c.getTexture(), s.getBatchNode(), s.getTextureAtlas()].join()"),
        "true,,");
    // A missing file and a frame name not yet in the cache (the plist is loaded only further down)
    // each give null, which joins as ",".
    EXPECT_EQ(run("[cc.Sprite.create('missing.png'), cc.Sprite.createWithSpriteFrameName('red.png')].join()"), ",");

    // A sprite from the whole image spans all 8 x 4 pixels.
    EXPECT_EQ(run("var whole = cc.Sprite.create('sheet.png'); var t = whole.getTextureRect();"
                  "[t.x, t.y, t.width, t.height].join()"),
        "0,0,8,4");
    // Checked before the next line dereferences the sprite behind the script global.
    ASSERT_NE(native<Sprite>("whole"), nullptr);
    EXPECT_NE(native<Sprite>("whole")->getTexture(), nullptr);

    // Loading the plist fills the cache with red.png and blue.png and pulls in sheet.png by the
    // name it gives.
    run("var cache = cc.SpriteFrameCache.getInstance(); cache.addSpriteFrames('sheet.plist');");
    // The instance wrapper is the same script object on every call.
    EXPECT_EQ(run("cache === cc.SpriteFrameCache.getInstance()"), "true");
    // Blue starts at x 4, the name form switches to red at 0, and the frame-object form returns to
    // blue at 4; an unknown name gives null.
    EXPECT_EQ(run("var s = cc.Sprite.createWithSpriteFrameName('blue.png'); var x0 = s.getTextureRect().x;"
                  "s.setSpriteFrame('red.png'); var x1 = s.getTextureRect().x;"
                  "var blue = cache.getSpriteFrame('blue.png'); s.setSpriteFrame(blue);"
                  "[x0, x1, s.getTextureRect().x, s.isFrameDisplayed(blue), cache.getSpriteFrame('nope')].join()"),
        "4,0,4,true,");
    // Non-objects take the name form: null is the name "null", which the
    // cache does not hold; the sprite keeps its frame.
    EXPECT_EQ(run("s.setSpriteFrame(null); s.getTextureRect().x"), "4");
    // Booleans convert by script truthiness: the empty string is false, while '0', being a
    // non-empty string, is true.
    EXPECT_EQ(
        run("s.setFlippedX(''); var a = s.isFlippedX(); s.setFlippedX('0'); [a, s.isFlippedX()].join()"), "false,true");
    // The numeric string converts to 12, and the value set through the skew-X setter reads back
    // through getRotationX().
    EXPECT_EQ(run("s.setRotationSkewX('12'); s.getRotationX()"), "12");
}

// Every refused call must leave both batch nodes and the sprites exactly as they were; calls on
// what b owns must still work.
TEST_F(SpriteBindings, BatchNodeRefusesIndexesAndSpritesItDoesNotOwn)
{
    // b draws s1 and s2; parented belongs to a plain node and foreign to a second batch node,
    // other, so neither is b's to index, insert or adopt.
    run("cc.SpriteFrameCache.getInstance().addSpriteFrames('sheet.plist');"
        "var b = cc.SpriteBatchNode.create('sheet.png');"
        "var s1 = cc.Sprite.createWithSpriteFrameName('red.png'); var s2 = "
        "cc.Sprite.createWithSpriteFrameName('blue.png');"
        "b.addChild(s1); b.addChild(s2);"
        "var holder = new cc.Node(); var parented = cc.Sprite.createWithSpriteFrameName('red.png');"
        "holder.addChild(parented);"
        "var other = cc.SpriteBatchNode.create('sheet.png'); var foreign = "
        "cc.Sprite.createWithSpriteFrameName('red.png');"
        "other.addChild(foreign);");
    SpriteBatchNode* batch = native<SpriteBatchNode>("b");
    ASSERT_NE(batch, nullptr);
    ASSERT_NE(batch->getTextureAtlas(), nullptr);
    // A batch node created from a file alone starts with capacity 29.
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29); // the factory's default
    // Adding a sprite to a batch node links the sprite back to it.
    EXPECT_EQ(run("s1.getBatchNode() === b"), "true");

    const struct {
        // The script line to run.
        const char* code;
        // The error message alone; the loop adds the "Error: " prefix that run() returns for an
        // uncaught throw.
        const char* raised;
    } refused[] = {
        { "b.removeChildAtIndex(5, true)", "js_calyx_SpriteBatchNode_removeChildAtIndex : Error processing arguments" },
        { "b.removeChildAtIndex(-1, true)",
            "js_calyx_SpriteBatchNode_removeChildAtIndex : Error processing arguments" },
        { "b.insertQuadFromSprite(foreign, 1e9)",
            "js_calyx_SpriteBatchNode_insertQuadFromSprite : Error processing arguments" },
        { "b.addSpriteWithoutQuad(parented, 0, 1)",
            "js_calyx_SpriteBatchNode_addSpriteWithoutQuad : Error processing arguments" },
        { "b.addSpriteWithoutQuad(s1, 0, 1)",
            "js_calyx_SpriteBatchNode_addSpriteWithoutQuad : Error processing arguments" },
        { "b.removeSpriteFromAtlas(foreign)",
            "js_calyx_SpriteBatchNode_removeSpriteFromAtlas : Error processing arguments" },
        { "b.rebuildIndexInOrder(foreign, 0)",
            "js_calyx_SpriteBatchNode_rebuildIndexInOrder : Error processing arguments" },
        // A sprite would keep pointing at a batch node that does not draw it.
        { "parented.setBatchNode(b)", "js_calyx_Sprite_setBatchNode : Error processing arguments" },
        { "foreign.setBatchNode(b)", "js_calyx_Sprite_setBatchNode : Error processing arguments" },
    };
    // After each refusal the children, descendants, quad count and capacity are checked again, so
    // a refused call can neither add nor remove anything nor grow the atlas (an insert at index
    // 1e9 must not resize it).
    for (const auto& c : refused) {
        EXPECT_EQ(run(c.code), std::string("Error: ") + c.raised) << c.code;
        EXPECT_EQ(batch->getChildrenCount(), 2) << c.code;
        EXPECT_EQ(batch->getDescendants().size(), 2u) << c.code;
        EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 2) << c.code;
        EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29) << c.code;
    }
    // The second batch node still draws foreign.
    EXPECT_EQ(native<SpriteBatchNode>("other")->getTextureAtlas()->getTotalQuads(), 1);
    // parented still has no batch node (null joins as nothing), foreign stays with other, and
    // setBatchNode on s1, which b already draws, is accepted and returns undefined.
    EXPECT_EQ(run("[parented.getBatchNode(), foreign.getBatchNode() === other, s1.setBatchNode(b)].join()"), ",true,");

    // What the batch node does own goes through.
    EXPECT_EQ(run("[b.lowestAtlasIndexInChild(s1), b.highestAtlasIndexInChild(s2), b.rebuildIndexInOrder(s2, 1),"
                  " b.atlasIndexForChild(s2, 0)].join()"),
        "0,1,2,1");
    // Owned index calls above give 0, 1, 2 and 1. A sprite with no parent is taken in with
    // arguments 2 and 7, and the call returns b itself.
    EXPECT_EQ(
        run("var free = cc.Sprite.createWithSpriteFrameName('blue.png'); b.addSpriteWithoutQuad(free, 2, 7) === b"),
        "true");
    // An explicit undefined counts as a second argument, unlike the one-argument call refused in
    // the failure cases.
    EXPECT_EQ(run("b.removeChildAtIndex(0, undefined); b.getChildrenCount()"), "2");
}

// Script classes built on the native prototypes, the "_ctor" hook on new, and what an unowned
// object's wrapper reports once the frame ends.
TEST_F(SpriteBindings, ScriptSubclassesAndConstructors)
{
    // A script class whose constructor chains to the native "ctor".
    EXPECT_EQ(run("function Hero(file) { cc.Sprite.prototype.ctor.call(this); this.initWithFile(file); }"
                  "Hero.prototype = Object.create(cc.Sprite.prototype); Hero.prototype.constructor = Hero;"
                  "var hero = new Hero('sheet.png'); var stage = new cc.Node(); stage.addChild(hero);"
                  "[hero instanceof cc.Sprite, hero.getTextureRect().width, hero.getParent() === stage,"
                  " stage.getChildren()[0] === hero].join()"),
        "true,8,true,true");
    // The script subclass instance is linked to a real native sprite.
    ASSERT_NE(native<Sprite>("hero"), nullptr);

    // "_ctor" runs on the linked object with the constructor's arguments.
    EXPECT_EQ(run("cc.SpriteFrame.prototype._ctor = function (rotated, width) {"
                  "  this.setRotated(rotated); this.setRect({ x: 0, y: 0, width: width, height: 1 }); };"
                  "var f = new cc.SpriteFrame(true, 5); [f.isRotated(), f.getRect().width].join()"),
        "true,5");

    // An object neither parented nor retained goes with the frame.
    run("var lonely = new cc.Sprite();");
    // lonely has neither a parent nor a retain, so ending the frame releases its native sprite.
    endFrame();
    // The wrapper outlives the native, and the receiver check on the next call reports the lost
    // link.
    EXPECT_EQ(run("lonely.getTexture()"), "Error: js_calyx_Sprite_getTexture : Invalid Native Object");
}

} // namespace
} // namespace calyx::test
