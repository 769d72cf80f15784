/*
 * Exercises Blink, the fade and tint actions and Animate by stepping them through an ActionManager
 * one kFrame at a time, then checking the node's visibility, opacity and color or the sprite
 * frames it was given. The fixture creates a retained node and a manager in SetUp and releases
 * both in TearDown. It then drains the current autorelease pool, so objects made with create() in
 * one test are freed before the next. FrameProbe records each frame Animate assigns, so frame
 * order can be checked without rendering. Later tests cover frame-displayed events, restoring the
 * original frame, reverses, clones and invalid arguments.
 */
#include "engine/actions/ActionAppearance.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerCustom.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"

#include "MotionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <typeinfo>
#include <vector>

namespace calyx {
namespace {

using test::kFrame;

// A sprite that records the frames it is asked to show instead of drawing
// them (no GL needed).
class FrameProbe : public Sprite {
public:
    using Sprite::setSpriteFrame;
    // Every call is recorded, including the test's own calls, so shown can begin with an original
    // frame that was set before any Animate ran.
    void setSpriteFrame(SpriteFrame* frame) override
    {
        shown.push_back(frame);
        current = frame;
    }
    // Returns the last recorded frame, so reads of the current frame see exactly what
    // setSpriteFrame stored.
    SpriteFrame* getSpriteFrame() const override { return current; }

