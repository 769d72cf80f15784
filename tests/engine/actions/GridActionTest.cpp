/*
 * Checks how grid actions and NodeGrid work together on the fixture's node. One part covers the
 * order in which a NodeGrid visits its target, its children and its own draw, and the targets it
 * refuses. Another covers how each action installs a grid of its kind and size, and how ReuseGrid
 * and StopGrid change the reuse count and the active flag across a run of actions. The rest checks
 * that actions on a plain Node only log, that every effect clones and reverses, and that oversized
 * or empty grid sizes are refused with one log line each. The tests use GridFixture's node, its
 * run helper (an action and a progress) and its grid3D and tiledGrid accessors.
 */
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionGrid3D.h"
#include "engine/actions/ActionManager.h"
#include "engine/actions/ActionTiledGrid.h"
#include "engine/rendering/Renderer.h"

#include "GridTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

namespace calyx::test {
namespace {

using GridActions = GridFixture;
using Strings = std::vector<std::string>;

// A node that notes its visits by name.
class VisitProbe : public Node {
public:
    // Builds the probe, inits it, sets its local z order and autoreleases it. The z order decides
    // where it sorts among its siblings: the test expects negative z to come before the grid's own
    // draw, and zero or more after it.
    static VisitProbe* create(std::string name, Strings* log, int z = 0)
    {
        auto* probe = new VisitProbe(std::move(name), log);
        probe->init();
        probe->setLocalZOrder(z);
        probe->autorelease();
        return probe;
    }
    void visit(Renderer* renderer, const Mat4& transform, uint32_t flags) override
    {
        // The name is logged before the base visit, so the log holds the order in which visits
        // start, ahead of any children of this probe.
        _log->push_back(_name);
        Node::visit(renderer, transform, flags);
    }

private:
    VisitProbe(std::string name, Strings* log)
        : _name(std::move(name))
        , _log(log)
    {
    }
    std::string _name;
    // Not owned: the vector must outlive the probe, and each test keeps it on its own stack.
    Strings* _log;
};

// A node grid that notes its own draw step.
class DrawnNodeGrid : public NodeGrid {
public:
    // Inits and autoreleases itself, so a plain new gives the same autoreleased object that a
    // create would.
    explicit DrawnNodeGrid(Strings* log)
        : _log(log)
    {
        init();
        autorelease();
    }
    // Replaces all drawing with a "self" entry, so the log shows where the grid's own draw falls
    // among the visits.
    void draw(Renderer*, const Mat4&, uint32_t) override { _log->push_back("self"); }

private:
    Strings* _log;
};

void visitOnce(Node* node)
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    // The identity transform and the dirty-transform flag make each call a full first visit.
    node->visit(renderer, Mat4::Identity, Node::FLAGS_TRANSFORM_DIRTY);
    renderer->clean();
}

TEST_F(GridActions, NodeGridVisitsItsTargetThenChildrenAroundItsOwnDraw)
{
    Strings log;
    auto* grid = new DrawnNodeGrid(&log);
    grid->addChild(VisitProbe::create("front", &log, 1));
    grid->addChild(VisitProbe::create("back", &log, -1));
    grid->addChild(VisitProbe::create("middle", &log, 0));
    VisitProbe* target = VisitProbe::create("target", &log);
    grid->setTarget(target);

    visitOnce(grid);
    // The children are added as front (z 1), back (z -1) and middle (z 0). The target comes first.
    // Sorting by z gives back, middle, front, and the grid's own draw falls between the negative
    // and the non-negative children, so middle follows self.
    EXPECT_EQ(log, (Strings { "target", "back", "self", "middle", "front" }));
    // Setting a target does not make the grid its parent.
    EXPECT_EQ(target->getParent(), nullptr);

    log.clear();
    // Once the grid is invisible, neither the target nor any child nor its own draw runs.
    grid->setVisible(false);
    visitOnce(grid);
    EXPECT_TRUE(log.empty());
}

TEST_F(GridActions, NodeGridRefusesTargetsThatWouldDrawItselfForEver)
{
    Node* parent = Node::create();
    parent->addChild(node);
    LogCapture log;
    // The node as its own target, and its own parent as target, are both refused. Each refusal
    // logs one line and leaves the target null.
    node->setTarget(node);
    node->setTarget(parent);
    EXPECT_EQ(node->getTarget(), nullptr);
    EXPECT_EQ(log.count(), 2u);

    // A target that takes the node in later is visited once, not without end.
    Strings visits;
    VisitProbe* target = VisitProbe::create("target", &visits);
    node->removeFromParent();
    node->setTarget(target);
    target->addChild(node);
    visitOnce(target);
    // The first entry comes from visiting the target directly. The second comes from the node, now
    // the target's child, drawing its target. That inner visit does not recurse again.
    EXPECT_EQ(visits, (Strings { "target", "target" }));
    node->setTarget(nullptr);
    // Leaves the fixture's node with no target and no parent for the tests that follow.
    node->removeFromParent();
}

TEST_F(GridActions, EachGridActionInstallsAnActiveGridOfItsKindAndSize)
{
    run(Waves3D::create(1.0f, Size(5, 4), 1, 10.0f), 0.0f);
    Grid3D* first = grid3D();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isActive());
    EXPECT_EQ(first->getGridSize().width, 5.0f);
    EXPECT_EQ(first->getGridSize().height, 4.0f);
    // Keeps the first grid alive after the tiled action replaces it, so its active flag can still
    // be read; it is released below.
    first->retain();

