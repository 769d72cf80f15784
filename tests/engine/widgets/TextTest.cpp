#include "ImageWidgetTestSupport.h"

#include "engine/text/Label.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

using Code = EventTouch::EventCode;
using ui::Text;

using TextTest = ImageWidgetFixture;

// How many pixels of the rectangle are not black.
int litPixels(const GLTestContext& context, int x0, int y0, int x1, int y1)
{
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto p = context.pixel(x, y);
            lit += (p[0] + p[1] + p[2]) > 60 ? 1 : 0;
        }
    return lit;
}

TEST_F(TextTest, DefaultsAndFontKinds)
{
    Text* widget = Text::create();
    EXPECT_EQ(widget->getDescription(), "Label");
    EXPECT_EQ(widget->getFontName(), "Thonburi");
    EXPECT_EQ(widget->getFontSize(), 10);
    EXPECT_EQ(widget->getString(), "");
    EXPECT_EQ(widget->getType(), Text::Type::SYSTEM);

    // The size set before a font file is the size the file gets.
    widget->setFontSize(22);
    widget->setFontName(kFontFile);
    EXPECT_EQ(widget->getType(), Text::Type::TTF);
    EXPECT_EQ(widget->getLabel()->getTTFConfig().fontFilePath, kFontFile);
    EXPECT_EQ(widget->getLabel()->getTTFConfig().fontSize, 22);
    widget->setFontSize(14);
    EXPECT_EQ(widget->getLabel()->getTTFConfig().fontSize, 14);

    widget->setFontName("Helvetica");
    EXPECT_EQ(widget->getType(), Text::Type::SYSTEM);
    EXPECT_EQ(widget->getLabel()->getSystemFontName(), "Helvetica");
    widget->setFontSize(16);
    EXPECT_FLOAT_EQ(widget->getLabel()->getSystemFontSize(), 16.0f);

    // Glow only on a font file.
    widget->enableGlow(Color4B::Yellow);
    EXPECT_NE(widget->getLabel()->getEffectKind(), LabelEffectKind::Glow);
    widget->setFontName(kFontFile);
    widget->enableGlow(Color4B::Yellow);
    EXPECT_EQ(widget->getLabel()->getEffectKind(), LabelEffectKind::Glow);

    // UTF-16 units: the emoji counts twice.
    widget->setString("a\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(widget->getStringLength(), 4);
}

TEST_F(TextTest, SizeFollowsTheLabelOrScalesItIntoTheCustomSize)
{
    Text* widget = Text::create("Hi", kFontFile, 20);
    widget->setPosition(Vec2(48, 32));
    scene->addChild(widget);
    renderFrame();
    saveFrame("text-ttf");
    const Size labelSize = widget->getLabel()->getContentSize();
    EXPECT_GT(labelSize.width, 0.0f);
    EXPECT_EQ(text(widget->getContentSize()), text(labelSize));
    EXPECT_FLOAT_EQ(widget->getLabel()->getScaleX(), 1.0f);
    EXPECT_EQ(text(widget->getLabel()->getDimensions()), text(Size()));
    EXPECT_EQ(text(widget->getLabel()->getPosition()), text(Vec2(labelSize.width / 2, labelSize.height / 2)));
    EXPECT_GT(litPixels(*context, 38, 22, 58, 42), 20);

    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(Size(80, 30));
    renderFrame();
    saveFrame("text-area");
    Label* label = widget->getLabel();
    EXPECT_EQ(text(label->getDimensions()), text(Size(80, 30)));
    const Size laid = label->getContentSize();
    EXPECT_FLOAT_EQ(label->getScaleX(), 80.0f / laid.width);
    EXPECT_FLOAT_EQ(label->getScaleY(), 30.0f / laid.height);
    EXPECT_EQ(text(label->getPosition()), text(Vec2(40, 15)));

    // Pressing with the touch scale on grows the label by 0.5 each way.
    const float sx = label->getScaleX();
    const float sy = label->getScaleY();
    widget->setTouchEnabled(true);
    widget->setTouchScaleChangeEnabled(true);
    touch(Code::BEGAN, 48, 32);
    EXPECT_FLOAT_EQ(label->getScaleX(), sx + 0.5f);
    EXPECT_FLOAT_EQ(label->getScaleY(), sy + 0.5f);
    touch(Code::ENDED, 48, 32);
    EXPECT_FLOAT_EQ(label->getScaleX(), sx);

    // A flip drops the layout scale until the next layout.
    widget->setFlippedX(true);
    EXPECT_FLOAT_EQ(label->getScaleX(), -1.0f);
}

TEST_F(TextTest, CloneCopiesTextFontAndLayout)
{
    Text* model = Text::create("Copy me", kFontFile, 12);
    model->setTouchScaleChangeEnabled(true);
    model->setTextHorizontalAlignment(TextHAlignment::RIGHT);
    model->setTextVerticalAlignment(TextVAlignment::BOTTOM);
    model->setTextAreaSize(Size(70, 20));
    auto* copy = dynamic_cast<Text*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getString(), "Copy me");
    EXPECT_EQ(copy->getFontName(), kFontFile);
    EXPECT_EQ(copy->getFontSize(), 12);
    EXPECT_EQ(copy->getType(), Text::Type::TTF);
    EXPECT_TRUE(copy->isTouchScaleChangeEnabled());
    EXPECT_EQ(copy->getTextHorizontalAlignment(), TextHAlignment::RIGHT);
    EXPECT_EQ(copy->getTextVerticalAlignment(), TextVAlignment::BOTTOM);
    EXPECT_EQ(text(copy->getTextAreaSize()), text(Size(70, 20)));
    EXPECT_EQ(text(copy->getContentSize()), text(model->getContentSize()));

    EXPECT_NE(dynamic_cast<Text*>(ObjectFactory::getInstance()->createObject("Text")), nullptr);
}

