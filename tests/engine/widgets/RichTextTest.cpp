#include "engine/widgets/RichText.h"

#include "engine/base/TextEncoding.h"
#include "engine/scene/SpriteTestSupport.h"
#include "engine/text/Label.h"
#include "support/FrameShots.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyx::test {
namespace {

using ui::RichElement;
using ui::RichElementCustomNode;
using ui::RichElementImage;
using ui::RichElementText;
using ui::RichText;

const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

::testing::AssertionResult same(const Vec2& v, const Vec2& e)
{
    if (v.equals(e))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << "), expected (" << e.x << ", " << e.y << ")";
}

::testing::AssertionResult same(const Size& s, const Size& e)
{
    if (s.equals(e))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << s.width << " x " << s.height << ", expected " << e.width << " x "
                                         << e.height;
}

class RichTextTest : public SpriteFixture {
protected:
    static Node* box(float w, float h)
    {
        Node* node = Node::create();
        node->setContentSize(Size(w, h));
        return node;
    }
    static RichElementCustomNode* boxElement(float w, float h, const Color3B& color = Color3B::White)
    {
        return RichElementCustomNode::create(0, color, 255, box(w, h));
    }
    static RichElementText* textElement(const std::string& text, const std::string& font = kMono, float size = 12)
    {
        return RichElementText::create(0, Color3B::White, 255, text, font, size);
    }
    // A rich text that wraps inside w x h.
    static RichText* wrapped(float w, float h)
    {
        RichText* rich = RichText::create();
        rich->ignoreContentAdaptWithSize(false);
        rich->setContentSize(Size(w, h));
        return rich;
    }
    // The renderers in the order they were laid out.
    static std::vector<Node*> renderers(RichText* rich)
    {
        std::vector<Node*> nodes;
        for (Node* child : rich->getRendererContainer()->getChildren())
            nodes.push_back(child);
        return nodes;
    }
    // The texts of the label renderers, one per label.
    static std::vector<std::string> labelTexts(RichText* rich)
    {
        std::vector<std::string> texts;
        for (Node* node : renderers(rich))
            if (auto* label = dynamic_cast<Label*>(node))
                texts.push_back(label->getString());
        return texts;
    }
};

TEST_F(RichTextTest, SingleLineSizesToItsElementsAndTintsThem)
{
    RichText* rich = RichText::create();
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->getDescription(), "RichText");
    rich->pushBackElement(boxElement(40, 20, Color3B(255, 0, 0)));
    rich->pushBackElement(boxElement(30, 35));
    rich->pushBackElement(boxElement(50, 10));
    rich->formatText();

    EXPECT_EQ(rich->getContentSize().width, 120);
    EXPECT_EQ(rich->getContentSize().height, 35);
    std::vector<Node*> nodes = renderers(rich);
    ASSERT_EQ(nodes.size(), 3u);
    const float xs[] = { 0, 40, 70 };
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_TRUE(same(nodes[i]->getPosition(), Vec2(xs[i], 0))) << i;
        EXPECT_TRUE(same(nodes[i]->getAnchorPoint(), Vec2::Zero)) << i;
    }
    // In single-line mode every renderer takes its element's colour.
    EXPECT_EQ(nodes[0]->getColor(), Color3B(255, 0, 0));
    EXPECT_TRUE(same(rich->getRendererContainer()->getPosition(), Vec2(60, 17.5f)));
}

TEST_F(RichTextTest, WrappedLinesStackFromTheTopWithVerticalSpace)
{
    // Lines 20 and 30 high in a 100 x 100 box, 5 points above each line; an
    // over-wide node starts a new line even as the first element, leaving an
    // empty first line that still takes the vertical space.
    struct Case {
        std::vector<Size> boxes;
        std::vector<Vec2> positions;
    } cases[] = {
        { { Size(60, 20), Size(30, 15), Size(50, 30) }, { Vec2(0, 75), Vec2(60, 75), Vec2(0, 40) } },
        { { Size(120, 10), Size(10, 10) }, { Vec2(0, 80), Vec2(0, 65) } },
    };
    for (const Case& c : cases) {
        RichText* rich = wrapped(100, 100);
        rich->setVerticalSpace(5);
        for (const Size& s : c.boxes)
            rich->pushBackElement(boxElement(s.width, s.height, Color3B(255, 0, 0)));
        rich->formatText();
        std::vector<Node*> nodes = renderers(rich);
        ASSERT_EQ(nodes.size(), c.positions.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_TRUE(same(nodes[i]->getPosition(), c.positions[i])) << i;
            // In wrapped mode custom nodes keep their own colour.
            EXPECT_EQ(nodes[i]->getColor(), Color3B::White) << i;
        }
        EXPECT_TRUE(same(rich->getContentSize(), Size(100, 100)));
    }
}

