#include "ControlTestSupport.h"

#include "engine/controls/ControlStepper.h"
#include "engine/scene/Sprite.h"
#include "engine/text/Label.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace calyx::test {
namespace {

using extension::ControlStepper;
using Part = ControlStepper::Part;

const Color3B kGrey(147, 147, 147);
const Color3B kDark(55, 55, 55);
const Color3B kTint(166, 166, 166);

class ControlStepperTest : public ControlFixture {
protected:
    // A 50-wide minus half and a 60-wide plus half, centred at (96, 64):
    // minus covers x 41..91, plus 91..151, both y 49..79.
    ControlStepper* standard()
    {
        Sprite* minus = Sprite::create(writePng("minus.png", 50, 30, [](int, int) { return Color4B(200, 0, 0, 255); }));
        Sprite* plus = Sprite::create(writePng("plus.png", 60, 30, [](int, int) { return Color4B(0, 200, 0, 255); }));
        ControlStepper* stepper = ControlStepper::create(minus, plus);
        EXPECT_NE(stepper, nullptr);
        stepper->setPosition(Vec2(96, 64));
        scene->addChild(stepper);
        recorder = record(stepper);
        recorder->then = [this](EventType) { times.push_back(elapsed); };
        log.clear();
        return stepper;
    }

    // Steps the scheduler by 10 ms up to `until` seconds since the press.
    void runUntil(float until)
    {
        while (elapsed < until - 0.005f) {
            director->getScheduler()->update(0.01f);
            elapsed += 0.01f;
        }
    }

    Recorder* recorder = nullptr;
    float elapsed = 0;
    std::vector<float> times;
};

TEST_F(ControlStepperTest, FreshStepperAndTaps)
{
    ControlStepper* stepper = standard();
    EXPECT_TRUE(stepper->getContentSize().equals(Size(110, 30)));
    EXPECT_EQ(stepper->getValue(), 0);
    EXPECT_EQ(stepper->getMaximumValue(), 100);
    EXPECT_EQ(stepper->getMinusLabel()->getColor(), kGrey);
    EXPECT_EQ(stepper->getPlusLabel()->getColor(), kDark);

    down(120, 64);
    EXPECT_EQ(stepper->getTouchedPart(), Part::PLUS);
    EXPECT_EQ(stepper->getPlusSprite()->getColor(), kTint);
    EXPECT_EQ(stepper->getMinusSprite()->getColor(), Color3B::White);
    up(120, 64);
    EXPECT_EQ(stepper->getValue(), 1);
    EXPECT_EQ(log, (std::vector<std::string> { "c value" }));
    EXPECT_EQ(stepper->getMinusLabel()->getColor(), kDark);
    EXPECT_EQ(stepper->getPlusSprite()->getColor(), Color3B::White);

    renderFrame();
    saveFrame("control-stepper");
    EXPECT_TRUE(pixelNear(45, 52, 200, 0, 0));
    EXPECT_TRUE(pixelNear(147, 52, 0, 200, 0));

    // At the ends: clamped (with the event) or wrapped round.
    struct Case {
        bool wraps;
        double from;
        float x;
        double to;
    };
    const Case cases[] = { { false, 0, 60, 0 }, { true, 0, 60, 100 }, { false, 100, 120, 100 }, { true, 100, 120, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wraps) + " from " + std::to_string(c.from));
        stepper->setWraps(c.wraps);
        stepper->setValue(c.from);
        log.clear();
        down(c.x, 64);
        EXPECT_EQ(stepper->getTouchedPart(), Part::NONE); // the direction is exhausted: no tint
        EXPECT_EQ(stepper->getMinusSprite()->getColor(), Color3B::White);
        up(c.x, 64);
        EXPECT_EQ(stepper->getValue(), c.to);
        EXPECT_EQ(log, (std::vector<std::string> { "c value" }));
        if (c.wraps) {
            EXPECT_EQ(stepper->getMinusLabel()->getColor(), kDark);
            EXPECT_EQ(stepper->getPlusLabel()->getColor(), kDark);
        }
    }
}

TEST_F(ControlStepperTest, HoldingRepeatsSlowlyThenEveryTick)
{
    ControlStepper* stepper = standard();
    // Tick by tick: the first twelve ticks step on every third one, then
    // every tick steps.
    down(120, 64);
    std::vector<int> steppedOn;
    for (int tick = 0; tick < 16; ++tick) {
        const double before = stepper->getValue();
        stepper->update(0.15f);
        if (stepper->getValue() != before)
            steppedOn.push_back(tick);
    }
    EXPECT_EQ(steppedOn, (std::vector<int> { 0, 3, 6, 9, 12, 13, 14, 15 }));
    up(120, 64);
    EXPECT_EQ(stepper->getValue(), 9); // the release steps once more

    // Through the scheduler: the first step after 0.45 s, then four more
    // 0.45 s apart, then one every 0.15 s (each tick within a 10 ms frame).
    stepper->setValue(0);
    times.clear();
    elapsed = 0;
    down(120, 64);
    runUntil(3.0f);
    up(120, 64);
    ASSERT_GE(times.size(), 9u);
    EXPECT_EQ(stepper->getValue(), static_cast<double>(times.size()));
    float previous = 0;
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        const float gap = times[i] - previous;
        const bool slow = i < 5;
        EXPECT_GE(gap, slow ? 0.449f : 0.149f) << i;
        EXPECT_LE(gap, slow ? 0.485f : 0.165f) << i;
        previous = times[i];
    }
    EXPECT_NEAR(times.back(), 3.0f, 0.001f); // the release

    // Leaving stops the repetition and the tint; coming back starts afresh.
    times.clear();
    elapsed = 0;
    stepper->setValue(10);
    down(60, 64); // minus
    runUntil(0.5f);
    EXPECT_EQ(stepper->getValue(), 9);
    move(60, 100);
    EXPECT_EQ(stepper->getMinusSprite()->getColor(), Color3B::White);
    EXPECT_EQ(stepper->getTouchedPart(), Part::NONE);
    runUntil(2.0f);
    EXPECT_EQ(stepper->getValue(), 9);
    move(60, 64);
    EXPECT_EQ(stepper->getMinusSprite()->getColor(), kTint);
    runUntil(2.4f);
    EXPECT_EQ(stepper->getValue(), 9); // a fresh 0.45 s delay
    runUntil(2.5f);
    EXPECT_EQ(stepper->getValue(), 8);
    cancel(60, 64); // no step on cancel
    runUntil(4.0f);
    EXPECT_EQ(stepper->getValue(), 8);
    EXPECT_EQ(stepper->getMinusSprite()->getColor(), Color3B::White);
}

TEST_F(ControlStepperTest, NullSpritesAndValuesThatAreNotNumbersAreRefused)
{
    LogCapture logs;
    EXPECT_EQ(ControlStepper::create(nullptr, Sprite::create()), nullptr);
    ControlStepper* stepper = standard();
    stepper->setValue(42);
    log.clear();
    stepper->setValue(std::nan(""));
    EXPECT_EQ(stepper->getValue(), 42);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(logs.contains("not a number"));
}

} // namespace
} // namespace calyx::test
