/*
 * Tests the engine's director through a recording GL view, a virtual wall clock and scenes and
 * nodes that log their calls. Each test drives frames by advancing the clock and calling one
 * main-loop pass, then compares the log, the frame count or the matrix stacks with the expected
 * result. Global replacements of new and delete count the test thread's allocations, so the last
 * tests can show that a warm empty frame allocates nothing. The fixture builds a director with a
 * view for each test; TearDown ends it and runs one more loop pass so that the instance is gone
 * before the next test.
 */
#include "engine/core/Director.h"
#include "engine/actions/ActionComposite.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/RecordingGLView.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/rendering/Configuration.h"
#include "engine/scene/Scene.h"
#include "support/GLTestContext.h"
#include "support/LifecycleNotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Every allocation the test's own thread makes is counted while counting is
// on, so a test can show that a steady frame allocates nothing. (The GL
// driver's worker threads are not the engine's concern.)
namespace {
// Thread-local, so only the thread that switches counting on adds to the shared atomic total; the
// relaxed order is enough because the total is read only after counting stops.
thread_local bool g_countAllocations = false;
std::atomic<long> g_allocations { 0 };

// malloc may return null for a zero size, so a zero-byte request asks for one byte; that keeps
// operator new from throwing on size zero.
void* countedAlloc(std::size_t size)
{
    if (g_countAllocations)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

// Kept out of line so the compiler does not pair the free with a new it can see.
__attribute__((noinline)) void countedFree(void* p) noexcept
{
    // Each delete form comes here, so memory from countedAlloc's malloc always goes back through
    // free.
    std::free(p);
}
} // namespace

// The throwing forms throw bad_alloc when malloc fails; the nothrow forms below pass the null on
// instead.
void* operator new(std::size_t size)
{
    if (void* p = countedAlloc(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = countedAlloc(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAlloc(size);
}
void operator delete(void* p) noexcept
{
    countedFree(p);
}
void operator delete[](void* p) noexcept
{
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    countedFree(p);
}

namespace {
namespace director_test {

using calyx::Director;
using calyx::MatrixStackType;
using Log = std::vector<std::string>;

// Logs its label on every visit and then does the normal visit, so its children still render and
// the log shows the order in which nodes are drawn.
class RecordingNode : public calyx::Node {
public:
    // init and autorelease run here, so the pool holds the creator's reference; a parent's
    // addChild keeps the node after the pool is cleared.
    RecordingNode(Log* log, std::string label)
        : _log(log)
        , _label(std::move(label))
    {
        init();
        autorelease();
    }
    void visit(calyx::Renderer* renderer, const calyx::Mat4& transform, uint32_t flags) override
    {
        _log->push_back(_label);
        Node::visit(renderer, transform, flags);
    }

private:
    Log* _log;
    std::string _label;
};

// A scene that records its life-cycle calls and its rendering under a name.
class RecordingScene : public calyx::test::LifecycleNotes<calyx::Scene> {
public:
    // Creation is split in two because a virtual call inside a constructor would not reach the
    // override of init; the scene is then autoreleased, so it lives past the next pool clear only
    // when retained or running.
    static RecordingScene* make(Log* log, const std::string& name)
    {
        auto* scene = new RecordingScene(log, name);
        scene->init();
        scene->autorelease();
        return scene;
    }

private:
    RecordingScene(Log* log, std::string name)
        : _log(log)
        , _name(std::move(name))
    {
    }
    // The child it adds logs "<name> render" whenever the scene is visited.
    bool init() override
    {
        if (!Scene::init())
            return false;
        // Its visit shows when the scene renders.
        addChild(new RecordingNode(_log, _name + " render"));
        return true;
    }
    // LifecycleNotes reports each life-cycle call through note, which produces entries such as "A
    // onEnter" or "B cleanup".
    void note(const char* call) override { _log->push_back(_name + " " + call); }
    Log* _log;
    std::string _name;
};

// A live object whose destruction the test can see.
class Probe : public calyx::Ref {
public:
    // The flag is set when the last reference goes, which shows the test when the autorelease pool
    // has run.
    explicit Probe(bool* destroyed)
        : _destroyed(destroyed)
    {
    }
    ~Probe() override { *_destroyed = true; }

private:
    bool* _destroyed;
};

// A step run between frames. Steps are process-wide: it counts always and
// looks at a probe only while a test gives it one.
struct BetweenFrames {
    // The members are static so that step can be handed over as a plain function pointer;
    // sawProbeAlive stays true once set.
    static inline int runs = 0;
    static inline const bool* probeDestroyed = nullptr;
    static inline bool sawProbeAlive = false;
    static void step()
    {
        ++runs;
        if (probeDestroyed && !*probeDestroyed)
            sawProbeAlive = true;
    }
};

// One tick of a 60 Hz display, in seconds.
constexpr double kFrame = 1.0 / 60;

class DirectorTest : public calyx::test::GLContextSuite<64, 48> {
protected:
    // Stops early when the base suite failed fatally, since there would be no GL context to make
    // current. The virtual clock is installed before the view, so every frame's time comes from
    // the test. The 960 x 640 view writes "poll", "swap" and "view end" into the same log as the
    // scenes.
    void SetUp() override
    {
        GLContextSuite::SetUp();
        if (HasFatalFailure())
            return;
        s_gl->makeCurrent();
        director = Director::getInstance();
        director->setWallClock(&clock);
        view = calyx::RecordingGLView::create(960, 640);
        view->setLog(&log);
        director->setOpenGLView(view);
    }

    // end only schedules the shutdown; the following mainLoop carries it out. The display-link
    // caller and the pool are cleared after that, and the check confirms that no director remains.
    void TearDown() override
    {
        if (Director::peekInstance()) {
            Director::peekInstance()->end();
            Director::peekInstance()->mainLoop();
        }
        calyx::CCDirectorCaller::destroy();
        calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(Director::peekInstance(), nullptr);
    }

    // One display-link tick, `seconds` after the previous one.
    void frame(double seconds = kFrame)
    {
        // The clock moves first, so the loop pass reads the new time as its delta.
        clock.advance(seconds);
        director->mainLoop();
    }

    void listenTo(const char* eventName)
    {
        // Each listener logs the event's name and checks that the director sends itself as the
        // user data.
        director->getEventDispatcher()->addCustomEventListener(eventName, [this, eventName](calyx::EventCustom* e) {
            log.push_back(eventName);
            EXPECT_EQ(e->getUserData(), director);
        });
    }

    calyx::platform::VirtualWallClock clock;
    Director* director = nullptr;
    calyx::RecordingGLView* view = nullptr;
    Log log;
};

TEST_F(DirectorTest, FrameRunsItsStepsInOrderAndSkipsTheFirstFrameAfterStart)
{
    // Registered under the fixture's address, which unscheduleUpdate at the end uses to remove it.
    director->getScheduler()->schedulePerFrame([this](float) { log.push_back("tick"); }, this, 0, false);
    listenTo(Director::EVENT_AFTER_UPDATE);
    listenTo(Director::EVENT_AFTER_VISIT);
    listenTo(Director::EVENT_AFTER_DRAW);
    director->setNotificationNode(new RecordingNode(&log, "notification visit"));
    director->runWithScene(RecordingScene::make(&log, "A"));

    // The probe is autoreleased before the first frame, and that frame is skipped, so its
    // destruction shows that the pool is cleared even when nothing is drawn.
    bool destroyed = false;
    (new Probe(&destroyed))->autorelease();
    frame();
    EXPECT_TRUE(log.empty()) << "the first frame after startAnimation is skipped";
    EXPECT_TRUE(destroyed) << "the pool is cleared even for a skipped frame";
    EXPECT_EQ(director->getTotalFrames(), 0u);

    frame();
    // The order: poll input, scheduler tick, after-update, the scene's pending entry, rendering,
    // after-visit, the notification node, after-draw, swap.
    const Log expected { "poll", "tick", "director_after_update", "A onEnter", "A onEnterTransitionDidFinish",
        "A render", "director_after_visit", "notification visit", "director_after_draw", "swap" };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(director->getTotalFrames(), 1u);
    // A depth of 1 shows that the frame popped every matrix it pushed.
    EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW), 1u);
    director->getScheduler()->unscheduleUpdate(this);
}

TEST_F(DirectorTest, AFrameStartedFromInsideAFrameIsIgnored)
{
    director->runWithScene(RecordingScene::make(&log, "A"));
    // The skipped first frame; the callback is scheduled after it, so it runs only in the frame
    // drawn at 267.
    frame();
    int ticks = 0;
    bool destroyed = false;
    director->getScheduler()->schedulePerFrame(
        [&](float) {
            ++ticks;
            (new Probe(&destroyed))->autorelease();
            // Both nested calls run while the outer frame is still running; the counts below show
            // that neither of them adds a frame or a tick.
            director->mainLoop();
            director->drawScene();
            EXPECT_FALSE(destroyed) << "the pool is not emptied under the running frame";
        },
        this, 0, false);
    frame();
    EXPECT_EQ(ticks, 1);
    // 1, not 2: the frame at 255 was skipped and the nested calls drew nothing.
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW), 1u);
    director->getScheduler()->unscheduleUpdate(this);
}

TEST_F(DirectorTest, StepsBetweenFramesRunOnceATickAfterTheFramesPoolIsCleared)
{
    // Added twice, a step runs once a tick, the skipped first frame's too;
    // a stopped animation ticks without running it.
    Director::addBetweenFramesStep(&BetweenFrames::step);
    // The second registration of the same function adds nothing: two ticks give two runs, not
    // four.
    Director::addBetweenFramesStep(&BetweenFrames::step);
    director->runWithScene(RecordingScene::make(&log, "A"));
    const int before = BetweenFrames::runs;
    bool destroyed = false;
    BetweenFrames::probeDestroyed = &destroyed;
    (new Probe(&destroyed))->autorelease();
    // The first frame is skipped but still runs the step, and the probe is already gone when it
    // does, so sawProbeAlive stays false.
    frame();
    frame();
    BetweenFrames::probeDestroyed = nullptr;
    EXPECT_EQ(BetweenFrames::runs - before, 2);
    EXPECT_FALSE(BetweenFrames::sawProbeAlive) << "the frame's autoreleased objects are gone first";
    // With the animation stopped, the tick at 292 runs no step, so the count stays at 2.
    director->stopAnimation();
    frame();
    EXPECT_EQ(BetweenFrames::runs - before, 2);
}

// Each row gives the clock's move, whether reading it fails, the delta expected and whether a
// frame is drawn.
TEST_F(DirectorTest, DeltaTimeFollowsTheWallClockWithoutAClamp)
{
    director->runWithScene(RecordingScene::make(&log, "A"));
    frame();
    struct Step {
        double advance;
        bool clockFails;
        float delta;
        bool drawn;
    };
    // Clock times after the first frame at t: t+0.5 and t+30.5 are drawn; t+28.5 and t+28.5 again
    // are skipped; the failed read at t+28.75 is ignored; t+29.0 gives 29.0 - 28.5 = 0.5, so the
    // backward step reset the reference reading.
    const Step steps[] = {
        { 0.5, false, 0.5f, true }, // a long frame carries all of it
        { 30.0, false, 30.0f, true }, // a stall is not clamped either
        { -2.0, false, 0.0f, false }, // the clock went back: skipped
        { 0.0, false, 0.0f, false }, // no time passed: skipped
        { 0.25, true, 0.0f, false }, // unreadable clock: skipped, last update kept
        { 0.25, false, 0.5f, true }, // measured from before the failure
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "advance " << step.advance);
        clock.setFailing(step.clockFails);
        // Unsigned subtraction is safe here because the frame count never falls.
        const unsigned before = director->getTotalFrames();
        frame(step.advance);
        EXPECT_NEAR(director->getDeltaTime(), step.delta, 1e-5);
        EXPECT_EQ(director->getTotalFrames() - before, step.drawn ? 1u : 0u);
    }
    clock.setFailing(false);
}

TEST_F(DirectorTest, PauseDrawsWithoutTickingAndResumeRestoresTheInterval)
{
    int ticks = 0;
    director->getScheduler()->schedulePerFrame([&ticks](float) { ++ticks; }, this, 0, false);
    listenTo(Director::EVENT_AFTER_UPDATE);
    director->runWithScene(RecordingScene::make(&log, "A"));
    // Changing the interval restarts the animation, so the frame at 332 is skipped and only 333
    // ticks.
    director->setAnimationInterval(1.0 / 30);
    frame();
    frame();
    EXPECT_EQ(ticks, 1);

    // The second pause has no effect: resume later still finds the 1/30 interval from before the
    // first pause. Paused, the interval is 0.25 s, which is 15 refreshes at 60 Hz.
    director->pause();
    director->pause();
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.25);
    EXPECT_EQ(calyx::CCDirectorCaller::sharedDirectorCaller()->interval(), 15);
    log.clear();
    // Changing the interval restarts the animation: its first frame is skipped.
    frame(0.25);
    // Of the three paused frames the first is skipped, so there are two swaps; none of them ticks
    // the scheduler or sends after-update.
    frame(0.25);
    frame(0.25);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "swap"), 2) << "a paused director still draws";
    EXPECT_EQ(std::count(log.begin(), log.end(), "director_after_update"), 0);

    director->resume();
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 30) << "the interval from before the first pause";
    // 1/30 s is 2 refreshes at 60 Hz. resume restarts the animation, so the next frame is skipped
    // again.
    EXPECT_EQ(calyx::CCDirectorCaller::sharedDirectorCaller()->interval(), 2);
    frame();
    EXPECT_EQ(ticks, 1) << "the first frame after resume is skipped";
    frame();
    EXPECT_EQ(ticks, 2);
    director->getScheduler()->unscheduleUpdate(this);
}

