// The script host's hot paths: a native call (the `this` lookup through the
// link plus one int conversion), making linked objects, and starting a 1 MB
// script from source and from ".jsc" bytecode, and promises rejected and
// handled in one callback. Figures are per call, per object, per start and per
// promise.
#include "BenchScriptHost.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Node.h"
#include "script/host/Binding.h"
#include "script/host/ScriptBytecode.h"
#include "script/host/ScriptingCore.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace {

const JSClass kBenchNodeClass
    = { "BenchNode", JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots), &jsb_linked_class_ops, nullptr, nullptr, nullptr };

bool BenchNode_constructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedObject obj(cx, JS_NewObjectForConstructor(cx, &kBenchNodeClass, args));
    if (!obj)
        return false;
    js_proxy_link(calyx::Node::create(), obj);
    args.rval().setObject(*obj);
    return true;
}

bool BenchNode_ctor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedObject obj(cx);
    if (!args.computeThis(cx, &obj))
        return false;
    js_proxy_link(calyx::Node::create(), obj);
    args.rval().setUndefined();
    return true;
}

bool BenchNode_setTag(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_bench_Node_setTag");
    auto* node = call.self<calyx::Node>();
    if (!node)
        return false;
    if (argc != 1)
        return call.countError(1);
    int tag = 0;
    if (!call.arg(0, &tag))
        return call.argumentsError();
    node->setTag(tag);
    return call.done();
}

void registerBenchClasses(JSContext* cx, JS::HandleObject global)
{
    static const JSFunctionSpec functions[] = {
        JS_FN("setTag", BenchNode_setTag, 1, JSPROP_ENUMERATE | JSPROP_PERMANENT),
        JS_FN("ctor", BenchNode_ctor, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),
        JS_FS_END,
    };
    JS::RootedObject none(cx);
    JS::RootedObject proto(cx,
        JS_InitClass(
            cx, global, none, &kBenchNodeClass, BenchNode_constructor, 0, nullptr, functions, nullptr, nullptr));
    jsb_register_class<calyx::Node>(&kBenchNodeClass, proto, nullptr);
}

// A host with the bench classes, in a temporary game folder.
struct BenchHost : calyx::bench::BenchScriptHost {
    BenchHost()
        : BenchScriptHost({ registerBenchClasses })
    {
    }
};

constexpr int kCallsPerIteration = 100000;