    run(ShakyTiles3D::create(1.0f, Size(5, 4), 2, false), 0.0f);
    ASSERT_NE(tiledGrid(), nullptr);
    EXPECT_TRUE(tiledGrid()->isActive());
    EXPECT_FALSE(first->isActive());
    first->release();
}

TEST_F(GridActions, ReuseGridKeepsTheGridForTheNextActionsOfTheSameKindAndSize)
{
    run(Waves3D::create(1.0f, Size(4, 3), 1, 10.0f), 0.5f);
    GridBase* grid = node->getGrid();
    // Sets the count on the active grid to 2. Each later action of the same grid kind and size (4
    // x 3) keeps that grid and takes one off: 2, then 1 after Liquid, then 0. At 0 the next
    // Waves3D builds a new grid.
    ReuseGrid::create(2)->startWithTarget(node);
    EXPECT_EQ(grid->getReuseGrid(), 2);

    run(Liquid::create(1.0f, Size(4, 3), 1, 10.0f), 0.5f);
    EXPECT_EQ(node->getGrid(), grid);
    EXPECT_EQ(grid->getReuseGrid(), 1);
    run(Waves3D::create(1.0f, Size(4, 3), 1, 10.0f), 0.5f);
    EXPECT_EQ(node->getGrid(), grid);
    EXPECT_EQ(grid->getReuseGrid(), 0);
    run(Waves3D::create(1.0f, Size(4, 3), 1, 10.0f), 0.5f);
    EXPECT_NE(node->getGrid(), grid);
}

TEST_F(GridActions, AReusedGridStartsTheNextEffectFromTheShapeItHas)
{
    run(FlipX3D::create(1.0f), 1.0f);
    Grid3D* grid = grid3D();
    ASSERT_NE(grid, nullptr);
    // On the 1 x 1 grid over the 160-point width, a full FlipX3D mirrors x: corner (0, 0) ends at
    // 160 and corner (1, 1) at 0.
    EXPECT_NEAR(grid->vertexAt(Vec2(0, 0)).x, 160.0f, 1e-3f);
    EXPECT_NEAR(grid->vertexAt(Vec2(1, 1)).x, 0.0f, 1e-3f);

    // Flipping the mirrored picture again takes the other branch: back home.
    ReuseGrid::create(1)->startWithTarget(node);
    run(FlipX3D::create(1.0f), 1.0f);
    EXPECT_EQ(grid3D(), grid);
    EXPECT_NEAR(grid->vertexAt(Vec2(0, 0)).x, 0.0f, 1e-3f);
    EXPECT_NEAR(grid->vertexAt(Vec2(1, 1)).x, 160.0f, 1e-3f);
}

TEST_F(GridActions, AReuseCountNeverHandsAGridToAnActionOfAnotherKindOrSize)
{
    for (GridAction* next : std::initializer_list<GridAction*> {
             ShakyTiles3D::create(1.0f, Size(4, 3), 1, false), Waves3D::create(1.0f, Size(8, 6), 1, 5.0f) }) {
        run(Waves3D::create(1.0f, Size(4, 3), 1, 10.0f), 0.5f);
        GridBase* grid = node->getGrid();
        // Kept alive past its replacement so its active flag can be checked after the new grid is
        // installed.
        grid->retain();
        ReuseGrid::create(1)->startWithTarget(node);
        run(next, 0.5f);
        EXPECT_NE(node->getGrid(), grid);
        EXPECT_FALSE(grid->isActive());
        EXPECT_TRUE(node->getGrid()->isActive());
        EXPECT_EQ(node->getGrid()->getGridSize().width, next->getGridSize().width);
        grid->release();
    }
}