TEST_F(DirectorTest, StoppedAnimationDrawsNothingAndKeepsThePool)
{
    director->runWithScene(RecordingScene::make(&log, "A"));
    frame();
    frame();
    // Stopping twice is the same as stopping once; the probe below waits in the pool through both
    // silent frames.
    director->stopAnimation();
    director->stopAnimation();
    bool destroyed = false;
    (new Probe(&destroyed))->autorelease();
    log.clear();
    frame();
    frame();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(destroyed) << "objects wait in the pool while the animation is stopped";
    // The first frame after startAnimation is skipped, yet it still clears the pool, which frees
    // the probe.
    director->startAnimation();
    frame();
    EXPECT_TRUE(destroyed);
}

TEST_F(DirectorTest, SceneStackChangesTakeEffectAtTheNextFrameWithTheirLifeCycleCalls)
{
    // Each scene's record, for the changes made between two frames.
    auto* a = RecordingScene::make(&log, "A");
    // A runs at once; B, C and D are only handed over later.
    auto* b = RecordingScene::make(&log, "B");
    auto* c = RecordingScene::make(&log, "C");
    auto* d = RecordingScene::make(&log, "D");
    // Held by the test until they are handed over: the frames clear the pool.
    for (calyx::Scene* scene : { b, c, d })
        scene->retain();
    director->runWithScene(a);
    frame();
    frame();
    log.clear();

    // atOnce is what the change logs before any frame; atFrame is what the next frame logs,
    // without the render, poll and swap entries.
    auto step = [&](const std::function<void()>& change, const Log& atOnce, const Log& atFrame) {
        change();
        EXPECT_EQ(log, atOnce);
        log.clear();
        frame();
        Log seen;
        for (const std::string& entry : log)
            if (entry.find("render") == std::string::npos && entry != "poll" && entry != "swap")
                seen.push_back(entry);
        EXPECT_EQ(seen, atFrame);
        log.clear();
    };

    // A push leaves A on the stack without cleanup; a pop cleans B up before A enters again.
    step([&] { director->pushScene(b); }, {},
        { "A onExitTransitionDidStart", "A onExit", "B onEnter", "B onEnterTransitionDidFinish" });
    EXPECT_EQ(director->getSceneStackSize(), 2);
    step([&] { director->popScene(); }, {},
        { "B onExitTransitionDidStart", "B onExit", "B cleanup", "A onEnter", "A onEnterTransitionDidFinish" });
    // The first replacement never ran: it is only cleaned up, at once.
    step(
        [&] {
            // C was only pending when D replaced it, so it gets nothing but cleanup, at once; A is
            // cleaned up at the frame because a replace removes it from the stack.
            director->replaceScene(c);
            director->replaceScene(d);
        },
        { "C cleanup" },
        { "A onExitTransitionDidStart", "A onExit", "A cleanup", "D onEnter", "D onEnterTransitionDidFinish" });
    EXPECT_EQ(director->getRunningScene(), d);
    EXPECT_EQ(director->getSceneStackSize(), 1);
    for (calyx::Scene* scene : { b, c, d })
        scene->release();
}

