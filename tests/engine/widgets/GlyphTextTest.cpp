#include "ImageWidgetTestSupport.h"

#include "engine/text/Label.h"
#include "engine/widgets/TextAtlas.h"
#include "engine/widgets/TextBMFont.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using ui::TextAtlas;
using ui::TextBMFont;

const Color4B kCellColours[5] = { Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255), Color4B(0, 0, 255, 255),
    Color4B(255, 255, 0, 255), Color4B(255, 255, 255, 255) };

class GlyphTextTest : public ImageWidgetFixture {
protected:
    // Digits "0" to "4" as 8 x 8 cells of one colour each.
    std::string charMap()
    {
        return writeImage("digits.png", 40, 8, [](int x, int) { return kCellColours[x / 8]; });
    }

    // A bitmap font over a white page: "a" to "z" are 8 x 16 images that
    // advance 10, on a line 20 high.
    std::string bitmapFont()
    {
        solidImage("page.png", 16, 16, Color4B(255, 255, 255, 255));
        std::string fnt = "info face=\"Test\" size=16 bold=0 italic=0 padding=0,0,0,0 spacing=1,1\n"
                          "common lineHeight=20 base=16 scaleW=16 scaleH=16 pages=1 packed=0\n"
                          "page id=0 file=\"page.png\"\n"
                          "chars count=26\n";
        for (unsigned c = 'a'; c <= 'z'; ++c)
            fnt += "char id=" + std::to_string(c)
                + " x=0 y=0 width=8 height=16 xoffset=0 yoffset=2 xadvance=10 page=0 chnl=15\n";
        return temp.write("test.fnt", fnt);
    }

    template <typename W> W* place(W* widget)
    {
        widget->setPosition(Vec2(48, 32));
        scene->addChild(widget);
        return widget;
    }
};

TEST_F(GlyphTextTest, BitmapFontTextWaitsForItsFont)
{
    TextBMFont* widget = TextBMFont::create();
    EXPECT_EQ(widget->getDescription(), "TextBMFont");
    widget->setString("abc");
    EXPECT_EQ(widget->getString(), "abc");
    EXPECT_EQ(widget->getLabel()->getString(), "");
    EXPECT_EQ(widget->getStringLength(), 0);
    EXPECT_EQ(text(widget->getContentSize()), text(Size()));

    const std::string font = bitmapFont();
    widget->setFntFile(font);
    EXPECT_EQ(widget->getLabel()->getString(), "abc");
    EXPECT_EQ(widget->getStringLength(), 3);
    const Size shown = widget->getContentSize();
    EXPECT_GT(shown.width, 0.0f);
    EXPECT_EQ(text(shown), text(widget->getLabel()->getContentSize()));

    // An empty name keeps the font.
    widget->setFntFile("");
    EXPECT_EQ(widget->getLabel()->getBMFontFilePath(), font);

    place(widget);
    renderFrame();
    saveFrame("textbmfont");
    EXPECT_TRUE(shows(48 - static_cast<int>(shown.width / 2) + 3, 32, Color3B::White));

    // A custom size twice the label's stretches the glyphs.
    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(Size(shown.width * 2, shown.height * 2));
    renderFrame();
    EXPECT_FLOAT_EQ(widget->getLabel()->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(widget->getLabel()->getScaleY(), 2.0f);
    EXPECT_EQ(text(widget->getLabel()->getPosition()), text(Vec2(shown.width, shown.height)));
}

TEST_F(GlyphTextTest, BitmapFontCloneAndMissingFile)
{
    // Without a font the clone shows nothing but keeps the text.
    TextBMFont* bare = TextBMFont::create();
    bare->setString("xyz");
    auto* bareCopy = dynamic_cast<TextBMFont*>(bare->clone());
    ASSERT_NE(bareCopy, nullptr);
    EXPECT_EQ(bareCopy->getString(), "xyz");
    EXPECT_EQ(bareCopy->getLabel()->getString(), "");

    auto* copy = dynamic_cast<TextBMFont*>(TextBMFont::create("hello", bitmapFont())->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getLabel()->getString(), "hello");
    EXPECT_GT(copy->getContentSize().width, 0.0f);

    // A file that cannot be loaded still counts as set; nothing breaks.
    TextBMFont* missing = place(TextBMFont::create("abc", temp.path() + "none.fnt"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getString(), "abc");
    renderFrame();
}

TEST_F(GlyphTextTest, AtlasCellsFromTheFirstByteOfTheStartCharacter)
{
    TextAtlas* widget = place(TextAtlas::create("21", charMap(), 8, 8, "0xyz"));
    EXPECT_EQ(widget->getDescription(), "TextAtlas");
    EXPECT_EQ(widget->getString(), "21");
    EXPECT_EQ(widget->getStringLength(), 2);
    EXPECT_EQ(text(widget->getContentSize()), text(Size(16, 8)));
    renderFrame();
    saveFrame("textatlas");
    EXPECT_TRUE(shows(44, 32, Color3B::Blue));
    EXPECT_TRUE(shows(51, 32, Color3B::Green));

    // An empty start character counts from code 0: the byte 2 is the third cell.
    TextAtlas* shifted = TextAtlas::create("\x02", charMap(), 8, 8, "");
    shifted->setPosition(Vec2(20, 12));
    scene->addChild(shifted);
    renderFrame();
    EXPECT_TRUE(shows(20, 12, Color3B::Blue));

    // Stretched to a custom size, and cloned with the same char map.
    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(Size(32, 16));
    widget->setString("34");
    auto* copy = dynamic_cast<TextAtlas*>(widget->clone());
    ASSERT_NE(copy, nullptr);
    widget->removeFromParent();
    scene->addChild(copy);
    renderFrame();
    EXPECT_FLOAT_EQ(copy->getLabel()->getScaleX(), 2.0f);
    EXPECT_EQ(copy->getString(), "34");
    EXPECT_TRUE(shows(40, 32, Color3B(255, 255, 0)));
    EXPECT_TRUE(shows(56, 32, Color3B::White));
}

} // namespace
} // namespace calyx::test
