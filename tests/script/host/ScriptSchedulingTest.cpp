/*
 * Starts the host inside the global's realm, then makes a test scheduler and a retained script
 * node `n` whose engine object is entered, so schedules made on it run. Tests move time by
 * stepping the director's scheduler in 1/60 s ticks. They check registrations by counting the
 * schedule wrappers kept for a target object or a function. TearDown undoes SetUp in reverse
 * order.
 */
#include "HostTestSupport.h"

#include "engine/base/Array.h"

using namespace calyx;
using namespace calyx::test::host;

class ScriptSchedulingTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        start();
        global.emplace(cx(), host->getGlobal());
        realm.emplace(cx(), host->getGlobal());
        // `n.retain()` keeps the engine object alive when tests clear the autorelease pool;
        // TearDown's release balances it.
        run("globalThis.sched = cc.testScheduler(); globalThis.count = 0;"
            "globalThis.n = new cc.Node(); n.retain();");
        node = jsb_native<Node>(object("n"));
        // Entering the node lets the schedules the tests put on it fire.
        node->onEnter();
    }
    void TearDown() override
    {
        // Exit and cleanup come before the release that balances `n.retain()`.
        node->onExit();
        node->cleanup();
        node->release();
        // The realm was entered after the global was rooted, so it is left first.
        realm.reset();
        global.reset();
        HostFixture::TearDown();
    }
    void ticks(int n)
    {
        // Each step is 1/60 s, which is why `lastDt` falls between 0.016 and 0.017.
        for (int i = 0; i < n; ++i)
            Director::getInstance()->getScheduler()->update(1.0f / 60);
    }
    int wrappers(const char* target)
    {
        // No list means no wrapper was ever kept for the target, which counts as zero.
        __Array* list = JSScheduleWrapper::wrappersForTarget(object(target));
        return list ? list->count() : 0;
    }

    Node* node = nullptr;
    mozilla::Maybe<JS::RootedObject> global;
    mozilla::Maybe<JSAutoRealm> realm;
};

TEST_F(ScriptSchedulingTest, NodeTimersAreSharedPerFunctionAndCanUnscheduleThemselves)
{
    run("globalThis.f = function (dt) { count++; globalThis.lastDt = dt; };"
        "n.schedule(f); n.schedule(f, 0);");
    // Scheduling the same function twice on one node reuses a single wrapper.
    EXPECT_EQ(wrappers("n"), 1);
    ticks(4);
    // Four ticks give three calls, so the first tick after scheduling does not call `f`.
    EXPECT_EQ(run("count"), "3");
    EXPECT_EQ(run("lastDt > 0.016 && lastDt < 0.017"), "true");

    // Unscheduling the running callback from inside it.
    run("globalThis.self = function () { count++; n.unschedule(self); }; count = 0; n.schedule(self);");
    ticks(5);
    EXPECT_EQ(run("count"), "6"); // f on each of the five ticks, self once
    // Once `self` has unscheduled itself, no wrapper is left for it.
    EXPECT_EQ(JSScheduleWrapper::wrappersForFunction(object("self")), nullptr);

    // The same function on two nodes: two wrappers; unscheduling one keeps the other.
    run("globalThis.m = new cc.Node(); m.retain(); globalThis.g = function () { count++; };"
        "n.schedule(g); m.schedule(g); n.unschedule(g);");
    EXPECT_EQ(JSScheduleWrapper::wrappersForFunction(object("g"))->count(), 1);
    run("m.unscheduleAllCallbacks(); n.unscheduleAllCallbacks(); m.release();");
    EXPECT_EQ(wrappers("n"), 0);
}