TEST_F(DirectorTest, PopToLevelAndPoppingTheLastSceneEndTheDirector)
{
    auto* a = RecordingScene::make(&log, "A");
    director->runWithScene(a);
    // The pushes take effect together at the frames below, leaving C running above B and A.
    director->pushScene(RecordingScene::make(&log, "B"));
    director->pushScene(RecordingScene::make(&log, "C"));
    frame();
    frame();
    director->popToSceneStackLevel(5); // at or above the size: nothing
    EXPECT_EQ(director->getSceneStackSize(), 3);
    log.clear();
    // C keeps running until the next frame, which makes A the running scene.
    director->popToRootScene();
    EXPECT_EQ(log, (Log { "B cleanup" })) << "scenes below the running one are cleaned up at once";
    frame();
    EXPECT_EQ(director->getRunningScene(), a);

    // Popping the last scene ends the director; the view logs "view end" once during the teardown
    // frame.
    director->popScene();
    frame(); // tears the director down
    EXPECT_EQ(Director::peekInstance(), nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), "view end"), 1);

    // A fresh director answers an empty stack without harm.
    Director* fresh = Director::getInstance();
    // Both calls on an empty stack do nothing. The fixture pointer is moved to the new instance
    // for the rest of the test.
    fresh->popScene();
    fresh->popToSceneStackLevel(-1);
    EXPECT_EQ(fresh->getSceneStackSize(), 0);
    director = fresh;
}

