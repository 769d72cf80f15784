// Grid transitions run by the real director on a virtual clock: the life
// cycle and draw order of every kind frame by frame, input off while the
// effect runs, the grid the window gives each effect, the split's turn to the
// incoming scene, leaving early, and frames read back in the middle of
// turning tiles off and of a page turn.

#include "engine/scene/TransitionGrid.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionGrid3D.h"
#include "engine/actions/ActionTiledGrid.h"
#include "engine/actions/Grid.h"
#include "engine/scene/NodeGrid.h"
#include "support/LogCapture.h"

#include "TransitionTestSupport.h"

#include <GLES2/gl2.h>

#include <limits>
#include <typeinfo>

namespace calyx::test {
namespace {

struct GridKind {
    const char* name;
    MakeTransition make;
    // Scene visits of the frame the transition enters and of the next one,
    // from A to B (a proxy visits the scene it points at).
    std::vector<std::string> firstVisits;
    std::vector<std::string> laterVisits;
};

const std::vector<std::string> kInThenOut { "B", "A" };
const std::vector<std::string> kOnlyOut { "A" };

const GridKind kGridKinds[] = {
    { "TurnOffTiles", [](float d, Scene* s) { return TransitionTurnOffTiles::create(d, s); }, kInThenOut, kInThenOut },
    { "SplitCols", [](float d, Scene* s) { return TransitionSplitCols::create(d, s); }, kOnlyOut, kOnlyOut },
    { "SplitRows", [](float d, Scene* s) { return TransitionSplitRows::create(d, s); }, kOnlyOut, kOnlyOut },
    { "FadeTR", [](float d, Scene* s) { return TransitionFadeTR::create(d, s); }, kInThenOut, kInThenOut },
    { "FadeBL", [](float d, Scene* s) { return TransitionFadeBL::create(d, s); }, kInThenOut, kInThenOut },
    { "FadeUp", [](float d, Scene* s) { return TransitionFadeUp::create(d, s); }, kInThenOut, kInThenOut },
    { "FadeDown", [](float d, Scene* s) { return TransitionFadeDown::create(d, s); }, kInThenOut, kInThenOut },
    { "PageTurn", [](float d, Scene* s) { return TransitionPageTurn::create(d, s, false); }, kInThenOut, kInThenOut },
    // The incoming page is hidden until the effect's first step shows it.
    { "PageTurn backwards", [](float d, Scene* s) { return TransitionPageTurn::create(d, s, true); }, kOnlyOut,
        { "A", "B" } },
};

std::vector<NodeGrid*> proxiesOf(TransitionScene* transition)
{
    if (auto* page = dynamic_cast<TransitionPageTurn*>(transition))
        return { page->getInSceneProxy(), page->getOutSceneProxy() };
    if (auto* tiles = dynamic_cast<TransitionTurnOffTiles*>(transition))
        return { tiles->getGridProxy() };
    if (auto* split = dynamic_cast<TransitionSplitCols*>(transition))
        return { split->getGridProxy() };
    if (auto* fade = dynamic_cast<TransitionFadeTR*>(transition))
        return { fade->getGridProxy() };
    return {};
}

// The proxy the effect runs on.
NodeGrid* effectProxyOf(TransitionScene* transition)
{
    if (auto* page = dynamic_cast<TransitionPageTurn*>(transition))
        return page->isBackwards() ? page->getInSceneProxy() : page->getOutSceneProxy();
    return proxiesOf(transition).at(0);
}

std::vector<std::string> withoutA(std::vector<std::string> visits)
{
    std::erase(visits, "A");
    return visits;
}

class TransitionGridTest : public TransitionFixture { };

TEST_F(TransitionGridTest, EveryKindHandsOverWithTheLifeCycleInOrderAndInputOffMeanwhile)
{
    for (const GridKind& kind : kGridKinds) {
        for (bool withRunningScene : { true, false }) {
            SCOPED_TRACE(testing::Message() << kind.name << (withRunningScene ? " from A" : " with no scene running"));
            ASSERT_NO_FATAL_FAILURE(beginHandOverCase(withRunningScene));
            const size_t firstEvent = recorder.events.size();
            RecordingScene* b = scene("B");
            TransitionScene* transition = kind.make(kTransitionDuration, b);
            ASSERT_NE(transition, nullptr);
            transition->retain();
            const std::vector<NodeGrid*> proxies = proxiesOf(transition);
            ASSERT_FALSE(proxies.empty());
            ASSERT_NO_FATAL_FAILURE(enter(transition, withRunningScene));
            const int entered = recorder.frame;

            // The kind's draw order, through its proxies.
            EXPECT_EQ(recorder.visits, withRunningScene ? kind.firstVisits : withoutA(kind.firstVisits));
            for (NodeGrid* proxy : proxies) {
                EXPECT_TRUE(proxy->isRunning());
                EXPECT_NE(proxy->getTarget(), nullptr);
            }
            frame();
            EXPECT_EQ(recorder.visits, withRunningScene ? kind.laterVisits : withoutA(kind.laterVisits));
            NodeGrid* effectProxy = effectProxyOf(transition);
            ASSERT_NE(effectProxy->getGrid(), nullptr);
            EXPECT_TRUE(effectProxy->getGrid()->isActive());

            ASSERT_NO_FATAL_FAILURE(runToHandOver(transition, b, entered, firstEvent, withRunningScene));

            // The effect ended with its grid switched off (the split's second
            // half has a grid of its own), and the proxies hold no scene once
            // the transition left.
            ASSERT_NE(effectProxy->getGrid(), nullptr);
            EXPECT_FALSE(effectProxy->getGrid()->isActive());
            for (NodeGrid* proxy : proxies) {
                EXPECT_FALSE(proxy->isRunning());
                EXPECT_EQ(proxy->getTarget(), nullptr);
                EXPECT_TRUE(proxy->isVisible());
            }
            transition->release();
            endHandedOverCase(withRunningScene, firstEvent);
        }
    }
}

TEST_F(TransitionGridTest, TheWindowShapesTheGridOfEachEffect)
{
    struct Case {
        const char* name;
        MakeTransition make;
        Size landscape; // in a 960 x 640 window
        Size portrait; // in a 640 x 960 window
        Size narrow; // in a 10 x 640 window
        bool tiled;
    };
    const Case cases[] = {
        { "TurnOffTiles", kGridKinds[0].make, Size(18, 12), Size(8, 12), Size(1, 12), true },
        { "SplitCols", kGridKinds[1].make, Size(3, 1), Size(3, 1), Size(3, 1), true },
        { "SplitRows", kGridKinds[2].make, Size(1, 3), Size(1, 3), Size(1, 3), true },
        { "FadeTR", kGridKinds[3].make, Size(18, 12), Size(8, 12), Size(1, 12), true },
        { "FadeDown", kGridKinds[6].make, Size(18, 12), Size(8, 12), Size(1, 12), true },
        { "PageTurn", kGridKinds[7].make, Size(16, 12), Size(12, 16), Size(12, 16), false },
        { "PageTurn backwards", kGridKinds[8].make, Size(16, 12), Size(12, 16), Size(12, 16), false },
    };
    for (const Case& c : cases) {
        const std::pair<Size, Size> windows[]
            = { { Size(960, 640), c.landscape }, { Size(640, 960), c.portrait }, { Size(10, 640), c.narrow } };
        for (const auto& [window, expected] : windows) {
            SCOPED_TRACE(testing::Message() << c.name << " in " << window.width << " x " << window.height);
            openDirector(window.width, window.height);
            start(scene("A"));
            TransitionScene* transition = c.make(kTransitionDuration, scene("B"));
            director->replaceScene(transition);
            // Entered; then the effect's first step installs its grid.
            frames(2);
            GridBase* grid = effectProxyOf(transition)->getGrid();
            ASSERT_NE(grid, nullptr);
            EXPECT_TRUE(grid->getGridSize().equals(expected))
                << grid->getGridSize().width << " x " << grid->getGridSize().height;
            if (c.tiled) {
                EXPECT_NE(dynamic_cast<TiledGrid3D*>(grid), nullptr);
            } else {
                auto* page = dynamic_cast<Grid3D*>(grid);
                ASSERT_NE(page, nullptr);
                EXPECT_TRUE(page->getNeedDepthTestForBlit());
            }
        }
    }

    // Each tile fade sweeps its own way; the page turns back in time backwards.
    Scene* b = scene("B");
    const Size size(4, 3);
    const std::pair<ActionInterval*, const std::type_info*> actions[] = {
        { TransitionFadeTR::create(1, b)->actionWithSize(size), &typeid(FadeOutTRTiles) },
        { TransitionFadeBL::create(1, b)->actionWithSize(size), &typeid(FadeOutBLTiles) },
        { TransitionFadeUp::create(1, b)->actionWithSize(size), &typeid(FadeOutUpTiles) },
        { TransitionFadeDown::create(1, b)->actionWithSize(size), &typeid(FadeOutDownTiles) },
        { TransitionPageTurn::create(1, b, false)->actionWithSize(size), &typeid(PageTurn3D) },
        { TransitionPageTurn::create(1, b, true)->actionWithSize(size), &typeid(ReverseTime) },
    };
    for (const auto& [action, type] : actions) {
        ASSERT_NE(action, nullptr);
        const ActionInterval& made = *action;
        EXPECT_EQ(typeid(made), *type) << type->name();
    }
}

TEST_F(TransitionGridTest, SplitShowsTheOutgoingSceneThenTheIncomingOneThroughTheSameProxy)
{
    for (int kind : { 1, 2 }) {
        SCOPED_TRACE(kGridKinds[kind].name);
        SetUp();
        start(scene("A"));
        RecordingScene* b = scene("B");
        auto* transition = static_cast<TransitionSplitCols*>(kGridKinds[kind].make(kTransitionDuration, b));
        director->replaceScene(transition);
        frame();
        const int entered = recorder.frame;
        NodeGrid* proxy = transition->getGridProxy();
        EXPECT_EQ(proxy->getTarget(), transition->getOutScene());

        // One scene at a time: A while it splits away, B from the turn on.
        int turned = -1;
        while (director->getRunningScene() == transition && recorder.frame - entered < 100) {
            const std::vector<std::string> expected { turned < 0 ? "A" : "B" };
            EXPECT_EQ(recorder.visits, expected) << "frame " << recorder.frame - entered;
            frame();
            if (director->getRunningScene() != transition)
                break;
            if (turned < 0 && proxy->getTarget() == b)
                turned = recorder.frame - entered;
            EXPECT_EQ(proxy->getTarget(), turned < 0 ? transition->getOutScene() : b);
        }
        // Eased in and out, the middle of the sequence is the middle of time:
        // a quarter second in, the first step having started the clock (give
        // or take the rounding of the summed frame times).
        EXPECT_NEAR(turned, 16, 1);
        EXPECT_EQ(director->getRunningScene(), b);
        TearDown();
    }
}

TEST_F(TransitionGridTest, LeavingEarlyLetsGoOfTheScenesAndAReturnPicksThemUpAgain)
{
    struct Case {
        const char* name;
        MakeTransition make;
        bool pushTransition;
        int framesBefore;
        // C is a fresh scene.
        std::function<void(Director*, Scene* c)> interrupt;
        // C is popped a few frames later: the transition runs again.
        bool popLater;
        std::vector<std::string> expected;
        const char* runsAtTheEnd;
        std::set<std::string> destroyedAtTheEnd;
    };
    const MakeTransition kTiles = kGridKinds[0].make;
    const Case cases[] = {
        { "tiles replaced by C", kTiles, false, 10, [](Director* d, Scene* c) { d->replaceScene(c); }, false,
            { "A onExit", "B onExit", "A cleanup", "B cleanup", "C onEnter", "C onEnterTransitionDidFinish" }, "C",
            { "A", "B" } },
        // The split has turned to B; the tiles of the new transition draw the
        // split, grid within grid, until C takes over.
        { "split after its turn, replaced by tiles to C", kGridKinds[1].make, false, 20,
            [](Director* d, Scene* c) { d->replaceScene(TransitionTurnOffTiles::create(kTransitionDuration, c)); },
            false, { "C onEnter", "A onExit", "B onExit", "C onEnterTransitionDidFinish", "A cleanup", "B cleanup" },
            "C", { "A", "B" } },
        { "pushed fade popped", kGridKinds[5].make, true, 10, [](Director* d, Scene*) { d->popScene(); }, false,
            { "A onExit", "B onExit", "B cleanup", "A onEnter", "A onEnterTransitionDidFinish" }, "A", { "B", "C" } },
        { "backward page under a pushed C, then back", kGridKinds[8].make, false, 10,
            [](Director* d, Scene* c) { d->pushScene(c); }, true,
            { "A onExit", "B onExit", "C onEnter", "C onEnterTransitionDidFinish", "C onExitTransitionDidStart",
                "C onExit", "C cleanup", "A onEnter", "A onExitTransitionDidStart", "B onEnter", "A onExit",
                "B onEnterTransitionDidFinish", "A cleanup" },
            "B", { "A", "C" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        recorder = TransitionRecorder();
        start(scene("A"));
        TransitionScene* transition = c.make(kTransitionDuration, scene("B"));
        transition->retain();
        if (c.pushTransition)
            director->pushScene(transition);
        else
            director->replaceScene(transition);
        frames(c.framesBefore);
        ASSERT_EQ(director->getRunningScene(), transition);

        const size_t firstEvent = recorder.events.size();
        c.interrupt(director, scene("C"));
        frame();
        // Gone or going: the new transition leaves it running as its
        // outgoing scene until C takes over.
        if (director->getRunningScene() != transition && transition->isRunning())
            framesUntilGone(director->getRunningScene());
        for (NodeGrid* proxy : proxiesOf(transition)) {
            EXPECT_EQ(proxy->getTarget(), nullptr);
            EXPECT_FALSE(proxy->isRunning());
        }
        if (c.popLater) {
            frames(5);
            director->popScene();
            frame();
            ASSERT_EQ(director->getRunningScene(), transition);
            EXPECT_FALSE(probeHeard());
            // The effect starts over from the outgoing scene.
            EXPECT_EQ(recorder.visits, kOnlyOut);
            for (NodeGrid* proxy : proxiesOf(transition))
                EXPECT_NE(proxy->getTarget(), nullptr);
        }
        ASSERT_NO_FATAL_FAILURE(runOutAfterInterruption(firstEvent, c.expected));
        for (NodeGrid* proxy : proxiesOf(transition))
            EXPECT_EQ(proxy->getTarget(), nullptr);
        transition->release();
        expectAloneAtTheEnd(c.runsAtTheEnd, c.destroyedAtTheEnd);
        TearDown();
    }
}

TEST_F(TransitionGridTest, CreationRefusesAMissingSceneAndADurationThatNeverEnds)
{
    for (const GridKind& kind : kGridKinds) {
        SCOPED_TRACE(kind.name);
        LogCapture log;
        EXPECT_EQ(kind.make(1, nullptr), nullptr);
        EXPECT_TRUE(log.contains("needs an incoming scene"));
        EXPECT_EQ(kind.make(std::numeric_limits<float>::infinity(), scene("B")), nullptr);
        EXPECT_TRUE(log.contains("not a finite number"));
    }
}

// ---- frames read back -----------------------------------------------------

class TransitionGridFrameTest : public TransitionFrameFixture {
protected:
    // The pixel at the middle of tile (column, row) of a grid of that many.
    GLTestContext::Pixel tileCentre(int column, int row, int columns, int rows) const
    {
        return context->pixel(
            static_cast<int>((column + 0.5f) * kWidth / columns), static_cast<int>((row + 0.5f) * kHeight / rows));
    }
};

TEST_F(TransitionGridFrameTest, TurnOffTilesUncoversTheIncomingSceneTileByTile)
{
    start(scene("A", kTransitionRed));
    auto* transition = TransitionTurnOffTiles::create(1.0f, scene("B", kTransitionBlue));
    director->replaceScene(transition);
    frame();
    // 96 x 64 points: 18 x 12 tiles.
    constexpr int kColumns = 18;
    constexpr int kRows = 12;
    auto count = [&](int r, int g, int b) {
        int matching = 0;
        for (int column = 0; column < kColumns; ++column) {
            for (int row = 0; row < kRows; ++row)
                matching += near(tileCentre(column, row, kColumns, kRows), r, g, b) ? 1 : 0;
        }
        return matching;
    };

    // The first step captures A whole.
    frame();
    EXPECT_EQ(count(255, 0, 0), kColumns * kRows);

    // Half a second in (the first step started the clock): half the tiles
    // are off and show B where they were.
    frames(29);
    captureNextFrame("turn-off-tiles-half.png");
    const int red = count(255, 0, 0);
    const int blue = count(0, 0, 255);
    EXPECT_EQ(red + blue, kColumns * kRows) << "every tile is whole A or shows B";
    EXPECT_NEAR(blue, kColumns * kRows / 2, 1);

    framesUntilGone(transition);
    frame();
    EXPECT_EQ(count(0, 0, 255), kColumns * kRows);
}

TEST_F(TransitionGridFrameTest, PageTurnCurlsThePageAwayOrBackFromItsCorner)
{
    struct Case {
        const char* name;
        bool backwards;
        // Mid-way the page (lower left, still flat) and what it uncovers
        // (upper right).
        Color4B page;
        Color4B uncovered;
    };
    const Case cases[] = {
        { "forwards", false, kTransitionRed, kTransitionBlue },
        { "backwards", true, kTransitionBlue, kTransitionRed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        start(scene("A", kTransitionRed));
        auto* transition = TransitionPageTurn::create(1.0f, scene("B", kTransitionBlue), c.backwards);
        director->replaceScene(transition);
        frame();
        frames(30);
        captureNextFrame(std::string("page-turn-") + c.name + ".png");
        EXPECT_TRUE(near(context->pixel(2, 2), c.page.r, c.page.g, c.page.b));
        EXPECT_TRUE(near(context->pixel(kWidth - 2, kHeight - 2), c.uncovered.r, c.uncovered.g, c.uncovered.b));
        // The page's depth test is the blit's own.
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

        framesUntilGone(transition);
        frame();
        EXPECT_TRUE(near(centre(), 0, 0, 255));
        TearDown();
    }
}

} // namespace
} // namespace calyx::test
