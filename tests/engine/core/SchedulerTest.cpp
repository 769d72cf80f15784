#include "engine/core/Scheduler.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace calyx;

namespace {
namespace scheduler_test {

// A target whose member functions record what they were called with.
class Probe : public Ref {
public:
    Probe() = default;

    void tick(float value) { fired.push_back(value); }
    void other(float value) { otherFired.push_back(value); }
    void stopSelf(float)
    {
        scheduler->unschedule(static_cast<SEL_SCHEDULE>(&Probe::stopSelf), this);
        ++stops;
    }
    void update(float dt) { updates.push_back(dt); }

    Scheduler* scheduler = nullptr;
    std::vector<float> fired;
    std::vector<float> otherFired;
    std::vector<float> updates;
    int stops = 0;
};

const SEL_SCHEDULE kTick = static_cast<SEL_SCHEDULE>(&Probe::tick);
const SEL_SCHEDULE kOther = static_cast<SEL_SCHEDULE>(&Probe::other);

struct TimerCase {
    const char* name;
    float interval;
    unsigned int repeat;
    float delay;
    float dt;
    int ticks;
    std::vector<int> firingTicks; // 1-based tick numbers on which the timer fires
    bool goneAtEnd;
};

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = new Scheduler();
        probe.scheduler = scheduler;
    }
    void TearDown() override
    {
        scheduler->unscheduleAllForTarget(&probe);
        scheduler->release();
    }

    Scheduler* scheduler = nullptr;
    Probe probe;
};

TEST_F(SchedulerTest, TimerFiringTable)
{
    const TimerCase cases[] = {
        // The first tick after scheduling only starts the clock.
        { "interval 1 repeat 2", 1.0f, 2, 0.0f, 0.5f, 12, { 3, 5, 7 }, true },
        { "delay 0.5 repeat 0", 1.0f, 0, 0.5f, 0.25f, 8, { 3 }, true },
        { "delay then interval", 1.0f, 1, 0.5f, 0.5f, 8, { 2, 4 }, true },
        // Elapsed restarts at 0 after each firing: the overshoot is dropped.
        { "0.016 ticks, interval 0.05", 0.05f, kRepeatForever, 0.0f, 0.016f, 10, { 5, 9 }, false },
        { "interval 0 fires every tick", 0.0f, kRepeatForever, 0.0f, 0.1f, 4, { 2, 3, 4 }, false },
    };

    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Probe target;
        scheduler->schedule(kTick, &target, c.interval, c.repeat, c.delay, false);

        std::vector<int> firedOn;
        for (int tick = 1; tick <= c.ticks; ++tick) {
            size_t before = target.fired.size();
            scheduler->update(c.dt);
            if (target.fired.size() > before)
                firedOn.push_back(tick);
        }
        EXPECT_EQ(firedOn, c.firingTicks);
        EXPECT_EQ(scheduler->getTimerCount(&target) == 0, c.goneAtEnd);

        // The selector receives the elapsed time, at least the interval (or the
        // delay for the delayed first firing).
        for (size_t i = 0; i < target.fired.size(); ++i) {
            float least = (i == 0 && c.delay > 0) ? c.delay : c.interval;
            EXPECT_GE(target.fired[i], least);
        }
        scheduler->unscheduleAllForTarget(&target);
    }
}

TEST_F(SchedulerTest, ReschedulingKeepsTimerAndElapsedTime)
{
    scheduler->schedule(kTick, &probe, 1.0f, kRepeatForever, 0.0f, false);
    scheduler->update(0.5f); // starts the clock
    scheduler->update(0.5f); // elapsed 0.5
    // Same selector: only the interval changes; the paused argument is ignored.
    scheduler->schedule(kTick, &probe, 0.75f, 0, 5.0f, true);
    EXPECT_EQ(scheduler->getTimerCount(&probe), 1u);
    EXPECT_FALSE(scheduler->isTargetPaused(&probe));
    scheduler->update(0.25f); // elapsed 0.75 reaches the new interval
    ASSERT_EQ(probe.fired.size(), 1u);
    EXPECT_FLOAT_EQ(probe.fired[0], 0.75f);
    // Repeat stayed forever.
    for (int i = 0; i < 10; ++i)
        scheduler->update(0.75f);
    EXPECT_EQ(scheduler->getTimerCount(&probe), 1u);
}