    // Keeps every frame passed in, in call order, with duplicates. Tests clear it between phases.
    std::vector<SpriteFrame*> shown;
    // Stays null until the first setSpriteFrame call.
    SpriteFrame* current = nullptr;
};

class AppearanceActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = Node::create();
        // The retain keeps the node alive across pool clears inside a test and in TearDown.
        // TearDown releases it.
        node->retain();
        // Made with new rather than create(), so the fixture owns the only reference and releases
        // it in TearDown.
        manager = new ActionManager();
    }
    void TearDown() override
    {
        manager->release();
        node->release();
        // Frees the actions, frames and animations that tests autoreleased, so nothing carries
        // over into the next test.
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // Starts the action and steps it frame by frame; probe(frame) runs after
    // each frame (frame 0 is the start frame, progress 0).
    void run(Action* action, int frames, const std::function<void(int)>& probe = {})
    {
        manager->addAction(action, node, false);
        // Each pass is one manager update. The first update is frame 0, the action's start at
        // progress 0.
        for (int frame = 0; frame < frames; ++frame) {
            manager->update(kFrame);
            if (probe)
                probe(frame);
        }
    }
    // Steps until the node has no action left (bounded).
    void finish()
    {
        // The 10000-step cap stops an action that never ends from hanging the test. The loop exits
        // early once the node has no running action.
        for (int i = 0; i < 10000 && manager->getNumberOfRunningActionsInTarget(node) > 0; ++i)
            manager->update(kFrame);
    }

    Node* node = nullptr;
    ActionManager* manager = nullptr;
};

TEST_F(AppearanceActions, BlinkHidesThenShowsEachSliceAndRestoresAtStop)
{
    // Blink (1 s, 2): hidden in [0, .25], visible in (.25, .5), hidden in
    // [.5, .75], visible after; frame k has progress k/60.
    const std::map<int, bool> expected = {
        { 0, false },
        { 10, false },
        { 20, true },
        { 29, true },
        { 31, false },
        { 44, false },
        { 46, true },
        { 59, true },
    };
    // Both starting states are run, to show that stopping restores whatever visibility the node
    // had before, not a fixed value.
    for (bool startVisible : { true, false }) {
        SCOPED_TRACE(startVisible);
        node->setVisible(startVisible);
        run(Blink::create(1.0f, 2), 60, [&](int frame) {
            auto it = expected.find(frame);
            if (it != expected.end()) {
                EXPECT_EQ(node->isVisible(), it->second) << "frame " << frame;
            }
        });
        // Restoring happens when the action stops, so the check comes only after finish() lets the
        // manager remove it.
        finish();
        EXPECT_EQ(node->isVisible(), startVisible);
    }

    // No blink: hidden for the whole run, restored by stop.
    node->setVisible(true);
    // With zero blinks the node stays hidden for all 45 frames, and only the stop makes it visible
    // again.
    run(Blink::create(1.0f, 0), 45, [&](int) { EXPECT_FALSE(node->isVisible()); });
    finish();
    EXPECT_TRUE(node->isVisible());

    // A negative count leaves the node alone.
    Blink* invalid = Blink::create(1.0f, -3);
    // create() still returns an action for a negative count, although initWithDuration itself
    // rejects one.
    ASSERT_NE(invalid, nullptr);
    EXPECT_FALSE(Blink().initWithDuration(1.0f, -1));
    // The rejected action runs without touching visibility during the run or at its stop.
    run(invalid, 20, [&](int) { EXPECT_TRUE(node->isVisible()); });
    finish();
    EXPECT_TRUE(node->isVisible());
}

TEST_F(AppearanceActions, FadesAndTintsTruncateTowardZeroAtGivenFrames)
{
    node->setOpacity(255);
    // 31 updates end on frame 30, progress 0.5: 255 + (128 - 255) × 0.5 = 191.5, which truncates
    // to 191.
    run(FadeTo::create(1.0f, 128), 31);
    EXPECT_EQ(node->getOpacity(), 191); // 191.5 at t = 0.5
    finish();
    EXPECT_EQ(node->getOpacity(), 128);

    node->setColor(Color3B(255, 255, 255));
    // At progress 0.5 each channel is 255 × 0.5 = 127.5, which truncates to 127.
    run(TintTo::create(1.0f, 0, 0, 0), 31);
    EXPECT_EQ(node->getColor().r, 127);
    EXPECT_EQ(node->getColor().g, 127);
    finish();
    EXPECT_EQ(node->getColor().b, 0);

    // Overshooting (eased) progress stops at the ends of the byte range.
    node->setOpacity(0);
    node->setColor(Color3B(0, 0, 0));
    FadeTo* fade = FadeTo::create(1.0f, 250);
    TintTo* tint = TintTo::create(1.0f, 250, 0, 0);
    // Starting and updating the actions by hand, without the manager, lets progress go past 0 and
    // 1 as an eased curve would.
    fade->startWithTarget(node);
    tint->startWithTarget(node);
    // At 1.1 the raw value would be 250 × 1.1 = 275 for opacity and red alike. Both stop at 255.
    fade->update(1.1f);
    tint->update(1.1f);
    EXPECT_EQ(node->getOpacity(), 255);
    EXPECT_EQ(node->getColor().r, 255);
    // At -0.1 the raw value is -25, which stops at 0.
    fade->update(-0.1f);
    tint->update(-0.1f);
    EXPECT_EQ(node->getOpacity(), 0);
    EXPECT_EQ(node->getColor().r, 0);

    // TintBy keeps the low eight bits: 255 - 300 = -45 becomes 211, and
    // 200 + 100 becomes 44.
    node->setColor(Color3B(255, 200, 10));
    // A single update starts the tint, and finish() carries it to its end. Blue gives 10 + 20 =
    // 30, with no wrapping.
    run(TintBy::create(1.0f, -300, 100, 20), 1);
    finish();
    EXPECT_EQ(node->getColor().r, 211);
    EXPECT_EQ(node->getColor().g, 44);
    EXPECT_EQ(node->getColor().b, 30);
}

TEST_F(AppearanceActions, AFadeAndItsReverseReturnToTheStartingOpacity)
{
    // make builds the forward fade. start is the opacity set beforehand, and middle is the opacity
    // the forward fade ends at.
    struct Case {
        const char* name;
        std::function<FadeTo*()> make;
        uint8_t start;
        uint8_t middle;
    };
    const Case cases[] = {
        { "FadeIn", [] { return FadeIn::create(0.5f); }, 40, 255 },
        { "FadeOut", [] { return FadeOut::create(0.5f); }, 200, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node->setOpacity(c.start);
        FadeTo* fade = c.make();
        // The reverse is taken before the forward fade runs. It is retained so it survives the
        // pool clear below, and released at the end of the loop.
        FadeTo* back = fade->reverse();
        ASSERT_NE(back, nullptr);
        back->retain();
        run(fade, 1);
        finish();
        EXPECT_EQ(node->getOpacity(), c.middle);

        // The pool lets go of the forward fade: the link keeps it alive.
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        // The reverse goes back to the opacity the forward fade started from, not to its own end
        // value. For FadeIn that is 40, not 0.
        run(back, 1);
        finish();
        EXPECT_EQ(node->getOpacity(), c.start);
        back->release();
    }

    // A reverse whose forward fade never started fades to its own default.
    node->setOpacity(100);
    // Neither forward fade ever started, so each reverse uses its own fixed end: a FadeOut's
    // reverse ends at 255 and a FadeIn's at 0.
    run(FadeOut::create(0.5f)->reverse(), 1);
    finish();
    EXPECT_EQ(node->getOpacity(), 255);
    run(FadeIn::create(0.5f)->reverse(), 1);
    finish();
    EXPECT_EQ(node->getOpacity(), 0);
}

// Builds an animation with one frame per entry of units, taking that entry as the frame's delay
// units. Each SpriteFrame has no texture and a rect whose x is its index, so every frame is a
// distinct object. A frame carries the info {"frame": index} only where withInfo has true;
// withInfo may be shorter than units. When spriteFrames is given, it receives the frames in order
// so tests can compare pointers.
Animation* makeAnimation(const std::vector<float>& units, const std::vector<bool>& withInfo, float delayPerUnit,
    unsigned int loops, std::vector<SpriteFrame*>* spriteFrames = nullptr)
{
    Vector<AnimationFrame*> frames;
    for (size_t i = 0; i < units.size(); ++i) {
        SpriteFrame* sf = SpriteFrame::createWithTexture(nullptr, Rect(static_cast<float>(i), 0, 1, 1));
        if (spriteFrames != nullptr)
            spriteFrames->push_back(sf);
        ValueMap info;
        if (i < withInfo.size() && withInfo[i])
            info["frame"] = Value(static_cast<int>(i));
        frames.pushBack(AnimationFrame::create(sf, units[i], info));
    }
    return Animation::create(frames, delayPerUnit, loops);
}

class AnimateActions : public AppearanceActions {
protected:
    void SetUp() override
    {
        AppearanceActions::SetUp();
        // Made with new, so the fixture holds the only reference until TearDown releases it.
        sprite = new FrameProbe();
    }
    void TearDown() override
    {
        sprite->release();
        AppearanceActions::TearDown();
    }

    FrameProbe* sprite = nullptr;
};

TEST_F(AnimateActions, FramesBeginAtTheirShareOfTheLoopAndLoopsStartOver)
{
    std::vector<SpriteFrame*> sf;
    // Four one-unit frames at 0.25 s per unit and one loop give 1 s. The frames begin at progress
    // 0, 0.25, 0.5 and 0.75.
    Animate* animate = Animate::create(makeAnimation({ 1, 1, 1, 1 }, {}, 0.25f, 1, &sf));
    EXPECT_FLOAT_EQ(animate->getDuration(), 1.0f);
    animate->startWithTarget(sprite);
    // A single jump from 0 to 0.6 still shows frames 0, 1 and 2 once each, in order. Passed frames
    // are not skipped.
    animate->update(0.6f);
    EXPECT_EQ(sprite->shown, std::vector<SpriteFrame*>({ sf[0], sf[1], sf[2] }));
    animate->update(1.0f);
    EXPECT_EQ(sprite->current, sf[3]);

    // Two loops: at t = 0.5 the second loop begins with the first frame.
    std::vector<SpriteFrame*> sf2;
    // Two loops double the duration to 2 s. Progress 0.45 is 0.9 of the first loop, which falls
    // inside the last frame.
    Animate* twice = Animate::create(makeAnimation({ 1, 1, 1, 1 }, {}, 0.25f, 2, &sf2));
    EXPECT_FLOAT_EQ(twice->getDuration(), 2.0f);
    sprite->shown.clear();
    twice->startWithTarget(sprite);
    twice->update(0.45f);
    EXPECT_EQ(sprite->current, sf2[3]);
    sprite->shown.clear();
    // At 0.5 the second loop begins, and only its first frame is shown.
    twice->update(0.5f);
    EXPECT_EQ(sprite->shown, std::vector<SpriteFrame*>({ sf2[0] }));

    // Uneven units: the second frame begins after one unit of four.
    std::vector<SpriteFrame*> sf3;
    // Units 1 and 3 make four units per loop, so the second frame begins at progress 1/4 = 0.25.
    // At 0.24 only the first frame has been shown.
    Animate* uneven = Animate::create(makeAnimation({ 1, 3 }, {}, 0.1f, 1, &sf3));
    sprite->shown.clear();
    uneven->startWithTarget(sprite);
    uneven->update(0.24f);
    EXPECT_EQ(sprite->shown, std::vector<SpriteFrame*>({ sf3[0] }));
    uneven->update(0.25f);
    EXPECT_EQ(sprite->current, sf3[1]);
}

TEST_F(AnimateActions, FramesWithUserInformationAnnounceThemselves)
{
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    // The dispatcher is a shared singleton, so its enabled state is saved here and put back at the
    // end of the test.
    const bool wasEnabled = dispatcher->isEnabled();
    dispatcher->setEnabled(true);
    std::vector<EventCustom*> events;
    std::vector<int> frameNumbers;
    EventListenerCustom* listener
        = dispatcher->addCustomEventListener("CCAnimationFrameDisplayedNotification", [&](EventCustom* event) {
              events.push_back(event);
              auto* info = static_cast<FrameDisplayedInfo*>(event->getUserData());
              // An ASSERT inside the lambda returns only from the lambda, not from the test.
              ASSERT_NE(info, nullptr);
              EXPECT_EQ(info->target, sprite);
              frameNumbers.push_back(info->userInfo->at("frame").toInt());
          });

    // Frames 1 and 3 carry information; two loops show each of them twice.
    Animate* animate = Animate::create(makeAnimation({ 1, 1, 1, 1 }, { false, true, false, true }, 0.25f, 2));
    manager->addAction(animate, sprite, false);
    for (int i = 0; i < 200 && manager->getNumberOfRunningActionsInTarget(sprite) > 0; ++i)
        manager->update(kFrame);

    // Only frames carrying info are announced: frames 1 and 3 in each of the two loops.
    EXPECT_EQ(frameNumbers, std::vector<int>({ 1, 3, 1, 3 }));
    ASSERT_EQ(events.size(), 4u);
    // The pointer comparison shows that all four deliveries carry the same event object.
    for (EventCustom* event : events)
        EXPECT_EQ(event, events.front());

    dispatcher->removeEventListener(listener);
    dispatcher->setEnabled(wasEnabled);
}

TEST_F(AnimateActions, RestoreFlagPutsTheOriginalFrameBackAndOtherNodesAreLeftAlone)
{
    SpriteFrame* original = SpriteFrame::createWithTexture(nullptr, Rect(9, 9, 1, 1));
    // This call goes through the probe, so the original frame becomes the first entry of shown.
    sprite->setSpriteFrame(original);
    Animation* animation = makeAnimation({ 1, 1 }, {}, 0.1f, 1);
    animation->setRestoreOriginalFrame(true);
    manager->addAction(Animate::create(animation), sprite, false);
    for (int i = 0; i < 100 && manager->getNumberOfRunningActionsInTarget(sprite) > 0; ++i)
        manager->update(kFrame);
    EXPECT_EQ(sprite->current, original);
    EXPECT_EQ(sprite->shown.size(), 4u); // original, two frames, original again

    // A plain node is not a sprite: the Animate runs its time and does nothing.
    run(Animate::create(makeAnimation({ 1, 1 }, { true, true }, 0.1f, 1)), 3);
    finish();
    // The Animate still finishes and leaves the manager, even though its target cannot show
    // frames.
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    // A null animation: logged, and the action is harmless.
    Animate* empty = Animate::create(nullptr);
    // create(nullptr) still returns an action. Running and finishing it without a crash is the
    // check here.
    ASSERT_NE(empty, nullptr);
    run(empty, 3);
    finish();
}

TEST_F(AnimateActions, ReverseShowsClonedFramesBackwards)
{
    std::vector<SpriteFrame*> sf;
    Animation* animation = makeAnimation({ 1, 2, 3 }, {}, 0.5f, 3, &sf);
    animation->setRestoreOriginalFrame(true);
    // The reverse gets its own Animation, as the inequality below checks, and keeps the loops,
    // delay per unit and restore flag.
    Animate* back = Animate::create(animation)->reverse();
    ASSERT_NE(back, nullptr);
    const Animation* reversed = back->getAnimation();
    ASSERT_NE(reversed, animation);
    EXPECT_EQ(reversed->getLoops(), 3u);
    EXPECT_EQ(reversed->getDelayPerUnit(), 0.5f);
    EXPECT_TRUE(reversed->getRestoreOriginalFrame());
    ASSERT_EQ(reversed->getFrames().size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each reversed frame is a separate object holding its mirror's delay units. For example,
        // reversed frame 0 has the 3 units of the last frame.
        EXPECT_NE(reversed->getFrames().at(i), animation->getFrames().at(2 - i));
        EXPECT_EQ(reversed->getFrames().at(i)->getDelayUnits(), animation->getFrames().at(2 - i)->getDelayUnits());
    }
}

TEST_F(AnimateActions, ReverseAndCloneOfEveryAppearanceClass)
{
    struct Case {
        const char* name;
        ActionInterval* action;
        // A null reverseType means reverse() must return null for that class.
        const std::type_info* reverseType; // null: no reverse
    };
    // Two one-unit frames at 1 s per unit give Animate a 2 s duration, matching every other case.
    Animation* animation = makeAnimation({ 1, 1 }, {}, 1.0f, 1);
    const Case cases[] = {
        { "Blink", Blink::create(2.0f, 3), &typeid(Blink) },
        { "FadeTo", FadeTo::create(2.0f, 7), nullptr },
        { "FadeIn", FadeIn::create(2.0f), &typeid(FadeOut) },
        { "FadeOut", FadeOut::create(2.0f), &typeid(FadeIn) },
        { "TintTo", TintTo::create(2.0f, 1, 2, 3), nullptr },
        { "TintBy", TintBy::create(2.0f, 1, -2, 3), &typeid(TintBy) },
        { "Animate", Animate::create(animation), &typeid(Animate) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tag is set on the original to show that a clone does not carry it over.
        c.action->setTag(5);
        auto* copy = static_cast<ActionInterval*>(c.action->clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(typeid(*copy), typeid(*c.action));
        EXPECT_EQ(copy->getTag(), Action::INVALID_TAG);
        EXPECT_FLOAT_EQ(copy->getDuration(), 2.0f);

        auto* back = static_cast<ActionInterval*>(c.action->reverse());
        if (c.reverseType == nullptr) {
            EXPECT_EQ(back, nullptr);
            continue;
        }
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(typeid(*back), *c.reverseType);
        EXPECT_FLOAT_EQ(back->getDuration(), 2.0f);
    }

    // The configuration travels: run clones and reverses on a node.
    node->setColor(Color3B(100, 100, 100));
    // The reverse of TintBy(10, -20, 30) adds (-10, 20, -30), taking (100, 100, 100) to (90, 120,
    // 70).
    run(TintBy::create(0.1f, 10, -20, 30)->reverse(), 1);
    finish();
    EXPECT_EQ(node->getColor(), Color3B(90, 120, 70));
    run(TintTo::create(0.1f, 1, 2, 3)->clone(), 1);
    finish();
    EXPECT_EQ(node->getColor(), Color3B(1, 2, 3));
    run(FadeTo::create(0.1f, 33)->clone(), 1);
    finish();
    EXPECT_EQ(node->getOpacity(), 33);
    // The clone holds its own copy of the animation, with the same two frames.
    Animate* copy = Animate::create(animation)->clone();
    EXPECT_NE(copy->getAnimation(), animation);
    EXPECT_EQ(copy->getAnimation()->getFrames().size(), 2);
}

} // namespace
} // namespace calyx
