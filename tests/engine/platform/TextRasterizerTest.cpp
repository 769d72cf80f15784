/*
 * Checks text rasterisation in two layers: layoutTextBitmap's geometry on measured sizes given
 * directly, and the real bitmaps from Device::getTextureDataForText. The bitmaps are judged by the
 * bounding box of pixels whose alpha reaches a threshold. Rendering tests compare against
 * measureText on the same rasterizer instance. The fixture destroys that instance and restores the
 * default device profile after each test. The font test points storage paths at a temporary bundle
 * with an Info.plist font list, rebuilds FileUtils, and asks which family each name resolves to.
 */
#include "engine/platform/text/TextRasterizer.h"
#include "engine/platform/device/Device.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/platform/xml/PlistWriter.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

using calyx::Data;
using calyx::Device;
using calyx::FontDefinition;
using calyx::platform::layoutTextBitmap;
using calyx::platform::TextBitmapLayout;
using calyx::platform::TextRasterizer;
using calyx::test::TempDir;

namespace {

// A box size of 0 leaves that axis unbounded: the "unbounded" case gets exactly the measured
// 57×23.
FontDefinition font(int size, float boxWidth = 0, float boxHeight = 0)
{
    FontDefinition def;
    def._fontSize = size;
    def._dimensions = calyx::Size(boxWidth, boxHeight);
    return def;
}

// The geometry rules, on measured sizes given directly.
TEST(TextRasterizerTest, BitmapGeometryFollowsBoxStrokeAndShadow)
{
    // Inputs are the measured text size, font, alignment code and whether the stroke enlarges the
    // area; expected outputs are the bitmap size and the text origin.
    struct Case {
        const char* name;
        long measuredW, measuredH;
        FontDefinition def;
        unsigned char align;
        bool strokeGrows;
        long w, h;
        float x, y;
    };
    FontDefinition shadowDown = font(20);
    shadowDown._shadow._shadowEnabled = true;
    shadowDown._shadow._shadowOffset = calyx::Size(2, -3);
    FontDefinition shadowUpLeft = font(20, 0, 60);
    shadowUpLeft._shadow._shadowEnabled = true;
    shadowUpLeft._shadow._shadowOffset = calyx::Size(-3, 4);
    FontDefinition stroked = font(20);
    stroked._stroke._strokeEnabled = true;
    stroked._stroke._strokeSize = 1.5f;
    FontDefinition strokedBox = stroked;
    strokedBox._dimensions = calyx::Size(200, 100);
    FontDefinition hostile = font(20, -5.0f, std::nanf(""));

    // A 200×100 box with 80×20 text gives textY (100 − 20) / 2 = 40 centred, 100 − 20 = 80 at the
    // bottom and 0 at the top. Fractional box sizes are truncated (200.9 → 200), a box smaller
    // than the text keeps the measured size, and a negative or NaN box counts as no box. A shadow
    // offset of (2, −3) grows the bitmap to 59×26, and one of (−3, 4) grows the width by 3 and
    // moves the text 3 to the right.
    const Case cases[] = {
        { "unbounded", 57, 23, font(20), 0x33, true, 57, 23, 0, 0 },
        { "centred in box", 80, 20, font(20, 200, 100), 0x33, true, 200, 100, 0, 40 },
        { "bottom right", 80, 20, font(20, 200.9f, 100.9f), 0x22, true, 200, 100, 0, 80 },
        { "top left", 80, 20, font(20, 200, 100), 0x11, true, 200, 100, 0, 0 },
        { "box smaller than text", 80, 20, font(20, 50, 10), 0x33, true, 80, 20, 0, 0 },
        { "shadow down right", 57, 23, shadowDown, 0x11, true, 59, 26, 0, -3 },
        { "shadow up left", 57, 23, shadowUpLeft, 0x31, true, 60, 64, 3, 18 },
        // s = 4, c = 2: area grows by 4, padding by 2.
        { "stroke", 57, 23, stroked, 0x11, true, 63, 29, 1.5f, 1.5f },
        // Old systems: no room for the outline in the area, only padding.
        { "stroke on old system", 57, 23, stroked, 0x11, false, 59, 25, 0, -2 },
        // Stroked text keeps its alignment: the 24-row block (20 + s) sits
        // (100 - 24) / 2 = 38 rows down, the glyphs 1.5 below its top.
        { "stroke centred in box", 80, 20, strokedBox, 0x33, true, 202, 102, 1.5f, 39.5f },
        { "negative and NaN box", 57, 23, hostile, 0x33, true, 57, 23, 0, 0 },
    };
    for (const Case& c : cases) {
        const TextBitmapLayout l = layoutTextBitmap(c.measuredW, c.measuredH, c.def, c.align, c.strokeGrows);
        EXPECT_EQ(l.width, c.w) << c.name;
        EXPECT_EQ(l.height, c.h) << c.name;
        EXPECT_FLOAT_EQ(l.textX, c.x) << c.name;
        EXPECT_FLOAT_EQ(l.textY, c.y) << c.name;
        // For every case the text area is the bitmap less its padding.
        EXPECT_FLOAT_EQ(l.textWidth, static_cast<float>(l.width - l.padX)) << c.name;
        EXPECT_FLOAT_EQ(l.textHeight, static_cast<float>(l.height - l.padY)) << c.name;
    }
}

// The inked part of an RGBA bitmap.
struct Ink {
    // Starts empty: right −1 is below left INT_MAX, so any() stays false until a pixel qualifies.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1; // right, bottom exclusive
    bool any() const { return right > left; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// The default threshold of 64 ignores faint anti-aliased edges; callers lower it to catch shadows
// or any trace.
Ink inkOf(const Data& data, int width, int height, unsigned char minAlpha = 64)
{
    Ink ink;
    const unsigned char* p = data.getBytes();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Alpha is byte 3 of each 4-byte pixel; the size_t cast keeps y × width out of int
            // arithmetic.
            if (p[(static_cast<size_t>(y) * width + x) * 4 + 3] >= minAlpha) {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x + 1);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
        }
    }
    return ink;
}

struct Rendered {
    Data data;
    // Start values that show whether a failing call left the outputs untouched.
    int width = -1;
    int height = -1;
    bool premultiplied = false;
};

Rendered render(const char* text, const FontDefinition& def, Device::TextAlign align)
{
    Rendered r;
    r.data = Device::getTextureDataForText(text, def, align, r.width, r.height, r.premultiplied);
    return r;
}

class TextRenderFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Destroying the singleton drops fonts registered by a test, so the next test builds a
        // fresh rasterizer.
        TextRasterizer::destroyInstance();
        calyx::platform::setDeviceProfile(calyx::platform::DeviceProfile());
    }
};

