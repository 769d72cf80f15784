#include "ScrollTestSupport.h"

#include "engine/controls/ScrollView.h"
#include "engine/platform/device/Device.h"
#include "engine/scene/Layer.h"
#include "engine/scene/RenderTexture.h"
#include "support/LogCapture.h"
#include "support/WindowShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace calyx::test {
namespace {

using extension::ScrollView;
using extension::ScrollViewDelegate;
using Direction = ScrollView::Direction;

class ScrollViewTest : public ScrollFixture {
protected:
    // A view of 100 x 80 at (20, 20) over a content area of `content`,
    // running in the scene.
    ScrollView* standard(Size content, Direction direction = Direction::BOTH)
    {
        ScrollView* view = ScrollView::create(Size(100, 80));
        view->setPosition(Vec2(20, 20));
        view->setContentSize(content);
        view->setDirection(direction);
        view->setDelegate(&delegate);
        scene->addChild(view);
        return view;
    }

    // A finger at (60, 60) armed past the threshold, then moved `dx` to the
    // right in one step and lifted: the glide starts with (dx, 0).
    void flick(float dx)
    {
        down(60, 60);
        const float armed = 60 + inches(0.05f);
        move(armed, 60);
        move(armed + dx, 60);
        up(armed + dx, 60);
    }

    ScrollLog delegate;
};

TEST_F(ScrollViewTest, CreatedViewHasItsDefaultsAndRoutesChildrenToTheContainer)
{
    ScrollView* view = ScrollView::create();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(wh(view->getViewSize()), "200,200");
    EXPECT_TRUE(view->isBounceable());
    EXPECT_TRUE(view->isClippingToBounds());
    EXPECT_TRUE(view->isTouchEnabled());
    EXPECT_EQ(view->getDirection(), Direction::BOTH);
    Node* container = view->getContainer();
    ASSERT_NE(dynamic_cast<Layer*>(container), nullptr);
    EXPECT_EQ(wh(container->getContentSize()), wh(director->getWinSize()));
    EXPECT_EQ(wh(view->getContentSize()), wh(director->getWinSize())); // the scrollable area

    Node* child = Node::create();
    view->addChild(child, 3, "child");
    EXPECT_EQ(child->getParent(), container);
    EXPECT_EQ(child->getLocalZOrder(), 3);
    ASSERT_EQ(view->getChildrenCount(), 1);
    EXPECT_EQ(view->getChildren().at(0), container);

    // A new container replaces the old one and everything in it.
    Node* replacement = Node::create();
    view->setContainer(replacement);
    view->setContainer(nullptr);
    EXPECT_EQ(view->getContainer(), replacement);
    EXPECT_EQ(container->getParent(), nullptr);
    EXPECT_EQ(xy(replacement->getAnchorPoint()), "0,0");

    // A container that would make a cycle, or belongs elsewhere, is refused.
    scene->addChild(view);
    LogCapture logs;
    view->setContainer(view);
    view->setContainer(scene);
    Node* elsewhere = Node::create();
    scene->addChild(elsewhere);
    view->setContainer(elsewhere);
    EXPECT_EQ(view->getContainer(), replacement);
    EXPECT_EQ(ScrollView::create(Size(10, 10), elsewhere), nullptr);
    const auto lines = logs.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) { return line.find("must not be the view") != std::string::npos; }),
        4);
    // Taken out of the view's children, the container lives on with the view.
    view->removeAllChildren();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    view->pause();
    view->resume();
    view->setContentOffset(Vec2(-4, -6));
    EXPECT_EQ(xy(replacement->getPosition()), "-4,-6");
}

TEST_F(ScrollViewTest, ZoomIsClampedToItsRangeAndKeepsItsCentreInPlace)
{
    ScrollView* view = standard(Size(400, 300));
    view->setContentOffset(Vec2(-100, -50));
    delegate.calls.clear();
    // Locked at 1: nothing changes, yet both hooks are heard, zoom first.
    view->setZoomScale(2);
    EXPECT_EQ(view->getZoomScale(), 1);
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "zoom 1", "scroll -100,-50" }));

    // The view centre, in world space (70, 60), stays over the same content
    // point, also with the view away from the origin.
    view->setMaxScale(3);
    const Vec2 centre(70, 60);
    const Vec2 under = view->getContainer()->convertToNodeSpace(centre);
    view->updateTweenAction(2.5f, "anything");
    EXPECT_FLOAT_EQ(view->getZoomScale(), 2.5f);
    const Vec2 after = view->getContainer()->convertToWorldSpace(under);
    EXPECT_NEAR(after.x, centre.x, 0.01f);
    EXPECT_NEAR(after.y, centre.y, 0.01f);

    // Animated: the tween reaches the target in 0.15 s.
    view->setMinScale(0.5f);
    view->setZoomScale(0.5f, true);
    EXPECT_FLOAT_EQ(view->getZoomScale(), 2.5f);
    advance(0.2f);
    EXPECT_FLOAT_EQ(view->getZoomScale(), 0.5f);
}