TEST_F(DirectorTest, ProjectionsMapTheWindowAsSpecifiedAndAnnounceTheChange)
{
    int announced = 0;
    director->getEventDispatcher()->addCustomEventListener(
        Director::EVENT_PROJECTION_CHANGED, [&announced](calyx::EventCustom*) { ++announced; });

    // Under 2D, projection times model-view maps the centre of the 960 x 640 window to clip (0,
    // 0), and convertToGL flips y: (100, 50) becomes (100, 590).
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(announced, 1);
    calyx::Mat4 clip;
    calyx::Mat4::multiply(director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION),
        director->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW), &clip);
    calyx::Vec4 centre(480, 320, 0, 1);
    clip.transformVector(&centre);
    EXPECT_NEAR(centre.x / centre.w, 0.0f, 1e-6);
    EXPECT_NEAR(centre.y / centre.w, 0.0f, 1e-6);
    for (const calyx::Vec2 p : { calyx::Vec2(0, 0), calyx::Vec2(100, 50), calyx::Vec2(959, 639) }) {
        const calyx::Vec2 gl = director->convertToGL(p);
        EXPECT_NEAR(gl.y, 640 - p.y, 1e-3);
        const calyx::Vec2 back = director->convertToUI(gl);
        EXPECT_NEAR(back.x, p.x, 1e-3);
        EXPECT_NEAR(back.y, p.y, 1e-3);
    }

    director->setProjection(Director::Projection::_3D);
    // The eye distance is height / 1.1566, 640 / 1.1566 ≈ 553.35, which puts the z = 0 plane
    // exactly at the window's size.
    EXPECT_NEAR(director->getZEye(), 640 / 1.1566f, 1e-3);
    calyx::Mat4 projection = director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    // A point on the screen plane projects to the window point it is.
    calyx::Vec4 corner(960, 640, 0, 1);
    projection.transformVector(&corner);
    // Not exactly: 1.1566 is tan(30 degrees) to four places only.
    EXPECT_NEAR(corner.x / corner.w, 1.0f, 2e-3);
    EXPECT_NEAR(corner.y / corner.w, 1.0f, 2e-3);
    // Under 3D the flip holds too: (240, 160) becomes (240, 640 - 160 = 480).
    const calyx::Vec2 gl3d = director->convertToGL(calyx::Vec2(240, 160));
    EXPECT_NEAR(gl3d.x, 240, 0.5);
    EXPECT_NEAR(gl3d.y, 480, 0.5);

    calyx::Mat4 custom;
    custom.m[0] = 3;
    director->loadMatrix(MatrixStackType::MATRIX_STACK_PROJECTION, custom);
    // CUSTOM keeps the matrix already loaded. Every setProjection announces the change, CUSTOM
    // too, which makes three.
    director->setProjection(Director::Projection::CUSTOM);
    EXPECT_EQ(director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION).m[0], 3);
    EXPECT_EQ(announced, 3);
}