TEST_F(TextRenderFixture, UnboundedTextIsExactlyItsMeasuredSizeInPremultipliedRGBA)
{
    FontDefinition def = font(24);
    // An unknown font name must fall back to the face that measureText uses for an empty name,
    // since the sizes are compared below.
    def._fontName = "NoSuchFontAnywhere";
    def._fontFillColor = calyx::Color3B(255, 0, 0);
    const Rendered r = render("Hello, world", def, Device::TextAlign::CENTER);
    ASSERT_FALSE(r.data.isNull());
    long w = 0;
    long h = 0;
    ASSERT_TRUE(TextRasterizer::getInstance()->measureText("Hello, world", "", 24, 0, 0, w, h));
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
    // Four bytes per pixel and no row padding.
    EXPECT_EQ(r.data.getSize(), static_cast<ssize_t>(w * h * 4));
    EXPECT_TRUE(r.premultiplied);
    // One line of 24-pixel text: about a line high, several em wide.
    EXPECT_GE(h, 24);
    EXPECT_LE(h, 36);
    EXPECT_GT(w, 100);

    // Bytes are R, G, B, A, premultiplied: red ink has G = B = 0 and R = A.
    const unsigned char* p = r.data.getBytes();
    int opaque = 0;
    for (ssize_t i = 0; i < r.data.getSize(); i += 4) {
        EXPECT_EQ(p[i + 1], 0);
        EXPECT_EQ(p[i + 2], 0);
        // Premultiplied red ink has R equal to A, allowing 1 for rounding.
        ASSERT_LE(std::abs(p[i] - p[i + 3]), 1) << "pixel " << i / 4;
        opaque += p[i + 3] == 255;
    }
    EXPECT_GT(opaque, 50);
    const Ink ink = inkOf(r.data, r.width, r.height);
    ASSERT_TRUE(ink.any());
    // An unbounded bitmap hugs the text: ink reaches within 3 pixels of both side edges.
    EXPECT_LE(ink.left, 3);
    EXPECT_GE(ink.right, r.width - 3);
}