TEST_F(ScrollViewTest, OffsetsClampOnlyWhenNotBounceable)
{
    ScrollView* view = standard(Size(400, 300));
    view->setBounceable(false);
    view->setContentOffset(Vec2(50, 50));
    EXPECT_EQ(xy(view->getContentOffset()), "0,0");
    view->setContentOffset(Vec2(-900, -900));
    EXPECT_EQ(xy(view->getContentOffset()), "-300,-220");

    // Animated: not clamped, and the delegate hears every frame of the move.
    delegate.calls.clear();
    view->setContentOffset(Vec2(50, 50), true);
    advance(0.2f);
    EXPECT_EQ(xy(view->getContentOffset()), "50,50");
    EXPECT_GT(delegate.count("scroll"), 5);
    EXPECT_EQ(delegate.calls.back(), "scroll 50,50");
    const size_t heard = delegate.calls.size();
    advance(0.1f);
    EXPECT_EQ(delegate.calls.size(), heard);
    EXPECT_EQ(xy(view->getContentOffset()), "50,50"); // nothing moves it back

    // A container smaller than the view is held at its lowest offset: its
    // right and top edges meet the view's.
    view->setContentSize(Size(50, 40));
    view->setContentOffset(Vec2(0, 0));
    EXPECT_EQ(xy(view->getContentOffset()), "50,40");
}

TEST_F(ScrollViewTest, DragStartsPastTheThresholdAndIsDampedPastTheEdge)
{
    ScrollView* view = standard(Size(100, 300), Direction::VERTICAL);
    view->setContentOffset(Vec2(0, -100));
    const float y0 = 60;
    down(60, y0);
    EXPECT_TRUE(view->isDragging());
    move(60, y0 + inches(0.04f));
    EXPECT_FALSE(view->isTouchMoved());
    EXPECT_EQ(xy(view->getContentOffset()), "0,-100");
    // Past the threshold: the drag is armed, the container stays.
    const float armed = y0 + inches(0.05f);
    move(60, armed);
    EXPECT_TRUE(view->isTouchMoved());
    EXPECT_EQ(xy(view->getContentOffset()), "0,-100");
    // Then it follows the finger by the full amount, on its axis only.
    move(75, armed + 10);
    EXPECT_NEAR(view->getContentOffset().y, -90, 1e-3);
    EXPECT_EQ(view->getContentOffset().x, 0);
    // Above the highest offset the finger counts for 0.35 of its movement.
    view->setContentOffset(Vec2(0, 20));
    move(75, armed + 20);
    EXPECT_NEAR(view->getContentOffset().y, 23.5f, 1e-3);
    cancel(75, armed + 20);
    EXPECT_FALSE(view->isDragging());
    EXPECT_FALSE(view->isTouchMoved());
}

TEST_F(ScrollViewTest, GlideSlowsFrameByFrameAndBouncesBackFromTheEdge)
{
    ScrollView* view = standard(Size(2000, 80), Direction::HORIZONTAL);
    view->setContentOffset(Vec2(-1000, 0));
    flick(10);
    EXPECT_NEAR(view->getContentOffset().x, -990, 1e-3);
    delegate.calls.clear();
    frames(60);
    // 10 × 0.95^n <= 1 after 45 frames; the container travelled the sum.
    EXPECT_EQ(delegate.count("scroll"), 45);
    EXPECT_NEAR(view->getContentOffset().x, -990 + 10 * (1 - std::pow(0.95, 45)) / 0.05, 0.05);

    // Released past the top edge, it springs back within 0.15 s.
    ScrollView* vertical = standard(Size(100, 300), Direction::VERTICAL);
    vertical->setPosition(Vec2(60, 20));
    vertical->setContentOffset(Vec2(0, 0));
    down(100, 40, 2);
    move(100, 40 + inches(0.05f), 2);
    move(100, 70 + inches(0.05f), 2);
    up(100, 70 + inches(0.05f), 2);
    EXPECT_NEAR(vertical->getContentOffset().y, 30, 1e-3);
    frames(2); // the glide's first step comes with the second frame
    EXPECT_NEAR(vertical->getContentOffset().y, 60, 1e-3); // past the inset: the glide stops
    advance(0.2f);
    EXPECT_EQ(xy(vertical->getContentOffset()), "0,0");

    // A container smaller than the view ends a glide with its left and top
    // edges on the view's (not where a clamped offset puts it).
    vertical->removeFromParent();
    view->setContentSize(Size(50, 40));
    view->setDirection(Direction::BOTH);
    view->setContentOffset(Vec2(0, 0));
    flick(10);
    frames(2);
    advance(0.2f);
    EXPECT_EQ(xy(view->getContentOffset()), "0,40");
}