TEST_F(RichTextTest, TextWrapsByTheShareOfCharactersThatFits)
{
    const std::string text = "abcdefghij";
    Label* probe = Label::createWithTTF(text, kMono, 12);
    ASSERT_NE(probe, nullptr);
    const float full = probe->getContentSize().width;
    const float width = full / 1.5f; // the text measures 150 % of a line
    const long keep = static_cast<long>(10 * width / full);

    RichText* rich = wrapped(width, 100);
    rich->pushBackElement(textElement(text));
    rich->formatText();
    std::vector<std::string> texts = labelTexts(rich);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], text.substr(0, keep));
    EXPECT_EQ(texts[1], text.substr(keep));
    std::vector<Node*> nodes = renderers(rich);
    EXPECT_GT(nodes[0]->getPosition().y, nodes[1]->getPosition().y);

    // A text that fits exactly stays on its line.
    RichText* exact = wrapped(full, 100);
    exact->pushBackElement(textElement(text));
    exact->formatText();
    EXPECT_EQ(labelTexts(exact), std::vector<std::string> { text });
}

TEST_F(RichTextTest, WrappingTerminatesAndKeepsEveryCharacter)
{
    // Lines narrower than one character (width 0 included: the custom size
    // was never set), a node wider than the line before the text, and
    // multi-byte characters: every line takes at least one character, none is
    // split inside, and together the labels hold the whole text.
    const std::string multibyte = "aé漢字bö";
    struct Case {
        const char* name;
        float width;
        bool wideNodeFirst;
        std::string text;
    } cases[] = {
        { "zero width", 0, false, "abc" },
        { "narrow", 3, false, multibyte },
        { "after a wide node", 40, true, "abcdefgh" },
        { "multibyte", 30, false, multibyte + multibyte },
    };
    for (const Case& c : cases) {
        RichText* rich = RichText::create();
        rich->ignoreContentAdaptWithSize(false);
        if (c.width > 0)
            rich->setContentSize(Size(c.width, 100));
        if (c.wideNodeFirst)
            rich->pushBackElement(boxElement(60, 10));
        rich->pushBackElement(textElement(c.text, kSans));
        rich->formatText();
        std::string joined;
        for (const std::string& piece : labelTexts(rich)) {
            EXPECT_GT(getUTF8CharacterCount(piece), 0) << c.name << ": piece \"" << piece << "\"";
            joined += piece;
        }
        EXPECT_EQ(joined, c.text) << c.name;
        if (c.wideNodeFirst) {
            // The text starts below the wide node's line.
            std::vector<Node*> nodes = renderers(rich);
            ASSERT_GE(nodes.size(), 2u) << c.name;
            EXPECT_LT(nodes[1]->getPosition().y, nodes[0]->getPosition().y) << c.name;
        }
    }
    // One character per line when no character fits.
    RichText* narrow = wrapped(1, 100);
    narrow->pushBackElement(textElement("xyz"));
    narrow->formatText();
    EXPECT_EQ(labelTexts(narrow), (std::vector<std::string> { "x", "y", "z" }));
}

TEST_F(RichTextTest, TextThatTakesNoWidthStaysWholeOnAnyLine)
{
    // Texts of zero width: a line of negative width has no room for them, yet
    // they take none; each stays one piece on the line it starts.
    for (const std::string& text : { std::string("\xE2\x80\x8B\xE2\x80\x8B"), std::string("\n\n") }) {
        Label* probe = Label::createWithTTF(text, kSans, 12);
        ASSERT_NE(probe, nullptr);
        ASSERT_EQ(probe->getContentSize().width, 0.0f) << text;
        for (float width : { -10.0f, 0.0f }) {
            SCOPED_TRACE(width);
            RichText* rich = wrapped(width, 100);
            rich->pushBackElement(textElement(text, kSans));
            rich->pushBackElement(boxElement(0, 10));
            rich->formatText();
            EXPECT_EQ(labelTexts(rich), std::vector<std::string> { text });
            std::vector<Node*> nodes = renderers(rich);
            ASSERT_EQ(nodes.size(), 2u);
        }
    }
}

TEST_F(RichTextTest, ElementListEditsAndBadIndexes)
{
    LogCapture log;
    RichText* rich = RichText::create();
    RichElementCustomNode* a = boxElement(10, 10);
    RichElementCustomNode* b = boxElement(20, 10);
    RichElementCustomNode* c = boxElement(30, 10);
    rich->pushBackElement(a);
    rich->pushBackElement(b);
    rich->pushBackElement(a);
    rich->insertElement(c, 0);
    ASSERT_EQ(rich->getElements().size(), 4u);
    EXPECT_EQ(rich->getElements().at(0), c);

    rich->removeElement(a); // only the first occurrence
    ASSERT_EQ(rich->getElements().size(), 3u);
    EXPECT_EQ(rich->getElements().at(1), b);
    EXPECT_EQ(rich->getElements().at(2), a);
    rich->removeElement(0);
    EXPECT_EQ(rich->getElements().at(0), b);

    // Out of range and null: logged, the list unchanged.
    rich->insertElement(c, 3);
    rich->insertElement(c, -1);
    rich->removeElement(2);
    rich->removeElement(-1);
    rich->pushBackElement(nullptr);
    EXPECT_EQ(rich->getElements().size(), 2u);
    EXPECT_TRUE(log.contains("insertElement index 3 outside 0..2"));
    EXPECT_TRUE(log.contains("removeElement index 2 outside 0..1"));
    EXPECT_TRUE(log.contains("pushBackElement was given no element"));

    rich->formatText();
    EXPECT_EQ(rich->getContentSize().width, 30);
    // The element list holds its elements.
    EXPECT_EQ(a->getReferenceCount(), 2u);
}

