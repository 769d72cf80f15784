// The action manager's pass with composite and motion timelines on 1,000
// nodes, as a busy scene runs them. Figures are per pass; items are action
// steps at the top level.
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionManager.h"
#include "engine/actions/ActionMotion.h"
#include "engine/actions/ActionSpeedFollow.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Node.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kNodes = 1000;

// A looping timeline that exercises every stacking move, the rotation and
// scale paths and nested sequences and spawns.
calyx::ActionInterval* timeline(int i)
{
    using namespace calyx;
    BezierConfig curve;
    curve.controlPoint1 = Vec2(0, 20);
    curve.controlPoint2 = Vec2(20, 20);
    curve.endPosition = Vec2(20, 0);
    auto* there = Sequence::create(MoveBy::create(0.3f, Vec2(10, 0)), JumpBy::create(0.4f, Vec2(0, 5), 8.0f, 2),
        Spawn::create(BezierBy::create(0.5f, curve), RotateBy::create(0.25f, 90.0f), nullptr),
        ScaleBy::create(0.2f, 1.5f), nullptr);
    auto* back = there->reverse();
    auto* loop = Sequence::create(there, DelayTime::create(0.05f * static_cast<float>(i % 5)), back, nullptr);
    return RepeatForever::create(loop);
}

void BM_ActionManagerPass(benchmark::State& state)
{
    auto* manager = new calyx::ActionManager();
    std::vector<calyx::Node*> nodes;
    for (int i = 0; i < kNodes; ++i) {
        auto* node = calyx::Node::create();
        node->retain();
        nodes.push_back(node);
        if (state.range(0) != 0)
            manager->addAction(calyx::Speed::create(timeline(i), 1.5f), node, false);
        else
            manager->addAction(timeline(i), node, false);
    }
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();

    for (auto _ : state) {
        manager->update(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = kNodes;
    state.SetItemsProcessed(state.iterations() * kNodes);

    manager->release();
    for (calyx::Node* node : nodes)
        node->release();
}
BENCHMARK(BM_ActionManagerPass)->Arg(0)->Arg(1);

} // namespace