TEST_F(ScrollViewTest, FingersBeyondTwoAndPinchesDoNotDrag)
{
    ScrollView* view = standard(Size(400, 300));
    Touch fingers[4];
    for (int i = 0; i < 4; ++i)
        fingers[i].setTouchInfo(i, 40.0f + 10 * i, director->getWinSize().height - 50);
    EXPECT_TRUE(view->onTouchBegan(&fingers[0], nullptr));
    EXPECT_TRUE(view->onTouchBegan(&fingers[1], nullptr));
    EXPECT_FALSE(view->isDragging()); // a pinch
    EXPECT_TRUE(view->onTouchBegan(&fingers[2], nullptr));
    EXPECT_FALSE(view->onTouchBegan(&fingers[3], nullptr));
    // With three fingers nothing moves or zooms.
    view->setMaxScale(4);
    fingers[2].setTouchInfo(2, 90, director->getWinSize().height - 50);
    view->onTouchMoved(&fingers[2], nullptr);
    EXPECT_EQ(view->getZoomScale(), 1);
    // After the pinch, the last finger left cannot drag.
    view->onTouchEnded(&fingers[2], nullptr);
    view->onTouchEnded(&fingers[1], nullptr);
    fingers[0].setTouchInfo(0, 90, director->getWinSize().height - 90);
    view->onTouchMoved(&fingers[0], nullptr);
    EXPECT_EQ(xy(view->getContentOffset()), "0,0");
    view->onTouchEnded(&fingers[0], nullptr);

    // A second finger after the drag passed the threshold is refused.
    down(40, 50);
    move(40 + inches(0.05f), 50);
    EXPECT_TRUE(view->isTouchMoved());
    EXPECT_FALSE(view->onTouchBegan(&fingers[3], nullptr));
    up(40 + inches(0.05f), 50);
}

TEST_F(ScrollViewTest, PinchZoomsAboutTheFingersMidpoint)
{
    ScrollView* view = standard(Size(400, 300));
    view->setMinScale(0.5f);
    view->setMaxScale(3);
    const Vec2 mid(80, 50);
    const Vec2 under = view->getContainer()->convertToNodeSpace(mid);
    down(60, 50, 1);
    down(100, 50, 2);
    move(120, 50, 2); // 40 apart, now 60
    EXPECT_NEAR(view->getZoomScale(), 1.5f, 1e-4);
    // The content that was under the midpoint (in world space, the view
    // sitting at (20, 20)) is still there.
    const Vec2 after = view->getContainer()->convertToWorldSpace(under);
    EXPECT_NEAR(after.x, mid.x, 0.01f);
    EXPECT_NEAR(after.y, mid.y, 0.01f);
    up(120, 50, 2);
    up(60, 50, 1);

    // Two fingers that came down on one point have no length to scale from.
    down(60, 50, 1);
    down(60, 50, 2);
    move(90, 50, 2);
    EXPECT_NEAR(view->getZoomScale(), 1.5f, 1e-4);
    EXPECT_TRUE(std::isfinite(view->getContentOffset().x));
    up(90, 50, 2);
    up(60, 50, 1);
}

