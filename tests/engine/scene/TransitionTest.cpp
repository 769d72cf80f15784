// Scene transitions run by the real director on a virtual clock: the life
// cycle of both scenes frame by frame, input off while the effect runs,
// replacing, popping and pushing during an effect, the captured images of the
// cross-fade and the progress kinds, and frames read back in the middle of a
// fade, a move-in, a cross-fade and each progress kind.

#include "engine/scene/Transition.h"
#include "engine/rendering/Image.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/TransitionProgress.h"
#include "support/LogCapture.h"

#include "TransitionTestSupport.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <limits>

namespace calyx::test {
namespace {

struct Kind {
    const char* name;
    MakeTransition make;
    // The scenes visited in the frame the transition enters, A outgoing and B
    // incoming: both drawn, the incoming one first for SlideInL and SlideInT;
    // the captures of the cross-fade (which then draws only its images) and
    // of the progress kinds before their drawing.
    const char* enteringVisits;
};

const Kind kKinds[] = {
    { "RotoZoom", [](float d, Scene* s) { return TransitionRotoZoom::create(d, s); }, "AB" },
    { "JumpZoom", [](float d, Scene* s) { return TransitionJumpZoom::create(d, s); }, "AB" },
    { "MoveInL", [](float d, Scene* s) { return TransitionMoveInL::create(d, s); }, "AB" },
    { "MoveInR", [](float d, Scene* s) { return TransitionMoveInR::create(d, s); }, "AB" },
    { "MoveInT", [](float d, Scene* s) { return TransitionMoveInT::create(d, s); }, "AB" },
    { "MoveInB", [](float d, Scene* s) { return TransitionMoveInB::create(d, s); }, "AB" },
    { "SlideInL", [](float d, Scene* s) { return TransitionSlideInL::create(d, s); }, "BA" },
    { "SlideInR", [](float d, Scene* s) { return TransitionSlideInR::create(d, s); }, "AB" },
    { "SlideInT", [](float d, Scene* s) { return TransitionSlideInT::create(d, s); }, "BA" },
    { "SlideInB", [](float d, Scene* s) { return TransitionSlideInB::create(d, s); }, "AB" },
    { "ShrinkGrow", [](float d, Scene* s) { return TransitionShrinkGrow::create(d, s); }, "AB" },
    { "FlipX", [](float d, Scene* s) { return TransitionFlipX::create(d, s); }, "AB" },
    { "FlipY", [](float d, Scene* s) { return TransitionFlipY::create(d, s); }, "AB" },
    { "FlipAngular", [](float d, Scene* s) { return TransitionFlipAngular::create(d, s); }, "AB" },
    { "ZoomFlipX",
        [](float d, Scene* s) { return TransitionZoomFlipX::create(d, s, TransitionScene::Orientation::LEFT_OVER); },
        "AB" },
    { "ZoomFlipY", [](float d, Scene* s) { return TransitionZoomFlipY::create(d, s); }, "AB" },
    { "ZoomFlipAngular", [](float d, Scene* s) { return TransitionZoomFlipAngular::create(d, s); }, "AB" },
    { "Fade", [](float d, Scene* s) { return TransitionFade::create(d, s); }, "AB" },
    { "CrossFade", [](float d, Scene* s) { return TransitionCrossFade::create(d, s); }, "BA" },
    { "ProgressRadialCCW", [](float d, Scene* s) { return TransitionProgressRadialCCW::create(d, s); }, "ABA" },
    { "ProgressRadialCW", [](float d, Scene* s) { return TransitionProgressRadialCW::create(d, s); }, "ABA" },
    { "ProgressHorizontal", [](float d, Scene* s) { return TransitionProgressHorizontal::create(d, s); }, "ABA" },
    { "ProgressVertical", [](float d, Scene* s) { return TransitionProgressVertical::create(d, s); }, "ABA" },
    { "ProgressInOut", [](float d, Scene* s) { return TransitionProgressInOut::create(d, s); }, "BBA" },
    { "ProgressOutIn", [](float d, Scene* s) { return TransitionProgressOutIn::create(d, s); }, "ABA" },
};

class TransitionTest : public TransitionFixture { };

TEST_F(TransitionTest, EveryKindHandsOverWithTheLifeCycleInOrderAndInputOffMeanwhile)
{
    for (const Kind& kind : kKinds) {
        for (bool withRunningScene : { true, false }) {
            SCOPED_TRACE(testing::Message() << kind.name << (withRunningScene ? " from A" : " with no scene running"));
            ASSERT_NO_FATAL_FAILURE(beginHandOverCase(withRunningScene));
            const size_t firstEvent = recorder.events.size();
            RecordingScene* b = scene("B");
            TransitionScene* transition = kind.make(kTransitionDuration, b);
            ASSERT_NE(transition, nullptr);
            ASSERT_NE(transition->getOutScene(), nullptr) << "an empty scene stands in for the one not running";
            ASSERT_NO_FATAL_FAILURE(enter(transition, withRunningScene));
            const int entered = recorder.frame;

            // Both scenes are drawn (or captured), in the kind's order; the
            // empty scene standing in for A records nothing.
            std::vector<std::string> visits;
            for (const char* v = kind.enteringVisits; *v != '\0'; ++v) {
                if (withRunningScene || *v != 'A')
                    visits.emplace_back(1, *v);
            }
            EXPECT_EQ(recorder.visits, visits);

            // Whatever the effect did, the scene that runs is placed as it
            // was, visible and running, and the transition let go of A.
            ASSERT_NO_FATAL_FAILURE(runToHandOver(transition, b, entered, firstEvent, withRunningScene));
            endHandedOverCase(withRunningScene, firstEvent);
        }
    }
}

TEST_F(TransitionTest, FinishResetsBothScenesAndTheOutgoingOneShowsAgainAtTheHandOver)
{
    RecordingScene* a = scene("A");
    start(a);
    RecordingScene* b = scene("B");
    auto* transition = TransitionJumpZoom::create(kTransitionDuration, b);
    director->replaceScene(transition);
    frames(12);
    ASSERT_NE(a->getPositionX(), 0.0f) << "mid-way the outgoing scene has jumped";

    // Called early (scripts may): the rest of the effect stops with it.
    transition->finish();
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    for (Scene* s : { static_cast<Scene*>(a), static_cast<Scene*>(b) }) {
        EXPECT_TRUE(s->getPosition().equals(Vec2::Zero));
        EXPECT_EQ(s->getScale(), 1.0f);
        EXPECT_EQ(s->getRotation(), 0.0f);
        EXPECT_EQ(s->getNumberOfRunningActions(), 0);
    }
    a->retain();
    EXPECT_LE(framesUntilGone(transition), 2);
    EXPECT_EQ(director->getRunningScene(), b);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(b->getPosition().equals(Vec2::Zero));
    a->release();
}

TEST_F(TransitionTest, FadeShowsItsLayerUntilTheHandOverAndTakesItOutWhenLeaving)
{
    start(scene("A"));
    auto* transition = TransitionFade::create(kTransitionDuration, scene("B"), Color3B(0, 255, 0));
    director->replaceScene(transition);
    frame();
    auto* layer = dynamic_cast<LayerColor*>(transition->getChildByTag(TransitionFade::kSceneFade));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getLocalZOrder(), 2);
    EXPECT_EQ(layer->getColor(), Color3B(0, 255, 0));
    EXPECT_EQ(layer->getOpacity(), 0) << "the layer starts transparent";
    EXPECT_FALSE(transition->getInScene()->isVisible());
    layer->retain();
    framesUntilGone(transition);
    EXPECT_EQ(layer->getParent(), nullptr);
    EXPECT_EQ(layer->getNumberOfRunningActions(), 0);
    layer->release();
}

TEST_F(TransitionTest, ATransitionToTheRunningSceneLeavesItRunning)
{
    RecordingScene* a = scene("A");
    start(a);
    const size_t firstEvent = recorder.events.size();
    auto* transition = TransitionFade::create(kTransitionDuration, a);
    director->replaceScene(transition);
    frame();
    framesUntilGone(transition);
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_TRUE(a->isRunning());
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(recorder.eventsFrom(firstEvent),
        (std::vector<std::string> { "A onExitTransitionDidStart", "A onEnterTransitionDidFinish" }));
    EXPECT_TRUE(probeHeard());
}

// What happens to A (outgoing), B (incoming) and C when the director is asked
// for another scene while A fades or slides to B. (A slide finishes from A's
// own actions: left running, they would call back a transition that is gone
// once A runs again.)
TEST_F(TransitionTest, ReplacingPoppingOrPushingDuringTheEffectLeavesEveryoneInARunnableState)
{
    struct Case {
        const char* name;
        MakeTransition make;
        bool pushTransition;
        // Acts mid-way through the fade; C is a fresh scene.
        std::function<void(Director*, Scene* c)> interrupt;
        // Input is on at the frame that acts (a new transition turns it off).
        bool inputOn;
        // C is popped a few frames later.
        bool popLater;
        // A, B and C's calls from the interruption to the end.
        std::vector<std::string> expected;
        const char* runsAtTheEnd;
        std::set<std::string> destroyedAtTheEnd;
    };
    const MakeTransition kFade = [](float d, Scene* s) { return TransitionFade::create(d, s); };
    const MakeTransition kSlide = [](float d, Scene* s) { return TransitionSlideInL::create(d, s); };
    const MakeTransition kCrossFade = [](float d, Scene* s) { return TransitionCrossFade::create(d, s); };
    const MakeTransition kRadial = [](float d, Scene* s) { return TransitionProgressRadialCCW::create(d, s); };
    const MakeTransition kInOut = [](float d, Scene* s) { return TransitionProgressInOut::create(d, s); };
    const std::vector<std::string> kReplacedWithC { "A onExit", "B onExit", "A cleanup", "B cleanup", "C onEnter",
        "C onEnterTransitionDidFinish" };
    // The transition runs its effect again from the start once C is gone.
    const std::vector<std::string> kPushedOverAndPopped { "A onExit", "B onExit", "C onEnter",
        "C onEnterTransitionDidFinish", "C onExitTransitionDidStart", "C onExit", "C cleanup", "A onEnter",
        "A onExitTransitionDidStart", "B onEnter", "A onExit", "B onEnterTransitionDidFinish", "A cleanup" };
    const Case cases[] = {
        { "replace with C", kFade, false, [](Director* d, Scene* c) { d->replaceScene(c); }, true, false,
            kReplacedWithC, "C", { "A", "B" } },
        { "replace a cross-fade with C", kCrossFade, false, [](Director* d, Scene* c) { d->replaceScene(c); }, true,
            false, kReplacedWithC, "C", { "A", "B" } },
        { "replace a radial progress with C", kRadial, false, [](Director* d, Scene* c) { d->replaceScene(c); }, true,
            false, kReplacedWithC, "C", { "A", "B" } },
        { "replace an in-out progress with C", kInOut, false, [](Director* d, Scene* c) { d->replaceScene(c); }, true,
            false, kReplacedWithC, "C", { "A", "B" } },
        { "replace with a transition to C", kFade, false,
            [](Director* d, Scene* c) { d->replaceScene(TransitionMoveInR::create(kTransitionDuration, c)); }, false,
            false, { "C onEnter", "A onExit", "B onExit", "C onEnterTransitionDidFinish", "A cleanup", "B cleanup" },
            "C", { "A", "B" } },
        { "pop the pushed transition", kSlide, true, [](Director* d, Scene*) { d->popScene(); }, true, false,
            { "A onExit", "B onExit", "B cleanup", "A onEnter", "A onEnterTransitionDidFinish" }, "A", { "B", "C" } },
        { "push C, then pop it", kSlide, false, [](Director* d, Scene* c) { d->pushScene(c); }, true, true,
            kPushedOverAndPopped, "B", { "A", "C" } },
        { "push C over a radial progress, then pop it", kRadial, false, [](Director* d, Scene* c) { d->pushScene(c); },
            true, true, kPushedOverAndPopped, "B", { "A", "C" } },
        { "push C over a cross-fade, then pop it", kCrossFade, false, [](Director* d, Scene* c) { d->pushScene(c); },
            true, true, kPushedOverAndPopped, "B", { "A", "C" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        recorder = TransitionRecorder();
        start(scene("A"));
        TransitionScene* transition = c.make(kTransitionDuration, scene("B"));
        if (c.pushTransition)
            director->pushScene(transition);
        else
            director->replaceScene(transition);
        frames(10);
        ASSERT_EQ(director->getRunningScene(), transition);
        ASSERT_FALSE(probeHeard());

        const size_t firstEvent = recorder.events.size();
        c.interrupt(director, scene("C"));
        frame();
        EXPECT_EQ(probeHeard(), c.inputOn);
        if (c.popLater) {
            frames(5);
            director->popScene();
        }
        ASSERT_NO_FATAL_FAILURE(runOutAfterInterruption(firstEvent, c.expected));
        expectAloneAtTheEnd(c.runsAtTheEnd, c.destroyedAtTheEnd);
        TearDown();
    }
}

TEST_F(TransitionTest, CreationRefusesAMissingSceneAndADurationThatNeverEnds)
{
    start(scene("A"));
    Scene* b = scene("B");
    struct Case {
        const char* name;
        std::function<Scene*()> make;
        const char* logged;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { "no scene", [] { return TransitionScene::create(1, nullptr); }, "needs an incoming scene" },
        { "fade without scene", [] { return TransitionFade::create(1, nullptr, Color3B(1, 2, 3)); },
            "needs an incoming scene" },
        { "flip without scene",
            [] { return TransitionFlipX::create(1, nullptr, TransitionScene::Orientation::UP_OVER); },
            "needs an incoming scene" },
        { "oriented without scene",
            [] { return TransitionSceneOriented::create(1, nullptr, TransitionScene::Orientation::UP_OVER); },
            "needs an incoming scene" },
        { "cross-fade without scene", [] { return TransitionCrossFade::create(1, nullptr); },
            "needs an incoming scene" },
        { "progress without scene", [] { return TransitionProgressInOut::create(1, nullptr); },
            "needs an incoming scene" },
        { "NaN duration", [&] { return TransitionMoveInL::create(nan, b); }, "not a finite number" },
        { "endless duration", [&] { return TransitionFade::create(inf, b); }, "not a finite number" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(c.make(), nullptr);
        EXPECT_TRUE(log.contains(c.logged));
    }
    // A duration of 0 or below just ends at once.
    auto* quick = TransitionMoveInL::create(-1, b);
    ASSERT_NE(quick, nullptr);
    director->replaceScene(quick);
    frame();
    EXPECT_LE(framesUntilGone(quick), 3);
    EXPECT_EQ(director->getRunningScene(), b);
}

// The captured image is the transition's own child, made when it enters
// and gone when it leaves, with nothing left running on it.
TEST_F(TransitionTest, CapturedImagesLiveOnlyWhileTheTransitionRuns)
{
    struct Case {
        const char* name;
        MakeTransition make;
        int tag;
    };
    const Case cases[] = {
        { "cross-fade", [](float d, Scene* s) { return TransitionCrossFade::create(d, s); },
            TransitionCrossFade::kSceneFade },
        { "progress", [](float d, Scene* s) { return TransitionProgressVertical::create(d, s); },
            TransitionProgress::kProgressTimerTag },
    };
    for (const Case& c : cases) {
        for (bool replacedMidWay : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.name << (replacedMidWay ? " replaced mid-way" : " to its end"));
            SetUp();
            start(scene("A"));
            TransitionScene* transition = c.make(kTransitionDuration, scene("B"));
            director->replaceScene(transition);
            frame();
            Node* image = transition->getChildByTag(c.tag);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->getLocalZOrder(), 2);
            EXPECT_TRUE(image->isRunning());
            image->retain();
            if (replacedMidWay) {
                frames(10);
                director->replaceScene(scene("C"));
            }
            framesUntilGone(transition);
            EXPECT_EQ(image->getParent(), nullptr);
            EXPECT_FALSE(image->isRunning());
            EXPECT_EQ(actionsUnder(image), 0);
            image->release();
            TearDown();
        }
    }
}

TEST_F(TransitionTest, FlipsTurnByTheirOrientationAndKeepTheirDefaults)
{
    using Orientation = TransitionScene::Orientation;
    Scene* b = scene("B");
    EXPECT_EQ(TransitionFlipX::create(1, b)->getOrientation(), Orientation::RIGHT_OVER);
    EXPECT_EQ(TransitionFlipY::create(1, b)->getOrientation(), Orientation::UP_OVER);
    EXPECT_EQ(TransitionFlipAngular::create(1, b)->getOrientation(), Orientation::RIGHT_OVER);
    EXPECT_EQ(TransitionZoomFlipX::create(1, b)->getOrientation(), Orientation::RIGHT_OVER);
    EXPECT_EQ(TransitionZoomFlipY::create(1, b)->getOrientation(), Orientation::UP_OVER);
    EXPECT_EQ(TransitionZoomFlipAngular::create(1, b)->getOrientation(), Orientation::RIGHT_OVER);
    EXPECT_EQ(TransitionFlipX::create(1, b, Orientation::LEFT_OVER)->getOrientation(), Orientation::LEFT_OVER);
}

// ---- frames read back -----------------------------------------------------

class TransitionFrameTest : public TransitionFrameFixture { };

TEST_F(TransitionFrameTest, FadeBlendsTheLayerOverTheOutgoingThenTheIncomingScene)
{
    start(scene("A", kTransitionRed));
    EXPECT_TRUE(near(centre(), 255, 0, 0));
    auto* transition = TransitionFade::create(1.0f, scene("B", kTransitionBlue), Color3B(0, 255, 0));
    director->replaceScene(transition);
    frame();
    Node* layer = transition->getChildByTag(TransitionFade::kSceneFade);
    ASSERT_NE(layer, nullptr);

    // A quarter in (the first step of the effect starts its clock): the
    // green layer half over red.
    frames(15);
    const std::string shot = captureNextFrame("fade-quarter.png");
    int alpha = layer->getOpacity();
    EXPECT_EQ(alpha, 127);
    EXPECT_TRUE(near(centre(), 255 * (255 - alpha) / 255, 255 * alpha / 255, 0));
    Image* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(shot));
    const size_t channels = static_cast<size_t>(image->getDataLen()) / (kWidth * kHeight);
    const unsigned char* saved = image->getData() + ((kHeight / 2 - 1) * kWidth + kWidth / 2) * channels;
    EXPECT_TRUE(near({ saved[0], saved[1], saved[2], 255 }, centre()[0], centre()[1], centre()[2], 1))
        << "the saved frame is the one read back";
    image->release();

    // Half-way the layer is opaque and the scenes switch under it.
    frames(15);
    EXPECT_EQ(layer->getOpacity(), 255);
    EXPECT_TRUE(near(centre(), 0, 255, 0));
    EXPECT_TRUE(transition->getInScene()->isVisible());
    EXPECT_FALSE(transition->getOutScene()->isVisible());

    // Three quarters: green half over blue.
    frames(14);
    captureNextFrame("fade-three-quarters.png");
    alpha = layer->getOpacity();
    EXPECT_NEAR(alpha, 127, 1);
    EXPECT_TRUE(near(centre(), 0, 255 * alpha / 255, 255 * (255 - alpha) / 255));

    framesUntilGone(transition);
    frame();
    EXPECT_TRUE(near(centre(), 0, 0, 255));
}

TEST_F(TransitionFrameTest, MoveInDrawsTheIncomingSceneOverTheOutgoingOneAsItComes)
{
    start(scene("A", kTransitionRed));
    auto* transition = TransitionMoveInL::create(1.0f, scene("B", kTransitionBlue));
    director->replaceScene(transition);
    frame();
    Scene* b = transition->getInScene();
    EXPECT_EQ(b->getPositionX(), -kWidth);

    frames(29);
    captureNextFrame("move-in-half.png");
    // Eased out: past the middle of the window at half time.
    const float edge = b->getPositionX() + kWidth;
    EXPECT_GT(edge, kWidth * 0.6f);
    EXPECT_LT(edge, kWidth * 0.8f);
    const int x = static_cast<int>(std::floor(edge));
    EXPECT_TRUE(near(context->pixel(1, kHeight / 2), 0, 0, 255)) << "B is drawn over A";
    EXPECT_TRUE(near(context->pixel(x - 2, kHeight / 2), 0, 0, 255));
    EXPECT_TRUE(near(context->pixel(x + 2, kHeight / 2), 255, 0, 0));
    EXPECT_TRUE(near(context->pixel(kWidth - 1, 0), 255, 0, 0));

    framesUntilGone(transition);
    frame();
    EXPECT_TRUE(near(context->pixel(kWidth - 1, kHeight / 2), 0, 0, 255));
}

TEST_F(TransitionFrameTest, CrossFadeBlendsTheImagesTakenWhenItEntered)
{
    start(markedScene("A", kTransitionRed));
    RecordingScene* b = markedScene("B", kTransitionBlue);
    auto* transition = TransitionCrossFade::create(1.0f, b);
    director->replaceScene(transition);
    frame();
    Node* layer = transition->getChildByTag(TransitionCrossFade::kSceneFade);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->getChildrenCount(), 2u);
    auto* inTexture = dynamic_cast<RenderTexture*>(layer->getChildren().at(0));
    auto* outTexture = dynamic_cast<RenderTexture*>(layer->getChildren().at(1));
    ASSERT_NE(inTexture, nullptr);
    ASSERT_NE(outTexture, nullptr);
    Sprite* outImage = outTexture->getSprite();
    EXPECT_EQ(inTexture->getSprite()->getBlendFunc(), (BlendFunc { GL_ONE, GL_ONE }));
    EXPECT_EQ(outImage->getBlendFunc(), (BlendFunc { GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA }));
    // The outgoing image starts opaque, the right way up.
    EXPECT_TRUE(near(centre(), 255, 0, 0));
    EXPECT_TRUE(near(context->pixel(84, 52), 0, 255, 0));
    EXPECT_TRUE(near(context->pixel(84, 12), 255, 0, 0));