// Under the 2D projection a view point arrives in GL coordinates as the
// nearest float to (x, design height - y), whatever the design size and
// policy (2 / width rarely fits a float), and convertToUI gives a whole
// point back as it was.
TEST_F(DirectorTest, ViewPointsArriveInGLCoordinatesAsTheNearestFloatsAndGoBack)
{
    using calyx::ResolutionPolicy;
    // The view resizes the design area by its policy, so every check below uses the size the view
    // reports back.
    struct Case {
        float width;
        float height;
        ResolutionPolicy policy;
    };
    // On the 960 x 640 frame; 500 x 300 at a fixed height becomes 450 x 300.
    const Case cases[] = {
        { 960, 640, ResolutionPolicy::EXACT_FIT },
        { 320, 240, ResolutionPolicy::EXACT_FIT },
        { 480, 320, ResolutionPolicy::SHOW_ALL },
        { 333, 777, ResolutionPolicy::SHOW_ALL },
        { 500, 300, ResolutionPolicy::FIXED_HEIGHT },
        { 1920, 1080, ResolutionPolicy::NO_BORDER },
    };
    director->setProjection(Director::Projection::_2D);
    for (const Case& c : cases) {
        view->setDesignResolutionSize(c.width, c.height, c.policy);
        const calyx::Size design = view->getDesignResolutionSize();
        SCOPED_TRACE(testing::Message() << "design " << design.width << " x " << design.height);
        int wrong = 0;
        std::string first;
        // flipped is worked out in double and rounded to float once, which gives the nearest float
        // to the exact value. The first failure is kept whole so that the message shows a concrete
        // case.
        const auto check = [&](calyx::Vec2 p, bool whole) {
            const calyx::Vec2 gl = director->convertToGL(p);
            const auto flipped = static_cast<float>(static_cast<double>(design.height) - p.y);
            const calyx::Vec2 back = director->convertToUI(gl);
            if (gl.x == p.x && gl.y == flipped && (!whole || (back.x == p.x && back.y == p.y)))
                return;
            if (wrong++ == 0) {
                first = testing::PrintToString(std::vector<float> { p.x, p.y }) + " gives "
                    + testing::PrintToString(std::vector<float> { gl.x, gl.y }) + " and back "
                    + testing::PrintToString(std::vector<float> { back.x, back.y });
            }
        };
        // Every whole point of the smaller areas, every third of the larger.
        const float step = design.width * design.height > 200000 ? 3.0f : 1.0f;
        // 960 x 640 = 614400 is over 200000 and so uses step 3; 320 x 240 = 76800 uses step 1.
        for (float y = 0; y <= design.height; y += step) {
            for (float x = 0; x <= design.width; x += step) {
                check(calyx::Vec2(x, y), true);
                // The off-grid point is checked only forward, since a fractional point need not
                // come back from convertToUI unchanged.
                check(calyx::Vec2(x + 1.0f / 3, y + 0.7f), false);
            }
        }
        EXPECT_EQ(wrong, 0) << "first: " << first;
    }
}

