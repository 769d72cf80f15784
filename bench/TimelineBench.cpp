// Scene-document timelines: starting a sequence over 500 animated nodes, each
// with four properties of eight keyframes (the actions made in one frame), and
// the action manager's pass while that sequence plays. Items are nodes.
#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/ccb-reader/CCBAnimationManager.h"
#include "engine/core/Director.h"
#include "engine/scene/Node.h"

#include <benchmark/benchmark.h>

namespace {

// Each node carries four tracks of eight keyframes, so one document holds 500 × 4 × 8 = 16,000
// keyframes.
constexpr int kNodes = 500;
constexpr int kKeyframes = 8;

// Builds the two-element ValueVector that the position and scale tracks and the base position use.
calyx::Value pair(float x, float y)
{
    return calyx::Value(calyx::ValueVector { calyx::Value(x), calyx::Value(y) });
}

// One property's keyframes, a quarter second apart, easing by turns.
calyxbuilder::CCBSequenceProperty* track(const char* name, int node, bool isPair)
{
    auto* property = calyxbuilder::CCBSequenceProperty::create();
    property->setName(name);
    for (int k = 0; k < kKeyframes; ++k) {
        auto* keyframe = calyxbuilder::CCBKeyframe::create();
        // Keyframe times run 0, 0.25, …, 1.75 seconds for k = 0 … 7.
        keyframe->setTime(0.25f * static_cast<float>(k));
        // Easing types cycle through 1 to 13, shifted by the node index so neighbouring nodes
        // differ; for example, node 3 with k = 0 gets type 4.
        keyframe->setEasingType(1 + (node + k) % 13);
        keyframe->setEasingOpt(2.0f);
        // v stays within 0 to 0.99; for example, node 1 with k = 2 gives (7 + 26) % 100 = 33, so v
        // is 0.33.
        const float v = static_cast<float>((node * 7 + k * 13) % 100) / 100.0f;
        keyframe->setValue(isPair ? pair(v * 200.0f, v * 100.0f) : calyx::Value(v));
        property->getKeyframes().pushBack(keyframe);
    }
    return property;
}

// A document made by hand: a running root with kNodes animated children.
struct Document {
    calyx::Node* root = nullptr;
    calyxbuilder::CCBAnimationManager* manager = nullptr;

    Document()
    {
        root = calyx::Node::create();
        root->retain();
        manager = new calyxbuilder::CCBAnimationManager();
        manager->setRootNode(root);
        manager->setRootContainerSize(calyx::Size(960, 640));
        auto* sequence = calyxbuilder::CCBSequence::create();
        // The duration is 0.25 × 8 = 2 seconds, a quarter second past the last keyframe.
        sequence->setDuration(0.25f * kKeyframes);
        sequence->setName("all");
        manager->getSequences().pushBack(sequence);
        for (int i = 0; i < kNodes; ++i) {
            calyx::Node* node = calyx::Node::create();
            root->addChild(node);
            calyxbuilder::NodeSequences sequences;
            // The tracks are filed under sequence id 0, which is the id both benchmarks run.
            sequences[0].insert("position", track("position", i, true));
            sequences[0].insert("scale", track("scale", i, true));
            sequences[0].insert("rotation", track("rotation", i, false));
            sequences[0].insert("opacity", track("opacity", i, false));
            manager->setNodeSequences(node, std::move(sequences));
            manager->setBaseValue(pair(0, 0), node, "position");
        }
        root->onEnter();
        // The pool clear drops the autorelease references taken above; root lives on through its
        // own retain.
        calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    ~Document()
    {
        // Actions are stopped on the root and every child before onExit and release.
        root->stopAllActions();
        for (calyx::Node* child : root->getChildren())
            child->stopAllActions();
        root->onExit();
        manager->release();
        root->release();
        calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
};

void BM_TimelineStart(benchmark::State& state)
{
    Document document;
    for (auto _ : state) {
        // Each iteration restarts sequence 0 with no tween; the timing covers only building its
        // actions.
        document.manager->runAnimationsForSequenceIdTweenDuration(0, 0.0f);
        state.PauseTiming();
        // The pool clear runs with the clock paused, so freeing the previous run's objects is not
        // counted.
        calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_TimelineStart)->Unit(benchmark::kMillisecond);

void BM_TimelineTick(benchmark::State& state)
{
    Document document;
    calyx::ActionManager* actions = calyx::Director::getInstance()->getActionManager();
    document.manager->runAnimationsForSequenceIdTweenDuration(0, 0.0f);
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    int frames = 0;
    for (auto _ : state) {
        // Restart before the sequence ends, so every pass has work to do.
        if (++frames == 100) {
            state.PauseTiming();
            frames = 0;
            document.manager->runAnimationsForSequenceIdTweenDuration(0, 0.0f);
            calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
            state.ResumeTiming();
        }
        // A fixed 1/60 s step advances every running action once.
        actions->update(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
// No unit is set, so the figure is reported in the library's default nanoseconds.
BENCHMARK(BM_TimelineTick);

} // namespace
