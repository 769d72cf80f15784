// One visit of a 10,000-node tree (100 branches of 99 leaves under a root),
// as the frame runs it. "Static" visits an unchanged tree: no matrix is
// rebuilt. "AllMoving" moves every node before each visit: every node-to-parent
// and model-view matrix is rebuilt. Figures are per frame; the ratio of the two
// shows what the dirty flags save.
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/scene/Node.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kBranches = 100;
constexpr int kLeavesPerBranch = 99;

// Counts its draws, so that the figure shows every node was reached.
class CountingNode : public calyx::Node {
public:
    static CountingNode* create(long* draws)
    {
        auto* node = new CountingNode(draws);
        node->autorelease();
        return node;
    }
    void draw(calyx::Renderer*, const calyx::Mat4&, uint32_t) override { ++*_draws; }

private:
    explicit CountingNode(long* draws)
        : _draws(draws)
    {
    }
    long* _draws;
};

struct Tree {
    calyx::Node* root = nullptr;
    std::vector<calyx::Node*> nodes;
};

Tree buildTree(long* draws)
{
    Tree tree;
    tree.root = CountingNode::create(draws);
    tree.root->retain();
    tree.nodes.push_back(tree.root);
    for (int b = 0; b < kBranches; ++b) {
        calyx::Node* branch = CountingNode::create(draws);
        branch->setContentSize(calyx::Size(10.0f, 10.0f));
        branch->setAnchorPoint(calyx::Vec2(0.5f, 0.5f));
        tree.root->addChild(branch, b % 3 - 1);
        tree.nodes.push_back(branch);
        for (int l = 0; l < kLeavesPerBranch; ++l) {
            calyx::Node* leaf = CountingNode::create(draws);
            leaf->setPosition(static_cast<float>(l), static_cast<float>(b));
            leaf->setRotation(static_cast<float>(l % 90));
            branch->addChild(leaf, l % 5 - 2);
            tree.nodes.push_back(leaf);
        }
    }
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    // The first visit sorts the children and resolves every matrix once.
    tree.root->visit(nullptr, calyx::Mat4::Identity, 0);
    return tree;
}

void BM_VisitStatic(benchmark::State& state)
{
    calyx::Director::getInstance();
    long draws = 0;
    Tree tree = buildTree(&draws);
    draws = 0;
    for (auto _ : state) {
        tree.root->visit(nullptr, calyx::Mat4::Identity, 0);
        benchmark::ClobberMemory();
    }
    state.counters["nodes_per_frame"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(draws);
    tree.root->release();
}
BENCHMARK(BM_VisitStatic);

void BM_VisitAllMoving(benchmark::State& state)
{
    calyx::Director::getInstance();
    long draws = 0;
    Tree tree = buildTree(&draws);
    draws = 0;
    float offset = 0.0f;
    for (auto _ : state) {
        offset = offset == 0.0f ? 1.0f : 0.0f;
        for (calyx::Node* node : tree.nodes)
            node->setPositionX(offset);
        tree.root->visit(nullptr, calyx::Mat4::Identity, 0);
        benchmark::ClobberMemory();
    }
    state.counters["nodes_per_frame"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(draws);
    tree.root->release();
}
BENCHMARK(BM_VisitAllMoving);

} // namespace