// Transforms other than the director's own projection are taken as they
// are: a model-view translation moves the GL point by exactly its amount, a
// projection the game loads is inverted as its floats say, and a singular
// one stands in for its own inverse (no NaN reaches the game).
TEST_F(DirectorTest, ConversionsFollowTheTransformsInPlace)
{
    // With the model-view shifted by (10, -5), (100, 50) gives x = 100 - 10 = 90 and y = 640 - 50
    // + 5 = 595, and convertToUI undoes this exactly.
    director->setProjection(Director::Projection::_2D);
    calyx::Mat4 shift;
    calyx::Mat4::createTranslation(10, -5, 0, &shift);
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, shift);
    calyx::Vec2 gl = director->convertToGL(calyx::Vec2(100, 50));
    EXPECT_EQ(gl.x, 90);
    EXPECT_EQ(gl.y, 595);
    const calyx::Vec2 back = director->convertToUI(gl);
    EXPECT_EQ(back.x, 100);
    EXPECT_EQ(back.y, 50);
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);

    calyx::Mat4 half;
    // Through this 480 x 320 ortho, x 100 is clip 100/960 x 2 - 1, and inverting gives 50; the
    // flipped y 600 is clip 0.875, giving 1.875 / 2 x 320 = 300.
    calyx::Mat4::createOrthographicOffCenter(0, 480, 0, 320, -1024, 1024, &half);
    director->pushMatrix(MatrixStackType::MATRIX_STACK_PROJECTION, half);
    gl = director->convertToGL(calyx::Vec2(100, 40));
    EXPECT_NEAR(gl.x, 50, 1e-4);
    EXPECT_NEAR(gl.y, 300, 1e-4);
    director->popMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);

    // x doubled, y flattened: clip (2 x 720 / 960 - 1, ...) = (0.5, ...)
    // becomes (1, 0).
    calyx::Mat4 flat;
    // m[5] = 0 makes this matrix singular, so the matrix itself serves as its inverse.
    flat.m[0] = 2;
    flat.m[5] = 0;
    director->pushMatrix(MatrixStackType::MATRIX_STACK_PROJECTION, flat);
    gl = director->convertToGL(calyx::Vec2(720, 100));
    EXPECT_EQ(gl.x, 1);
    EXPECT_EQ(gl.y, 0);
    director->popMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);

    // With every stack popped, the plain 2D mapping is back: (160, 120) gives (160, 640 - 120).
    gl = director->convertToGL(calyx::Vec2(160, 120));
    EXPECT_EQ(gl.x, 160);
    EXPECT_EQ(gl.y, 520);
}