// Calls on `count` objects made by `make`, in turn.
void nativeCalls(benchmark::State& state, const char* make, int count = 1)
{
    BenchHost bench;
    bench.run(std::string("globalThis.Sub = function () { BenchNode.prototype.ctor.call(this); };"
                          "Sub.prototype = Object.create(BenchNode.prototype);"
                          "globalThis.targets = [];"
                          "for (var k = 0; k < ")
        + std::to_string(count) + "; k++) targets.push(" + make
        + ");"
          "globalThis.loop = function (n) { var m = targets.length;"
          "  for (var i = 0; i < n; i++) targets[i % m].setTag(i); };");
    const std::string call = "loop(" + std::to_string(kCallsPerIteration) + ")";
    for (auto _ : state) {
        if (!bench.run(call))
            state.SkipWithError("the script failed");
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

// A native class object: the link comes from its reserved slot.
void BM_NativeCallOnClassObject(benchmark::State& state)
{
    nativeCalls(state, "new BenchNode()");
}
BENCHMARK(BM_NativeCallOnClassObject)->Unit(benchmark::kMillisecond);

// A script subclass instance: the link comes from the GC-aware table.
void BM_NativeCallOnSubclassInstance(benchmark::State& state)
{
    nativeCalls(state, "new Sub()");
}
BENCHMARK(BM_NativeCallOnSubclassInstance)->Unit(benchmark::kMillisecond);

// The same over 10,000 objects of each kind, as a scene of sprites calls them.
void BM_NativeCallOnManyClassObjects(benchmark::State& state)
{
    nativeCalls(state, "new BenchNode()", 10000);
}
BENCHMARK(BM_NativeCallOnManyClassObjects)->Unit(benchmark::kMillisecond);

void BM_NativeCallOnManySubclassInstances(benchmark::State& state)
{
    nativeCalls(state, "new Sub()", 10000);
}
BENCHMARK(BM_NativeCallOnManySubclassInstances)->Unit(benchmark::kMillisecond);

void BM_CreateLinkedObjects(benchmark::State& state)
{
    BenchHost bench;
    constexpr int kObjects = 10000;
    bench.run("globalThis.Sub = function () { BenchNode.prototype.ctor.call(this); };"
              "Sub.prototype = Object.create(BenchNode.prototype);"
              "globalThis.make = function (n) { var keep = []; for (var i = 0; i < n; i++)"
              " keep.push(i % 2 ? new Sub() : new BenchNode()); return keep.length; };");
    const std::string call = "make(" + std::to_string(kObjects) + ")";
    for (auto _ : state) {
        bench.run(call);
        state.PauseTiming();
        // The frame ends: the engine objects and their links go.
        calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_CreateLinkedObjects)->Unit(benchmark::kMillisecond);

// About 1 MB of script: many small functions and a table, as a game's
// bundled scripts look.
std::string bigScript()
{
    std::string text;
    text.reserve(1100000);
    for (int i = 0; text.size() < 1000000; ++i) {
        text += "function f" + std::to_string(i) + "(a, b) { var s = 0; for (var k = 0; k < a; k++) { s += k * b + "
            + std::to_string(i) + "; } return s > 1000 ? 'big' : { v: s, name: 'entry" + std::to_string(i) + "' }; }\n";
    }
    text += "globalThis.loaded = true;\n";
    return text;
}

void boot(benchmark::State& state, bool bytecode)
{
    BenchHost bench;
    const std::string source = bigScript();
    bench.write("big.js", source);
    if (bytecode) {
        JSContext* cx = bench.host->getContext();
        JS::RootedObject global(cx, bench.host->getGlobal());
        JSAutoRealm realm(cx, global);
        std::vector<uint8_t> bytes;
        if (!jsb_encode_script(cx, source, "big.js", &bytes)) {
            state.SkipWithError("encoding failed");
            return;
        }
        bench.write("big.jsc", std::string(bytes.begin(), bytes.end()));
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh context: nothing cached.
        bench.host->createRuntimeAndContext();
        state.ResumeTiming();
        if (!bench.host->runScriptFile("big.js"))
            state.SkipWithError("the script did not run");
    }
    state.counters["bytes"] = static_cast<double>(source.size());
}

void BM_BootOneMegabyteFromSource(benchmark::State& state)
{
    boot(state, false);
}
BENCHMARK(BM_BootOneMegabyteFromSource)->Unit(benchmark::kMillisecond);

void BM_BootOneMegabyteFromBytecode(benchmark::State& state)
{
    boot(state, true);
}
BENCHMARK(BM_BootOneMegabyteFromBytecode)->Unit(benchmark::kMillisecond);

// Promises rejected and handled within one callback, as a loader that
// catches each failure does: the figure per promise must not grow with the
// count (the host drops each handled promise from its record of unhandled
// ones in constant time). Forward and in reverse order of rejection.
void BM_RejectionsHandledInOneCallback(benchmark::State& state)
{
    BenchHost bench;
    const int count = static_cast<int>(state.range(0));
    bench.run("globalThis.rejectAndHandle = function (n, reverse) { var p = [];"
              "  for (var i = 0; i < n; i++) p.push(Promise.reject(i));"
              "  if (reverse) p.reverse();"
              "  for (var j = 0; j < n; j++) p[j].catch(function () {}); };");
    const std::string call
        = "rejectAndHandle(" + std::to_string(count) + ", " + (state.range(1) ? "true" : "false") + ")";
    for (auto _ : state) {
        if (!bench.run(call))
            state.SkipWithError("the script failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RejectionsHandledInOneCallback)
    ->Args({ 10000, 0 })
    ->Args({ 100000, 0 })
    ->Args({ 10000, 1 })
    ->Args({ 100000, 1 })
    ->Unit(benchmark::kMillisecond);

} // namespace
