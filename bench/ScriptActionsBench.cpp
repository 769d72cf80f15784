// Eased actions made by script through the generated natives and run on
// nodes: making 10,000 of them (a MoveBy and an ease each, handed to an
// action manager), and one pass of the action manager over 10,000 running
// ones. Items are eased actions; figures are per batch and per pass.
#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Node.h"
#include "script/generated/jsb_calyx_auto.h"
#include "script/host/Binding.h"
#include "script/host/ScriptingCore.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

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
struct EaseBench {
    EaseBench()
    {
        dir = std::filesystem::temp_directory_path() / ("calyx-ease-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        calyx::FileUtils::getInstance()->setSearchPaths({ dir.string() + "/" });
        host = ScriptingCore::getInstance();
        host->addRegistrationCallback(js_calyx_register_all);
        calyx::ScriptEngineManager::getInstance()->setScriptEngine(host);
        host->createRuntimeAndContext();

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
        calyx::ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    template <class T> void expose(const char* name, T* object)
    {
        JSContext* cx = host->getContext();
        JS::RootedObject global(cx, host->getGlobal());
        JSAutoRealm realm(cx, global);
        JS::RootedValue value(cx, getJSObject<T>(cx, object));
        JS_SetProperty(cx, global, name, value);
    }
    bool run(const std::string& code)
    {
        JSContext* cx = host->getContext();
        JS::RootedObject global(cx, host->getGlobal());
        JSAutoRealm realm(cx, global);
        JS::CompileOptions options(cx);
        options.setFileAndLine("bench.js", 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        if (!source.init(cx, code.data(), code.size(), JS::SourceOwnership::Borrowed))
            return false;
        JS::RootedValue result(cx);
        ScriptingCore::ScriptCallScope scope(host);
        const bool done = JS::Evaluate(cx, options, source, &result);
        if (!done)
            ScriptingCore::reportPendingException(cx);
        return done;
    }
    static void endFrame() { calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    std::filesystem::path dir;
    ScriptingCore* host = nullptr;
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