TEST_F(TextRenderFixture, AlignmentPlacesTextInsideTheBox)
{
    struct Case {
        Device::TextAlign align;
        // Expected ink position: 0 start, 1 middle, 2 end, per axis.
        int h, v;
    };
    const Case cases[] = {
        { Device::TextAlign::TOP_LEFT, 0, 0 },
        { Device::TextAlign::CENTER, 1, 1 },
        { Device::TextAlign::BOTTOM_RIGHT, 2, 2 },
        { Device::TextAlign::LEFT, 0, 1 },
        { Device::TextAlign::BOTTOM, 1, 2 },
    };
    long textW = 0;
    long textH = 0;
    ASSERT_TRUE(TextRasterizer::getInstance()->measureText("Mid", "", 20, 0, 0, textW, textH));
    for (const Case& c : cases) {
        const Rendered r = render("Mid", font(20, 200, 100), c.align);
        ASSERT_EQ(r.width, 200);
        ASSERT_EQ(r.height, 100);
        const Ink ink = inkOf(r.data, r.width, r.height);
        ASSERT_TRUE(ink.any());
        const double cx = (ink.left + ink.right) / 2.0;
        const double cy = (ink.top + ink.bottom) / 2.0;
        // Expected centre of the text block: textW / 2 at the start, 100 in the middle of the
        // 200-wide box, 200 − textW / 2 at the end; text 36 wide would give 18, 100 or 182.
        const double wantX = c.h == 0 ? textW / 2.0 : c.h == 1 ? 100.0 : 200.0 - textW / 2.0;
        const double wantY = c.v == 0 ? textH / 2.0 : c.v == 1 ? 50.0 : 100.0 - textH / 2.0;
        // Ink sits inside the line box (ascent above, descent below): allow a
        // few pixels either way.
        EXPECT_NEAR(cx, wantX, 4.0) << "align " << static_cast<int>(c.align);
        EXPECT_NEAR(cy, wantY, 6.0) << "align " << static_cast<int>(c.align);
    }
}

TEST_F(TextRenderFixture, BoxWidthWrapsWordsAndKeepsInkInside)
{
    const char* text = "the quick brown fox jumps over the lazy dog";
    const Rendered r = render(text, font(16, 100, 0), Device::TextAlign::TOP_LEFT);
    ASSERT_EQ(r.width, 100);
    long oneLineW = 0;
    long oneLineH = 0;
    ASSERT_TRUE(TextRasterizer::getInstance()->measureText("the", "", 16, 0, 0, oneLineW, oneLineH));
    // Nine words in a 100-pixel box need at least three lines, each as high as one word measures.
    EXPECT_GE(r.height, 3 * oneLineH);
    const Ink ink = inkOf(r.data, r.width, r.height);
    EXPECT_LE(ink.right, 100);
    EXPECT_GE(ink.height(), 2 * oneLineH);

    // A box lower than the text cuts the measured height to the box.
    const Rendered cut = render(text, font(16, 100, 20), Device::TextAlign::TOP_LEFT);
    EXPECT_EQ(cut.width, 100);
    EXPECT_EQ(cut.height, 20);
}