TEST_F(DirectorTest, MatrixStacksIgnoreUnknownTypesAndKeepTheirBottomMatrix)
{
    // The test treats this type as one the director does not know.
    const auto unknown = static_cast<MatrixStackType>(7);
    calyx::Mat4 m;
    m.m[12] = 5;
    director->loadMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, m);
    director->pushMatrix(unknown);
    EXPECT_EQ(director->getMatrix(unknown).m[12], 5) << "an unknown type reads the model-view top";
    // The multiply changes only the pushed top; four pops stop at depth 1 and leave the bottom
    // identity, whose m[12] is 0.
    director->pushMatrix(MatrixStackType::MATRIX_STACK_TEXTURE);
    director->multiplyMatrix(MatrixStackType::MATRIX_STACK_TEXTURE, m);
    EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_TEXTURE), 2u);
    for (int i = 0; i < 4; ++i)
        director->popMatrix(MatrixStackType::MATRIX_STACK_TEXTURE);
    EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_TEXTURE), 1u);
    EXPECT_EQ(director->getMatrix(MatrixStackType::MATRIX_STACK_TEXTURE).m[12], 0);
}

TEST_F(DirectorTest, ConversionsWithoutAGLViewAnswerThePointUnchanged)
{
    // A fresh director that has never had a view.
    director->end();
    // mainLoop carries out the end, so getInstance builds a new director that has no view.
    director->mainLoop();
    director = Director::getInstance();
    // With no view, both conversions return the point as given, and the visible size is zero.
    EXPECT_EQ(director->convertToGL(calyx::Vec2(3, 4)).y, 4);
    EXPECT_EQ(director->convertToUI(calyx::Vec2(3, 4)).x, 3);
    EXPECT_EQ(director->getVisibleSize().width, 0);
}

TEST_F(DirectorTest, DisplayLinkFrameIntervalIsWholeRefreshesAndNeverZero)
{
    // Intervals are whole 60 Hz refreshes, at least 1: 1/45 s (1.33 refreshes) gives 1, 1/15 gives
    // 4, and both 1/120 and 0 give 1.
    const std::pair<double, int> cases[]
        = { { 1.0 / 60, 1 }, { 1.0 / 30, 2 }, { 1.0 / 45, 1 }, { 1.0 / 15, 4 }, { 1.0 / 120, 1 }, { 0.0, 1 } };
    for (const auto& [seconds, interval] : cases) {
        director->setAnimationInterval(seconds);
        EXPECT_EQ(calyx::CCDirectorCaller::sharedDirectorCaller()->interval(), interval) << seconds;
    }
    // The link calls the director every interval-th refresh.
    director->setAnimationInterval(1.0 / 20);
    // At 1/20 s the interval is 3, so onRefresh returns true for one refresh in three: 9 refreshes
    // give 3 calls.
    calyx::CCDirectorCaller* caller = calyx::CCDirectorCaller::sharedDirectorCaller();
    int calls = 0;
    for (int i = 0; i < 9; ++i)
        calls += caller->onRefresh() ? 1 : 0;
    EXPECT_EQ(calls, 3);
}