TEST_F(SchedulerTest, PerFrameUpdatesRunByPriorityThenRegistration)
{
    std::vector<std::string> order;
    Probe a, b, c, d, e, actions;
    auto record = [&order](const char* name) { return [&order, name](float) { order.push_back(name); }; };
    scheduler->schedulePerFrame(record("5"), &a, 5, false);
    scheduler->schedulePerFrame(record("-3a"), &b, -3, false);
    scheduler->schedulePerFrame(record("0"), &c, 0, false);
    scheduler->schedulePerFrame(record("-3b"), &d, -3, false);
    scheduler->schedulePerFrame(record("1"), &e, 1, false);
    scheduler->schedulePerFrame(record("actions"), &actions, kPriorityActionManager, false);

    // Timers run after every per-frame update.
    scheduler->schedule(kTick, &probe, 0.0f, false);
    scheduler->schedulePerFrame(
        [&](float) { order.push_back("timer-check:" + std::to_string(probe.fired.size())); }, &probe, 100, false);

    // The timer's first tick only starts its clock, and its second comes after
    // the check of that tick.
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    const std::vector<std::string> oneTick = { "actions", "-3a", "-3b", "0", "1", "5", "timer-check:0" };
    std::vector<std::string> expected = oneTick;
    expected.insert(expected.end(), oneTick.begin(), oneTick.end());
    EXPECT_EQ(order, expected);
    scheduler->update(0.1f);
    EXPECT_EQ(order.back(), "timer-check:1");

    for (Probe* p : { &a, &b, &c, &d, &e, &actions })
        scheduler->unscheduleUpdate(p);
}

TEST_F(SchedulerTest, ScheduleUpdateCallsTheTargetsUpdate)
{
    scheduler->scheduleUpdate(&probe, 0, false);
    scheduler->setTimeScale(0.5f);
    scheduler->schedule(kTick, &probe, 0.0f, false);
    scheduler->update(0.25f);
    scheduler->update(0.25f);
    // Time scale halves dt for updates and timers.
    EXPECT_EQ(probe.updates, (std::vector<float> { 0.125f, 0.125f }));
    EXPECT_EQ(probe.fired, (std::vector<float> { 0.125f }));
}

// A scale that is no finite number would leave every timer's clock at NaN
// (or lose a tick's time): it is refused with a line and the old one kept,
// and timers go on as before.
TEST_F(SchedulerTest, ScalesThatAreNotFiniteAreRefusedAndTimersGoOn)
{
    scheduler->schedule(kTick, &probe, 0.0f, false);
    scheduler->schedule(kOther, &probe, 0.1f, false);
    scheduler->setTimeScale(0.5f);
    for (float bad : { NAN, INFINITY, -INFINITY }) {
        SCOPED_TRACE(bad);
        test::LogCapture log;
        scheduler->setTimeScale(bad);
        EXPECT_EQ(scheduler->getTimeScale(), 0.5f);
        EXPECT_TRUE(log.contains("Scheduler: a time scale must be a finite number"));
    }
    for (int i = 0; i < 10; ++i)
        scheduler->update(0.1f);
    // The first tick starts the clocks; then every tick (interval 0) and every
    // other one (0.1 s at half speed).
    EXPECT_EQ(probe.fired.size(), 9u);
    EXPECT_EQ(probe.otherFired.size(), 4u);
}