TEST_F(TextRenderFixture, ShadowAndStrokeGrowTheBitmapAndPaintIt)
{
    const Rendered plain = render("Shade", font(24), Device::TextAlign::TOP_LEFT);
    ASSERT_FALSE(plain.data.isNull());

    FontDefinition shadowed = font(24);
    shadowed._shadow._shadowEnabled = true;
    shadowed._shadow._shadowOffset = calyx::Size(2, -3);
    const Rendered s = render("Shade", shadowed, Device::TextAlign::TOP_LEFT);
    // The bitmap grows by the shadow offset's size on each axis, as in the geometry case with the
    // same offset.
    EXPECT_EQ(s.width, plain.width + 2);
    EXPECT_EQ(s.height, plain.height + 3);
    // The shadow falls down and right: faint ink where the text has none.
    const Ink faint = inkOf(s.data, s.width, s.height, 20);
    const Ink text = inkOf(plain.data, plain.width, plain.height, 20);
    EXPECT_EQ(faint.right, text.right + 2);
    EXPECT_EQ(faint.bottom, text.bottom + 3);

    FontDefinition stroked = font(24);
    stroked._fontFillColor = calyx::Color3B(255, 255, 255);
    stroked._stroke._strokeEnabled = true;
    stroked._stroke._strokeColor = calyx::Color3B(0, 0, 255);
    stroked._stroke._strokeSize = 2.0f;
    const Rendered o = render("Shade", stroked, Device::TextAlign::TOP_LEFT);
    // A stroke of 2 adds 6 on each axis.
    EXPECT_EQ(o.width, plain.width + 6);
    EXPECT_EQ(o.height, plain.height + 6);
    int blue = 0;
    int white = 0;
    const unsigned char* p = o.data.getBytes();
    for (ssize_t i = 0; i < o.data.getSize(); i += 4) {
        // Opaque pixels with full blue and little red are outline; opaque white ones are fill.
        if (p[i + 3] == 255 && p[i] < 40 && p[i + 2] == 255)
            ++blue;
        if (p[i + 3] == 255 && p[i] == 255 && p[i + 1] == 255)
            ++white;
    }
    EXPECT_GT(blue, 40);
    EXPECT_GT(white, 40);
    // The outline stays inside the bitmap.
    const Ink ink = inkOf(o.data, o.width, o.height, 1);
    EXPECT_GT(ink.top, 0);
    EXPECT_LT(ink.bottom, o.height);
}

TEST_F(TextRenderFixture, BadInputGivesEmptyDataAndUntouchedOutputs)
{
    struct Case {
        const char* name;
        const char* text;
        FontDefinition def;
    };
    FontDefinition hugeStroke = font(12);
    hugeStroke._stroke._strokeEnabled = true;
    hugeStroke._stroke._strokeSize = 1.0e30f;
    FontDefinition hugeShadow = font(12, 0, 4.0e9f);
    hugeShadow._shadow._shadowEnabled = true;
    hugeShadow._shadow._shadowOffset = calyx::Size(-1.0e30f, 1.0e30f);
    const Case cases[] = {
        { "stroke of 1e30", "abc", hugeStroke },
        { "shadow offset of 1e30", "abc", hugeShadow },
        { "null text", nullptr, font(20) },
        { "empty text", "", font(20) },
        { "zero font size", "abc", font(0) },
        { "negative font size", "abc", font(-12) },
        { "huge font size", "abc", font(1 << 30) },
        { "box wider than 32767", "abc", font(12, 40000, 10) },
        { "box of a gigapixel", "abc", font(12, 30000, 30000) },
    };
    for (const Case& c : cases) {
        Rendered r;
        r.width = -7;
        r.height = -7;
        // Captured only to keep the error messages of refused input out of the test output.
        testing::internal::CaptureStdout();
        // Outputs preset to −7 and false must come back unchanged alongside null data. The cases
        // include a font size of 1 << 30, a width of 40000 and a 30000 × 30000 box of 900 million
        // pixels.
        r.data = Device::getTextureDataForText(
            c.text, c.def, Device::TextAlign::CENTER, r.width, r.height, r.premultiplied);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.data.isNull()) << c.name;
        EXPECT_EQ(r.width, -7) << c.name;
        EXPECT_EQ(r.height, -7) << c.name;
        EXPECT_FALSE(r.premultiplied) << c.name;
    }

    // Broken UTF-8 is drawn with replacement characters, not refused.
    const Rendered broken = render("ab\xff\xc3(cd", font(20), Device::TextAlign::CENTER);
    EXPECT_FALSE(broken.data.isNull());
}

