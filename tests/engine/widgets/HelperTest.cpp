/*
 * Tests the UI helper functions: substrings of UTF-8 text counted in characters rather than bytes,
 * depth-first lookups of widgets by name, tag and action tag, and a percent layout component that
 * moves and resizes a child when the helper lays out its parent. The node tests build their trees
 * from autoreleased nodes and clear the current autorelease pool at the end, so nothing outlives
 * the test.
 */
#include "WidgetTestSupport.h"

#include "engine/widgets/Helper.h"
#include "engine/widgets/PercentLayoutComponent.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using ui::Helper;
using ui::PercentLayoutComponent;
using ui::Widget;

TEST(HelperTest, Utf8SubstringsCountCharacters)
{
    // Characters of 1, 2, 3, 4 and 1 bytes: 11 bytes.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    ASSERT_EQ(text.size(), 11u);
    struct Case {
        size_t start;
        size_t length;
        std::string expected;
    };
    // Start and length count characters, whose bytes begin at 0, 1, 3, 6 and 10; so (1, 2) takes
    // bytes 1 to 5, (3, 10) starts at byte 6 and is clipped to the last 5 bytes, and a start of 5
    // equals the character count and gives an empty string.
    const Case cases[] = {
        { 1, 2, text.substr(1, 5) },
        { 0, 3, text.substr(0, 6) },
        { 3, 10, text.substr(6, 5) },
        { 4, std::string::npos, "z" },
        { 5, 1, "" },
        { 0, 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.length));
        EXPECT_EQ(Helper::getSubStringOfUTF8String(text, c.start, c.length), c.expected);
    }
    // A stray continuation byte spoils the whole text.
    EXPECT_EQ(Helper::getSubStringOfUTF8String("ab\x80"
                                               "cd",
                  0, 2),
        "");
    // A lead byte cut off by the end counts as one character and never reads past it.
    const std::string cut = "ab\xF0\x9F";
    // The lead byte F0 asks for four bytes but only two remain, so the two form the third
    // character; a start of 3 is then past the end and gives nothing.
    EXPECT_EQ(Helper::getSubStringOfUTF8String(cut, 2, 1), "\xF0\x9F");
    EXPECT_EQ(Helper::getSubStringOfUTF8String(cut, 2, 5), "\xF0\x9F");
    EXPECT_EQ(Helper::getSubStringOfUTF8String(cut, 3, 1), "");
}

TEST(HelperTest, SeeksWidgetsDepthFirstThroughWidgetsOnly)
{
    Widget* root = Widget::create();
    Widget* first = Widget::create();
    Widget* deep = Widget::create();
    Widget* second = Widget::create();
    Node* plain = Node::create();
    Widget* hidden = Widget::create();
    root->addChild(first);
    first->addChild(deep);
    root->addChild(second);
    root->addChild(plain);
    plain->addChild(hidden);
    deep->setName("twin");
    second->setName("twin");
    deep->setTag(7);
    second->setActionTag(9);
    hidden->setName("under a sprite");
    // Both "deep" and "second" are named "twin"; "deep" wins because the search goes down into
    // "first" before it moves on to the sibling "second".
    EXPECT_EQ(Helper::seekWidgetByName(root, "twin"), deep);
    EXPECT_EQ(Helper::seekWidgetByTag(root, 7), deep);
    EXPECT_EQ(Helper::seekActionWidgetByActionTag(root, 9), second);
    // The widget sits under a plain Node, and the search does not descend through nodes that are
    // not widgets.
    EXPECT_EQ(Helper::seekWidgetByName(root, "under a sprite"), nullptr);
    EXPECT_EQ(Helper::seekWidgetByName(nullptr, "twin"), nullptr);
    root->setTag(7);
    // The root itself is checked before any child, so its own tag 7 now wins over "deep".
    EXPECT_EQ(Helper::seekWidgetByTag(root, 7), root);
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

TEST(HelperTest, PercentLayoutComponentFollowsTheParent)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(200, 100));
    Node* child = Node::create();
    parent->addChild(child);
    PercentLayoutComponent* percent = PercentLayoutComponent::create();
    ASSERT_TRUE(child->addComponent(percent));
    EXPECT_EQ(child->getComponent("__ui_layout"), percent);

    percent->setReferencePoint(PercentLayoutComponent::ReferencePoint::TOP_RIGHT);
    percent->setRelativePosition(Vec2(10, 20));
    // TOP_RIGHT measures from the parent's top right corner: (200 - 10, 100 - 20) gives (190, 80),
    // and the percent is (10 / 200, 20 / 100) = (0.05, 0.2).
    EXPECT_TRUE(child->getPosition().equals(Vec2(190, 80)));
    EXPECT_TRUE(percent->getPercentPosition().equals(Vec2(0.05f, 0.2f)));

    percent->setUsingPercentContentSize(true);
    percent->setPercentContentSize(Vec2(0.5f, 0.25f));
    // Half of the width 200 and a quarter of the height 100 give 100 x 25.
    EXPECT_TRUE(child->getContentSize().equals(Size(100, 25)));

    // The parent grows: doLayout re-applies the relative position and size,
    // unless the layout system is switched off.
    parent->setContentSize(Size(400, 200));
    Helper::changeLayoutSystemActiveState(false);
    Helper::doLayout(parent);
    // With the layout system off, doLayout leaves the child where it was, even though the parent
    // has grown.
    EXPECT_TRUE(child->getPosition().equals(Vec2(190, 80)));
    Helper::changeLayoutSystemActiveState(true);
    Helper::doLayout(parent);
    // The same relative offset from the new top right corner: (400 - 10, 200 - 20).
    EXPECT_TRUE(child->getPosition().equals(Vec2(390, 180)));
    EXPECT_TRUE(child->getContentSize().equals(Size(200, 50)));

    // A percent position wins over the relative one.
    percent->setUsingPercentPosition(true);
    percent->setPercentPosition(Vec2(0.25f, 0.5f));
    parent->setContentSize(Size(100, 100));
    Helper::doLayout(parent);
    // A percent of (0.25, 0.5) of a 100 x 100 parent is a relative offset of (25, 50), so the
    // child goes to (100 - 25, 100 - 50).
    EXPECT_TRUE(percent->getRelativePosition().equals(Vec2(25, 50)));
    EXPECT_TRUE(child->getPosition().equals(Vec2(75, 50)));

    // A parent without area gives a zero percent, not a division by zero.
    parent->setContentSize(Size(0, 100));
    percent->setRelativePosition(Vec2(5, 5));
    // A width of 0 leaves the parent without area, and both components come out zero, not only x.
    EXPECT_TRUE(percent->getPercentPosition().equals(Vec2()));
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

} // namespace
} // namespace calyx::test