TEST_F(DirectorTest, ConfiguredFrameRateAndProjectionApplyAtCreation)
{
    director->end();
    director->mainLoop();
    // These configuration values are read when the next director is created; here they ask for 30
    // fps and the 2D projection.
    calyx::Configuration::getInstance()->setValue("calyx.x.fps", calyx::Value(30));
    calyx::Configuration::getInstance()->setValue("calyx.x.gl.projection", calyx::Value("2d"));
    director = Director::getInstance();
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 30);
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D);
    director->startAnimation();
    // The interval reaches the display link only at startAnimation; 1/30 s is 2 refreshes.
    EXPECT_EQ(calyx::CCDirectorCaller::sharedDirectorCaller()->interval(), 2);

    // A rate of 0 would make the interval infinite.
    director->end();
    // With fps 0 the director falls back to the 60 Hz interval.
    director->mainLoop();
    calyx::Configuration::getInstance()->setValue("calyx.x.fps", calyx::Value(0));
    director = Director::getInstance();
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
}

// A node whose destruction the test can see.
class DoomedNode : public calyx::Node {
public:
    // init runs, but there is no autorelease, so the test's release drops the creator's only
    // reference.
    explicit DoomedNode(bool* destroyed)
        : _destroyed(destroyed)
    {
        init();
    }
    ~DoomedNode() override { *_destroyed = true; }

private:
    bool* _destroyed;
};

// Such a node and the action manager keep each other: the director's end
// must break the ring, whether or not it ends through end().
TEST_F(DirectorTest, NodesKeptOnlyByTheirRunningActionsGoWhenTheDirectorGoes)
{
    // After release, only the running action keeps the node alive; the repeat never finishes, so
    // the node stays until the director ends.
    director->runWithScene(RecordingScene::make(&log, "A"));
    bool outside = false;
    auto* loose = new DoomedNode(&outside);
    loose->runAction(calyx::RepeatForever::create(calyx::DelayTime::create(1)));
    loose->release();
    frame();
    frame();
    EXPECT_FALSE(outside) << "the running action keeps its node";
    // end followed by one frame tears the director down, and the node goes with it.
    director->end();
    frame();
    EXPECT_TRUE(outside);

    bool undirected = false;
    Director* second = Director::getInstance();
    auto* other = new DoomedNode(&undirected);
    other->runAction(calyx::RepeatForever::create(calyx::DelayTime::create(1)));
    other->release();
    // Releasing the director straight away, without end, also frees the node held only by its
    // action.
    second->release(); // destroyed without end()
    EXPECT_TRUE(undirected);
}

TEST_F(DirectorTest, AnEmptyFrameAllocatesNothingOnceWarm)
{
    director->runWithScene(calyx::Scene::create());
    for (int i = 0; i < 10; ++i)
        frame();
    // Room for the view's own record of the frames.
    log.clear();
    // Each frame logs "poll" and "swap", so 100 frames add 200 entries; the reserve keeps these
    // from reallocating while counting is on.
    log.reserve(512);
    g_allocations = 0;
    g_countAllocations = true;
    for (int i = 0; i < 100; ++i)
        frame();
    g_countAllocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
    // 10 + 100 ticks, less the skipped first frame, make 109 drawn frames.
    EXPECT_EQ(director->getTotalFrames(), 109u);
}

TEST_F(DirectorTest, AContentScaleThatIsNoPositiveNumberIsRefusedAndTheOldOneStays)
{
    director->setContentScaleFactor(2.0f);
    // NaN, zero, a negative and infinity are each refused and leave 2.0 in place; 1.0 is then
    // accepted.
    for (float bad : { std::nanf(""), 0.0f, -1.0f, INFINITY }) {
        director->setContentScaleFactor(bad);
        EXPECT_EQ(director->getContentScaleFactor(), 2.0f) << bad;
    }
    director->setContentScaleFactor(1.0f);
    EXPECT_EQ(director->getContentScaleFactor(), 1.0f);
}

} // namespace director_test
} // namespace
