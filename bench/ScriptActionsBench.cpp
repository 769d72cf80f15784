// Eased actions made by script through the generated natives and run on
// nodes: making 10,000 of them (a MoveBy and an ease each, handed to an
// action manager), and one pass of the action manager over 10,000 running
// ones. Items are eased actions; figures are per batch and per pass.
#include "BenchScriptHost.h"
#include "engine/actions/ActionManager.h"
#include "engine/scene/Node.h"
#include "script/generated/jsb_calyx_auto.h"

#include <benchmark/benchmark.h>

#include <string>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace {

constexpr int kActions = 10000;

// The script side of the workload: `nodes` children of `root`, one eased
// move each, cycling through the curve families, added to `manager`.
const char* const kScript = R"(
globalThis.eases = [
    function (a) { return cc.EaseIn.create(a, 2); },
    function (a) { return cc.EaseSineInOut.create(a); },
    function (a) { return cc.EaseExponentialOut.create(a); },
    function (a) { return cc.EaseElasticOut.create(a, 0.4); },
    function (a) { return cc.EaseBounceIn.create(a); },
    function (a) { return cc.EaseBackInOut.create(a); },
    function (a) { return cc.EaseCubicActionOut.create(a); },
    function (a) { return cc.EaseCircleActionInOut.create(a); },
];
globalThis.makeNodes = function (n) {
    for (var i = 0; i < n; i++)
        root.addChild(new cc.Node());
};
globalThis.runEased = function (duration) {
    var children = root.getChildren();
    for (var i = 0; i < children.length; i++) {
        var move = cc.MoveBy.create(duration, {x: 100, y: i % 7});
        manager.addAction(eases[i % eases.length](move), children[i], false);
    }
};
)";

// A script host with the generated module, an action manager and a root
// node reachable from script as `manager` and `root`, and kActions nodes
// under the root.
struct EaseBench : calyx::bench::BenchScriptHost {
    EaseBench()
        : BenchScriptHost({ js_calyx_register_all })
    {
        manager = new calyx::ActionManager();
        root = calyx::Node::create();
        root->retain();
        expose("manager", manager);
        expose("root", root);
        ok = run(kScript) && run("makeNodes(" + std::to_string(kActions) + ")");
        endFrame();
    }
    ~EaseBench()
    {
        manager->removeAllActions();
        root->removeAllChildren();
        endFrame();
        manager->release();
        root->release();
    }

    calyx::ActionManager* manager = nullptr;
    calyx::Node* root = nullptr;
    bool ok = false;
};

// Script makes 10,000 eased moves and hands them to the action manager.
void BM_ScriptMakeEasedActions(benchmark::State& state)
{
    EaseBench bench;
    if (!bench.ok) {
        state.SkipWithError("the script failed");
        return;
    }
    for (auto _ : state) {
        if (!bench.run("runEased(1)"))
            state.SkipWithError("the script failed");
        state.PauseTiming();
        bench.manager->removeAllActions();
        EaseBench::endFrame();
        state.ResumeTiming();
    }
    state.counters["actions"] = kActions;
    state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_ScriptMakeEasedActions)->Unit(benchmark::kMillisecond);

// One frame of the action manager over 10,000 script-made eased moves long
// enough not to finish within the run.
void BM_ScriptEasedActionsPass(benchmark::State& state)
{
    EaseBench bench;
    if (!bench.ok || !bench.run("runEased(1e4)")) {
        state.SkipWithError("the script failed");
        return;
    }
    EaseBench::endFrame();
    // The first step of an action only starts it; two frames put every move
    // under way before the measured passes.
    bench.manager->update(1.0f / 60.0f);
    bench.manager->update(1.0f / 60.0f);
    for (auto _ : state) {
        bench.manager->update(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    // A pass that moved nothing measured nothing (child 2 eases out
    // exponentially, so it has moved visibly after the first frames).
    if (bench.root->getChildren().at(2)->getPosition().x <= 0.0f)
        state.SkipWithError("the eased moves did not run");
    state.counters["actions"] = kActions;
    state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_ScriptEasedActionsPass)->Unit(benchmark::kMillisecond);

} // namespace
