#include "ImageWidgetTestSupport.h"
#include "WidgetTestSupport.h"

#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/widgets/Layout.h"
#include "engine/widgets/ScrollView.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using Code = EventTouch::EventCode;
using ui::ScrollView;
using Direction = ScrollView::Direction;
using Event = ScrollView::EventType;

class ScrollViewTest : public WidgetFixture {
protected:
    // A scroll view of the given size in the running scene, its inner
    // container resized, recording every scroll event.
    ScrollView* makeView(Size view, Size inner, Direction direction = Direction::VERTICAL)
    {
        ScrollView* sv = ScrollView::create();
        sv->setDirection(direction);
        sv->setContentSize(view);
        sv->setInnerContainerSize(inner);
        sv->addEventListener([this](Ref*, Event type) { events.push_back(static_cast<int>(type)); });
        scene->addChild(sv);
        return sv;
    }

    static void step(float dt, int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            Director::getInstance()->getScheduler()->update(dt);
    }

    static Vec2 innerPos(ScrollView* sv) { return sv->getInnerContainer()->getPosition(); }

    // Event codes other than "scrolling".
    std::vector<int> edgeEvents() const
    {
        std::vector<int> out;
        for (int e : events)
            if (e != static_cast<int>(Event::SCROLLING))
                out.push_back(e);
        return out;
    }

    std::vector<int> events;
};