TEST_F(GridActions, StopAndReuseChangeOnlyAnActiveGrid)
{
    StopGrid::create()->startWithTarget(node);
    ReuseGrid::create(3)->startWithTarget(node);
    // With no grid on the node, neither action creates one.
    EXPECT_EQ(node->getGrid(), nullptr);

    run(Waves3D::create(1.0f, Size(4, 3), 1, 10.0f), 0.5f);
    GridBase* grid = node->getGrid();
    StopGrid::create()->startWithTarget(node);
    EXPECT_FALSE(grid->isActive());
    ReuseGrid::create(3)->startWithTarget(node);
    // On an inactive grid ReuseGrid leaves the count at 0.
    EXPECT_EQ(grid->getReuseGrid(), 0);

    grid->setActive(true);
    grid->setReuseGrid(INT_MAX - 1);
    ReuseGrid::create(5)->startWithTarget(node);
    // The count saturates: INT_MAX - 1 plus 5 stops at INT_MAX instead of overflowing.
    EXPECT_EQ(grid->getReuseGrid(), INT_MAX);
}

TEST_F(GridActions, AFinishedEffectKeepsItsShapeUntilAStopGrid)
{
    auto* manager = new ActionManager();
    manager->addAction(Sequence::create(Waves3D::create(0.1f, Size(4, 3), 1, 10.0f), DelayTime::create(0.1f),
                           StopGrid::create(), nullptr),
        node, false);
    // Adding the sequence alone installs no grid; the first update does.
    EXPECT_EQ(node->getGrid(), nullptr) << "before the first step";
    std::vector<bool> active;
    // Runs until the sequence is finished, or for at most 60 frames of 1/60 s.
    for (int frame = 0; frame < 60 && manager->getNumberOfRunningActionsInTarget(node) > 0; ++frame) {
        manager->update(1.0f / 60);
        active.push_back(node->getGrid()->isActive());
    }
    ASSERT_GE(active.size(), 10u);
    EXPECT_TRUE(active[2]) << "while the effect runs";
    // Each index counts updates of 1/60 s. Index 2 (0.05 s) falls inside the 0.1 s effect. Index 9
    // (about 0.167 s) falls after the effect and before the 0.1 s delay ends, so the StopGrid has
    // not yet run.
    EXPECT_TRUE(active[9]) << "after the effect, before the stop";
    // The last update (t = 1) stays on the grid.
    const Vec3 corner = grid3D()->vertexAt(Vec2(4, 3));
    // Corner (4, 3) starts at (160, 120). One wave with amplitude 10 at t = 1 gives z = sin(2π · 1
    // + (160 + 120) · 0.01) · 10 = sin(2π + 2.8) · 10.
    EXPECT_NEAR(corner.z, std::sin(2 * 3.1415927f + 2.8f) * 10.0f, 1e-3f);
    // StopGrid deactivates the grid but leaves it on the node.
    EXPECT_FALSE(node->getGrid()->isActive());
    manager->release();
}

TEST_F(GridActions, OnANodeOfAnotherKindTheActionsChangeNothing)
{
    Node* plain = Node::create();
    LogCapture log;
    for (Action* action : std::initializer_list<Action*> { Waves3D::create(1.0f, Size(4, 3), 1, 10.0f),
             ShuffleTiles::create(1.0f, Size(4, 3), 3), TurnOffTiles::create(1.0f, Size(4, 3)),
             SplitRows::create(1.0f, 3), StopGrid::create(), ReuseGrid::create(1) }) {
        action->startWithTarget(plain);
        action->update(0.5f);
        action->stop();
    }
    // Each of the six actions on a plain Node logs once, so six lines in all.
    EXPECT_EQ(log.count(), 6u);
    EXPECT_TRUE(log.contains("not a NodeGrid"));
}

