/*
 * Checks the sprite-frame cache against property-list sprite sheets written to a temporary folder.
 * Each test builds sheets through writeSheet or the fixture's writePlist and writePng, loads them
 * with addSpriteFramesWithFile, then looks frames up by name. The tests cover the four frame
 * layouts, aliases, the loaded-sheet marks and how they reset on removal, and how the texture file
 * name is derived. They also cover failures that log and add nothing, point-to-pixel conversion
 * under a content scale, and which frames the removal of unused frames keeps. The cache is a
 * singleton fetched in SetUp and destroyed in TearDown, so no test sees the previous test's
 * instance.
 */
#include "engine/scene/SpriteFrameCache.h"

#include "SpriteTestSupport.h"
#include "engine/scene/SpriteFrame.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace calyx {
namespace {

// Texel function giving opaque white whatever the coordinates; used for every PNG whose colours
// the tests never inspect.
Color4B white(int, int)
{
    return Color4B(255, 255, 255, 255);
}

class SpriteFrameCacheTest : public test::SpriteFixture {
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        // Fetched only after the base SetUp has built the director.
        frames = SpriteFrameCache::getInstance();
    }
    void TearDown() override
    {
        // Destroying the singleton before the base teardown discards every frame and loaded-sheet
        // mark, so none carries into the next test.
        SpriteFrameCache::destroyInstance();
        SpriteFixture::TearDown();
    }

    // A sheet of the format with the frames, beside a 64 x 64 PNG of the same
    // base name.
    std::string writeSheet(
        const std::string& name, int format, ValueMap framesMap, bool withImage = true, bool withMetadata = true)
    {
        ValueMap sheet { { "frames", Value(std::move(framesMap)) } };
        // With withMetadata false the sheet has no format key at all;
        // PointsArePixelsOverTheContentScale relies on this to load format-0 keys without
        // metadata.
        if (withMetadata)
            sheet["metadata"] = Value(ValueMap { { "format", Value(format) } });
        const std::string plist = writePlist(name + ".plist", sheet);
        // withImage false leaves the sheet without its PNG, which is how the missing-image case is
        // set up.
        if (withImage)
            writePng(name + ".png", 64, 64, white);
        return plist;
    }

    // Borrowed pointer to the singleton, valid only between SetUp and TearDown.
    SpriteFrameCache* frames = nullptr;
};

// Each layout describes the same frame with its own keys, and every one must yield identical pixel
// geometry. Format 0 spells out numbers, formats 1 and 2 use brace strings, and format 3 splits
// position and size across textureRect and spriteSize. Format 0 gives originalWidth as -24, yet
// the expected original width is 24.
TEST_F(SpriteFrameCacheTest, EveryLayoutBuildsTheSameFrameInPixels)
{
    // One frame: rect (4, 8, 20, 10), rotated in formats 2 and 3, offset
    // (1, -2), untrimmed 24 x 14.
    const ValueMap format0 { { "x", Value(4) }, { "y", Value(8) }, { "width", Value(20) }, { "height", Value(10) },
        { "offsetX", Value(1) }, { "offsetY", Value(-2) }, { "originalWidth", Value(-24) },
        { "originalHeight", Value(14) } };
    // Format 1 has no rotated key, so its frame is expected unrotated; format 2 is the same map
    // with rotated set.
    const ValueMap format1 { { "frame", Value("{{4,8},{20,10}}") }, { "offset", Value("{1,-2}") },
        { "sourceSize", Value("{24,14}") } };
    ValueMap format2 = format1;
    format2["rotated"] = Value(true);
    // Only the origin of textureRect counts: its 99 x 99 size is ignored, because the expected
    // rect takes its 20 x 10 size from spriteSize. The aliases register extra names for this one
    // frame.
    const ValueMap format3 { { "textureRect", Value("{{4,8},{99,99}}") }, { "spriteSize", Value("{20,10}") },
        { "spriteOffset", Value("{1,-2}") }, { "spriteSourceSize", Value("{24,14}") },
        { "textureRotated", Value(true) }, { "aliases", Value(ValueVector { Value("alias-a"), Value("alias-b") }) } };
    const ValueMap* layouts[] = { &format0, &format1, &format2, &format3 };

    // Each format gets its own sheet, image and frame name, f0 to f3, so one load's frames or
    // loaded mark never stand in for another's.
    for (int format = 0; format <= 3; ++format) {
        SCOPED_TRACE(format);
        const std::string name = "f" + std::to_string(format);
        frames->addSpriteFramesWithFile(writeSheet(name, format, { { name, Value(*layouts[format]) } }));
        SpriteFrame* frame = frames->getSpriteFrameByName(name);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->getRectInPixels().equals(Rect(4, 8, 20, 10)));
        // Rotation comes from rotated in format 2 and textureRotated in format 3; formats 0 and 1
        // carry no rotation key.
        EXPECT_EQ(frame->isRotated(), format >= 2);
        EXPECT_TRUE(frame->getOffsetInPixels().equals(Vec2(1, -2)));
        EXPECT_TRUE(frame->getOriginalSizeInPixels().equals(Size(24, 14)));
        EXPECT_TRUE(frame->isFromSpriteSheet());
        EXPECT_NE(frame->getTexture(), nullptr);
    }
    // An alias answers the very same frame object as its owner, and a name not listed as an alias
    // answers null.
    EXPECT_EQ(frames->getSpriteFrameByName("alias-b"), frames->getSpriteFrameByName("f3"));
    EXPECT_EQ(frames->getSpriteFrameByName("alias-c"), nullptr);
}

