#include "ImageWidgetTestSupport.h"

#include "engine/text/Label.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/Text.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace calyx::test
