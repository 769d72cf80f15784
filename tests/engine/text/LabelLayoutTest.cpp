// Text layout of atlas labels, measured on a bitmap font with exact metrics:
// line counts, letter placement, wrapping (words, CJK, break without spaces),
// height limits and alignment.

#include "LabelTestSupport.h"
#include "engine/text/BMFontConfiguration.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace calyx {
namespace {

// Each case gets a fresh bitmap font file. bitmapLabel makes a left-aligned label on it, with an
// optional wrap width.
class LabelLayoutTest : public test::LabelFixture {
protected:
    void SetUp() override
    {
        LabelFixture::SetUp();
        fontPath = writeBitmapFont();
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT cannot sit in a function returning a
    // value, so callers check for null themselves.
    Label* bitmapLabel(const std::string& text, int maxLineWidth = 0)
    {
        Label* label = Label::createWithBMFont(fontPath, text, TextHAlignment::LEFT, maxLineWidth);
        EXPECT_NE(label, nullptr);
        return label;
    }

    // Path of the font file written in SetUp, read by every bitmapLabel call.
    std::string fontPath;
};

TEST_F(LabelLayoutTest, CountsLinesAndIgnoresARepeatedText)
{
    Label* label = bitmapLabel("");
    ASSERT_NE(label, nullptr);
    struct Case {
        const char* text;
        int lines;
    };
    // Empty text has 0 lines, a trailing newline adds none ("a\n" is 1), and two bare newlines
    // count 2.
    for (const Case& c : { Case { "", 0 }, Case { "a\n", 1 }, Case { "a\nb", 2 }, Case { "\n\n", 2 } }) {
        label->setString(c.text);
        EXPECT_EQ(label->getStringNumLines(), c.lines) << '"' << c.text << '"';
    }

    label->setString("ab");
    const Size first = label->getContentSize();
    // Changing the laid-out letters behind the label's back shows whether the
    // same text lays out again.
    label->setLineHeight(label->getLineHeight());
    label->setString("ab");
    EXPECT_EQ(label->getContentSize().width, first.width);
    // The description carries the default tag of -1 and the text.
    EXPECT_EQ(label->getDescription(), "<Label | Tag = -1, Label = 'ab'>");
}

// From the shown numbers, the first line's top is 2 * kLineHeight and 38 = 40 - 2, so kLineHeight
// is 20 here. The second line's 'c' sits one line lower, at 18.
TEST_F(LabelLayoutTest, PlacesLettersByAdvanceFromTheLineTop)
{
    Label* label = bitmapLabel("ab\nc");
    ASSERT_NE(label, nullptr);
    const Size size = label->getContentSize();
    EXPECT_FLOAT_EQ(size.width, 20.0f);
    EXPECT_FLOAT_EQ(size.height, 2.0f * kLineHeight);
    // Four units: the newline takes a slot but has no valid glyph.
    ASSERT_EQ(label->getLettersShown(), 4);
    const auto& letters = label->getLetterPlacements();
    // Top-left corners: the first line's top is the content top, minus the
    // glyph's y offset of 2.
    EXPECT_FLOAT_EQ(letters[0].position.x, 0.0f);
    EXPECT_FLOAT_EQ(letters[0].position.y, 38.0f);
    EXPECT_FLOAT_EQ(letters[1].position.x, 10.0f);
    EXPECT_FALSE(letters[2].def.valid);
    EXPECT_FLOAT_EQ(letters[3].position.x, 0.0f);
    EXPECT_FLOAT_EQ(letters[3].position.y, 18.0f);

    // An extra kerning of 5 moves 'b' to 10 + 5 = 15 and widens the content from 20 to 30.
    label->setAdditionalKerning(5.0f);
    EXPECT_FLOAT_EQ(label->getContentSize().width, 30.0f);
    EXPECT_FLOAT_EQ(label->getLetterPlacements()[1].position.x, 15.0f);
}

TEST_F(LabelLayoutTest, BreaksLines)
{
    struct Case {
        const char* name;
        const char* text;
        int width;
        bool withoutSpaces;
        const char* expected;
    };
    // 'a' advances 10, so three fit in a width of 35 and four do not; this sets where each break
    // falls.
    const Case cases[] = {
        { "spaces before the break are dropped", "aaa bbb", 35, false, "aaa\nbbb" },
        { "a long word stays whole", "aaaaaa", 35, false, "aaaaaa" },
        { "no empty first line before a long word", "   aaaaaa", 35, false, "aaaaaa" },
        { "without spaces a word breaks inside", "aaaaaa", 35, true, "aaa\naaa" },
        { "a letter after a space ends the line", "aaa a", 35, true, "aaa a\n" },
        { "an over-wide letter gets a line each", "WW", 35, true, "W\nW\n" },
        { "CJK breaks between any characters", "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87", 45, false,
            "\xe4\xb8\xad\xe6\x96\x87\n\xe4\xb8\xad\xe6\x96\x87" },
        { "Latin after CJK is a new word",
            "\xe4\xb8\xad"
            "ab",
            35, false, "\xe4\xb8\xad\nab" },
        { "a unit without a glyph disappears", "aa~aa aa", 45, false, "aaaa\naa" },
        { "text that fits is unchanged", "aa aa", 100, false, "aa aa" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Label* label = bitmapLabel(c.text, c.width);
        ASSERT_NE(label, nullptr);
        label->setLineBreakWithoutSpace(c.withoutSpaces);
        EXPECT_EQ(laidOut(label), c.expected);
        // The wrapping shows only in the laid-out text, never in the string the label returns.
        EXPECT_EQ(label->getString(), c.text) << "the caller's text stays as given";
    }
}

// setDimensions fixes the width. It becomes the wrap width, a later setMaxLineWidth does not
// replace it, and the content width is the fixed 35 rather than the text's width.
TEST_F(LabelLayoutTest, DimensionsSetTheWrapWidthAndLimitTheLines)
{
    Label* label = bitmapLabel("aaa bbb");
    ASSERT_NE(label, nullptr);
    label->setDimensions(35, 0);
    EXPECT_EQ(label->getMaxLineWidth(), 35u);
    label->setMaxLineWidth(500);
    EXPECT_EQ(label->getMaxLineWidth(), 35u) << "a fixed width wins over the wrap width";
    EXPECT_EQ(laidOut(label), "aaa\nbbb");
    EXPECT_FLOAT_EQ(label->getContentSize().width, 35.0f) << "the fixed width is the content width";

    // Two lines of room for three: the letters shown stop at the second newline.
    label->setDimensions(0, 2 * kLineHeight);
    label->setString("a\nb\nc");
    // Brings the layout up to date before the shown letters are counted: 'a', newline, 'b' and
    // newline make 4.
    label->getContentSize();
    EXPECT_EQ(label->getLettersShown(), 4);
    EXPECT_FLOAT_EQ(label->getContentSize().height, 2.0f * kLineHeight);
}

TEST_F(LabelLayoutTest, AlignsLinesHorizontally)
{
    Label* centred = bitmapLabel("ab");
    ASSERT_NE(centred, nullptr);
    centred->setDimensions(200, 0);
    centred->setHorizontalAlignment(TextHAlignment::CENTER);
    centred->getContentSize();
    // The line is 18 wide (10 + 8): centred in 200 it starts at 91.
    EXPECT_FLOAT_EQ(centred->getLetterPlacements()[0].position.x, 91.0f);
    EXPECT_FLOAT_EQ(centred->getLetterPlacements()[1].position.x, 101.0f);

    centred->setHorizontalAlignment(TextHAlignment::RIGHT);
    centred->getContentSize();
    // Right alignment: 200 - 18 = 182.
    EXPECT_FLOAT_EQ(centred->getLetterPlacements()[0].position.x, 182.0f);

    // Without a width, lines align within the widest one (30: the last "a"
    // advances past its image); an unknown last unit neither widens the
    // content nor stops its line from aligning.
    Label* lines = bitmapLabel("aaa\na~");
    ASSERT_NE(lines, nullptr);
    lines->setHorizontalAlignment(TextHAlignment::RIGHT);
    EXPECT_FLOAT_EQ(lines->getContentSize().width, 30.0f);
    const auto& letters = lines->getLetterPlacements();
    // Line one's images end at 28 (the last 'a' is drawn 8 wide at 20), so it shifts 30 - 28 = 2.
    // Line two's 'a' ends at 8, so it moves to 22.
    EXPECT_FLOAT_EQ(letters[0].position.x, 2.0f);
    EXPECT_FLOAT_EQ(letters[4].position.x, 22.0f);
}

TEST_F(LabelLayoutTest, BadUtf8KeepsThePreviousLayout)
{
    Label* label = bitmapLabel("ab");
    ASSERT_NE(label, nullptr);
    const float width = label->getContentSize().width;
    // Three malformed UTF-8 sequences. Each is stored as given but does not replace the layout, so
    // "ab" stays laid out at the same width.
    for (const char* bad : { "\xff\xfe", "a\xe4\xb8", "\xc0\xaf" }) {
        label->setString(bad);
        EXPECT_EQ(label->getString(), bad);
        EXPECT_EQ(laidOut(label), "ab");
        EXPECT_FLOAT_EQ(label->getContentSize().width, width);
    }
    // An empty string does lay out, to width 0 and 0 lines.
    label->setString("");
    EXPECT_FLOAT_EQ(label->getContentSize().width, 0.0f);
    EXPECT_EQ(label->getStringNumLines(), 0);
}

// Metrics near INT_MIN and INT_MAX in a description once overflowed the
// formatter's int sums (undefined behaviour the sanitizer build catches).
// They are clamped when read, with one line for the file, and the layout
// saturates rather than wraps.
TEST_F(LabelLayoutTest, ExtremeFontMetricsAreClampedAndLaidOutWithoutOverflow)
{
    // A white 64 x 64 page for the single page that the description names.
    writePng("fonts/page.png", 64, 64, [](int, int) { return Color4B(255, 255, 255, 255); });
    // Metrics at or past the int limits, plus a width of 3e38, a negative page x and an x offset
    // beyond 32 bits.
    const std::string fnt = temp.write("fonts/extreme.fnt",
        "common lineHeight=2147483647 base=16 scaleW=64 scaleH=64 pages=1 packed=0\n"
        "page id=0 file=\"page.png\"\n"
        "char id=65 x=0 y=0 width=3e38 height=16 xoffset=-2147483648 yoffset=2147483647 xadvance=2147483647\n"
        "char id=66 x=-5 y=0 width=8 height=16 xoffset=99999999999 yoffset=0 xadvance=-2147483648\n"
        "kerning first=65 second=66 amount=2147483647\n"
        "kerning first=66 second=65 amount=-2147483648\n");
    test::LogCapture log;
    Label* label = Label::createWithBMFont(fnt, "ABABABAB\nBABA", TextHAlignment::CENTER);
    ASSERT_NE(label, nullptr);
    // Exactly one clamp line for the file, giving the count of clamped values (10) and the first
    // value met.
    int clampLines = 0;
    for (const std::string& line : log.lines()) {
        if (line.find("out of range") != std::string::npos) {
            ++clampLines;
            EXPECT_NE(line.find(fnt + "\": 10 value(s) out of range clamped (the first: line height 2147483647)"),
                std::string::npos)
                << line;
        }
    }
    EXPECT_EQ(clampLines, 1);

    const BMFontConfiguration* config = BMFontConfiguration::getCached(fnt);
    ASSERT_NE(config, nullptr);
    // The line height and width clamp to kMaxExtent, offsets, advances and kerning amounts clamp
    // to kMinMetric or kMaxMetric, and the negative page x clamps to 0.
    EXPECT_EQ(config->getCommonHeight(), BMFontConfiguration::kMaxExtent);
    const BMFontCharacter* a = config->findCharacter('A');
    const BMFontCharacter* b = config->findCharacter('B');
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->xOffset, BMFontConfiguration::kMinMetric);
    EXPECT_EQ(a->yOffset, BMFontConfiguration::kMaxMetric);
    EXPECT_EQ(a->xAdvance, BMFontConfiguration::kMaxMetric);
    EXPECT_EQ(a->rect.size.width, float(BMFontConfiguration::kMaxExtent));
    EXPECT_EQ(b->rect.origin.x, 0.0f);
    EXPECT_EQ(b->xOffset, BMFontConfiguration::kMaxMetric);
    EXPECT_EQ(b->xAdvance, BMFontConfiguration::kMinMetric);
    EXPECT_EQ(config->getKernings().at(BMFontConfiguration::kerningKey('A', 'B')), BMFontConfiguration::kMaxMetric);
    EXPECT_EQ(config->getKernings().at(BMFontConfiguration::kerningKey('B', 'A')), BMFontConfiguration::kMinMetric);

    // Extra kerning of 0 and of ±3e38 pushes the sums toward the float limits. The size and every
    // shown letter's position must stay finite, both unbounded and in a 100 x 50 box.
    for (float extra : { 0.0f, 3e38f, -3e38f }) {
        SCOPED_TRACE(extra);
        label->setAdditionalKerning(extra);
        label->setDimensions(0, 0);
        const Size size = label->getContentSize();
        EXPECT_TRUE(std::isfinite(size.width) && std::isfinite(size.height));
        for (int i = 0; i < label->getLettersShown(); ++i) {
            const Vec2& position = label->getLetterPlacements()[static_cast<size_t>(i)].position;
            EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y)) << i;
        }
        label->setDimensions(100, 50);
        EXPECT_TRUE(std::isfinite(label->getContentSize().width));
    }
    // One frame with the label in the scene sends the extreme placements through rendering as
    // well.
    scene->addChild(label);
    renderFrame();
}

} // namespace
} // namespace calyx
