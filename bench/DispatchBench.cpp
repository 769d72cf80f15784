// Touch dispatch through a scene of 2,000 nodes carrying 200 scene-graph
// listeners: the steady case (order unchanged) and the case where a node's
// order changed since the last touch and every listener is re-ranked.
// Figures are per dispatched touch event.
#include "engine/base/AutoreleasePool.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Touch.h"
#include "engine/scene/Node.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Construction order matters: listeners are attached, the dispatcher gets the root, the tree is
// entered and sorted, and one BEGAN touch is dispatched, so the benchmarks only dispatch MOVED
// events for an already begun touch.
struct TouchScene {
    TouchScene()
    {
        dispatcher = new calyx::EventDispatcher();
        dispatcher->setEnabled(true);
        root = calyx::Node::create();
        root->retain();
        root->setEventDispatcher(dispatcher);
        // 40 branches of 49 nodes each, mixed local and global Z orders.
        std::vector<calyx::Node*> nodes;
        // 40 branches of 1 + 48 nodes make 1,960 nodes; every sixth child (i = 5, 11, ...) becomes
        // the parent of the following ones, so each branch nests eight levels deep beneath it.
        for (int b = 0; b < 40; ++b) {
            calyx::Node* branch = calyx::Node::create();
            branch->setEventDispatcher(dispatcher);
            root->addChild(branch, (b % 5) - 2);
            nodes.push_back(branch);
            calyx::Node* parent = branch;
            for (int i = 0; i < 48; ++i) {
                calyx::Node* node = calyx::Node::create();
                node->setEventDispatcher(dispatcher);
                node->setGlobalZOrder(static_cast<float>(i % 4));
                parent->addChild(node, (i % 7) - 3);
                nodes.push_back(node);
                if (i % 6 == 5)
                    parent = node;
            }
        }
        // The step is 1960 / 200 = 9 by integer division, so listeners go on nodes 0, 9, ...,
        // 1791, and the size cap stops the loop at exactly 200.
        for (size_t i = 0; i < nodes.size() && listenerNodes.size() < 200; i += nodes.size() / 200) {
            auto* listener = calyx::EventListenerTouchOneByOne::create();
            // Only touch id 0 begins, the id the constructor's touch uses.
            listener->onTouchBegan = [](calyx::Touch* touch, calyx::Event*) { return touch->getID() == 0; };
            // Counts moves received, for the clean run's moves-per-dispatch figure.
            listener->onTouchMoved = [this](calyx::Touch*, calyx::Event*) { ++moves; };
            dispatcher->addEventListenerWithSceneGraphPriority(listener, nodes[i]);
            listenerNodes.push_back(nodes[i]);
        }
        dispatcher->setSceneGraphRoot(root);
        root->onEnter();
        sortTree(root);
        // Cleared once the tree and listeners are attached, so what remains is what the retained
        // root and the dispatcher hold.
        pool.clear();

        // Touch 0 at (10, 10) begins once; the event is then switched to MOVED and reused by every
        // iteration.
        touch.setTouchInfo(0, 10, 10);
        event.setTouches({ &touch });
        event.setEventCode(calyx::EventTouch::EventCode::BEGAN);
        dispatcher->dispatchEvent(&event);
        event.setEventCode(calyx::EventTouch::EventCode::MOVED);
    }

    ~TouchScene()
    {
        // The dispatcher loses the root before the tree exits and is released last, after the
        // nodes that point to it.
        dispatcher->setSceneGraphRoot(nullptr);
        root->onExit();
        root->release();
        pool.clear();
        dispatcher->release();
    }

    static void sortTree(calyx::Node* node)
    {
        node->sortAllChildren();
        for (calyx::Node* child : node->getChildren())
            sortTree(child);
    }

    // Declared first, so it is built before and destroyed after the other members.
    calyx::AutoreleasePool pool { "dispatch bench" };
    calyx::EventDispatcher* dispatcher = nullptr;
    calyx::Node* root = nullptr;
    std::vector<calyx::Node*> listenerNodes;
    calyx::Touch touch;
    calyx::EventTouch event;
    long moves = 0;
};

void BM_TouchMoveDispatchClean(benchmark::State& state)
{
    TouchScene scene;
    for (auto _ : state)
        scene.dispatcher->dispatchEvent(&scene.event);
    state.counters["listeners"] = 200;
    state.counters["moves_per_dispatch"]
        = benchmark::Counter(static_cast<double>(scene.moves) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TouchMoveDispatchClean);

void BM_TouchMoveDispatchDirty(benchmark::State& state)
{
    TouchScene scene;
    // Marking the same listener's node before every dispatch makes each iteration pay the
    // re-ranking the clean run avoids.
    for (auto _ : state) {
        // One node's drawn order changed: every touch listener is re-ranked.
        scene.dispatcher->markNodeDirty(scene.listenerNodes[7]);
        scene.dispatcher->dispatchEvent(&scene.event);
    }
    state.counters["listeners"] = 200;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TouchMoveDispatchDirty);

} // namespace
