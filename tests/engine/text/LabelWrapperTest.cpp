// The older text nodes that wrap a Label: forwarding, content-size mirroring,
// flipping and the letters behind getChildByTag.

#include "LabelTestSupport.h"
#include "engine/scene/Sprite.h"
#include "engine/text/LabelBMFont.h"
#include "engine/text/LabelTTF.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace calyx {
namespace {

// Adds nothing to the label fixture, whose tear-down empties the scene and drains the autorelease
// pool before the font caches are checked.
class LabelWrapperTest : public test::LabelFixture { };

TEST_F(LabelWrapperTest, LabelTTFForwardsToItsSystemFontLabel)
{
    LabelTTF* node = LabelTTF::create("Hello", "DejaVu Sans", 20);
    ASSERT_NE(node, nullptr);
    Label* inner = node->getRenderLabel();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getSystemFontName(), "DejaVu Sans");

    // The mirrored size follows lazily: at the next getContentSize or visit.
    const float width = node->getContentSize().width;
    EXPECT_GT(width, 20.0f);
    node->setString("Hello, wider world");
    // Node::getContentSize skips the wrapper's override and reads the stored size, which still
    // holds the "Hello" width until the override below refreshes it.
    EXPECT_FLOAT_EQ(node->Node::getContentSize().width, width);
    EXPECT_GT(node->getContentSize().width, width);

    // The scale of 3 set straight on the inner label is not kept: flipping writes -1 and
    // unflipping writes 1, with no memory of the earlier magnitude.
    inner->setScaleX(3.0f);
    node->setFlippedX(true);
    EXPECT_FLOAT_EQ(inner->getScaleX(), -1.0f);
    node->setFlippedX(false);
    EXPECT_FLOAT_EQ(inner->getScaleX(), 1.0f) << "unflipping does not bring back an earlier scale";

    // A stroke comes and goes without losing the font.
    node->enableStroke(Color3B(255, 0, 0), 2.0f);
    EXPECT_EQ(inner->getEffectKind(), LabelEffectKind::Outline);
    node->disableStroke();
    EXPECT_EQ(inner->getEffectKind(), LabelEffectKind::None);
    EXPECT_EQ(node->getFontName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ(node->getFontSize(), 20.0f);

    // The font size prints with six decimals, and the label part shows the string set last, not
    // the one given to create.
    EXPECT_EQ(node->getDescription(),
        "<LabelTTF | FontName = DejaVu Sans, FontSize = 20.000000, Label = 'Hello, wider world'>");
}

TEST_F(LabelWrapperTest, LabelTTFFillColourShowsAtTheNextDraw)
{
    LabelTTF* node = LabelTTF::create("MMM", "DejaVu Sans", 28);
    ASSERT_NE(node, nullptr);
    node->setAnchorPoint(Vec2::Zero);
    node->setPosition(Vec2(10, 10));
    scene->addChild(node);
    // The first frame draws the text in its starting colour; the fill set afterwards must replace
    // it fully by the second frame, so the scan of the 50 x 30 area past the anchor finds red and
    // no white.
    renderFrame();
    node->setFontFillColor(Color3B(255, 0, 0));
    renderFrame();
    bool sawRed = false;
    bool sawWhite = false;
    for (int x = 10; x < 60; ++x) {
        for (int y = 10; y < 40; ++y) {
            const auto p = context->pixel(x, y);
            sawRed = sawRed || (p[0] > 200 && p[1] < 50 && p[2] < 50);
            sawWhite = sawWhite || (p[0] > 200 && p[1] > 200 && p[2] > 200);
        }
    }
    EXPECT_TRUE(sawRed);
    EXPECT_FALSE(sawWhite);

    // A definition's fill colour is the one shown.
    FontDefinition definition;
    definition._fontName = "DejaVu Sans";
    definition._fontSize = 20;
    definition._fontFillColor = Color3B(0, 0, 255);
    LabelTTF* defined = LabelTTF::createWithFontDefinition("x", definition);
    ASSERT_NE(defined, nullptr);
    // The inner label takes the definition's fill with full alpha.
    EXPECT_EQ(defined->getRenderLabel()->getTextColor(), Color4B(0, 0, 255, 255));
    EXPECT_EQ(defined->getTextDefinition()._fontSize, 20);
}

TEST_F(LabelWrapperTest, LabelBMFontMirrorsAtOnceAndHandsOutLetters)
{
    const std::string font = writeBitmapFont();
    LabelBMFont* node = LabelBMFont::create("abcd", font);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getFntFile(), font);
    // Each of the four glyphs advances 10, so "abcd" is 40 wide; unlike LabelTTF above, the plain
    // Node::getContentSize already holds it.
    EXPECT_FLOAT_EQ(node->Node::getContentSize().width, 40.0f);
    node->setString("ab");
    EXPECT_FLOAT_EQ(node->Node::getContentSize().width, 20.0f) << "refreshed right after setString";