TEST_F(TextRenderFixture, FontsMatchByFamilyFileNameOrTheBundleList)
{
    calyx::test::TempDir bundle;
    calyx::test::TempDir writable;
    // Real font files are read from the system font folder, so the test needs that package
    // installed.
    const std::string serif = TempDir::read("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    ASSERT_FALSE(serif.empty()) << "fonts-dejavu-core is needed";
    bundle.write("fonts/Headline.ttf", serif);
    bundle.write("fonts/Listed.ttf", TempDir::read("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"));
    bundle.write("fonts/Broken.ttf", "not a font at all");
    calyx::ValueMap info;
    // One listed font exists and one does not; the missing one must be mentioned in the log.
    info["UIAppFonts"]
        = calyx::Value(calyx::ValueVector { calyx::Value("fonts/Listed.ttf"), calyx::Value("fonts/Missing.ttf") });
    ASSERT_TRUE(calyx::platform::PlistWriter::writeToFile(info, bundle.path() + "Info.plist"));
    calyx::platform::setStoragePaths({ bundle.path(), writable.path() });
    // Destroyed so that the next FileUtils instance uses the bundle and writable paths just set.
    calyx::FileUtils::destroyInstance();

    testing::internal::CaptureStdout();
    // Created after the bundle is in place, so it can read the Info.plist list.
    TextRasterizer* fonts = TextRasterizer::getInstance();
    EXPECT_EQ(fonts->resolveFontFamily("fonts/Headline.ttf"), "DejaVu Serif"); // by file, registered on use
    EXPECT_EQ(fonts->resolveFontFamily("Headline"), "DejaVu Serif");
    EXPECT_EQ(fonts->resolveFontFamily("DejaVuSansMono-Bold"), "DejaVu Sans Mono"); // PostScript name
    EXPECT_EQ(fonts->resolveFontFamily("Listed"), "DejaVu Sans Mono"); // from Info.plist
    EXPECT_EQ(fonts->resolveFontFamily("dejavu serif"), "DejaVu Serif"); // installed family, any case
    // Names that match no file, PostScript name, listed font or installed family fall back to the
    // system family, as the empty name does.
    EXPECT_EQ(fonts->resolveFontFamily("Marker Felt"), TextRasterizer::kSystemFontFamily);
    EXPECT_EQ(fonts->resolveFontFamily(""), TextRasterizer::kSystemFontFamily);
    // A file that is not a font, and a path where nothing exists, are both refused.
    EXPECT_FALSE(fonts->registerFontFile("fonts/Broken.ttf"));
    EXPECT_FALSE(fonts->registerFontFile("fonts/Nowhere.ttf"));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Missing.ttf"), std::string::npos) << log;

    // The file's face draws: a serif face measures differently from the system face.
    long serifW = 0, serifH = 0, sansW = 0, sansH = 0;
    // Measuring by file path uses that file's face, so its width differs from the fallback face.
    ASSERT_TRUE(fonts->measureText("Wide words", "fonts/Headline.ttf", 30, 0, 0, serifW, serifH));
    ASSERT_TRUE(fonts->measureText("Wide words", "Marker Felt", 30, 0, 0, sansW, sansH));
    EXPECT_NE(serifW, sansW);

    // Torn down here as well, since storage paths were changed and must not reach other tests.
    TextRasterizer::destroyInstance();
    calyx::FileUtils::destroyInstance();
    calyx::platform::setStoragePaths({});
}

} // namespace