// A window with room around a 200 x 60 text area, which lies at (20, 30).
class TextAreaTest : public DirectorFixture<240, 120, FixtureScene::Running> {
protected:
    static constexpr int kLeft = 20;
    static constexpr int kBottom = 30;
    static constexpr int kRight = 220;
    static constexpr int kTop = 90;

    // Where the lit pixels of the frame lie against the text area: how many
    // fall outside it, the extent of those inside, and how many bands of
    // consecutive lit rows (lines of text) those make.
    struct Ink {
        int outside = 0;
        int minX = kWidth;
        int maxX = -1;
        int minY = kHeight;
        int maxY = -1;
        int bands = 0;
    };

    Ink ink() const
    {
        std::vector<std::uint8_t> frame;
        EXPECT_TRUE(context->host().readPixels(frame, 4));
        frame.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        Ink ink;
        bool previousRowLit = false;
        for (int y = 0; y < kHeight; ++y) {
            bool rowLit = false;
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = &frame[(static_cast<size_t>(y) * kWidth + x) * 4];
                if (p[0] + p[1] + p[2] <= 60)
                    continue;
                if (x < kLeft || x >= kRight || y < kBottom || y >= kTop) {
                    ++ink.outside;
                    continue;
                }
                rowLit = true;
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                ink.minY = std::min(ink.minY, y);
                ink.maxY = std::max(ink.maxY, y);
            }
            ink.bands += rowLit && !previousRowLit ? 1 : 0;
            previousRowLit = rowLit;
        }
        return ink;
    }

    // The ink's gaps to the area's two edges along one axis by the
    // alignment along it: 0 at the start edge (left, top), 2 at the end
    // edge (right, bottom), 1 as far from both.
    static void expectPlaced(int alignment, int startGap, int endGap, const char* gaps)
    {
        SCOPED_TRACE(std::string(gaps) + " " + std::to_string(startGap) + " / " + std::to_string(endGap));
        if (alignment == 0) {
            EXPECT_LE(startGap, 8);
            EXPECT_GE(endGap, 10);
        } else if (alignment == 2) {
            EXPECT_LE(endGap, 8);
            EXPECT_GE(startGap, 10);
        } else {
            EXPECT_LE(std::abs(startGap - endGap), 6);
        }
    }

    // A text widget of 18 points with a 200 x 60 text area over the area at
    // (20, 30), in the running scene.
    Text* areaText(const std::string& font)
    {
        Text* widget = Text::create("The quick brown fox runs over", font, 18);
        widget->setTextAreaSize(Size(200, 60));
        widget->setPosition(Vec2(120, 60));
        scene->addChild(widget);
        return widget;
    }
};