TEST_F(GridActions, EveryEffectClonesItselfAndReversesThroughReverseTime)
{
    const std::vector<GridAction*> actions = {
        Waves3D::create(2.0f, Size(4, 3), 1, 10.0f),
        FlipX3D::create(2.0f),
        FlipY3D::create(2.0f),
        Lens3D::create(2.0f, Size(4, 3), Vec2(80, 60), 50.0f),
        Ripple3D::create(2.0f, Size(4, 3), Vec2(80, 60), 50.0f, 2, 10.0f),
        Shaky3D::create(2.0f, Size(4, 3), 3, true),
        Liquid::create(2.0f, Size(4, 3), 1, 10.0f),
        Waves::create(2.0f, Size(4, 3), 1, 10.0f, true, false),
        Twirl::create(2.0f, Size(4, 3), Vec2(80, 60), 1, 2.0f),
        PageTurn3D::create(2.0f, Size(4, 3)),
        ShakyTiles3D::create(2.0f, Size(4, 3), 3, true),
        ShatteredTiles3D::create(2.0f, Size(4, 3), 3, true),
        ShuffleTiles::create(2.0f, Size(4, 3), 9),
        FadeOutTRTiles::create(2.0f, Size(4, 3)),
        FadeOutBLTiles::create(2.0f, Size(4, 3)),
        FadeOutUpTiles::create(2.0f, Size(4, 3)),
        FadeOutDownTiles::create(2.0f, Size(4, 3)),
        TurnOffTiles::create(2.0f, Size(4, 3), 9),
        WavesTiles3D::create(2.0f, Size(4, 3), 1, 10.0f),
        JumpTiles3D::create(2.0f, Size(4, 3), 1, 10.0f),
        SplitRows::create(2.0f, 3),
        SplitCols::create(2.0f, 4),
    };
    for (GridAction* action : actions) {
        ASSERT_NE(action, nullptr);
        // Tags each failure with the action's dynamic class name.
        SCOPED_TRACE(typeid(*action).name());
        GridAction* copy = action->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(typeid(*copy), typeid(*action));
        EXPECT_EQ(copy->getDuration(), 2.0f);
        EXPECT_EQ(copy->getGridSize().width, action->getGridSize().width);
        EXPECT_EQ(copy->getGridSize().height, action->getGridSize().height);
        // Every effect reverses into a ReverseTime wrapper instead of a type of its own.
        EXPECT_NE(dynamic_cast<ReverseTime*>(action->reverse()), nullptr);
    }
}

TEST_F(GridActions, AReversedEffectShowsTheEffectBackwards)
{
    Waves3D* forward = Waves3D::create(1.0f, Size(4, 3), 2, 10.0f);
    ActionInterval* backward = forward->reverse();
    run(backward, 0.25f);
    const Vec3 reversed = grid3D()->vertexAt(Vec2(2, 1));
    run(forward, 0.75f);
    // The reverse at 0.25 must match the forward effect at 1 - 0.25 = 0.75 at point (2, 1).
    EXPECT_TRUE(near(reversed, grid3D()->vertexAt(Vec2(2, 1))));
}

TEST_F(GridActions, RefusesGridSizesNoMeshOfItsKindCanHold)
{
    LogCapture log;
    EXPECT_EQ(Waves3D::create(1.0f, Size(0, 3), 1, 1.0f), nullptr);
    // A 300 x 300 Waves3D would need 301 · 301 = 90601 points. The 200 x 200 one below needs 40401
    // and is accepted.
    EXPECT_EQ(Waves3D::create(1.0f, Size(300, 300), 1, 1.0f), nullptr);
    EXPECT_EQ(ShuffleTiles::create(1.0f, Size(200, 200), 1), nullptr);
    EXPECT_EQ(TurnOffTiles::create(1.0f, Size(1e9f, 1e9f)), nullptr);
    EXPECT_EQ(SplitRows::create(1.0f, 0), nullptr);
    EXPECT_EQ(SplitCols::create(1.0f, 20000), nullptr);
    EXPECT_NE(Waves3D::create(1.0f, Size(200, 200), 1, 1.0f), nullptr);
    // One log line for each of the six refused sizes.
    EXPECT_EQ(log.count(), 6u);

    auto* flip = new FlipX3D();
    // FlipX3D accepts only a 1 x 1 grid. A failed init leaves the grid size at 0.
    EXPECT_FALSE(flip->initWithSize(Size(2, 1), 1.0f));
    EXPECT_EQ(flip->getGridSize().width, 0.0f);
    EXPECT_TRUE(flip->initWithSize(Size(1, 1), 1.0f));
    flip->release();
}

} // namespace
} // namespace calyx::test