TEST_F(SpriteFrameCacheTest, SheetLoadsOnceUntilAFrameIsRemoved)
{
    const std::string plist = writeSheet("once", 1,
        { { "a", Value(ValueMap { { "frame", Value("{{0,0},{8,8}}") } }) },
            { "b", Value(ValueMap { { "frame", Value("{{8,0},{8,8}}") } }) } });
    frames->addSpriteFramesWithFile(plist);
    SpriteFrame* a = frames->getSpriteFrameByName("a");
    ASSERT_NE(a, nullptr);
    // A second load of a marked sheet keeps the existing frame objects rather than replacing them,
    // so the pointer is still a.
    frames->addSpriteFramesWithFile(plist);
    EXPECT_EQ(frames->getSpriteFrameByName("a"), a);
    EXPECT_TRUE(frames->isSpriteFramesWithFileLoaded(plist));

    // Removing one frame forgets every loaded sheet; a reload adds only the missing one.
    frames->removeSpriteFrameByName("b");
    EXPECT_EQ(frames->getSpriteFrameByName("b"), nullptr);
    EXPECT_FALSE(frames->isSpriteFramesWithFileLoaded(plist));
    // The reload keeps a, which was never removed, and recreates b.
    frames->addSpriteFramesWithFile(plist);
    EXPECT_EQ(frames->getSpriteFrameByName("a"), a);
    EXPECT_NE(frames->getSpriteFrameByName("b"), nullptr);

    // Removal by file drops that sheet's frames and clears its mark.
    frames->removeSpriteFramesFromFile(plist);
    EXPECT_EQ(frames->getSpriteFrameByName("a"), nullptr);
    EXPECT_FALSE(frames->isSpriteFramesWithFileLoaded(plist));
}