// The text area holds the text: it wraps at words inside it, in the platform
// font and in a font file alike, and sits in it by the widget's alignments.
TEST_F(TextAreaTest, TextWrapsInsideItsAreaByTheAlignments)
{
    using H = TextHAlignment;
    using V = TextVAlignment;
    const struct {
        std::string font;
        H h;
        V v;
    } cases[] = {
        { "DejaVu Sans", H::LEFT, V::TOP },
        { "DejaVu Sans", H::CENTER, V::CENTER },
        { "DejaVu Sans", H::RIGHT, V::BOTTOM },
        { kFontFile, H::LEFT, V::TOP },
        { kFontFile, H::CENTER, V::CENTER },
        { kFontFile, H::RIGHT, V::BOTTOM },
    };
    for (const auto& c : cases) {
        const std::string name = (c.font == kFontFile ? "ttf" : "system") + std::string("-h")
            + std::to_string(static_cast<int>(c.h)) + "-v" + std::to_string(static_cast<int>(c.v));
        SCOPED_TRACE(name);
        Text* widget = areaText(c.font);
        widget->setTextHorizontalAlignment(c.h);
        widget->setTextVerticalAlignment(c.v);
        renderFrame();
        saveFrameIfAsked(*context, kWidth, kHeight, "text-area-" + name);

        EXPECT_EQ(text(widget->getContentSize()), text(Size(200, 60)));
        EXPECT_FLOAT_EQ(widget->getLabel()->getScaleX(), 1.0f);
        const Ink drawn = ink();
        EXPECT_EQ(drawn.outside, 0) << "lit pixels outside the text area";
        EXPECT_GE(drawn.bands, 2) << "lines of text inside the area";

        expectPlaced(static_cast<int>(c.h), drawn.minX - kLeft, kRight - 1 - drawn.maxX, "left / right");
        expectPlaced(static_cast<int>(c.v), kTop - 1 - drawn.maxY, drawn.minY - kBottom, "top / bottom");
        scene->removeChild(widget);
    }
}

// A fixed size lays the label out in the widget's size; back to following
// the label, the text wraps in its area again and the widget takes the
// area's size.
TEST_F(TextAreaTest, TheAreaComesBackAfterAFixedSize)
{
    Text* widget = areaText(kFontFile);
    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(Size(150, 40));
    renderFrame();
    EXPECT_EQ(text(widget->getLabel()->getDimensions()), text(Size(150, 40)));

    widget->ignoreContentAdaptWithSize(true);
    renderFrame();
    EXPECT_EQ(text(widget->getTextAreaSize()), text(Size(200, 60)));
    EXPECT_EQ(text(widget->getContentSize()), text(Size(200, 60)));
    EXPECT_EQ(text(widget->getLabel()->getPosition()), text(Vec2(100, 30)));
    EXPECT_EQ(widget->getLabel()->getStringNumLines(), 2);
    const Ink drawn = ink();
    EXPECT_EQ(drawn.outside, 0);
    EXPECT_GE(drawn.bands, 2);
}

} // namespace
} // namespace calyx::test
