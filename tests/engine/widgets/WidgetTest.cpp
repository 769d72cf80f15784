/*
 * Checks the base widget against a running scene from WidgetFixture: its defaults, size and
 * position given as percentages of a parent, ignored and unified content size, the hooks for
 * bright and highlight states, cloning, and drawing of protected children. ProbeWidget::sized
 * takes a width, a height and a position. The helpers below compare sizes exactly and vectors
 * within a small tolerance, and they print both values when they differ.
 */
#include "WidgetTestSupport.h"

#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using ui::Widget;

::testing::AssertionResult sameSize(const Size& s, float w, float h)
{
    // Exact comparison is used because every size checked here is a whole number or a product of
    // one with a simple fraction.
    if (s.width == w && s.height == h)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "size " << s.width << " x " << s.height << ", expected " << w << " x " << h;
}

::testing::AssertionResult sameVec(const Vec2& v, float x, float y)
{
    // Tolerance is needed because percentages such as 30 / 300 are not exact in float.
    if (std::abs(v.x - x) < 1e-5f && std::abs(v.y - y) < 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << "), expected (" << x << ", " << y << ")";
}

using WidgetTest = WidgetFixture;

TEST_F(WidgetTest, NewWidgetDefaults)
{
    Widget* w = Widget::create();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(sameVec(w->getAnchorPoint(), 0.5f, 0.5f));
    EXPECT_TRUE(sameSize(w->getContentSize(), 0, 0));
    EXPECT_TRUE(w->isIgnoreContentAdaptWithSize());
    EXPECT_TRUE(w->isBright());
    EXPECT_EQ(w->getBrightStyle(), Widget::BrightStyle::NORMAL);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(w->isTouchEnabled());
    EXPECT_FALSE(w->isSwallowTouches());
    EXPECT_TRUE(w->isFocusEnabled());
    EXPECT_TRUE(w->isPropagateTouchEvents());
    EXPECT_EQ(w->getLayoutParameter(), nullptr);
    EXPECT_EQ(w->getDescription(), "Widget");
}

TEST_F(WidgetTest, SizePercentResolvesAgainstTheRunningParent)
{
    ProbeWidget* parent = ProbeWidget::sized(200, 100, 48, 32);
    ProbeWidget* child = ProbeWidget::sized(10, 10, 0, 0);
    parent->addChild(child);

    // Not running: only the custom size applies.
    child->setSizePercent(Vec2(0.5f, 0.25f));
    EXPECT_TRUE(sameSize(child->getContentSize(), 10, 10));
    EXPECT_TRUE(sameSize(child->getCustomSize(), 10, 10));

    scene->addChild(parent);
    child->setSizePercent(Vec2(0.5f, 0.25f));
    // 200 * 0.5 = 100 and 100 * 0.25 = 25.
    EXPECT_TRUE(sameSize(child->getContentSize(), 100, 25));
    EXPECT_TRUE(sameSize(child->getCustomSize(), 100, 25));

    // A percent-sized child follows its parent's later size.
    child->setSizeType(Widget::SizeType::PERCENT);
    child->setSizePercent(Vec2(1, 1));
    parent->setContentSize(Size(300, 200));
    // With the percent size type, a later parent size of 300 x 200 at (1, 1) carries straight
    // through to the child.
    EXPECT_TRUE(sameSize(child->getContentSize(), 300, 200));

    // An absolute-sized one keeps its size and gets a fresh percent.
    child->setSizeType(Widget::SizeType::ABSOLUTE);
    child->setContentSize(Size(150, 50));
    parent->setContentSize(Size(600, 100));
    EXPECT_TRUE(sameSize(child->getContentSize(), 150, 50));
    // The percent is recomputed from the absolute size: 150 / 600 = 0.25 and 50 / 100 = 0.5.
    EXPECT_TRUE(sameVec(child->getSizePercent(), 0.25f, 0.5f));

    // A parent without extent gives percentages of zero, not a division by zero.
    parent->setContentSize(Size(0, 100));
    child->setContentSize(Size(50, 50));
    // A zero parent width gives an x percent of 0, while y is still 50 / 100 = 0.5.
    EXPECT_TRUE(sameVec(child->getSizePercent(), 0.0f, 0.5f));
}

TEST_F(WidgetTest, IgnoredSizeFollowsTheRendererAndKeepsTheAnchorInStep)
{
    // The base widget's renderer is itself: with ignore size on (the default)
    // a set size stands, and a percent size keeps the current size.
    ProbeWidget* parent = ProbeWidget::sized(200, 100, 48, 32);
    Widget* child = Widget::create();
    parent->addChild(child);
    scene->addChild(parent);
    child->setContentSize(Size(40, 20));
    EXPECT_TRUE(sameSize(child->getContentSize(), 40, 20));
    // The centre anchor in points is half the size: 40 * 0.5 and 20 * 0.5.
    EXPECT_TRUE(sameVec(child->getAnchorPointInPoints(), 20, 10));
    child->setSizeType(Widget::SizeType::PERCENT);
    child->setSizePercent(Vec2(1, 1));
    EXPECT_TRUE(sameSize(child->getContentSize(), 40, 20));
    // The custom size resolves to the parent's 200 x 100, but the content size stays at 40 x 20
    // while the size is ignored.
    EXPECT_TRUE(sameSize(child->getCustomSize(), 200, 100));

    // Unify size: the ignore flag is kept and the custom size applied.
    Widget* unified = Widget::create();
    unified->setUnifySizeEnabled(true);
    unified->setContentSize(Size(30, 30));
    unified->ignoreContentAdaptWithSize(false);
    // With unify size on, turning ignore off is refused and the flag stays true.
    EXPECT_TRUE(unified->isIgnoreContentAdaptWithSize());
    EXPECT_TRUE(sameSize(unified->getContentSize(), 30, 30));
}

TEST_F(WidgetTest, PositionPercentUnderWidgetAndPlainParents)
{
    ProbeWidget* parent = ProbeWidget::sized(300, 200, 48, 32);
    ProbeWidget* child = ProbeWidget::sized(10, 10, 0, 0);
    parent->addChild(child);
    scene->addChild(parent);
    child->setPosition(Vec2(30, 40));
    // 30 / 300 = 0.1 and 40 / 200 = 0.2.
    EXPECT_TRUE(sameVec(child->getPositionPercent(), 0.1f, 0.2f));

    child->setPositionPercent(Vec2(0.5f, 0.5f));
    // 0.5 * 300 = 150 and 0.5 * 200 = 100.
    EXPECT_TRUE(sameVec(child->getPosition(), 150, 100));

    // A percent position follows the parent's size.
    child->setPositionType(Widget::PositionType::PERCENT);
    parent->setContentSize(Size(100, 60));
    // 0.5 * 100 = 50 and 0.5 * 60 = 30.
    EXPECT_TRUE(sameVec(child->getPosition(), 50, 30));

    // Under a plain node the percent is left as it was.
    Node* plain = Node::create();
    plain->setContentSize(Size(300, 200));
    scene->addChild(plain);
    ProbeWidget* loose = ProbeWidget::sized(10, 10, 0, 0);
    plain->addChild(loose);
    loose->setPositionPercent(Vec2(0.3f, 0.3f));
    loose->setPosition(Vec2(30, 40));
    // A parent that is not a widget gives no size to resolve against, so setPosition leaves the
    // percent at 0.3.
    EXPECT_TRUE(sameVec(loose->getPositionPercent(), 0.3f, 0.3f));

    // Boundaries ignore rotation and scale.
    ProbeWidget* edges = ProbeWidget::sized(40, 20, 100, 50);
    edges->setScale(3.0f);
    // The edges come from the position and half the unscaled size: 100 - 20 = 80, 100 + 20 = 120,
    // 50 - 10 = 40, 50 + 10 = 60. The scale of 3 plays no part.
    EXPECT_EQ(edges->getLeftBoundary(), 80.0f);
    EXPECT_EQ(edges->getRightBoundary(), 120.0f);
    EXPECT_EQ(edges->getBottomBoundary(), 40.0f);
    EXPECT_EQ(edges->getTopBoundary(), 60.0f);
}

TEST_F(WidgetTest, BrightAndHighlightHooks)
{
    ProbeWidget* w = ProbeWidget::create();
    const int normalAfterInit = w->normalHooks;
    // Creating the widget runs the normal hook once.
    EXPECT_EQ(normalAfterInit, 1);

    w->setBright(true);
    w->setBright(true);
    // Each setBright(true) runs the normal hook, even when the widget is already bright.
    EXPECT_EQ(w->normalHooks, normalAfterInit + 2);

    w->setHighlighted(true);
    EXPECT_EQ(w->pressedHooks, 1);
    EXPECT_EQ(w->getBrightStyle(), Widget::BrightStyle::HIGHLIGHT);
    w->setHighlighted(false);

    w->setBright(false);
    EXPECT_EQ(w->disabledHooks, 1);
    w->setHighlighted(true);
    // A widget that is not bright runs the disabled hook for a highlight, not the pressed hook.
    // Its style stays NORMAL, but the highlighted flag is still set.
    EXPECT_EQ(w->disabledHooks, 2);
    EXPECT_EQ(w->pressedHooks, 1);
    EXPECT_EQ(w->getBrightStyle(), Widget::BrightStyle::NORMAL);
    EXPECT_TRUE(w->isHighlighted());

    // The same style again calls nothing.
    w->setBright(true);
    const int normal = w->normalHooks;
    w->setBrightStyle(Widget::BrightStyle::NORMAL);
    // setBrightStyle with the current style runs no hook.
    EXPECT_EQ(w->normalHooks, normal);
}

TEST_F(WidgetTest, CloneCopiesStateAndWidgetChildrenOnly)
{
    std::vector<std::string> events;
    ProbeWidget* model = ProbeWidget::sized(40, 30, 12, 14, &events, "model");
    model->setTag(7);
    model->setName("panel");
    model->setActionTag(99);
    model->setEnabled(false);
    model->setBright(false);
    model->setTouchEnabled(true);
    model->setSwallowTouches(false);
    model->setRotation(30);
    model->setFlippedX(true);
    model->setColor(Color3B(10, 20, 30));
    model->setOpacity(100);
    model->setPropagateTouchEvents(false);
    int clicks = 0;
    model->addClickEventListener([&clicks](Ref*) { ++clicks; });
    model->addChild(ProbeWidget::create(&events, "a"));
    model->addChild(Sprite::create());
    model->addChild(ProbeWidget::create(&events, "b"));

    Widget* copy = model->clone();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(dynamic_cast<ProbeWidget*>(copy), nullptr);
    EXPECT_EQ(copy->getTag(), 7);
    EXPECT_EQ(copy->getName(), "panel");
    EXPECT_EQ(copy->getActionTag(), 99);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(copy->isBright());
    EXPECT_TRUE(copy->isTouchEnabled());
    // The copy swallows touches even though the model was set not to.
    EXPECT_TRUE(copy->isSwallowTouches()); // its own new listener swallows
    EXPECT_FALSE(copy->isIgnoreContentAdaptWithSize());
    EXPECT_TRUE(sameSize(copy->getContentSize(), 40, 30));
    EXPECT_TRUE(sameVec(copy->getPosition(), 12, 14));
    EXPECT_EQ(copy->getRotation(), 30.0f);
    EXPECT_TRUE(copy->isFlippedX());
    EXPECT_EQ(copy->getColor().g, 20);
    EXPECT_EQ(copy->getOpacity(), 100);
    EXPECT_FALSE(copy->isPropagateTouchEvents());
    // Only widget children are copied, so the Sprite is dropped and two of the three children
    // remain.
    ASSERT_EQ(copy->getChildrenCount(), 2);
    for (Node* child : copy->getChildren())
        EXPECT_NE(dynamic_cast<ProbeWidget*>(child), nullptr);
    // The children are new objects, not the model's children shared.
    EXPECT_NE(copy->getChildren().at(0), model->getChildren().at(0));
}

TEST_F(WidgetTest, DrawsItsProtectedChildrenOnlyWhenVisible)
{
    ProbeWidget* widget = ProbeWidget::sized(40, 20, 48, 32);
    LayerColor* face = LayerColor::create(Color4B(255, 0, 0, 255), 40, 20);
    widget->addProtectedChild(face);
    scene->addChild(widget);
    renderFrame();
    // The widget spans 28..68 x 22..42 around its centre anchor.
    EXPECT_TRUE(pixelNear(30, 24, 255, 0, 0));
    EXPECT_TRUE(pixelNear(66, 40, 255, 0, 0));
    EXPECT_TRUE(pixelNear(26, 24, 0, 0, 0));
    EXPECT_TRUE(pixelNear(48, 44, 0, 0, 0));
    saveFrame("widget-face");

    widget->setVisible(false);
    renderFrame();
    // A hidden widget does not draw its protected children either.
    EXPECT_TRUE(pixelNear(48, 32, 0, 0, 0));
}

} // namespace
} // namespace calyx::test