    // The images were taken at the start: B turning white does not show
    // until B itself is drawn again.
    for (Node* child : b->getChildren()) {
        if (auto* colour = dynamic_cast<LayerColor*>(child); colour != nullptr && colour->getColor() == Color3B::Blue)
            colour->setColor(Color3B::White);
    }

    frames(29);
    captureNextFrame("cross-fade-half.png");
    const float alpha = outImage->getOpacity() / 255.0f;
    EXPECT_NEAR(alpha, 0.5f, 0.03f);
    // The outgoing image is blended by its alpha over the incoming one; a
    // sprite whose opacity modifies its colour carries that alpha in its
    // colour as well.
    const float red = outImage->isOpacityModifyRGB() ? alpha * alpha : alpha;
    for (const auto& [x, y] : { std::pair { kWidth / 2, kHeight / 2 }, std::pair { 1, 1 }, std::pair { 4, 60 } }) {
        EXPECT_TRUE(near(context->pixel(x, y), static_cast<int>(255 * red), 0, static_cast<int>(255 * (1 - alpha))))
            << "at (" << x << ", " << y << ")";
    }

    // The frame drawn before the switch shows the image of B alone (the
    // outgoing one faded out), the right way up; the one after draws B as it
    // is now.
    GLTestContext::Pixel lastCentre = centre();
    GLTestContext::Pixel lastMark = context->pixel(48, 41);
    while (director->getRunningScene() == transition) {
        lastCentre = centre();
        lastMark = context->pixel(48, 41);
        frame();
    }
    EXPECT_TRUE(near(lastCentre, 0, 0, 255));
    EXPECT_TRUE(near(lastMark, 0, 255, 0));
    EXPECT_TRUE(near(centre(), 255, 255, 255));
}

