/*
 * Tests that AnimationCache builds animations from plist dictionaries in two formats, and that
 * Animation and AnimationFrame clone the way sprites rely on. Before each test the fixture writes
 * a sheet, sheets/walk.plist, with frames w0..w2 and a matching white png. TearDown destroys both
 * cache singletons, so names cached in one test never reach the next. Format-one tests register
 * the sheet with SpriteFrameCache themselves. Format-two files list the sheet under "properties",
 * and the test expects the cache to load it. Later tests cover same-name replacement, refused
 * files and showing an animation frame on a sprite.
 */
#include "engine/scene/Animation.h"
#include "engine/scene/AnimationCache.h"

#include "SpriteTestSupport.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"

#include <gtest/gtest.h>

namespace calyx {
namespace {

class AnimationTest : public test::SpriteFixture {
protected:
    // The base SetUp runs first because writePlist, writePng and temp belong to it.
    void SetUp() override
    {
        SpriteFixture::SetUp();
        animations = AnimationCache::getInstance();
        // A sheet "walk.plist" with frames w0..w2, 8 x 8 each along the top.
        ValueMap framesMap;
        for (int i = 0; i < 3; ++i) {
            // Frame i sits at x = i * 8, so i = 1 gives "{{8,0},{8,8}}". The 32-pixel-wide png
            // leaves its last 8 columns unused.
            framesMap["w" + std::to_string(i)]
                = Value(ValueMap { { "frame", Value("{{" + std::to_string(i * 8) + ",0},{8,8}}") } });
        }
        writePlist("sheets/walk.plist",
            ValueMap { { "frames", Value(framesMap) }, { "metadata", Value(ValueMap { { "format", Value(1) } }) } });
        writePng("sheets/walk.png", 32, 8, [](int, int) { return Color4B(255, 255, 255, 255); });
    }
    void TearDown() override
    {
        // Both caches are process-wide singletons; destroying them drops every animation and frame
        // added during the test.
        AnimationCache::destroyInstance();
        SpriteFrameCache::destroyInstance();
        SpriteFixture::TearDown();
    }

    // An animation file beside the sheets folder; format 2 names the sheet.
    std::string writeAnimations(const std::string& name, ValueMap animationsMap, int format)
    {
        ValueMap file { { "animations", Value(std::move(animationsMap)) } };
        // Format-one files carry no "properties" map at all. Any other format number is written
        // with one, naming the same sheet.
        if (format != 1) {
            file["properties"] = Value(ValueMap {
                { "format", Value(format) }, { "spritesheets", Value(ValueVector { Value("sheets/walk.plist") }) } });
        }
        return writePlist(name, file);
    }

    // Builds the plain list of frame names that format one reads under "frames".
    static Value names(std::initializer_list<const char*> list)
    {
        ValueVector v;
        for (const char* n : list)
            v.emplace_back(n);
        return Value(v);
    }

    AnimationCache* animations = nullptr;
};

// Format one keeps only names already in SpriteFrameCache, so "some" keeps just w1. An animation
// left with no frames, an empty list or no "frames" key is not cached at all. "delay" becomes the
// delay per unit and loops default to 1.
TEST_F(AnimationTest, FormatOneKeepsTheFramesItFinds)
{
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(temp.path() + "sheets/walk.plist");
    const std::string file = writeAnimations("one.plist",
        { { "none", Value(ValueMap { { "frames", names({ "x", "y", "z" }) }, { "delay", Value(0.1) } }) },
            { "some", Value(ValueMap { { "frames", names({ "x", "w1", "z" }) }, { "delay", Value(0.25) } }) },
            { "empty", Value(ValueMap { { "frames", names({}) }, { "delay", Value(0.1) } }) },
            { "broken", Value(ValueMap { { "delay", Value(0.1) } }) } },
        1);
    animations->addAnimationsWithFile(file);
    EXPECT_EQ(animations->getAnimation("none"), nullptr);
    EXPECT_EQ(animations->getAnimation("empty"), nullptr);
    EXPECT_EQ(animations->getAnimation("broken"), nullptr);
    Animation* some = animations->getAnimation("some");
    ASSERT_NE(some, nullptr);
    ASSERT_EQ(some->getFrames().size(), 1);
    EXPECT_EQ(some->getFrames().at(0)->getSpriteFrame(), SpriteFrameCache::getInstance()->getSpriteFrameByName("w1"));
    EXPECT_FLOAT_EQ(some->getDelayPerUnit(), 0.25f);
    EXPECT_EQ(some->getLoops(), 1u);
}

// Format two reads spriteframe, delayUnits and notification per frame. "missing" is dropped, so
// units total 1 + 2 + 3 = 6 and duration 6 * 0.1 = 0.6. A non-map notification leaves empty user
// info, and loops 0 is kept as given.
TEST_F(AnimationTest, FormatTwoLoadsItsSheetsAndReadsEveryFrameKey)
{
    auto frame = [](const char* name, float units, Value notification) {
        return Value(ValueMap { { "spriteframe", Value(name) }, { "delayUnits", Value(units) },
            { "notification", std::move(notification) } });
    };
    const std::string file = writeAnimations("two.plist",
        { { "walk",
              Value(ValueMap { { "frames",
                                   Value(ValueVector { frame("w0", 1, Value(ValueMap { { "step", Value("left") } })),
                                       frame("w1", 2, Value("not a map")), frame("missing", 5, Value()),
                                       frame("w2", 3, Value()) }) },
                  { "delayPerUnit", Value(0.1) }, { "restoreOriginalFrame", Value(true) } }) },
            { "once",
                Value(ValueMap {
                    { "frames", Value(ValueVector { frame("w0", 1, Value()) }) }, { "loops", Value(0) } }) } },
        2);
    animations->addAnimationsWithFile(file);

    Animation* walk = animations->getAnimation("walk");
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(walk->getFrames().size(), 3);
    EXPECT_EQ(walk->getLoops(), 1u);
    EXPECT_TRUE(walk->getRestoreOriginalFrame());
    EXPECT_FLOAT_EQ(walk->getTotalDelayUnits(), 6.0f);
    EXPECT_NEAR(walk->getDuration(), 0.6f, 1e-6);
    EXPECT_EQ(walk->getFrames().at(0)->getUserInfo().at("step").toString(), "left");
    EXPECT_TRUE(walk->getFrames().at(1)->getUserInfo().empty());
    EXPECT_EQ(animations->getAnimation("once")->getLoops(), 0u);

    // A sprite shows a frame of a cached animation by index; out of range changes nothing.
    Sprite* sprite = Sprite::create();
    // Index 2 picks w2. Index 9 and an unknown name both leave that frame displayed.
    sprite->setDisplayFrameWithAnimationName("walk", 2);
    EXPECT_TRUE(sprite->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName("w2")));
    sprite->setDisplayFrameWithAnimationName("walk", 9);
    sprite->setDisplayFrameWithAnimationName("nothing", 0);
    EXPECT_TRUE(sprite->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName("w2")));
}