// A negative scale runs the clock backwards: timers do not fire while their
// clocks count back, then make up the lost time once the scale is positive.
TEST_F(SchedulerTest, ANegativeScaleRunsTimersBackUntilTheTimeIsMadeUp)
{
    scheduler->scheduleUpdate(&probe, 0, false);
    scheduler->schedule(kTick, &probe, 0.25f, false);
    scheduler->update(0.1f); // starts the clock
    scheduler->setTimeScale(-1.0f);
    for (int i = 0; i < 5; ++i)
        scheduler->update(0.1f); // elapsed -0.5
    EXPECT_TRUE(probe.fired.empty());
    EXPECT_FLOAT_EQ(probe.updates.back(), -0.1f);
    scheduler->setTimeScale(1.0f);
    std::vector<int> firedOn;
    for (int tick = 1; tick <= 12; ++tick) {
        const size_t before = probe.fired.size();
        scheduler->update(0.1f);
        if (probe.fired.size() > before)
            firedOn.push_back(tick);
    }
    // -0.5 back to 0.25 takes 8 ticks (rounding may move it by one), then
    // every third.
    ASSERT_GE(firedOn.size(), 2u);
    EXPECT_NEAR(firedOn[0], 8, 1);
    EXPECT_EQ(firedOn[1] - firedOn[0], 3);
    scheduler->unscheduleUpdate(&probe);
}

// An interval or a delay that is no finite number is refused with a line: no
// timer is added, and a timer the target has keeps its interval.
TEST_F(SchedulerTest, IntervalsAndDelaysThatAreNotFiniteAreRefused)
{
    const float bad[] = { NAN, INFINITY, -INFINITY };
    for (float value : bad) {
        SCOPED_TRACE(value);
        test::LogCapture log;
        scheduler->schedule(kTick, &probe, value, false);
        scheduler->schedule(kTick, &probe, 0.1f, 1, value, false);
        EXPECT_EQ(scheduler->getTimerCount(&probe), 0u);
        EXPECT_EQ(log.count(), 2u);
        EXPECT_TRUE(log.contains("Scheduler: a timer's interval and delay must be finite numbers of seconds"));
    }
    scheduler->schedule(kTick, &probe, 0.0f, false);
    scheduler->schedule(kTick, &probe, NAN, false);
    for (int i = 0; i < 4; ++i)
        scheduler->update(0.1f);
    EXPECT_EQ(probe.fired.size(), 3u) << "the timer kept its interval of 0";
}

TEST_F(SchedulerTest, RemovalDuringTickIsDeferred)
{
    Probe first, second;
    int firstCalls = 0, secondCalls = 0;
    // The first unschedules itself and the later entry of the same list.
    scheduler->schedulePerFrame(
        [&](float) {
            ++firstCalls;
            scheduler->unscheduleUpdate(&first);
            scheduler->unscheduleUpdate(&second);
            EXPECT_FALSE(scheduler->hasPerFrameUpdate(&first));
        },
        &first, 0, false);
    scheduler->schedulePerFrame([&](float) { ++secondCalls; }, &second, 0, false);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_FALSE(scheduler->hasPerFrameUpdate(&first));
    EXPECT_FALSE(scheduler->hasPerFrameUpdate(&second));
}

TEST_F(SchedulerTest, PriorityChangeMovesOutsideTickOnlyPausesInside)
{
    std::vector<std::string> order;
    Probe low, high;
    scheduler->schedulePerFrame([&](float) { order.push_back("low"); }, &low, 1, false);
    scheduler->schedulePerFrame([&](float) { order.push_back("high"); }, &high, 2, false);

    // Inside a tick the priority change is ignored; the paused flag applies.
    bool changed = false;
    Probe changer;
    scheduler->schedulePerFrame(
        [&](float) {
            if (!changed) {
                changed = true;
                scheduler->schedulePerFrame([&](float) { order.push_back("high"); }, &high, -10, true);
            }
        },
        &changer, -100, false);
    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string> { "low" }));
    EXPECT_TRUE(scheduler->isTargetPaused(&high));

    // Outside a tick it moves.
    order.clear();
    scheduler->schedulePerFrame([&](float) { order.push_back("high"); }, &high, -10, false);
    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string> { "high", "low" }));

    for (Probe* p : { &low, &high, &changer })
        scheduler->unscheduleUpdate(p);
}