// The image path is the sheet path with its last extension replaced by .png, or with .png appended
// when there is none. So my.sheet.plist gives my.sheet.png, and the dot in dotted.dir is not taken
// as an extension. A textureFileName in the metadata is relative to the sheet's folder: pics/ plus
// art/other.png gives pics/art/other.png.
TEST_F(SpriteFrameCacheTest, TextureNameComesFromMetadataOrTheSheetName)
{
    const ValueMap one { { "x", Value(0) }, { "y", Value(0) }, { "width", Value(4) }, { "height", Value(4) } };
    struct Case {
        const char* sheet;
        const char* image;
        const char* textureFileName;
    };
    const Case cases[] = {
        { "ui/menu.plist", "ui/menu.png", nullptr },
        { "my.sheet.plist", "my.sheet.png", nullptr },
        { "dotted.dir/sheet", "dotted.dir/sheet.png", nullptr },
        { "pics/named.plist", "pics/art/other.png", "art/other.png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        // Each frame is named after its sheet path so the cases never share a name; without
        // metadata its format-0 keys still load.
        ValueMap sheet { { "frames", Value(ValueMap { { c.sheet, Value(one) } }) } };
        if (c.textureFileName)
            sheet["metadata"]
                = Value(ValueMap { { "format", Value(0) }, { "textureFileName", Value(c.textureFileName) } });
        const std::string plist = writePlist(c.sheet, sheet);
        const std::string image = writePng(c.image, 8, 8, white);
        frames->addSpriteFramesWithFile(plist);
        SpriteFrame* frame = frames->getSpriteFrameByName(c.sheet);
        ASSERT_NE(frame, nullptr);
        // Comparing with the cache's texture for the image path shows which file the sheet opened.
        EXPECT_EQ(frame->getTexture(), cache->getTextureForKey(image));
    }
}

TEST_F(SpriteFrameCacheTest, UnloadableSheetsAddNothingAndCanBeRetried)
{
    // Captures log output so the checks can see which file each failure names.
    test::LogCapture log;
    const ValueMap one { { "frame", Value("{{0,0},{4,4}}") } };
    // Missing image: nothing, not marked loaded, the image named; once the
    // image exists it loads.
    const std::string plist = writeSheet("later", 1, { { "later", Value(one) } }, false);
    frames->addSpriteFramesWithFile(plist);
    EXPECT_EQ(frames->getSpriteFrameByName("later"), nullptr);
    EXPECT_FALSE(frames->isSpriteFramesWithFileLoaded(plist));
    EXPECT_TRUE(log.contains("later.png")) << log.count();
    // The missing image is reported under its own name, not as an unreadable sprite sheet.
    EXPECT_FALSE(log.contains("sprite sheet"));
    writePng("later.png", 8, 8, white);
    frames->addSpriteFramesWithFile(plist);
    EXPECT_NE(frames->getSpriteFrameByName("later"), nullptr);

    // Unknown format, missing plist, sheet of another kind of value.
    frames->addSpriteFramesWithFile(writeSheet("future", 7, { { "future", Value(one) } }));
    // Format 7 is outside 0 to 3, so the sheet adds no frame although its plist and image both
    // exist.
    EXPECT_EQ(frames->getSpriteFrameByName("future"), nullptr);
    // A missing sheet is named, whichever form loads it, and not the image
    // its name leads to; it is not marked loaded.
    const std::string absent = temp.path() + "absent.plist";
    const std::string absentLine = "SpriteFrameCache: cannot read sprite sheet \"" + absent + "\": the file is missing";
    // later.png was loaded above, so its texture is already cached and serves as an existing
    // texture for the third form.
    Texture2D* texture = cache->getTextureForKey(temp.path() + "later.png");
    ASSERT_NE(texture, nullptr);
    // An existing image for the second form, so that only the plist is missing.
    writePng("absent-image.png", 4, 4, white);
    // Form 0 derives the image from the sheet name, form 1 passes an image path and form 2 a
    // texture; all three must log the same missing-sheet line.
    for (int form = 0; form < 3; ++form) {
        log.clear();
        if (form == 0)
            frames->addSpriteFramesWithFile(absent);
        else if (form == 1)
            frames->addSpriteFramesWithFile(absent, temp.path() + "absent-image.png");
        else
            frames->addSpriteFramesWithFile(absent, texture);
        EXPECT_TRUE(log.contains(absentLine)) << form;
        // absent.png is the image form 0 would derive; it must not be mentioned, since reading
        // stops at the sheet.
        EXPECT_FALSE(log.contains("absent.png")) << form;
        EXPECT_FALSE(frames->isSpriteFramesWithFileLoaded(absent)) << form;
    }
    // Bytes that form no property list, beside a valid garbage.png.
    temp.write("garbage.plist", "not a property list\x01\x02");
    writePng("garbage.png", 4, 4, white);
    // An unparsable sheet, a missing sheet with a null texture and the removal of a sheet never
    // loaded follow; the last check shows that none of them disturbed the frame already cached.
    frames->addSpriteFramesWithFile(temp.path() + "garbage.plist");
    frames->addSpriteFramesWithFile(temp.path() + "absent.plist", static_cast<Texture2D*>(nullptr));
    frames->removeSpriteFramesFromFile(temp.path() + "absent.plist");
    EXPECT_NE(frames->getSpriteFrameByName("later"), nullptr);
}

// At content scale 2 every point value is the pixel value halved: rect (10, 20, 100, 40) becomes
// (5, 10, 50, 20), offset (6, 0) becomes (3, 0), and original size 110 x 40 becomes 55 x 20.
TEST_F(SpriteFrameCacheTest, PointsArePixelsOverTheContentScale)
{
    director->setContentScaleFactor(2.0f);
    const ValueMap frame { { "x", Value(10) }, { "y", Value(20) }, { "width", Value(100) }, { "height", Value(40) },
        { "offsetX", Value(6) }, { "offsetY", Value(0) }, { "originalWidth", Value(110) },
        { "originalHeight", Value(40) } };
    // The sheet has no metadata, so its format-0 keys are read as the default layout.
    frames->addSpriteFramesWithFile(writeSheet("hd", 0, { { "hd", Value(frame) } }, true, false));
    SpriteFrame* hd = frames->getSpriteFrameByName("hd");
    ASSERT_NE(hd, nullptr);
    EXPECT_TRUE(hd->getRect().equals(Rect(5, 10, 50, 20)));
    EXPECT_TRUE(hd->getOffset().equals(Vec2(3, 0)));
    EXPECT_TRUE(hd->getOriginalSize().equals(Size(55, 20)));
    hd->setRect(Rect(1, 2, 3, 4));
    // setRect takes points and updates the pixel rect too: (1, 2, 3, 4) doubles to (2, 4, 6, 8).
    EXPECT_TRUE(hd->getRectInPixels().equals(Rect(2, 4, 6, 8)));
    // The original-size setters set one unit only.
    hd->setOriginalSize(Size(7, 7));
    // After setOriginalSize(7, 7) in points, the pixel size is still 110 x 40 from the sheet.
    EXPECT_TRUE(hd->getOriginalSizeInPixels().equals(Size(110, 40)));
}

TEST_F(SpriteFrameCacheTest, UnusedFramesGoUnlessTheyCameFromASheet)
{
    const std::string plist
        = writeSheet("kept", 1, { { "kept", Value(ValueMap { { "frame", Value("{{0,0},{4,4}}") } }) } });
    frames->addSpriteFramesWithFile(plist);
    Texture2D* texture = cache->getTextureForKey(temp.path() + "kept.png");
    ASSERT_NE(texture, nullptr);
    // Once the autorelease pool is drained, the cache alone holds lone.
    frames->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 2, 2)), "lone");
    SpriteFrame* held = SpriteFrame::createWithTexture(texture, Rect(0, 0, 2, 2));
    frames->addSpriteFrame(held, "held");
    // An extra reference outside the cache keeps held in use.
    held->retain();
    // Draining the pool drops the autorelease references, leaving the cache's own plus held's
    // extra one.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();

    // kept survives although only the cache holds it, because it came from a sheet; lone goes, and
    // held stays because it has another owner.
    frames->removeUnusedSpriteFrames();
    EXPECT_NE(frames->getSpriteFrameByName("kept"), nullptr);
    EXPECT_EQ(frames->getSpriteFrameByName("lone"), nullptr);
    EXPECT_EQ(frames->getSpriteFrameByName("held"), held);
    held->release();

    // Removal by texture takes every frame on that texture, whether it was made from a sheet or
    // added by hand.
    frames->removeSpriteFramesFromTexture(texture);
    EXPECT_EQ(frames->getSpriteFrameByName("kept"), nullptr);
    EXPECT_EQ(frames->getSpriteFrameByName("held"), nullptr);
}

TEST_F(SpriteFrameCacheTest, NameOnlyFramesLoadTheirTextureOnDemandAndClonesDropTheSheetFlag)
{
    const std::string image = writePng("lazy.png", 16, 16, white);
    // The frame is made from a file name and a rect; its first getTexture loads the file into the
    // texture cache under that path.
    SpriteFrame* frame = SpriteFrame::create(image, Rect(0, 0, 8, 8));
    ASSERT_NE(frame, nullptr);
    Texture2D* texture = frame->getTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture, cache->getTextureForKey(image));
    // The frame still holds only the name.
    SpriteFrame* copy = frame->clone();
    EXPECT_EQ(copy->getTextureFilename(), image);

    // Once a frame is marked as from a sheet and given a texture, a clone keeps the texture and
    // rect but not the sheet flag.
    frame->setFromSpriteSheet(true);
    frame->setTexture(texture);
    copy = frame->clone();
    EXPECT_FALSE(copy->isFromSpriteSheet());
    EXPECT_EQ(copy->getTexture(), texture);
    EXPECT_TRUE(copy->getRectInPixels().equals(frame->getRectInPixels()));
}

} // namespace
} // namespace calyx