TEST_F(ScriptSchedulingTest, RepeatOnceAndArgumentErrors)
{
    run("globalThis.once = function () { count++; }; n.scheduleOnce(once);"
        "globalThis.twice = function () { globalThis.t2 = (globalThis.t2 || 0) + 1; }; n.schedule(twice, 0, 1, 0);"
        "globalThis.neg = function () { globalThis.t3 = (globalThis.t3 || 0) + 1; }; n.schedule(neg, 0, -1, 0);");
    // The repeat argument counts extra runs: `twice` has repeat 1 and runs twice, while `neg` has
    // -1 and runs once.
    ticks(10);
    EXPECT_EQ(run("[count, t2, t3].join()"), "1,2,1");
    // scheduleOnce's wrapper stays registered after it fired.
    EXPECT_NE(JSScheduleWrapper::wrappersForFunction(object("once")), nullptr);

    const std::vector<std::pair<std::string, std::string>> cases = {
        { "n.schedule()", "Error: wrong number of arguments" },
        { "n.scheduleOnce()", "Error: wrong number of arguments" },
        { "n.schedule(5)", "Error: Error processing arguments" },
        { "n.schedule(once, {valueOf: function () { throw new Error('bad'); }})", "Error: bad" },
        { "n.scheduleUpdate(1)", "Error: wrong number of arguments: 1, was expecting 0" },
        { "n.scheduleUpdateWithPriority()", "Error: wrong number of arguments: 0, was expecting 1" },
        { "n.scheduleUpdateWithPriority(NaN)", "Error: Error processing arguments" },
        { "n.unschedule()", "undefined" },
        { "n.schedule.call({}, once)", "Error: Invalid Native Object" },
        { "n.scheduleUpdate.call({})", "Error: Invalid Native Object" },
        { "sched.scheduleCallbackForTarget({})", "Error: wrong number of arguments" },
        { "sched.scheduleCallbackForTarget(5, once)", "Error: Error processing arguments" },
        { "sched.unscheduleCallbackForTarget(n)", "Error: wrong number of arguments: 1, was expecting 2" },
        { "sched.pauseTarget()", "Error: wrong number of arguments: 0, was expecting 1" },
        { "sched.unscheduleAllCallbacks(1)", "Error: wrong number of arguments: 1, was expecting 0" },
        { "sched.isTargetPaused({})", "false" },
        { "sched.isTargetPaused.call({}, n)", "Error: Invalid Native Object" },
    };
    // The code string is printed on a failure, to name the case that broke.
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(run(code), expected) << code;
}

TEST_F(ScriptSchedulingTest, UpdatesLookTheMethodUpOnEveryTick)
{
    run("n.scheduleUpdate();");
    EXPECT_EQ(wrappers("n"), 1);
    ticks(2); // no "update" method yet: nothing is called
    run("n.update = function (dt) { count++; };");
    ticks(2);
    // The method was added after scheduleUpdate, yet it runs on the next two ticks.
    EXPECT_EQ(run("count"), "2");
    run("n.unscheduleUpdate();");
    ticks(2);
    EXPECT_EQ(run("count"), "2");
    EXPECT_EQ(wrappers("n"), 0);
}

TEST_F(ScriptSchedulingTest, SchedulerNativesOnPlainObjectsAndPriorities)
{
    // A plain target without an engine object is kept alive by its schedule.
    run("(function () { var o = { hits: 0 }; globalThis.weak = new WeakRef(o);"
        "  sched.scheduleCallbackForTarget(o, function () { this.hits++; }, 0); })();");
    // Only the WeakRef points at `o` now, so the schedule alone keeps it through this collection.
    JS_GC(cx());
    ticks(3);
    // As with node timers, the first of the three ticks makes no call.
    EXPECT_EQ(run("weak.deref().hits"), "2");
    EXPECT_EQ(run("sched.pauseTarget(weak.deref()); sched.isTargetPaused(weak.deref())"), "true");
    ticks(2);
    // Ticks while the target is paused add no hits.
    EXPECT_EQ(run("weak.deref().hits"), "2");
    run("sched.resumeTarget(weak.deref());");
    ticks(1);
    EXPECT_EQ(run("weak.deref().hits"), "3");
    run("sched.unscheduleAllCallbacksForTarget(weak.deref());");
    ticks(1);
    // With the schedules gone, clearing the pool and collecting let the object be freed.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    JS_GC(cx());
    EXPECT_EQ(run("String(weak.deref())"), "undefined");

    // Min priority: timers and updates at or above it go; negative ones stay.
    run("globalThis.low = { update: function () { count++; } };"
        "globalThis.high = { update: function () { count += 100; } };"
        "sched.scheduleUpdateForTarget(low, -5); sched.scheduleUpdateForTarget(high, 3);"
        "sched.scheduleCallbackForTarget(high, function () { count += 1000; }, 0);"
        "sched.unscheduleAllCallbacksWithMinPriority(0); count = 0;");
    ticks(3);
    // Only `low` stays at priority -5; its update adds 1 on each of three ticks, and `high`'s 100s
    // and 1000s never come.
    EXPECT_EQ(run("count"), "3");
    EXPECT_EQ(wrappers("high"), 0);
    EXPECT_EQ(wrappers("low"), 1);
    run("sched.unscheduleUpdateForTarget(low);");
}

TEST_F(ScriptSchedulingTest, ADestroyedNodeTakesItsSchedulesWithIt)
{
    // `d` is not retained, so clearing the pool is what destroys its engine object.
    run("globalThis.d = new cc.Node(); d.schedule(function () { count++; });");
    Node* doomed = jsb_native<Node>(object("d"));
    doomed->onEnter();
    ticks(2);
    EXPECT_EQ(run("count"), "1");
    // Destroyed without a cleanup.
    doomed->onExit();
    // Exiting and entering again skips cleanup, so only the destruction itself can drop the timer.
    doomed->onEnter();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    ticks(3);
    // The count stays at 1 after the node is gone, and no wrapper remains for `d`.
    EXPECT_EQ(run("count"), "1");
    EXPECT_EQ(wrappers("d"), 0);
}