TEST_F(SchedulerTest, TimerRemovalDuringWalkSkipsNoneAndDefersEntry)
{
    // Three timers; the first removes itself in its own tick, which must not
    // skip the second.
    scheduler->schedule(static_cast<SEL_SCHEDULE>(&Probe::stopSelf), &probe, 0.0f, false);
    scheduler->schedule(kTick, &probe, 0.0f, false);
    scheduler->schedule(kOther, &probe, 0.0f, false);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(probe.stops, 1);
    EXPECT_EQ(probe.fired.size(), 1u);
    EXPECT_EQ(probe.otherFired.size(), 1u);
    EXPECT_EQ(scheduler->getTimerCount(&probe), 2u);

    // The only timer of a target removes every callback of its target during
    // its own tick: the entry survives until the end of its turn, then goes.
    Probe lone;
    lone.scheduler = scheduler;
    struct Remover : Probe {
        void removeAll(float)
        {
            scheduler->unscheduleAllForTarget(this);
            ++stops;
        }
    } remover;
    remover.scheduler = scheduler;
    scheduler->schedule(static_cast<SEL_SCHEDULE>(&Remover::removeAll), &remover, 0.0f, false);
    scheduler->schedule(kTick, &lone, 0.0f, false); // an entry after it still ticks
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(remover.stops, 1);
    EXPECT_EQ(scheduler->getTimerCount(&remover), 0u);
    EXPECT_EQ(lone.fired.size(), 2u);
    scheduler->unscheduleAllForTarget(&lone);
}

TEST_F(SchedulerTest, PauseResumeAndMinPriority)
{
    Probe negative, zero, positive, timerOnly;
    scheduler->schedulePerFrame([](float) {}, &negative, -5, false);
    scheduler->schedulePerFrame([](float) {}, &zero, 0, false);
    scheduler->schedulePerFrame([](float) {}, &positive, 5, false);
    scheduler->schedule(kTick, &timerOnly, 0.0f, true);

    // The timer entry's flag first, then the update's, else false.
    EXPECT_TRUE(scheduler->isTargetPaused(&timerOnly));
    EXPECT_FALSE(scheduler->isTargetPaused(&zero));
    scheduler->pauseTarget(&zero);
    EXPECT_TRUE(scheduler->isTargetPaused(&zero));
    EXPECT_FALSE(scheduler->isTargetPaused(&probe));
    scheduler->resumeTarget(&timerOnly);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(timerOnly.fired.size(), 1u);
    EXPECT_FALSE(scheduler->isScheduled("any", &timerOnly));

    // Timers always go; updates at or above the minimum go.
    scheduler->unscheduleAllCallbacksWithMinPriority(0);
    EXPECT_EQ(scheduler->getTimerCount(&timerOnly), 0u);
    EXPECT_TRUE(scheduler->hasPerFrameUpdate(&negative));
    EXPECT_FALSE(scheduler->hasPerFrameUpdate(&zero));
    EXPECT_FALSE(scheduler->hasPerFrameUpdate(&positive));
    scheduler->unscheduleAllCallbacks();
    EXPECT_FALSE(scheduler->hasPerFrameUpdate(&negative));

    // Null arguments are ignored.
    scheduler->unschedule(nullptr, &probe);
    scheduler->unschedule(kTick, nullptr);
    scheduler->unscheduleUpdate(nullptr);
    scheduler->unscheduleAllForTarget(nullptr);
}

TEST_F(SchedulerTest, QueuedFunctionsRunAfterUpdatesAndTimers)
{
    std::vector<std::string> order;
    scheduler->schedulePerFrame([&](float) { order.push_back("update"); }, &probe, 0, false);

    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            scheduler->performFunctionInCalyxThread([&order, i] { order.push_back("queued" + std::to_string(i)); });
    });
    worker.join();
    scheduler->performFunctionInCalyxThread([&] {
        order.push_back("outer");
        // Queued while the queue runs: waits for the next tick.
        scheduler->performFunctionInCalyxThread([&] { order.push_back("inner"); });
    });

    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string> { "update", "queued0", "queued1", "queued2", "outer" }));
    order.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string> { "update", "inner" }));
}

TEST(SchedulerLifetime, DestructionDropsQueueAndReleasesTimers)
{
    bool ran = false;
    Probe target;
    auto* scheduler = new Scheduler();
    scheduler->schedule(kTick, &target, 1.0f, false);
    scheduler->performFunctionInCalyxThread([&ran] { ran = true; });
    scheduler->release();
    EXPECT_FALSE(ran);
    EXPECT_EQ(target.getReferenceCount(), 1u); // never retained
}

} // namespace scheduler_test
} // namespace