// A second file with the same animation name replaces the cached object rather than merging frames
// into it.
TEST_F(AnimationTest, LaterFilesReplaceAndBadFilesAddNothing)
{
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(temp.path() + "sheets/walk.plist");
    animations->addAnimationsWithFile(writeAnimations(
        "a.plist", { { "run", Value(ValueMap { { "frames", names({ "w0" }) }, { "delay", Value(0.1) } }) } }, 1));
    Animation* first = animations->getAnimation("run");
    animations->addAnimationsWithFile(writeAnimations(
        "b.plist", { { "run", Value(ValueMap { { "frames", names({ "w0", "w1" }) }, { "delay", Value(0.2) } }) } }, 1));
    ASSERT_NE(animations->getAnimation("run"), first);
    EXPECT_EQ(animations->getAnimation("run")->getFrames().size(), 2);

    // Missing file, "properties" without "format", an unknown format.
    animations->addAnimationsWithFile(temp.path() + "absent.plist");
    // "properties" without "format" makes the whole dictionary add nothing. Format 3 below is
    // refused the same way.
    ValueMap noFormat { { "animations",
                            Value(ValueMap { { "x", Value(ValueMap { { "frames", names({ "w0" }) } }) } }) },
        { "properties", Value(ValueMap { { "spritesheets", Value(ValueVector {}) } }) } };
    animations->addAnimationsWithDictionary(noFormat, "inline.plist");
    EXPECT_EQ(animations->getAnimation("x"), nullptr);
    animations->addAnimationsWithFile(writeAnimations(
        "c.plist", { { "y", Value(ValueMap { { "frames", names({ "w0" }) }, { "delay", Value(0.2) } }) } }, 3));
    EXPECT_EQ(animations->getAnimation("y"), nullptr);

    // Removing an empty name is tolerated; removing "run" drops it from the cache.
    animations->removeAnimation("");
    animations->removeAnimation("run");
    EXPECT_EQ(animations->getAnimation("run"), nullptr);
}

// addSpriteFrameWithFile uses the whole image (32 x 8), and a missing file adds no frame, leaving
// 2. The clone shares the same AnimationFrame objects. An AnimationFrame clone gets its own
// SpriteFrame with an equal rect, and creating one from a null sprite frame fails.
TEST_F(AnimationTest, ClonesShareAnimationFramesButNotSpriteFrames)
{
    Texture2D* texture = makeTexture("anim8", 8, 8, [](int, int) { return Color4B(1, 2, 3, 255); });
    Animation* animation = Animation::create();
    EXPECT_EQ(animation->getLoops(), 1u);
    animation->addSpriteFrameWithTexture(texture, Rect(0, 0, 4, 4));
    animation->addSpriteFrameWithFile(temp.path() + "sheets/walk.png");
    animation->addSpriteFrameWithFile(temp.path() + "absent.png");
    animation->setRestoreOriginalFrame(true);
    ASSERT_EQ(animation->getFrames().size(), 2);
    EXPECT_TRUE(animation->getFrames().at(1)->getSpriteFrame()->getRect().equals(Rect(0, 0, 32, 8)));

    Animation* copy = animation->clone();
    EXPECT_EQ(copy->getFrames().at(0), animation->getFrames().at(0));
    EXPECT_TRUE(copy->getRestoreOriginalFrame());
    EXPECT_FLOAT_EQ(copy->getTotalDelayUnits(), 2.0f);

    AnimationFrame* frame = animation->getFrames().at(0);
    AnimationFrame* frameCopy = frame->clone();
    EXPECT_NE(frameCopy->getSpriteFrame(), frame->getSpriteFrame());
    EXPECT_TRUE(frameCopy->getSpriteFrame()->getRect().equals(frame->getSpriteFrame()->getRect()));
    EXPECT_EQ(AnimationFrame::create(nullptr, 1, ValueMap()), nullptr);
}

} // namespace
} // namespace calyx
