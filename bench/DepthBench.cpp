// Deep chains of nodes: what adding, entering, visiting and destroying cost
// as the depth grows. "TopDown" adds N nodes one under the other below a
// running root (each addChild enters one node); "BottomUp" adds a chain of N
// built from the leaf up to a running root in one addChild; "Visit" is one
// frame's visit of a chain of N; "Destroy" removes and destroys a running
// chain of N. Each prints nodes_per_ms: the same figure at every N means
// the cost is linear in the depth (32,000 within 8 times the time of 4,000).
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/scene/Node.h"

#include <benchmark/benchmark.h>

namespace {

calyx::Node* runningRoot()
{
    calyx::Director::getInstance();
    calyx::Node* root = calyx::Node::create();
    root->retain();
    root->onEnter();
    return root;
}

void dropRoot(calyx::Node* root)
{
    root->onExit();
    root->release();
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

// The chain's top, built from the leaf up (autoreleased, not yet in a tree).
calyx::Node* chainFromLeaf(int depth)
{
    calyx::Node* top = calyx::Node::create();
    for (int i = 1; i < depth; ++i) {
        calyx::Node* parent = calyx::Node::create();
        parent->addChild(top);
        top = parent;
    }
    return top;
}

// The chain's top, each node added under the last one below the root.
calyx::Node* chainFromTop(calyx::Node* root, int depth)
{
    calyx::Node* parent = root;
    calyx::Node* top = nullptr;
    for (int i = 0; i < depth; ++i) {
        calyx::Node* child = calyx::Node::create();
        parent->addChild(child);
        parent = child;
        if (top == nullptr)
            top = child;
    }
    return top;
}

// Takes the chain out of the root and frees it, outside the timing.
void removeUntimed(benchmark::State& state, calyx::Node* top)
{
    state.PauseTiming();
    top->removeFromParent();
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    state.ResumeTiming();
}

void setRate(benchmark::State& state, int depth)
{
    state.counters["nodes_per_ms"]
        = benchmark::Counter(static_cast<double>(depth) * state.iterations() / 1000.0, benchmark::Counter::kIsRate);
}

void BM_DepthTopDown(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    calyx::Node* root = runningRoot();
    for (auto _ : state) {
        calyx::Node* top = chainFromTop(root, depth);
        removeUntimed(state, top);
    }
    setRate(state, depth);
    dropRoot(root);
}
BENCHMARK(BM_DepthTopDown)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_DepthBottomUp(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    calyx::Node* root = runningRoot();
    for (auto _ : state) {
        state.PauseTiming();
        calyx::Node* top = chainFromLeaf(depth);
        state.ResumeTiming();
        root->addChild(top);
        removeUntimed(state, top);
    }
    setRate(state, depth);
    dropRoot(root);
}
BENCHMARK(BM_DepthBottomUp)->Arg(4000)->Arg(32000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DepthVisit(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    calyx::Node* root = runningRoot();
    chainFromTop(root, depth);
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    root->visit(nullptr, calyx::Mat4::Identity, 0);
    for (auto _ : state) {
        root->visit(nullptr, calyx::Mat4::Identity, 0);
        benchmark::ClobberMemory();
    }
    setRate(state, depth);
    dropRoot(root);
}
BENCHMARK(BM_DepthVisit)->Arg(4000)->Arg(32000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DepthDestroy(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    calyx::Node* root = runningRoot();
    for (auto _ : state) {
        state.PauseTiming();
        calyx::Node* top = chainFromTop(root, depth);
        top->retain();
        calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
        top->removeFromParent();
        top->release();
    }
    setRate(state, depth);
    dropRoot(root);
}
BENCHMARK(BM_DepthDestroy)->Arg(4000)->Arg(32000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
