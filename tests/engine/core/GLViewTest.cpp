/*
 * Tests the GL view layer: design-resolution policies, how platform touches become engine touches,
 * headless drawing surfaces, and the platform view over a real GL surface. Touch tests use a
 * fixture that registers an all-at-once listener on the singleton Director's dispatcher and logs
 * each dispatched batch by phase, touch index and view point. Every touch test must end or cancel
 * each touch it begins, because TearDown shuts the director down and then expects the GL view's
 * live touch count to be zero. The platform tests set the process-wide screen surface and device
 * profile, and put both back afterwards.
 */
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventKeyboard.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/core/EventListenerMouse.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/Touch.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/CCEAGLView.h"
#include "engine/core/view/GLViewImpl.h"
#include "engine/core/view/HeadlessGLView.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/gl/GLContextHost.h"
#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using calyx::Director;
using calyx::ResolutionPolicy;
using calyx::Vec2;

// Each row gives a frame, a design size and a policy, and the scales, viewport, final design size
// and visible area that must follow.
TEST(GLView, ResolutionPoliciesSetScalesViewportAndVisibleArea)
{
    struct Case {
        float frameW, frameH, designW, designH;
        ResolutionPolicy policy;
        float scaleX, scaleY;
        calyx::Rect viewport;
        calyx::Size design; // after the policy
        calyx::Size visibleSize;
        Vec2 visibleOrigin;
    };
    // Worked rows for a 1136x640 frame over a 960x640 design: the width ratio is 1.18333 and the
    // height ratio is 1. SHOW_ALL uses the smaller ratio, so the viewport is 960 wide and centred
    // at x=(1136-960)/2=88. NO_BORDER uses the larger ratio, so the viewport is 757.333 high at
    // y=(640-757.333)/2=-58.667, and only 640/1.18333=540.845 design units stay visible, starting
    // at y=49.577. EXACT_FIT, and UNKNOWN in the same way, keep both ratios and fill the frame.
    // FIXED_HEIGHT keeps scale 1 and widens the design to 1136. FIXED_WIDTH uses 2048/960=2.13333
    // and sets the design height to 1536/2.13333=720.
    const Case cases[] = {
        { 960, 640, 480, 320, ResolutionPolicy::SHOW_ALL, 2, 2, { 0, 0, 960, 640 }, { 480, 320 }, { 480, 320 },
            { 0, 0 } },
        { 1136, 640, 960, 640, ResolutionPolicy::SHOW_ALL, 1, 1, { 88, 0, 960, 640 }, { 960, 640 }, { 960, 640 },
            { 0, 0 } },
        { 1136, 640, 960, 640, ResolutionPolicy::NO_BORDER, 1.18333f, 1.18333f, { 0, -58.6667f, 1136, 757.333f },
            { 960, 640 }, { 960, 540.845f }, { 0, 49.577f } },
        { 1136, 640, 960, 640, ResolutionPolicy::EXACT_FIT, 1.18333f, 1, { 0, 0, 1136, 640 }, { 960, 640 },
            { 960, 640 }, { 0, 0 } },
        { 1136, 640, 960, 640, ResolutionPolicy::UNKNOWN, 1.18333f, 1, { 0, 0, 1136, 640 }, { 960, 640 }, { 960, 640 },
            { 0, 0 } },
        { 1136, 640, 960, 640, ResolutionPolicy::FIXED_HEIGHT, 1, 1, { 0, 0, 1136, 640 }, { 1136, 640 }, { 1136, 640 },
            { 0, 0 } },
        { 2048, 1536, 960, 640, ResolutionPolicy::FIXED_WIDTH, 2.13333f, 2.13333f, { 0, 0, 2048, 1536 }, { 960, 720 },
            { 960, 720 }, { 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " policy " << static_cast<int>(c.policy));
        // A new headless view for each row, so no earlier policy carries over.
        calyx::HeadlessGLView view(c.frameW, c.frameH);
        view.setDesignResolutionSize(c.designW, c.designH, c.policy);
        EXPECT_NEAR(view.getScaleX(), c.scaleX, 1e-4);
        EXPECT_NEAR(view.getScaleY(), c.scaleY, 1e-4);
        const calyx::Rect& vp = view.getViewPortRect();
        EXPECT_NEAR(vp.origin.x, c.viewport.origin.x, 1e-2);
        EXPECT_NEAR(vp.origin.y, c.viewport.origin.y, 1e-2);
        EXPECT_NEAR(vp.size.width, c.viewport.size.width, 1e-2);
        EXPECT_NEAR(vp.size.height, c.viewport.size.height, 1e-2);
        EXPECT_FLOAT_EQ(view.getDesignResolutionSize().width, c.design.width);
        EXPECT_FLOAT_EQ(view.getDesignResolutionSize().height, c.design.height);
        EXPECT_NEAR(view.getVisibleSize().width, c.visibleSize.width, 1e-2);
        EXPECT_NEAR(view.getVisibleSize().height, c.visibleSize.height, 1e-2);
        EXPECT_NEAR(view.getVisibleOrigin().x, c.visibleOrigin.x, 1e-2);
        EXPECT_NEAR(view.getVisibleOrigin().y, c.visibleOrigin.y, 1e-2);
    }

    // A zero design side changes nothing; a zero frame keeps the old scales.
    calyx::HeadlessGLView view(960, 640);
    // Sets a valid SHOW_ALL state first, so the change that the next call must not make can be
    // seen.
    view.setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
    // The zero design width makes this call do nothing, so the view keeps its SHOW_ALL policy
    // instead of switching to EXACT_FIT.
    view.setDesignResolutionSize(0, 320, ResolutionPolicy::EXACT_FIT);
    EXPECT_EQ(view.getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
    // With a zero frame, no ratio can be worked out, so the scale stays at its starting value of
    // 1.
    calyx::HeadlessGLView empty(0, 0);
    empty.setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
    EXPECT_EQ(empty.getScaleX(), 1.0f);
}

// Touches reach the director's dispatcher; the fixture records each event.
class GLViewTouchTest : public testing::Test {
protected:
    // One dispatched touch batch: its phase name, and for each touch its engine index and view
    // location, in dispatch order.
    struct Seen {
        std::string phase;
        std::vector<int> ids;
        std::vector<Vec2> points;
    };

    void SetUp() override
    {
        Director* director = Director::getInstance();
        // The Director is a singleton, so its dispatcher is turned on again and given a new
        // listener in each test.
        director->getEventDispatcher()->setEnabled(true);
        auto* listener = calyx::EventListenerTouchAllAtOnce::create();
        // Builds one logging callback for each phase, each capturing its phase name and the
        // fixture so it can add to events.
        auto record = [this](const char* phase) {
            return [this, phase](const std::vector<calyx::Touch*>& touches, calyx::Event*) {
                Seen seen { phase, {}, {} };
                for (calyx::Touch* touch : touches) {
                    seen.ids.push_back(touch->getID());
                    seen.points.push_back(touch->getLocationInView());
                }
                events.push_back(seen);
            };
        };
        listener->onTouchesBegan = record("began");
        listener->onTouchesMoved = record("moved");
        listener->onTouchesEnded = record("ended");
        listener->onTouchesCancelled = record("cancelled");
        // The fixed priority lets the listener receive events without being tied to a node.
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        // With a 1136x640 frame, this gives scale 1 and a viewport starting at x=88, so a touch at
        // x=100 is reported at x=12.
        view.setDesignResolutionSize(960, 640, ResolutionPolicy::SHOW_ALL);
    }

    void TearDown() override
    {
        // Ends the director and runs one main loop pass, then destroys the caller and clears the
        // current autorelease pool before the live touch count is checked.
        Director::getInstance()->end();
        Director::getInstance()->mainLoop();
        calyx::CCDirectorCaller::destroy();
        calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        // Checks that every touch begun in the test was ended, cancelled or dropped.
        EXPECT_EQ(calyx::GLView::liveTouchCount(), 0);
    }

    // All touches in one call share the same coordinates. The platform IDs are passed as intptr_t,
    // matching the handler's signature.
    void begin(std::vector<intptr_t> ids, float x = 100, float y = 50)
    {
        std::vector<float> xs(ids.size(), x), ys(ids.size(), y);
        view.handleTouchesBegin(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void move(std::vector<intptr_t> ids, float x = 120, float y = 60)
    {
        std::vector<float> xs(ids.size(), x), ys(ids.size(), y);
        view.handleTouchesMove(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }
    // End and cancel calls pass zero coordinates, since these tests check only the phase and
    // indices after the touch is let go.
    void end(std::vector<intptr_t> ids, bool cancel = false)
    {
        std::vector<float> xs(ids.size(), 0), ys(ids.size(), 0);
        if (cancel)
            view.handleTouchesCancel(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
        else
            view.handleTouchesEnd(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }

    // The frame is wider than the 960x640 design, which gives the 88-unit horizontal offset that
    // the touch tests expect.
    calyx::HeadlessGLView view { 1136, 640 };
    std::vector<Seen> events;
};

TEST_F(GLViewTouchTest, TouchesGetTheLowestFreeIndexAndDesignCoordinates)
{
    // The first touch gets index 0, and its location is in design coordinates: 100-88=12, while y
    // stays 50 at scale 1.
    begin({ 1001 }, 100, 50);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, "began");
    EXPECT_EQ(events[0].ids, std::vector<int> { 0 });
    EXPECT_FLOAT_EQ(events[0].points[0].x, 12) << "viewport origin 88, scale 1";
    EXPECT_FLOAT_EQ(events[0].points[0].y, 50);

    // A began event for a platform ID that is already live dispatches no second began event.
    begin({ 1001 }); // the same platform touch again: nothing
    EXPECT_EQ(events.size(), 1u);
    // Index 0 is taken, so the second platform touch gets the next index, 1.
    begin({ 1002 });
    EXPECT_EQ(events.back().ids, std::vector<int> { 1 });
    end({ 1001 });
    EXPECT_EQ(events.back().phase, "ended");
    // Ending 1001 frees index 0. The next new touch gets the lowest free index rather than index
    // 2.
    begin({ 1003 });
    EXPECT_EQ(events.back().ids, std::vector<int> { 0 }) << "index 0 is reused first";

    const size_t before = events.size();
    // Platform ID 77 was never begun, so its move event has no touch to update.
    intptr_t unknown = 77;
    float x = 0, y = 0;
    view.handleTouchesMove(1, &unknown, &x, &y);
    EXPECT_EQ(events.size(), before) << "a move of an unknown touch dispatches nothing";
    // The cancelled batch lists the indices in the order of the platform IDs passed in, 1 then 0,
    // and not sorted.
    end({ 1002, 1003 }, true);
    EXPECT_EQ(events.back().phase, "cancelled");
    EXPECT_EQ(events.back().ids, (std::vector<int> { 1, 0 }));
}

// Sixteen platform touches begin in a single call.
TEST_F(GLViewTouchTest, TheSixteenthTouchIsIgnoredForItsWholeLife)
{
    std::vector<intptr_t> ids;
    for (intptr_t i = 0; i < 16; ++i)
        ids.push_back(500 + i);
    // One began batch holds only fifteen touches. The sixteenth gets no index, and the live count
    // stops at 15.
    begin(ids);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ids.size(), 15u);
    EXPECT_EQ(calyx::GLView::liveTouchCount(), 15);
    intptr_t last = 515;
    float x = 1, y = 1;
    // Platform ID 515, the one left out, is still unknown when it moves, so nothing is dispatched.
    view.handleTouchesMove(1, &last, &x, &y);
    EXPECT_EQ(events.size(), 1u);
    end(ids);
    EXPECT_EQ(events.back().ids.size(), 15u);
}

// A touch whose slot was lost between its began and its end costs only
// itself: the others of the same call are dispatched, and ended ones let go.
TEST_F(GLViewTouchTest, ALostTouchLeavesTheOthersOfItsCallAlone)
{
    // The same setup runs once for each phase that follows a began event. Each pass must end with
    // no live touches.
    for (const std::string phase : { "moved", "ended", "cancelled" }) {
        SCOPED_TRACE(phase);
        events.clear();
        const std::vector<intptr_t> ids { 31, 32, 33 };
        begin(ids);
        // Drops the slot of platform ID 32, which held index 1, while the other two touches stay
        // live.
        calyx::GLView::loseTouchForTesting(32);
        if (phase == "moved")
            move(ids);
        else
            end(ids, phase == "cancelled");
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].phase, phase);
        // Indices 0 and 2 are still dispatched in their call. The lost touch is left out instead
        // of failing the whole batch.
        EXPECT_EQ(events[1].ids, (std::vector<int> { 0, 2 }));
        if (phase == "moved") {
            EXPECT_EQ(calyx::GLView::liveTouchCount(), 2);
            // After only a move, two touches are live and index 1 is free, so the new touch takes
            // it. Then all three are ended to get back to zero.
            begin({ 34 });
            EXPECT_EQ(events.back().ids, std::vector<int> { 1 }) << "the lost touch's index is free again";
            end({ 31, 33, 34 });
        }
        // For ended and cancelled, the two touches that were found are let go even though one ID
        // in their call was lost.
        EXPECT_EQ(calyx::GLView::liveTouchCount(), 0);
    }
}

// A headless view draws into a surface of its own, at its size, or into its
// caller's; presenting leaves the frame in place to be read.
TEST(HeadlessGLView, DrawsIntoASurfaceOfItsOwnOrItsCallers)
{
    // A headless view built directly has no surface of its own and still reports that GL is ready.
    calyx::HeadlessGLView overCaller(32, 24);
    EXPECT_EQ(overCaller.surface(), nullptr);
    EXPECT_TRUE(overCaller.isOpenGLReady());
    // A zero width is refused, so no view is created.
    EXPECT_EQ(calyx::HeadlessGLView::createWithSurface(0, 24), nullptr);

    // Retained for the test and released at the end, before the pool is cleared.
    calyx::HeadlessGLView* view = calyx::HeadlessGLView::createWithSurface(32, 24);
    ASSERT_NE(view, nullptr);
    view->retain();
    calyx::platform::GLContextHost* surface = view->surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(view->isOpenGLReady());
    EXPECT_EQ(surface->drawableWidth(), 32);
    EXPECT_EQ(surface->drawableHeight(), 24);
    EXPECT_EQ(view->getFrameSize().width, 32);
    // The view's frame takes the surface's size, and the design resolution starts equal to it.
    EXPECT_EQ(view->getDesignResolutionSize().height, 24);
    // Clears to opaque green so the pixels read back can be checked.
    surface->clear(0.0f, 1.0f, 0.0f, 1.0f);
    view->swapBuffers();
    std::vector<std::uint8_t> frame;
    // Four bytes per pixel across the whole 32x24 frame. The first pixel shows red 0 and green 255
    // from the clear colour.
    ASSERT_TRUE(surface->readPixels(frame, 4));
    ASSERT_EQ(frame.size(), 32u * 24u * 4u);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1], 255);
    // After swapBuffers, presentCount still reads zero and the cleared frame can still be read.
    EXPECT_EQ(surface->presentCount(), 0);
    view->release();
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

// The platform view over a real surface.
class PlatformViewTest : public calyx::test::GLContextSuite<64, 48> {
protected:
    // The suite supplies a 64x48 GL context, and its host becomes the screen surface for each
    // platform view.
    void SetUp() override
    {
        GLContextSuite::SetUp();
        // If the suite's own SetUp failed fatally, the screen surface is not set.
        if (HasFatalFailure())
            return;
        calyx::CCEAGLView::setScreenSurface(&s_gl->host());
    }
    void TearDown() override
    {
        // peekInstance is used so TearDown does not create a Director for a test that never made
        // one.
        if (Director* director = Director::peekInstance()) {
            director->end();
            director->mainLoop();
        }
        calyx::CCDirectorCaller::destroy();
        calyx::CCEAGLView::setScreenSurface(nullptr);
        // Puts back a default device profile so a screen scale set by one test does not affect
        // later ones.
        calyx::platform::setDeviceProfile(calyx::platform::DeviceProfile());
        calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
};

TEST_F(PlatformViewTest, ViewsNeedASurfaceAndTakeTheirSizeInPixels)
{
    // With no screen surface, createWithViewRect returns null.
    calyx::CCEAGLView::setScreenSurface(nullptr);
    EXPECT_EQ(calyx::GLViewImpl::createWithViewRect("QuillonGames", calyx::Rect(0, 0, 960, 640)), nullptr);
    calyx::CCEAGLView::setScreenSurface(&s_gl->host());

    calyx::platform::DeviceProfile profile;
    profile.screenScale = 2;
    // Screen scale 2 makes the view's pixel size twice its point size.
    ASSERT_TRUE(calyx::platform::setDeviceProfile(profile));
    calyx::GLViewImpl* view = calyx::GLViewImpl::createWithViewRect("any", calyx::Rect(0, 0, 480.7f, 320));
    ASSERT_NE(view, nullptr);
    // 480.7 is truncated to 480 before scaling, which gives 960. Height 320 gives 640.
    EXPECT_EQ(view->getFrameSize().width, 960) << "(int)((int)480.7 x 2)";
    EXPECT_EQ(view->getFrameSize().height, 640);
    EXPECT_TRUE(view->isRetinaDisplay());
    EXPECT_EQ(view->getEAGLView()->pixelFormat(), calyx::kEAGLColorFormatRGB565);
    EXPECT_EQ(view->getEAGLView()->depthFormat(), calyx::kGL_DEPTH_COMPONENT16);
    EXPECT_TRUE(view->getEAGLView()->isMultipleTouchEnabled());
    // The view's drawable size comes from the 64-pixel-wide surface, not from the requested rect.
    EXPECT_EQ(view->getEAGLView()->surfaceSize().width, 64) << "the surface's pixels";

    // Touches arrive in points and reach the GL view in pixels, more than ten
    // at a time in several hand-overs.
    Director* director = Director::getInstance();
    // Setting the view on the Director lets touches from the platform view reach its dispatcher.
    director->setOpenGLView(view);
    std::vector<std::vector<Vec2>> batches;
    auto* listener = calyx::EventListenerTouchAllAtOnce::create();
    listener->onTouchesBegan = [&batches](const std::vector<calyx::Touch*>& touches, calyx::Event*) {
        batches.emplace_back();
        for (calyx::Touch* touch : touches)
            batches.back().push_back(touch->getLocationInView());
    };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    std::vector<calyx::PlatformTouch> touches;
    // Twelve touches at the point 10,20, with platform IDs 100 to 111.
    for (int i = 0; i < 12; ++i)
        touches.push_back({ 100 + i, 10, 20 });
    view->getEAGLView()->touchesBegan(touches);
    // A single platform call with twelve touches reaches the listener as two began batches, of ten
    // and then two.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 10u);
    EXPECT_EQ(batches[1].size(), 2u);
    // The point 10,20 becomes the pixel 20,40 at screen scale 2.
    EXPECT_FLOAT_EQ(batches[0][0].x, 20);
    EXPECT_FLOAT_EQ(batches[0][0].y, 40);
    // Cancelling the same twelve touches releases every index they took.
    view->getEAGLView()->touchesCancelled(touches);
    EXPECT_EQ(calyx::GLView::liveTouchCount(), 0);

    // The mouse arrives in points as well; keys pass as they are. A view
    // out of its window hears neither.
    std::vector<std::string> heard;
    // The scroll callback casts to EventMouse, since the event the dispatcher passes is typed only
    // as Event.
    auto* mouse = calyx::EventListenerMouse::create();
    mouse->onMouseScroll = [&heard](calyx::Event* event) {
        const auto* m = static_cast<calyx::EventMouse*>(event);
        heard.push_back("scroll " + std::to_string(static_cast<int>(m->getLocationInView().x)) + ","
            + std::to_string(static_cast<int>(m->getLocationInView().y)) + " by "
            + std::to_string(static_cast<int>(m->getScrollY())));
    };
    auto* keys = calyx::EventListenerKeyboard::create();
    keys->onKeyReleased = [&heard](calyx::EventKeyboard::KeyCode code, calyx::Event*) {
        heard.push_back("released " + std::to_string(static_cast<int>(code)));
    };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(mouse, 1);
    director->getEventDispatcher()->addEventListenerWithFixedPriority(keys, 1);
    // A scroll event at the point 10,20 with a scroll of -3, which the listener hears at 20,40
    // with its scroll amount unchanged.
    view->getEAGLView()->mouseInput({ calyx::platform::MouseInput::Kind::Scroll, -1, 10, 20, 0, -3 });
    // Key code 157 is reported as a release with its number unchanged.
    view->getEAGLView()->keyInput({ 157, false, false });
    // After the view is removed from its superview, the next key input, 158, is not heard.
    view->getEAGLView()->removeFromSuperview();
    view->getEAGLView()->keyInput({ 158, false, false });
    EXPECT_EQ(heard, (std::vector<std::string> { "scroll 20,40 by -3", "released 157" }));
}

// Checks the static conversion of a keyboard's begin and end frames against orientation, system
// version, screen scale and the view's y origin.
TEST(PlatformView, KeyboardFramesAreFlippedScaledAndStretchedOverACroppedTop)
{
    using calyx::CCEAGLView;
    using calyx::Rect;
    // Each row gives the inputs that differ and the end frame expected after conversion.
    struct Case {
        const char* what;
        int orientation;
        float systemVersion;
        float scale;
        float originY;
        Rect expectedEnd;
    };
    // A 960 x 640 view with a keyboard 200 points high at its bottom.
    const Case cases[] = {
        { "portrait flip", 3, 9.0f, 1, 0, { 0, 0, 960, 200 } },
        { "landscape right before 8.0", 3, 7.0f, 1, 0, { 440, 0, 200, 960 } },
        { "screen scale 3", 1, 9.0f, 3, 0, { 0, 0, 2880, 600 } },
        { "cropped top", 1, 9.0f, 1, -50, { 0, 0, 960, 250 } },
    };
    // Each row begins from the same keyboard frames, which the conversion changes in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The begin frame sits just below the 640-high view, and the end frame rises 200 points to
        // y=440.
        Rect begin(0, 640, 960, 200);
        Rect end(0, 440, 960, 200);
        calyx::Size viewSize(960, 640);
        // Worked rows: with orientation 3 and version 9, the end y is flipped to 640-440-200=0.
        // With version 7, width and height swap, giving x=440 and height 960. Scale 3 multiplies
        // the size to 2880x600. An origin y of -50 adds 50 to the height, giving 250.
        CCEAGLView::convertKeyboardFrames(
            begin, end, viewSize, c.orientation, c.systemVersion, c.scale, c.originY, 1.0f, 1.0f);
        // Only the end frame is checked, while begin is converted alongside it.
        EXPECT_FLOAT_EQ(end.origin.x, c.expectedEnd.origin.x);
        EXPECT_FLOAT_EQ(end.origin.y, c.expectedEnd.origin.y);
        EXPECT_FLOAT_EQ(end.size.width, c.expectedEnd.size.width);
        EXPECT_FLOAT_EQ(end.size.height, c.expectedEnd.size.height);
    }
}

} // namespace