TEST_F(RichTextTest, FormatsOnlyWhenTheElementsChanged)
{
    RichText* rich = wrapped(100, 100);
    rich->pushBackElement(boxElement(10, 20));
    rich->formatText();
    Node* node = renderers(rich).at(0);
    EXPECT_TRUE(same(node->getPosition(), Vec2(0, 80)));

    rich->setVerticalSpace(5);
    rich->formatText();
    EXPECT_TRUE(same(node->getPosition(), Vec2(0, 80))) << "vertical space alone does not reformat";

    rich->pushBackElement(boxElement(10, 20));
    rich->formatText();
    EXPECT_TRUE(same(node->getPosition(), Vec2(0, 75)));

    // Switching to single line reformats.
    rich->ignoreContentAdaptWithSize(true);
    rich->formatText();
    EXPECT_TRUE(same(rich->getContentSize(), Size(20, 20)));
}

TEST_F(RichTextTest, EmptyTextsMissingImagesAndPlainElements)
{
    LogCapture log;
    RichText* rich = RichText::create();
    rich->pushBackElement(textElement(""));
    rich->pushBackElement(RichElementImage::create(0, Color3B::White, 255, temp.path() + "/missing.png"));
    auto* plain = new RichElement();
    plain->init(1, Color3B::White, 255);
    rich->pushBackElement(plain);
    plain->release();
    rich->pushBackElement(RichElementText::create(0, Color3B::White, 255, "x", temp.path() + "/no-font", 12));
    rich->formatText();
    EXPECT_TRUE(log.contains("missing.png")) << "a missing image is logged";
    // The empty text and the system-font text are placed; the image and the
    // element of no kind are skipped.
    EXPECT_EQ(labelTexts(rich), (std::vector<std::string> { "", "x" }));
    EXPECT_EQ(renderers(rich).size(), 2u);
}

TEST_F(RichTextTest, DrawsAParagraphOfTextAndImages)
{
    const std::string red = writePng("red.png", 16, 16, [](int, int) { return Color4B(255, 0, 0, 255); });
    const std::string blue = writePng("blue.png", 24, 12, [](int, int) { return Color4B(0, 0, 255, 255); });
    RichText* rich = wrapped(150, 100);
    rich->setAnchorPoint(Vec2::Zero);
    rich->setPosition(Vec2(20, 14));
    rich->pushBackElement(RichElementText::create(1, Color3B(255, 255, 0), 255, "Rich ", kSans, 16));
    rich->pushBackElement(RichElementImage::create(2, Color3B::White, 255, red));
    rich->pushBackElement(RichElementText::create(3, Color3B(0, 255, 0), 255, " text wraps in lines", kSans, 16));
    rich->pushBackElement(RichElementImage::create(4, Color3B::White, 255, blue));
    scene->addChild(rich);
    renderFrame();
    saveFrameIfAsked(*context, kWidth, kHeight, "richtext-paragraph");

    // With the anchor at the bottom left the renderers start at the widget's
    // bottom left, not half a size away.
    EXPECT_TRUE(same(rich->getRendererContainer()->getPosition(), Vec2::Zero));
    // The red image sits on the first line after "Rich ".
    std::vector<Node*> nodes = renderers(rich);
    ASSERT_GE(nodes.size(), 4u);
    Vec2 redAt = nodes[1]->getPosition() + Vec2(20, 14);
    EXPECT_EQ(nodes[1]->getPosition().y, nodes[0]->getPosition().y);
    auto p = context->pixel(static_cast<int>(redAt.x) + 8, static_cast<int>(redAt.y) + 8);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[2], 0);
    // The blue image ends the paragraph on a lower line.
    Node* last = nodes.back();
    Vec2 blueAt = last->getPosition() + Vec2(20, 14);
    EXPECT_LT(last->getPosition().y, nodes[0]->getPosition().y);
    p = context->pixel(static_cast<int>(blueAt.x) + 12, static_cast<int>(blueAt.y) + 6);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[0], 0);
    // Some yellow text pixels on the first line.
    int yellow = 0;
    for (int x = 20; x < static_cast<int>(redAt.x); ++x)
        for (int y = static_cast<int>(redAt.y); y < static_cast<int>(redAt.y) + 16; ++y) {
            auto q = context->pixel(x, y);
            if (q[0] > 200 && q[1] > 200 && q[2] < 60)
                ++yellow;
        }
    EXPECT_GT(yellow, 10);
}

} // namespace
} // namespace calyx::test