TEST_F(ScrollViewTest, ViewTakesTouchesInASceneAndItsGlidePausesOffStage)
{
    // Made (and its listener registered) before it entered the running scene.
    ScrollView* view = standard(Size(2000, 80), Direction::HORIZONTAL);
    view->setContentOffset(Vec2(-1000, 0));
    flick(20);
    EXPECT_NEAR(view->getContentOffset().x, -980, 1e-3);
    frames(3);
    view->retain();
    view->removeFromParentAndCleanup(false);
    const Vec2 paused = view->getContentOffset();
    frames(3);
    EXPECT_EQ(xy(view->getContentOffset()), xy(paused));
    scene->addChild(view);
    view->release();
    frames(3);
    EXPECT_GT(view->getContentOffset().x, paused.x);
}

TEST_F(ScrollViewTest, FingerLiftedWhileHiddenIsForgotten)
{
    ScrollView* view = standard(Size(400, 300));
    down(60, 50);
    view->setVisible(false);
    up(60, 50);
    view->setVisible(true);
    // The old finger is gone (its touch freed): the new one drags alone.
    down(70, 50);
    EXPECT_TRUE(view->isDragging());
    up(70, 50);
}

TEST_F(ScrollViewTest, ClippingNestsInsideAnEnclosingScissor)
{
    // Outer view: world 20..120 x 20..100, with a green strip drawn after
    // the inner view that reaches past the outer view's right edge.
    ScrollView* outer = standard(Size(400, 300));
    outer->setContentOffset(Vec2(0, 0));
    // Inner view at outer-container (60, 40): world 80..180 x 60..140.
    ScrollView* inner = ScrollView::create(Size(100, 80));
    inner->setPosition(Vec2(60, 40));
    inner->getContainer()->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 400, 300));
    outer->addChild(inner, 0);
    outer->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 200, 30), 1);
    renderFrame();
    saveFrame("scroll-view-nested");
    EXPECT_TRUE(pixelNear(100, 80, 255, 0, 0)); // in both views
    EXPECT_TRUE(pixelNear(150, 80, 0, 0, 0)); // in the inner view only
    EXPECT_TRUE(pixelNear(100, 110, 0, 0, 0));
    EXPECT_TRUE(pixelNear(30, 30, 0, 255, 0)); // after the inner view: the outer clip again
    EXPECT_TRUE(pixelNear(130, 30, 0, 0, 0));
    EXPECT_FALSE(director->getOpenGLView()->isScissorEnabled());

    // Apart from the enclosing rectangle, nothing of the inner view shows,
    // not even its container's parts that reach into the outer view.
    inner->setPosition(Vec2(150, 0));
    inner->setContentOffset(Vec2(-200, 0));
    renderFrame();
    EXPECT_TRUE(pixelNear(60, 60, 0, 0, 0));
    EXPECT_TRUE(pixelNear(30, 30, 0, 255, 0));
}

// Drawn into a render texture, nested views clip the texture's own pixels,
// the inner one to what both views hold (the enclosing box read back in
// points of the texture), the outer one again after it: the same picture
// whatever the window's size, policy and scale.
TEST_F(ScrollViewTest, NestedClipsDrawnIntoATextureCutTheSamePixelsInEveryWindow)
{
    for (const WindowShape& shape : kWindowShapes) {
        SCOPED_TRACE(shape.name);
        const ScopedWindowShape window(shape);
        // Outer view: 10..50 x 10..40, a green strip drawn after the inner
        // view along its bottom. Inner view: 30..60 x 25..55, all red.
        ScrollView* outer = ScrollView::create(Size(40, 30));
        outer->setPosition(Vec2(10, 10));
        outer->setContentOffset(Vec2(0, 0));
        ScrollView* inner = ScrollView::create(Size(30, 30));
        inner->setPosition(Vec2(20, 15));
        inner->setContentOffset(Vec2(0, 0));
        inner->getContainer()->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 400, 300));
        outer->addChild(inner, 0);
        outer->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 100, 10), 1);

        RenderTexture* texture = RenderTexture::create(64, 64);
        ASSERT_NE(texture, nullptr);
        texture->beginWithClear(0, 0, 0, 0);
        static_cast<Node*>(outer)->visit();
        texture->end();
        director->getRenderer()->render();
        Image* image = texture->newImage(false);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(pictureIs(image,
            { { Rect(30, 25, 20, 15), Color4B(255, 0, 0, 255) }, { Rect(10, 10, 40, 10), Color4B(0, 255, 0, 255) } },
            shape.contentScaleFactor));
        image->release();
        EXPECT_FALSE(director->getOpenGLView()->isScissorEnabled());
    }
}

} // namespace
} // namespace calyx::test