    node->setString("abcd");
    // Letters are tagged by their index from zero, so tag 3 is the same node as getLetter(3).
    Node* fourth = node->getChildByTag(3);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth, node->getLetter(3));
    // The fourth letter starts after three advances at x 30 and is 8 wide, so its centre is 30 + 4
    // = 34.
    EXPECT_FLOAT_EQ(fourth->getPosition().x, 34.0f) << "the fourth letter's centre";
    EXPECT_EQ(node->getDescription(), "<LabelBMFont | Tag = -1, Label = 'abcd'>");

    node->setString("aaa bbb");
    // "aaa bbb" is 70 wide; at 35, "aaa " would need 40, so "aaa" (30) stays on the first line and
    // "bbb" goes to a second, giving two lines of 20.
    node->setWidth(35.0f);
    EXPECT_FLOAT_EQ(node->Node::getContentSize().height, 2.0f * kLineHeight);

    // A font file that does not exist yields no node.
    EXPECT_EQ(LabelBMFont::create("x", temp.path() + "missing.fnt"), nullptr);
}

// A script may take any child out of a text node (removeAllChildren, or a
// child's removeFromParent): the parts the node draws with stay valid once
// the autorelease pool has let the taken ones go, and a label lays its text
// out again.
TEST_F(LabelWrapperTest, PartsTakenOutByAScriptStayValid)
{
    const std::string font = writeBitmapFont();
    LabelTTF* ttf = LabelTTF::create("Hello", "DejaVu Sans", 20);
    LabelBMFont* bm = LabelBMFont::create("abcd", font);
    Label* text = Label::createWithSystemFont("Hi", "DejaVu Sans", 16);
    Label* letters = Label::createWithBMFont(font, "abc");
    ASSERT_TRUE(ttf && bm && text && letters);
    text->enableShadow();
    for (Node* node : std::initializer_list<Node*> { ttf, bm, text, letters })
        scene->addChild(node);
    // One frame builds the children that the lines below take out.
    renderFrame();
    ttf->removeAllChildren();
    bm->getChildren().at(0)->removeFromParent();
    text->removeAllChildren();
    ASSERT_NE(letters->getLetter(1), nullptr);
    letters->getLetter(1)->removeFromParent();
    // Clearing the pool lets the taken children go, so the updates below only pass if each node
    // rebuilds what it draws with.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();

    ttf->setString("Hello again");
    EXPECT_GT(ttf->getContentSize().width, 20.0f);
    bm->setString("ab");
    EXPECT_FLOAT_EQ(bm->Node::getContentSize().width, 20.0f);
    text->setString("Hi again");
    renderFrame();
    EXPECT_EQ(text->getChildrenCount(), 2) << "the text sprite and its shadow, made again";
    EXPECT_NE(letters->getLetter(1), nullptr);
    // The taken letter is there again and the laid-out text is still whole.
    EXPECT_EQ(laidOut(letters), "abc");
}

} // namespace
} // namespace calyx