TEST_F(TransitionFrameTest, ProgressKindsShowTheCapturedSceneThroughTheirTimer)
{
    // Points of the 96 x 64 window (bottom-left origin) and what shows there
    // half-way: 'A' red, 'B' blue, 'M' the green mark of A at (84, 52) or of
    // B at (48, 41).
    struct Probe {
        int x;
        int y;
        char shows;
    };
    struct Case {
        const char* name;
        MakeTransition make;
        std::vector<Probe> probes;
        float endPercentage;
    };
    const Case cases[] = {
        // Swept counter-clockwise from 12 o'clock: the left half is gone.
        { "radial-ccw", [](float d, Scene* s) { return TransitionProgressRadialCCW::create(d, s); },
            { { 24, 32, 'B' }, { 30, 56, 'B' }, { 30, 8, 'B' }, { 72, 32, 'A' }, { 66, 56, 'A' }, { 66, 8, 'A' },
                { 84, 52, 'M' } },
            0 },
        { "radial-cw", [](float d, Scene* s) { return TransitionProgressRadialCW::create(d, s); },
            { { 24, 32, 'A' }, { 30, 56, 'A' }, { 30, 8, 'A' }, { 72, 32, 'B' }, { 66, 56, 'B' }, { 84, 52, 'B' } },
            0 },
        { "horizontal", [](float d, Scene* s) { return TransitionProgressHorizontal::create(d, s); },
            { { 20, 32, 'B' }, { 20, 4, 'B' }, { 76, 32, 'A' }, { 76, 4, 'A' }, { 84, 52, 'M' } }, 0 },
        { "vertical", [](float d, Scene* s) { return TransitionProgressVertical::create(d, s); },
            { { 48, 52, 'B' }, { 4, 52, 'B' }, { 84, 52, 'B' }, { 48, 12, 'A' }, { 92, 12, 'A' } }, 0 },
        // B's image grows from the centre over A.
        { "in-out", [](float d, Scene* s) { return TransitionProgressInOut::create(d, s); },
            { { 48, 32, 'B' }, { 30, 20, 'B' }, { 48, 41, 'M' }, { 4, 4, 'A' }, { 48, 4, 'A' }, { 84, 52, 'M' } },
            100 },
        { "out-in", [](float d, Scene* s) { return TransitionProgressOutIn::create(d, s); },
            { { 48, 32, 'A' }, { 30, 20, 'A' }, { 4, 4, 'B' }, { 92, 60, 'B' }, { 48, 4, 'B' } }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        start(markedScene("A", kTransitionRed));
        TransitionScene* transition = c.make(1.0f, markedScene("B", kTransitionBlue));
        director->replaceScene(transition);
        frame();
        auto* timer = dynamic_cast<ProgressTimer*>(transition->getChildByTag(TransitionProgress::kProgressTimerTag));
        ASSERT_NE(timer, nullptr);
        timer->retain();

        frames(29);
        captureNextFrame(std::string("progress-") + c.name + "-half.png");
        EXPECT_NEAR(timer->getPercentage(), 50, 2);
        for (const Probe& p : c.probes) {
            EXPECT_TRUE(near(
                context->pixel(p.x, p.y), p.shows == 'A' ? 255 : 0, p.shows == 'M' ? 255 : 0, p.shows == 'B' ? 255 : 0))
                << "at (" << p.x << ", " << p.y << ")";
        }

        framesUntilGone(transition);
        EXPECT_EQ(timer->getPercentage(), c.endPercentage);
        EXPECT_EQ(timer->getParent(), nullptr);
        timer->release();
        frame();
        EXPECT_TRUE(near(centre(), 0, 0, 255));
        EXPECT_TRUE(near(context->pixel(1, 1), 0, 0, 255));
        TearDown();
    }
}

// A window too large for a texture: the kinds that capture a scene cannot,
// and hand over at once (showing the incoming scene meanwhile) instead of
// leaving input off for good.
TEST_F(TransitionFrameTest, KindsThatCannotCaptureTheirSceneHandOverAtOnce)
{
    struct Case {
        const char* name;
        MakeTransition make;
        float contentScale;
        const char* logged;
    };
    const Case cases[] = {
        { "cross-fade", [](float d, Scene* s) { return TransitionCrossFade::create(d, s); }, 1000,
            "cannot be captured" },
        { "radial progress", [](float d, Scene* s) { return TransitionProgressRadialCW::create(d, s); }, 1000,
            "cannot be captured" },
        { "in-out progress", [](float d, Scene* s) { return TransitionProgressInOut::create(d, s); }, 1000,
            "cannot be captured" },
        { "progress without a timer", [](float d, Scene* s) { return TransitionProgress::create(d, s); }, 1,
            "no progress timer" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        recorder = TransitionRecorder();
        start(scene("A", kTransitionRed));
        director->setContentScaleFactor(c.contentScale);
        LogCapture log;
        TransitionScene* transition = c.make(kTransitionDuration, scene("B", kTransitionBlue));
        director->replaceScene(transition);
        frame();
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(transition->getChildByTag(TransitionCrossFade::kSceneFade), nullptr);
        EXPECT_EQ(transition->getChildByTag(TransitionProgress::kProgressTimerTag), nullptr);
        EXPECT_TRUE(near(centre(), 0, 0, 255));
        EXPECT_LE(framesUntilGone(transition), 2);
        ASSERT_EQ(recorder.frameOf("B onEnterTransitionDidFinish"), recorder.frame);
        EXPECT_TRUE(probeHeard());
        EXPECT_EQ(recorder.destroyed, std::set<std::string> { "A" });
        TearDown();
    }
}

} // namespace
} // namespace calyx::test