TEST_F(ScrollViewTest, InnerContainerSizeRulesAndChildForwarding)
{
    ScrollView* sv = ScrollView::create();
    EXPECT_EQ(sv->getDirection(), Direction::VERTICAL);
    EXPECT_FALSE(sv->isBounceEnabled());
    EXPECT_TRUE(sv->isInertiaScrollEnabled());
    EXPECT_TRUE(sv->isClippingEnabled());
    EXPECT_EQ(sv->getDescription(), "ScrollView");

    sv->setContentSize(Size(60, 40));
    EXPECT_EQ(text(sv->getInnerContainerSize()), text(Size(60, 40)));
    EXPECT_EQ(text(innerPos(sv)), text(Vec2(0, 0)));

    // Showing the top, a taller container keeps showing the top.
    sv->setInnerContainerSize(Size(60, 120));
    EXPECT_EQ(text(innerPos(sv)), text(Vec2(0, -80)));
    // Smaller than the view on an axis gives the view's size there.
    sv->setInnerContainerSize(Size(10, 10));
    EXPECT_EQ(text(sv->getInnerContainerSize()), text(Size(60, 40)));
    EXPECT_EQ(text(innerPos(sv)), text(Vec2(0, 0)));

    // Children live in the inner container; clearing keeps the container.
    Node* child = Node::create();
    sv->addChild(child, 0, 7);
    EXPECT_EQ(child->getParent(), sv->getInnerContainer());
    EXPECT_EQ(sv->getChildByTag(7), child);
    EXPECT_EQ(sv->getChildrenCount(), 1);
    sv->setLayoutType(ui::Layout::Type::VERTICAL);
    EXPECT_EQ(sv->getInnerContainer()->getLayoutType(), ui::Layout::Type::VERTICAL);
    sv->removeAllChildren();
    EXPECT_EQ(sv->getChildrenCount(), 0);
    EXPECT_EQ(sv->getInnerContainer()->getParent(), sv);

    // A clone copies the container size, direction, flags and layout type.
    sv->setDirection(Direction::BOTH);
    sv->setInnerContainerSize(Size(200, 90));
    sv->setBounceEnabled(true);
    auto* copy = dynamic_cast<ScrollView*>(sv->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(text(copy->getInnerContainerSize()), text(Size(200, 90)));
    EXPECT_EQ(copy->getDirection(), Direction::BOTH);
    EXPECT_TRUE(copy->isBounceEnabled());
    EXPECT_EQ(copy->getLayoutType(), ui::Layout::Type::VERTICAL);
}

TEST_F(ScrollViewTest, JumpsPlaceTheContainerByEdgeAndPercent)
{
    // View 100 x 100 onto 300 x 300: minY = -200, the right edge at x = -200.
    struct Case {
        const char* name;
        Direction direction;
        void (*jump)(ScrollView*);
        Vec2 expected;
    };
    const Case cases[] = {
        { "bottom", Direction::VERTICAL, [](ScrollView* s) { s->jumpToBottom(); }, Vec2(0, 0) },
        { "top", Direction::BOTH, [](ScrollView* s) { s->jumpToTop(); }, Vec2(0, -200) },
        { "right", Direction::HORIZONTAL, [](ScrollView* s) { s->jumpToRight(); }, Vec2(-200, -200) },
        { "bottom right", Direction::BOTH, [](ScrollView* s) { s->jumpToBottomRight(); }, Vec2(-200, 0) },
        { "corner ignored unless both", Direction::VERTICAL, [](ScrollView* s) { s->jumpToBottomRight(); },
            Vec2(0, -200) },
        { "50% vertical", Direction::VERTICAL, [](ScrollView* s) { s->jumpToPercentVertical(50); }, Vec2(0, -100) },
        { "25% horizontal", Direction::HORIZONTAL, [](ScrollView* s) { s->jumpToPercentHorizontal(25); },
            Vec2(-50, -200) },
        { "both percent", Direction::BOTH, [](ScrollView* s) { s->jumpToPercentBothDirection(Vec2(100, 100)); },
            Vec2(-200, 0) },
        { "past 100% is clamped", Direction::VERTICAL, [](ScrollView* s) { s->jumpToPercentVertical(-50); },
            Vec2(0, -200) },
        { "positive y is kept", Direction::VERTICAL, [](ScrollView* s) { s->jumpToDestination(Vec2(0, 30)); },
            Vec2(0, 30) },
        { "below the far edge is clamped", Direction::BOTH,
            [](ScrollView* s) { s->jumpToDestination(Vec2(-500, -500)); }, Vec2(-200, -200) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollView* sv = makeView(Size(100, 100), Size(300, 300), c.direction);
        c.jump(sv);
        EXPECT_EQ(text(innerPos(sv)), text(c.expected));
    }
    EXPECT_TRUE(events.empty()); // jumps fire nothing
}

TEST_F(ScrollViewTest, AStepStopsAtTheEdgeWithTheEventAfterScrolling)
{
    ScrollView* sv = makeView(Size(60, 40), Size(60, 100));
    // Showing the top: y = -60. Pushing the content down further stops at the top.
    EXPECT_TRUE(sv->scrollChildren(0, 20));
    EXPECT_EQ(text(innerPos(sv)), text(Vec2(0, -40)));
    events.clear();
    EXPECT_FALSE(sv->scrollChildren(0, -50));
    EXPECT_EQ(events, (std::vector<int> { 4, 0 }));
    EXPECT_FLOAT_EQ(sv->getInnerContainer()->getTopBoundary(), 40);
    events.clear();
    EXPECT_FALSE(sv->scrollChildren(0, 500));
    EXPECT_EQ(events, (std::vector<int> { 4, 1 }));
    EXPECT_EQ(text(innerPos(sv)), text(Vec2(0, 0)));

    // With bounce on the content may pass the edge by up to a third of the view.
    sv->setBounceEnabled(true);
    sv->scrollChildren(0, 500);
    EXPECT_FLOAT_EQ(innerPos(sv).y, 40.0f / 3.0f);

    // Direction none never moves.
    sv->setDirection(Direction::NONE);
    EXPECT_TRUE(sv->scrollChildren(30, 30));
    EXPECT_FLOAT_EQ(innerPos(sv).y, 40.0f / 3.0f);
}

TEST_F(ScrollViewTest, ScrollToRunsOverTheGivenTime)
{
    // Not attenuated: constant speed, the last step ends on the destination.
    ScrollView* sv = makeView(Size(60, 40), Size(60, 240));
    sv->scrollToBottom(1.0f, false);
    step(0.3f, 3);
    EXPECT_NEAR(innerPos(sv).y, -200 + 180, 1e-3);
    EXPECT_TRUE(sv->isAutoScrolling());
    step(0.3f);
    EXPECT_EQ(innerPos(sv).y, 0);
    EXPECT_FALSE(sv->isAutoScrolling());

    // Attenuated: slows to rest at exactly the time, without moving in that frame.
    sv->jumpToTop();
    sv->scrollToBottom(1.0f, true);
    step(0.25f, 3);
    EXPECT_NEAR(innerPos(sv).y, -200 + 200 * (1 - 0.25 * 0.25), 1e-2);
    float before = innerPos(sv).y;
    step(0.25f);
    EXPECT_EQ(innerPos(sv).y, before);
    EXPECT_FALSE(sv->isAutoScrolling());

    // A time of zero jumps at once instead of dividing by it.
    LogCapture logs;
    sv->jumpToTop();
    sv->scrollToPercentVertical(50, 0.0f, true);
    EXPECT_EQ(innerPos(sv).y, -100);
    EXPECT_FALSE(sv->isAutoScrolling());
    EXPECT_TRUE(logs.contains("not positive"));

    // Corners only in direction both; top works in every direction.
    sv->scrollToTopLeft(1.0f, false);
    EXPECT_FALSE(sv->isAutoScrolling());
    sv->scrollToTop(1.0f, false);
    EXPECT_TRUE(sv->isAutoScrolling());
    // A press stops it at once.
    touch(Code::BEGAN, 30, 20);
    EXPECT_FALSE(sv->isAutoScrolling());
    touch(Code::ENDED, 30, 20);
}

TEST_F(ScrollViewTest, ADragGlidesOnAndSlowsDown)
{
    ScrollView* sv = makeView(Size(96, 64), Size(96, 256));
    ASSERT_EQ(innerPos(sv).y, -192);
    touch(Code::BEGAN, 48, 10);
    step(0.1f);
    touch(Code::MOVED, 48, 25);
    EXPECT_EQ(innerPos(sv).y, -177);
    touch(Code::ENDED, 48, 25);
    // 15 points in 0.1 s: 150 points per second, less 1000 per second each second.
    ASSERT_TRUE(sv->isAutoScrolling());
    step(0.1f);
    EXPECT_NEAR(innerPos(sv).y, -167, 1e-3);
    step(0.1f); // the speed would be below zero: it stops without moving
    EXPECT_NEAR(innerPos(sv).y, -167, 1e-3);
    EXPECT_FALSE(sv->isAutoScrolling());

    // A release within 0.016 s starts nothing.
    touch(Code::BEGAN, 48, 10);
    step(0.016f);
    touch(Code::MOVED, 48, 20);
    touch(Code::ENDED, 48, 20);
    EXPECT_FALSE(sv->isAutoScrolling());

    // A fast flick is capped at 1000 points per second.
    touch(Code::BEGAN, 48, 10);
    step(0.02f);
    touch(Code::MOVED, 48, 40);
    touch(Code::ENDED, 48, 40);
    float y = innerPos(sv).y;
    step(0.01f);
    EXPECT_NEAR(innerPos(sv).y, y + 0.01 * (1000 - 1000 * 0.005), 1e-2);
    step(0.5f);

    // Without inertia the content stops where the finger left it.
    sv->setInertiaScrollEnabled(false);
    touch(Code::BEGAN, 48, 10);
    step(0.1f);
    touch(Code::MOVED, 48, 20);
    touch(Code::ENDED, 48, 20);
    EXPECT_FALSE(sv->isAutoScrolling());
}

TEST_F(ScrollViewTest, OverScrolledContentBouncesBackToTheEdge)
{
    ScrollView* sv = makeView(Size(96, 60), Size(96, 120));
    sv->setBounceEnabled(true);
    touch(Code::BEGAN, 48, 50);
    touch(Code::MOVED, 48, 38); // 12 points past the top edge
    EXPECT_FLOAT_EQ(sv->getInnerContainer()->getTopBoundary(), 48);
    events.clear();
    touch(Code::ENDED, 48, 38);
    EXPECT_EQ(edgeEvents(), (std::vector<int> { 0 }));
    ASSERT_TRUE(sv->isBouncing());
    // 12 points in 0.2 s: 60 points per second.
    step(0.1f);
    EXPECT_NEAR(sv->getInnerContainer()->getTopBoundary(), 54, 1e-3);
    step(0.11f);
    EXPECT_EQ(sv->getInnerContainer()->getTopBoundary(), 60);
    EXPECT_FALSE(sv->isBouncing());
    EXPECT_EQ(edgeEvents(), (std::vector<int> { 0, 5 }));

    // A press during a bounce stops it.
    touch(Code::BEGAN, 48, 50);
    touch(Code::MOVED, 48, 38);
    touch(Code::ENDED, 48, 38);
    ASSERT_TRUE(sv->isBouncing());
    touch(Code::BEGAN, 48, 30);
    EXPECT_FALSE(sv->isBouncing());
    touch(Code::CANCELLED, 48, 30); // the release bounces again
    step(0.3f);
    EXPECT_EQ(sv->getInnerContainer()->getTopBoundary(), 60);

    // With bounce off the release starts no bounce and fires no edge event.
    sv->setBounceEnabled(false);
    sv->jumpToTop();
    events.clear();
    touch(Code::BEGAN, 48, 50);
    touch(Code::MOVED, 48, 38);
    touch(Code::ENDED, 48, 38);
    EXPECT_FALSE(sv->isBouncing());
    EXPECT_EQ(edgeEvents(), (std::vector<int> { 0 })); // from the step at the edge only
}

TEST_F(ScrollViewTest, BothAxesBounceBackDiagonallyFromACorner)
{
    ScrollView* sv = makeView(Size(60, 60), Size(120, 120), Direction::BOTH);
    sv->setBounceEnabled(true);
    touch(Code::BEGAN, 30, 30);
    touch(Code::MOVED, 40, 20); // 10 right, 10 down: past the left and top edges
    EXPECT_EQ(text(innerPos(sv)), text(Vec2(10, -70)));
    events.clear();
    touch(Code::ENDED, 40, 20);
    EXPECT_EQ(edgeEvents(), (std::vector<int> { 0, 2 }));
    // Back along the diagonal: 14.1 points in 0.2 s.
    step(0.1f);
    EXPECT_NEAR(innerPos(sv).x, 5, 1e-3);
    EXPECT_NEAR(innerPos(sv).y, -65, 1e-3);
    step(0.15f);
    EXPECT_EQ(text(innerPos(sv)), text(Vec2(0, -60)));
    EXPECT_EQ(edgeEvents(), (std::vector<int> { 0, 2, 7, 5 }));
    EXPECT_FALSE(sv->isBouncing());
}

TEST_F(ScrollViewTest, ATouchOnAChildIsTakenOverPastFivePoints)
{
    ScrollView* sv = makeView(Size(96, 64), Size(96, 200));
    auto* button = ProbeWidget::sized(40, 20, 48, 150);
    button->setTouchEnabled(true);
    listen(button, "button");
    sv->addChild(button);
    // The button is at world y = 150 - 136 = 14.
    touch(Code::BEGAN, 48, 14);
    EXPECT_TRUE(button->isHighlighted());
    touch(Code::MOVED, 48, 18);
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(innerPos(sv).y, -136);
    touch(Code::MOVED, 48, 24);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(innerPos(sv).y, -130);
    touch(Code::ENDED, 48, 24);
    EXPECT_EQ(log, (std::vector<std::string> { "button BEGAN", "button MOVED", "button MOVED", "button CANCELED" }));

    // A short touch stays with the button and clicks it.
    log.clear();
    touch(Code::BEGAN, 48, 20);
    touch(Code::MOVED, 50, 22);
    touch(Code::ENDED, 50, 22);
    EXPECT_EQ(log.back(), "button click");
}

TEST_F(ScrollViewTest, ScrolledContentIsClippedToTheView)
{
    // A 48 x 32 window at (24, 16) onto a column of red above green.
    ScrollView* sv = makeView(Size(48, 32), Size(48, 64));
    sv->setPosition(Vec2(24, 16));
    for (int i = 0; i < 2; ++i) {
        auto* band = ui::Layout::create();
        band->setContentSize(Size(48, 32));
        band->setPosition(Vec2(0, 32.0f * i));
        band->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
        band->setBackGroundColor(i == 1 ? Color3B(255, 0, 0) : Color3B(0, 255, 0));
        sv->addChild(band);
    }
    renderFrame();
    saveFrame("scrollview-top");
    EXPECT_TRUE(pixelNear(48, 32, 255, 0, 0));
    EXPECT_TRUE(pixelNear(48, 56, 0, 0, 0)); // above the view: clipped
    EXPECT_TRUE(pixelNear(10, 32, 0, 0, 0));
    sv->jumpToPercentVertical(75);
    renderFrame();
    saveFrame("scrollview-scrolled");
    EXPECT_TRUE(pixelNear(48, 44, 255, 0, 0));
    EXPECT_TRUE(pixelNear(48, 56, 0, 0, 0));
    EXPECT_TRUE(pixelNear(48, 20, 0, 255, 0));
    EXPECT_TRUE(pixelNear(48, 10, 0, 0, 0));
}

} // namespace
} // namespace calyx::test
