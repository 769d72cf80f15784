#include "HostTestSupport.h"

#include "engine/storage/LocalStorage.h"
#include "script/host/AssociatedMemory.h"
#include "script/host/ScriptBytecode.h"
#include "script/host/ScriptErrorLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace calyx;
using namespace calyx::test::host;

namespace {

std::vector<std::string> gOrder;

void recordFirst(JSContext* cx, JS::HandleObject global)
{
    // The host's own natives are already there.
    bool hasJsc = false;
    JS_HasProperty(cx, global, "__jsc__", &hasJsc);
    gOrder.push_back(hasJsc ? "first(after defaults)" : "first(before defaults)");
}

void recordSecond(JSContext*, JS::HandleObject)
{
    gOrder.push_back("second");
}

std::string encode(JSContext* cx, JSObject* globalObj, const std::string& source)
{
    JS::RootedObject global(cx, globalObj);
    JSAutoRealm realm(cx, global);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(jsb_encode_script(cx, source, "main.js", &bytes));
    return std::string(bytes.begin(), bytes.end());
}

// The local store's path a registration opens, as the "sys.localStorage"
// registration does.
std::string gStorePath;
void openStore(JSContext*, JS::HandleObject)
{
    localStorageInit(gStorePath);
}

} // namespace

class ScriptingCoreTest : public HostFixture {
protected:
    // Calls the global function `name` `times` times, as the engine calls a
    // callback (a thrown error goes to the log).
    void callGlobal(const char* name, int times)
    {
        JS::RootedValue function(cx());
        JS::RootedObject global(cx(), host->getGlobal());
        {
            JSAutoRealm realm(cx(), global);
            ASSERT_TRUE(JS_GetProperty(cx(), global, name, &function));
        }
        for (int call = 0; call < times; ++call) {
            JS::RootedValue result(cx());
            host->callFunctionValue(JS::UndefinedHandleValue, function, JS::HandleValueArray::empty(), &result);
        }
    }
};

TEST_F(ScriptingCoreTest, StartRunsDefaultsThenCallbacksInOrderThenTheBootScript)
{
    gOrder.clear();
    host->addRegistrationCallback(recordFirst);
    host->addRegistrationCallback(recordSecond);
    game.write("script/jsb_boot.js", "globalThis.booted = typeof cc + ',' + typeof __jsc__;");
    ASSERT_TRUE(host->start());
    EXPECT_EQ(gOrder, (std::vector<std::string> { "first(after defaults)", "second" }));
    EXPECT_EQ(run("booted"), "object,object");
    EXPECT_FALSE(host->bootFailed());
}

TEST_F(ScriptingCoreTest, AFailingBootScriptIsLoggedWithFileAndLineAndReported)
{
    Log log;
    game.write("script/jsb_boot.js", "var a = 1;\nundefinedFunction();\n");
    EXPECT_FALSE(host->start());
    EXPECT_TRUE(host->bootFailed());
    EXPECT_TRUE(log.contains("File\tscript/jsb_boot.js\t(evaluatedOK == JS_FALSE)"));
    EXPECT_TRUE(log.contains("jsb_boot.js:2"));
    EXPECT_EQ(host->scriptErrorCount(), 1);
    // The host keeps working after the error.
    EXPECT_EQ(run("1 + 1"), "2");
}

TEST_F(ScriptingCoreTest, BytecodeIsPreferredAndEveryScriptIsCompiledOnce)
{
    start();
    // The source would throw: running it would show.
    game.write("main.js", "throw new Error('the source ran');");
    game.write("main.jsc", encode(cx(), host->getGlobal(), "globalThis.runs = (globalThis.runs || 0) + 1;"));
    EXPECT_TRUE(host->runScriptFile("main.js"));
    EXPECT_TRUE(host->runScriptFile("main.js"));
    EXPECT_EQ(run("runs"), "2");
    EXPECT_EQ(host->bytecodeCompileCount(), 1);
    EXPECT_EQ(host->sourceCompileCount(), 0);

    // From source: compiled once, and a change on disk is not read again.
    game.write("other.js", "globalThis.other = (globalThis.other || 0) + 1;");
    EXPECT_TRUE(host->runScriptFile("other.js"));
    game.write("other.js", "globalThis.other = 100;");
    EXPECT_TRUE(host->runScriptFile("other.js"));
    EXPECT_EQ(run("other"), "2");
    EXPECT_EQ(host->sourceCompileCount(), 1);
}

TEST_F(ScriptingCoreTest, UnusableBytecodeFallsBackToTheSource)
{
    start();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        { "empty", "" },
        { "garbage", std::string(64, '\x5a') },
        { "truncated", encode(cx(), host->getGlobal(), "globalThis.x = 1;").substr(0, 20) },
    };
    for (const Case& c : cases) {
        const std::string base = std::string("case_") + c.name;
        game.write(base + ".jsc", c.bytes);
        game.write(base + ".js", "globalThis.fromSource = '" + base + "';");
        EXPECT_TRUE(host->runScriptFile((base + ".js").c_str())) << c.name;
        EXPECT_EQ(run("fromSource"), base) << c.name;
        EXPECT_FALSE(JS_IsExceptionPending(cx())) << c.name;
    }
}

TEST_F(ScriptingCoreTest, AMissingScriptAnswersFalseWithoutALogLine)
{
    start();
    Log log;
    EXPECT_FALSE(host->runScriptFile("nothing-here.js"));
    EXPECT_EQ(log.count(), 0u);
}

// A required file that throws at its top level throws into its caller: it
// may catch the error; one it does not catch ends the run and is reported
// once, with the frames of both files.
TEST_F(ScriptingCoreTest, AThrowInARequiredFileReachesItsCaller)
{
    start();
    game.write("throws.js", "globalThis.runs = (globalThis.runs || 0) + 1;\nthrow new Error('from throws.js');\n");
    game.write("main.js",
        "try {\n  require('throws.js');\n} catch (e) {\n  globalThis.caught = e.message;\n}\n"
        "require('throws.js');\nglobalThis.after = true;\n");
    Log log;
    EXPECT_FALSE(host->runScriptFile("main.js"));
    EXPECT_EQ(run("[runs, caught, typeof after].join()"), "2,from throws.js,undefined");
    EXPECT_EQ(host->scriptErrorCount(), 1);
    EXPECT_TRUE(log.contains("File\tmain.js\t(evaluatedOK == JS_FALSE)"));
    EXPECT_FALSE(log.contains("File\tthrows.js"));
    EXPECT_TRUE(log.contains("from throws.js"));
    EXPECT_TRUE(log.contains("throws.js:2"));
    EXPECT_TRUE(log.contains("main.js:6"));
}

TEST_F(ScriptingCoreTest, RemoveFileExtensionStripsOnlyTheFileNamesExtension)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "main.js", "main" },
        { "main", "main" },
        { "a.b/main", "a.b/main" },
        { "a.b/main.js", "a.b/main" },
        { ".hidden", ".hidden" },
        { "dir/.hidden", "dir/.hidden" },
        { "x.tar.gz", "x.tar" },
        { "", "" },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(removeFileExtension(path), expected) << path;
}

TEST_F(ScriptingCoreTest, GlobalNativesAnswerAndRefuseAsDocumented)
{
    start();
    game.write("lib.js", "globalThis.libRuns = (globalThis.libRuns || 0) + 1;");
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "__getOS()", "iOS" },
        { "__getVersion()", "calyx 3.3rc0" },
        { "__getPlatform()", "4" },
        { "__getOS(1)", "Error: Invalid number of arguments in __getOS" },
        { "__getVersion(1)", "Error: Invalid number of arguments in __getVersion" },
        { "__getPlatform(1)", "Error: Invalid number of arguments in __getPlatform" },
        { "log()", "undefined" },
        { "log('anything', 2)", "undefined" },
        { "require()", "undefined" },
        { "require('lib.js', 'other')", "Error: Invalid global object: other" },
        { "require('lib.js', 5); require('lib.js'); libRuns", "2" },
        { "__jsc__.addGCRootObject()", "Error: wrong number of arguments: 0, was expecting 1" },
        { "__jsc__.removeGCRootObject(1, 2)", "Error: wrong number of arguments: 2, was expecting 1" },
        { "require('nothing-here.js')",
            "Error: require: no script file \"nothing-here.js\" was found (neither it nor its .jsc form, along the "
            "search paths)" },
        { "executeScript('nothing-here.js')",
            "Error: executeScript: no script file \"nothing-here.js\" was found (neither it nor its .jsc form, "
            "along the search paths)" },
        { "__jsc__.garbageCollect(); forceGC(); __jsc__.dumpRoot()", "undefined" },
        { "__restartVM(1)", "Error: wrong number of arguments: 1, was expecting 0" },
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(run(code), expected) << code;

    // enumerable, writable, configurable
    const std::string attrs = "(function (o, n) { var d = Object.getOwnPropertyDescriptor(o, n);"
                              " return [d.enumerable, d.writable, d.configurable].join(); })";
    EXPECT_EQ(run(attrs + "(__jsc__, 'garbageCollect')"), "true,false,false");
    EXPECT_EQ(run(attrs + "(__jsc__, 'executeScript')"), "true,false,false");
    // The global functions are the game's to replace (as a browser's are).
    EXPECT_EQ(run(attrs + "(globalThis, 'require')"), "false,true,true");
    EXPECT_EQ(run(attrs + "(globalThis, 'log')"), "false,true,true");
    EXPECT_EQ(run(attrs + "(globalThis, '__restartVM')"), "true,true,true");
    EXPECT_EQ(run("[__jsc__.addGCRootObject.length, require.length, __restartVM.length].join()"), "1,1,0");
}

// A game's own globals named like the host's functions take effect, as in a
// browser: declared with `var` or `function`, or assigned. The host's own
// natives stay reachable where the engine keeps them ("__jsc__").
TEST_F(ScriptingCoreTest, AGamesOwnGlobalsReplaceTheHostsFunctions)
{
    start();
    game.write("lib.js", "globalThis.libRuns = (globalThis.libRuns || 0) + 1;");
    game.write("main.js",
        "var seen = [];\n"
        "var log = function (s) { seen.push('log:' + s); };\n"
        "var executeScript = function (p) { seen.push('executeScript:' + p); };\n"
        "function forceGC() { seen.push('forceGC'); }\n"
        "function require(p) { seen.push('require:' + p); }\n"
        "var __getOS = function () { return 'mine'; };\n"
        "log('hello'); executeScript('lib.js'); forceGC(); require('lib.js');\n"
        "seen.push(__getOS());\n"
        "__jsc__.executeScript('lib.js');\n");
    Log log;
    ASSERT_TRUE(host->runScriptFile("main.js"));
    EXPECT_EQ(run("seen.join()"), "log:hello,executeScript:lib.js,forceGC,require:lib.js,mine");
    EXPECT_EQ(run("libRuns"), "1");
    EXPECT_EQ(host->scriptErrorCount(), 0);
    EXPECT_EQ(log.count(), 0u);
    // Assigned later, and given back.
    EXPECT_EQ(run("__restartVM = 5; [typeof __restartVM, delete globalThis.__getOS,"
                  " typeof __getOS].join()"),
        "number,true,undefined");
}

// A call into script code that ends without an exception (a native that
// answered false and raised nothing) never passes silently: from a callback
// or at the top level of a file, it is logged and counted as a script error.
TEST_F(ScriptingCoreTest, AScriptEndedWithoutAnExceptionIsLoggedAndCounted)
{
    start();
    {
        JS::RootedObject global(cx(), host->getGlobal());
        JSAutoRealm realm(cx(), global);
        ASSERT_TRUE(JS_DefineFunction(
            cx(), global, "endsSilently", [](JSContext*, unsigned, JS::Value*) { return false; }, 0, 0));
    }
    const char* const kLine = "a script ended without an exception it could catch: a native failed without raising "
                              "an error (an engine fault; the script's catch and finally blocks did not run)";
    game.write("main.js",
        "globalThis.callback = function () { try { endsSilently(); } finally { globalThis.f = 1; } };"
        "\nendsSilently();\nglobalThis.after = 1;\n");
    Log log;
    EXPECT_FALSE(host->runScriptFile("main.js"));
    EXPECT_TRUE(log.contains("File\tmain.js\t(evaluatedOK == JS_FALSE)"));
    EXPECT_TRUE(log.contains(kLine));
    EXPECT_EQ(host->scriptErrorCount(), 1);

    auto* wrapper = new JSCallbackWrapper();
    JS::RootedValue callback(cx(), JS::ObjectValue(*object("callback")));
    wrapper->setCallbackFunction(callback);
    JS::RootedValueArray<0> none(cx());
    EXPECT_FALSE(wrapper->call(none));
    wrapper->release();
    // The same line again is a repeat: counted now, summed up in the log later.
    EXPECT_EQ(host->scriptErrorCount(), 2);
    EXPECT_EQ(run("[typeof f, typeof after].join()"), "undefined,undefined");
}

TEST_F(ScriptingCoreTest, RootedScriptObjectsSurviveCollectionsUntilRemoved)
{
    start();
    run("globalThis.kept = new WeakRef({tag: 'kept'}); __jsc__.addGCRootObject(kept.deref());"
        "globalThis.lost = new WeakRef({tag: 'lost'});");
    run("__jsc__.garbageCollect()");
    EXPECT_EQ(run("[kept.deref() && kept.deref().tag, lost.deref()].join()"), "kept,");
    run("__jsc__.removeGCRootObject(kept.deref())");
    run("__jsc__.garbageCollect()");
    EXPECT_EQ(run("String(kept.deref())"), "undefined");
}

TEST_F(ScriptingCoreTest, ACollectionThatNativeMemoryMakesDueRunsBetweenFrames)
{
    // Native memory told of an object counts as the heap's own: past the
    // collector's trigger a collection is due, and the host's step between
    // frames runs it though no script runs. With none due it runs none.
    start();
    JS::RootedObject global(cx(), host->getGlobal());
    const auto collections = [this] { return JS_GetGCParameter(cx(), JSGC_MAJOR_GC_NUMBER); };
    const uint32_t before = collections();
    Director::runBetweenFramesSteps();
    EXPECT_EQ(collections(), before);

    script::AssociatedMemory memory(JS::MemoryUse::Embedding5);
    memory.tell(global, size_t(64) << 20);
    EXPECT_EQ(collections(), before) << "telling only makes it due";
    Director::runBetweenFramesSteps();
    EXPECT_EQ(collections(), before + 1);
    Director::runBetweenFramesSteps();
    EXPECT_EQ(collections(), before + 1) << "the memory's owner lives on: the trigger moved past it";
    memory.forget(global);
    EXPECT_EQ(memory.told(), 0u);
}

// A script class whose objects own native memory nobody tells the collector
// of, as a widget owns its texture: a megabyte each, freed by the finalizer.
int gHoardsFinalized = 0;
void finalizeHoard(JS::GCContext*, JSObject* obj)
{
    const JS::Value slot = JS::GetReservedSlot(obj, 0);
    if (slot.isUndefined())
        return; // the prototype
    delete static_cast<std::vector<char>*>(slot.toPrivate());
    ++gHoardsFinalized;
}
const JSClassOps kHoardOps
    = { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, finalizeHoard, nullptr, nullptr, nullptr };
const JSClass kHoardClass
    = { "Hoard", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kHoardOps, nullptr, nullptr, nullptr };
bool hoardConstructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedObject obj(cx, JS_NewObjectForConstructor(cx, &kHoardClass, args));
    if (!obj)
        return false;
    JS::SetReservedSlot(obj, 0, JS::PrivateValue(new std::vector<char>(size_t(1) << 20, 'x')));
    args.rval().setObject(*obj);
    return true;
}

bool defineHoard(JSContext* cx, JSObject* globalObject)
{
    JS::RootedObject global(cx, globalObject);
    JSAutoRealm realm(cx, global);
    return JS_InitClass(cx, global, nullptr, &kHoardClass, hoardConstructor, 0, nullptr, nullptr, nullptr, nullptr);
}
// Waits for the native memory watch's next look and lets it look.
void nextLook()
{
    std::this_thread::sleep_for(script::NativeHeapWatch::kLookInterval + std::chrono::milliseconds(10));
    Director::runBetweenFramesSteps();
}

TEST_F(ScriptingCoreTest, GarbageThatKeepsNativeMemoryIsCollectedBetweenFramesWhenTheNativeHeapGrows)
{
    start();
    ASSERT_TRUE(defineHoard(cx(), host->getGlobal()));
    const auto collections = [this] { return JS_GetGCParameter(cx(), JSGC_MAJOR_GC_NUMBER); };
    // Free pages the tests before left with the allocator would take the
    // hoards without the process growing.
    script::NativeHeapWatch::giveBackFreePages();
    nextLook();
    gHoardsFinalized = 0;
    const uint32_t before = collections();
    // Dropped at once: 48 MiB the script heap knows nothing of.
    run("for (var i = 0; i < 48; ++i) new Hoard();");
    nextLook();
    EXPECT_EQ(collections(), before + 1);
    EXPECT_EQ(gHoardsFinalized, 48);
    // That collection freed what grew: the usual allowance holds, and garbage
    // past it (if not past twice that) is collected.
    const int more
        = static_cast<int>(script::NativeHeapWatch::allowance(script::NativeHeapWatch::residentBytes()) * 3 / 2 >> 20);
    run("for (var i = 0; i < " + std::to_string(more) + "; ++i) new Hoard();");
    std::this_thread::sleep_for(script::NativeHeapWatch::kFirstWait);
    nextLook();
    EXPECT_EQ(collections(), before + 2);
    EXPECT_EQ(gHoardsFinalized, 48 + more);

    // Kept: one collection finds them alive, and the next looks let them be.
    run("globalThis.kept = []; for (var i = 0; i < 48; ++i) kept.push(new Hoard());");
    nextLook();
    EXPECT_EQ(collections(), before + 3);
    nextLook();
    nextLook();
    EXPECT_EQ(collections(), before + 3) << "memory that lives is no reason to collect again";
    EXPECT_EQ(gHoardsFinalized, 48 + more);
}

TEST_F(ScriptingCoreTest, ANewContextStartsTheNativeMemoryWatchAfresh)
{
    game.write("script/jsb_boot.js", "");
    game.write("main.js", "");
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(defineHoard(cx(), host->getGlobal()));
    const auto collections = [this] { return JS_GetGCParameter(cx(), JSGC_MAJOR_GC_NUMBER); };
    const auto garbage = [this] {
        const size_t allowance = script::NativeHeapWatch::allowance(script::NativeHeapWatch::residentBytes());
        run("for (var i = 0; i < " + std::to_string(allowance * 3 / 2 >> 20) + "; ++i) new Hoard();");
    };
    script::NativeHeapWatch::giveBackFreePages();
    nextLook();
    // A collection that finds everything alive: the watch waits for twice
    // the growth, and longer, before the next.
    run("globalThis.kept = []; for (var i = 0; i < 48; ++i) kept.push(new Hoard());");
    nextLook();
    uint32_t before = collections();
    garbage();
    nextLook();
    ASSERT_EQ(collections(), before) << "the watch holds back";

    run("__restartVM()");
    ASSERT_TRUE(host->processPendingRestart());
    ASSERT_TRUE(defineHoard(cx(), host->getGlobal()));
    script::NativeHeapWatch::giveBackFreePages();
    nextLook();
    gHoardsFinalized = 0;
    before = collections();
    garbage();
    nextLook();
    EXPECT_EQ(collections(), before + 1) << "what the watch learned of the last run does not hold";
    EXPECT_GT(gHoardsFinalized, 0);
}

TEST(NativeHeapWatch, ACollectionIsDueWhenMemoryGrowsPastItsAllowanceSinceTheLastOne)
{
    using Watch = script::NativeHeapWatch;
    static size_t resident = 0;
    const auto measure = [] { return resident; };
    const Watch::Clock::time_point t0 {};
    const auto at = [&](int looks) { return t0 + looks * Watch::kLookInterval; };
    Watch watch;
    resident = size_t(40) << 20;
    EXPECT_FALSE(watch.due(at(0), measure)) << "the first look only measures";
    resident += Watch::kMinGrowth + 1;
    EXPECT_FALSE(watch.lookDue(at(0) + Watch::kLookInterval / 2));
    EXPECT_FALSE(watch.due(at(0) + Watch::kLookInterval / 2, measure)) << "no look before the interval";
    EXPECT_TRUE(watch.due(at(1), measure));
    EXPECT_TRUE(watch.collectionDue(resident)) << "no free pages to give back";
    watch.collected(at(1), Watch::kMinGrowth, size_t(40) << 20);
    resident = (size_t(40) << 20) + Watch::kMinGrowth;
    EXPECT_FALSE(watch.due(at(2), measure)) << "growth up to the allowance";
    // Memory given back (without the watch): the allowance counts from there.
    resident = size_t(30) << 20;
    EXPECT_FALSE(watch.due(at(3), measure));
    resident += Watch::kMinGrowth + 1;
    EXPECT_TRUE(watch.due(at(4), measure));
    ASSERT_TRUE(watch.collectionDue(resident));
    // A large process grows by a sixteenth before a collection is due.
    watch.collected(at(4), size_t(400) << 20, size_t(400) << 20);
    EXPECT_EQ(Watch::allowance(size_t(400) << 20), size_t(25) << 20);
    resident = size_t(420) << 20;
    EXPECT_FALSE(watch.due(at(5), measure));
    resident = (size_t(425) << 20) + 1;
    EXPECT_TRUE(watch.due(at(6), measure));
    EXPECT_GT(Watch::residentBytes(), 0u);
}

// What is left of the growth once the free pages went back calls for a
// collection or not; what the collection itself freed (the fall of the
// resident memory across it, or of the bytes in use when more) against that
// growth sets when the next is due. Each case starts from 40 MiB resident
// (an allowance of 8 MiB) and a first look at 0 s.
TEST(NativeHeapWatch, ACollectionThatFreesLittleMakesTheNextWaitForMoreGrowthAndLonger)
{
    using Watch = script::NativeHeapWatch;
    constexpr size_t MiB = size_t(1) << 20;
    struct Step {
        double at; // seconds
        size_t resident;
        enum { NotDue, PagesOnly, Collect } kind;
        size_t trimmed = 0; // when due: resident once the free pages went back
        size_t freed = 0; // Collect: the bytes in use it freed
        size_t after = 0; // Collect: resident after it, the free pages given back
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "a good share freed: the usual allowance at once",
            { { 0.25, 49 * MiB, Step::Collect, 49 * MiB, 8 * MiB, 41 * MiB },
                { 0.5, 49 * MiB + 1, Step::Collect, 49 * MiB + 1, 8 * MiB, 41 * MiB } } },
        { "a quarter of the growth is a good share",
            { { 0.25, 52 * MiB, Step::Collect, 52 * MiB, 0, 49 * MiB },
                { 0.5, 57 * MiB + 1, Step::Collect, 57 * MiB + 1, 3 * MiB, 57 * MiB + 1 },
                { 0.75, 66 * MiB, Step::Collect, 66 * MiB, 0, 49 * MiB } } },
        { "less than a quarter: twice the allowance, and not before the first wait",
            { { 0.25, 52 * MiB, Step::Collect, 52 * MiB, 3 * MiB - 1, 50 * MiB + 1 }, { 0.5, 66 * MiB, Step::NotDue },
                { 0.75, 66 * MiB + 2, Step::NotDue }, { 1.0, 66 * MiB + 2, Step::NotDue },
                { 1.25, 66 * MiB + 2, Step::Collect, 66 * MiB + 2, 16 * MiB, 52 * MiB } } },
        { "growth that was free pages calls for no collection, and the next return waits",
            { { 0.25, 49 * MiB, Step::Collect, 49 * MiB, 8 * MiB, 41 * MiB },
                { 0.5, 50 * MiB, Step::PagesOnly, 43 * MiB }, { 0.75, 49 * MiB, Step::NotDue },
                { 1.25, 52 * MiB, Step::NotDue }, { 1.5, 52 * MiB, Step::PagesOnly, 49 * MiB },
                { 3.25, 55 * MiB, Step::NotDue },
                // The count stays with the last collection: what the pages
                // given back leave past the allowance calls for one.
                { 3.5, 55 * MiB, Step::Collect, 49 * MiB + 1, 0, 41 * MiB },
                { 3.75, 49 * MiB + 1, Step::Collect, 49 * MiB + 1, 8 * MiB, 41 * MiB } } },
        { "an idle game's garbage: little of its bytes in use freed, most of what the free pages left",
            { { 0.25, 49 * MiB, Step::Collect, 49 * MiB, 8 * MiB, 41 * MiB },
                { 0.5, 58 * MiB, Step::Collect, 50 * MiB, 1 * MiB, 42 * MiB },
                { 0.75, 50 * MiB + 1, Step::Collect, 50 * MiB + 1, 1 * MiB, 42 * MiB } } },
        { "the pages given back before the collection are not what it freed",
            { { 0.25, 60 * MiB, Step::Collect, 49 * MiB, 0, 49 * MiB }, { 0.5, 58 * MiB, Step::NotDue } } },
        { "nothing freed (a game that freed and reloaded its own textures)",
            { { 0.25, 61 * MiB, Step::Collect, 61 * MiB, 0, 61 * MiB },
                // The textures dropped, then loaded again.
                { 1.75, 45 * MiB, Step::NotDue }, { 2.0, 61 * MiB, Step::NotDue },
                { 2.25, 61 * MiB + 1, Step::Collect, 61 * MiB + 1, 0, 61 * MiB + 1 },
                // Twice in a row: four times the allowance, and the wait doubles.
                { 4.0, 94 * MiB, Step::NotDue }, { 4.25, 93 * MiB + 1, Step::NotDue },
                { 4.5, 93 * MiB + 2, Step::Collect, 93 * MiB + 2, 0, 93 * MiB + 2 } } },
        { "a lower reading moves the count down, the larger allowance stays",
            { { 0.25, 49 * MiB, Step::Collect, 49 * MiB, 0, 49 * MiB }, { 1.5, 30 * MiB, Step::NotDue },
                { 1.75, 46 * MiB, Step::NotDue }, { 2.0, 46 * MiB + 1, Step::Collect, 46 * MiB + 1, 0, 30 * MiB } } },
        { "the larger allowance holds for sixteen waits",
            { { 0.25, 49 * MiB, Step::Collect, 49 * MiB, 0, 49 * MiB }, { 16.0, 57 * MiB + 1, Step::NotDue },
                { 16.25, 57 * MiB + 1, Step::Collect, 57 * MiB + 1, 0, 49 * MiB } } },
        { "a good share after little: the usual allowance and no wait again",
            { { 0.25, 49 * MiB, Step::Collect, 49 * MiB, 0, 49 * MiB },
                { 1.25, 66 * MiB, Step::Collect, 66 * MiB, 16 * MiB, 50 * MiB },
                { 1.5, 58 * MiB + 1, Step::Collect, 58 * MiB + 1, 0, 50 * MiB } } },
    };
    static size_t resident = 0;
    const auto measure = [] { return resident; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Watch::Clock::time_point t0 {};
        const auto at = [&](double seconds) {
            return t0 + std::chrono::duration_cast<Watch::Clock::duration>(std::chrono::duration<double>(seconds));
        };
        Watch watch;
        resident = 40 * MiB;
        ASSERT_FALSE(watch.due(t0, measure));
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "at " << step.at << " s");
            resident = step.resident;
            const bool due = watch.due(at(step.at), measure);
            ASSERT_EQ(due, step.kind != Step::NotDue);
            if (!due)
                continue;
            resident = step.trimmed;
            const bool collect = watch.collectionDue(step.trimmed);
            ASSERT_EQ(collect, step.kind == Step::Collect);
            if (collect)
                watch.collected(at(step.at), step.freed, step.after);
        }
    }
}

// What a collection freed is read from the allocator's count of what it
// handed out: blocks in its heap and blocks it maps on their own both count,
// resident or not, and both leave the count when freed.
TEST(NativeHeapWatch, TheAllocatorsCountFollowsBlocksAllocatedAndFreed)
{
    using Watch = script::NativeHeapWatch;
    constexpr size_t MiB = size_t(1) << 20;
    for (const size_t size : { size_t(1) << 10, size_t(64) << 10, 16 * MiB }) {
        SCOPED_TRACE(size);
        std::vector<std::unique_ptr<char[]>> blocks;
        const size_t before = Watch::allocatedBytes();
        for (size_t total = 0; total < 16 * MiB; total += size)
            blocks.emplace_back(new char[size]);
        const size_t allocated = Watch::allocatedBytes();
        EXPECT_GE(allocated, before + 16 * MiB);
        blocks.clear();
        EXPECT_LE(Watch::allocatedBytes(), allocated - 16 * MiB);
    }
}

// Collections in a row that free nothing: the allowance doubles up to four
// times the usual one, the wait from a second up to sixteen, and the larger
// allowance holds for sixteen waits.
TEST(NativeHeapWatch, TheAllowanceAndTheWaitGrowToTheirBounds)
{
    using Watch = script::NativeHeapWatch;
    static size_t resident = 0;
    const auto measure = [] { return resident; };
    const size_t base = size_t(40) << 20;
    Watch watch;
    Watch::Clock::time_point now {};
    resident = base;
    ASSERT_FALSE(watch.due(now, measure));
    const std::chrono::seconds waits[] = { std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4),
        std::chrono::seconds(8), std::chrono::seconds(16), std::chrono::seconds(16) };
    const size_t factors[] = { 2, 4, 4, 4, 4, 4 };
    // Each collection frees nothing: what was resident stays, and the
    // allowance counts from there.
    size_t level = base;
    resident = level + Watch::kMinGrowth + 1;
    now += Watch::kLookInterval;
    ASSERT_TRUE(watch.due(now, measure));
    for (size_t i = 0; i < std::size(waits); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(watch.collectionDue(resident));
        watch.collected(now, 0, resident);
        level = resident;
        const Watch::Clock::time_point collectedAt = now;
        resident = level + Watch::kMinGrowth * factors[i];
        now += Watch::kLookInterval;
        EXPECT_FALSE(watch.due(now, measure)) << "growth up to the larger allowance";
        resident += 1;
        now = collectedAt + waits[i] - Watch::kLookInterval;
        EXPECT_FALSE(watch.due(now, measure)) << "within the wait";
        now = collectedAt + waits[i];
        EXPECT_TRUE(watch.due(now, measure));
        resident = level + Watch::kMinGrowth + 1;
        now = collectedAt + waits[i] * Watch::kLargerForWaits - Watch::kLookInterval;
        EXPECT_FALSE(watch.due(now, measure)) << "the larger allowance holds";
        now = collectedAt + waits[i] * Watch::kLargerForWaits;
        EXPECT_TRUE(watch.due(now, measure)) << "then the usual one";
    }
}

TEST_F(ScriptingCoreTest, RestartWaitsForTheCallingScriptAndRebuildsEverything)
{
    game.write("script/jsb_boot.js", "globalThis.boots = (globalThis.boots || 0) + 1;");
    game.write("main.js", "globalThis.mainRan = true;");
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(host->runScriptFile("main.js"));

    Node* survivor = Node::create();
    survivor->retain();
    // Compared by address only: the old context is gone when it is read.
    const JSObject* oldTwin = nullptr;
    {
        js_proxy* proxy = js_get_or_create_proxy<Node>(cx(), survivor);
        ASSERT_NE(proxy, nullptr);
        oldTwin = proxy->obj.get();
    }
    auto* wrapper = new JSCallbackWrapper();
    run("globalThis.calls = 0;");
    wrapper->setCallbackFunction(JS::ObjectValue(*object("(function () { calls++; })")));

    // The script goes on after asking: the restart waits for it.
    EXPECT_EQ(run("__restartVM(); 'still running ' + typeof cc"), "still running object");
    EXPECT_TRUE(host->isRestartPending());
    // The director's next tick runs it, with no script on the stack.
    Director::getInstance()->getScheduler()->update(1.0f / 60);
    EXPECT_FALSE(host->isRestartPending());
    EXPECT_FALSE(host->processPendingRestart());

    EXPECT_EQ(run("[typeof cc, typeof cc.Node, typeof __jsc__, boots, typeof mainRan].join()"),
        "object,function,object,1,undefined");
    EXPECT_EQ(js_proxy_count(), 0u);
    js_proxy* fresh = js_get_or_create_proxy<Node>(cx(), survivor);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->obj.get(), oldTwin);

    // A wrapper of the old context calls nothing.
    EXPECT_FALSE(wrapper->isLive());
    JS::RootedValueArray<0> none(cx());
    EXPECT_FALSE(wrapper->call(none));
    wrapper->release();
    survivor->release();
}

TEST_F(ScriptingCoreTest, UncaughtErrorsAreLoggedWithTheirStackAndRepeatsAreCounted)
{
    start();
    game.write("main.js",
        "function inner() { null.x = 1; }\n"
        "function outer() { inner(); }\n"
        "globalThis.fail = function fail() { outer(); };\n");
    ASSERT_TRUE(host->runScriptFile("main.js"));
    const int before = host->scriptErrorCount();
    Log log;
    // A callback that throws every frame.
    callGlobal("fail", 100);
    EXPECT_EQ(host->scriptErrorCount(), before + 100);
    // The scripts' end tells what is still uncounted.
    host->cleanup();

    const std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 4u);
    const std::string file = game.path() + "main.js";
    EXPECT_EQ(lines[0], "JS: " + file + ":1:20 TypeError: null has no properties");
    EXPECT_EQ(lines[1], "    at inner@" + file + ":1:20");
    EXPECT_EQ(lines[2], "    at outer@" + file + ":2:20");
    EXPECT_EQ(lines[3], "    at fail@" + file + ":3:37");
    // Then only counts (at most one a second), adding up to the repeats.
    long repeats = 0;
    for (size_t i = 4; i < lines.size(); ++i) {
        const std::string prefix = "JS: the same error again (";
        const std::string suffix = "): " + file + ":1:20 TypeError: null has no properties";
        ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        ASSERT_NE(lines[i].find(suffix), std::string::npos) << lines[i];
        repeats += std::stol(lines[i].substr(prefix.size()));
    }
    EXPECT_EQ(repeats, 99);
}

// A thrown error keeps its stack however many throws came before it in the
// context: thrown every call, it is one text, logged in full once and then
// counted; thrown after 60 caught ones, it has every frame.
TEST_F(ScriptingCoreTest, AThrownErrorKeepsItsStackHoweverManyThrowsCameBefore)
{
    struct Case {
        const char* what;
        std::string failBody;
        int calls;
    };
    const Case cases[] = {
        { "thrown every call", "outer();", 120 },
        { "thrown after 60 caught", "for (var i = 0; i < 60; ++i) try { outer(); } catch (e) {} outer();", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        const std::string failHead = "globalThis.fail = function fail() { ";
        game.write("main.js",
            "function inner() { throw new Error('thrown'); }\n"
            "function outer() { inner(); }\n"
                + failHead + c.failBody + " };\n");
        ASSERT_TRUE(host->runScriptFile("main.js"));
        Log log;
        callGlobal("fail", c.calls);
        host->cleanup();

        const std::vector<std::string> lines = log.lines();
        const std::string file = game.path() + "main.js";
        const std::string failColumn = std::to_string(failHead.size() + c.failBody.rfind("outer") + 1);
        const std::vector<std::string> full { "JS: " + file + ":1:26 Error: thrown", "    at inner@" + file + ":1:26",
            "    at outer@" + file + ":2:20", "    at fail@" + file + ":3:" + failColumn };
        const size_t head = std::min(lines.size(), full.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head), full);
        long repeats = 0;
        for (size_t i = head; i < lines.size(); ++i) {
            const std::string prefix = "JS: the same error again (";
            const bool counted = lines[i].rfind(prefix, 0) == 0;
            EXPECT_TRUE(counted) << lines[i];
            if (counted)
                repeats += std::stol(lines[i].substr(prefix.size()));
        }
        EXPECT_EQ(repeats, c.calls - 1);
    }
}

TEST_F(ScriptingCoreTest, AnInterruptEndsTheRunningScriptWhenTheHandlerSaysSo)
{
    start();
    static bool stopping = true;
    struct HandlerScope {
        HandlerScope()
        {
            ScriptingCore::setInterruptHandler([] { return !stopping; });
        }
        ~HandlerScope() { ScriptingCore::setInterruptHandler(nullptr); }
    } handler;
    Log log;
    game.write(
        "spin.js", "function spin() { for (;;) { } }\nglobalThis.spins = (globalThis.spins || 0) + 1;\nspin();\n");
    ScriptingCore::requestInterrupt();
    EXPECT_FALSE(host->runScriptFile("spin.js"));
    EXPECT_TRUE(log.contains("JS: the script was stopped"));
    EXPECT_TRUE(log.contains("    at spin@" + game.path() + "spin.js:1:"));
    EXPECT_EQ(host->scriptErrorCount(), 0) << "a stop is not a script error";
    // The next script runs until the next request, even with the handler
    // still saying stop.
    EXPECT_EQ(run("var n = 0; for (var i = 0; i < 100000; ++i) n += i; [spins, n].join()"), "1,4999950000");
    ScriptingCore::requestInterrupt();
    EXPECT_FALSE(host->runScriptFile("spin.js"));

    stopping = false;
    ScriptingCore::requestInterrupt();
    EXPECT_EQ(run("var n = 0; for (var i = 0; i < 100000; ++i) n += i; [spins, n].join()"), "2,4999950000");
}

TEST_F(ScriptingCoreTest, PromiseJobsRunAsTheEnginesCallIntoTheScriptsReturns)
{
    start();
    run("globalThis.order = [];"
        "globalThis.callback = function () {"
        "    order.push('callback');"
        "    Promise.resolve().then(function () { order.push('then'); });"
        "    (async function () { await null; order.push('await'); await null; order.push('await again'); })();"
        "    order.push('returns');"
        "};");
    JS::RootedObject function(cx(), object("callback"));
    JS::RootedValue functionValue(cx(), JS::ObjectValue(*function));
    JS::RootedValue result(cx());
    host->callFunctionValue(JS::UndefinedHandleValue, functionValue, JS::HandleValueArray::empty(), &result);
    EXPECT_FALSE(host->hasPendingJobs());
    EXPECT_EQ(run("order.join()"), "callback,returns,then,await,await again");

    // A callback that throws: its error is told first, then its jobs run.
    Log log;
    run("order = []; globalThis.failing = function () {"
        "    Promise.resolve().then(function () { order.push('then'); });"
        "    throw new Error('the callback failed');"
        "};");
    function = object("failing");
    functionValue.setObject(*function);
    host->callFunctionValue(JS::UndefinedHandleValue, functionValue, JS::HandleValueArray::empty(), &result);
    EXPECT_TRUE(log.contains("the callback failed"));
    EXPECT_EQ(run("order.join()"), "then");
}

TEST_F(ScriptingCoreTest, ARejectionNothingHandlesIsLoggedOnceWithItsStack)
{
    start();
    struct Case {
        const char* what;
        std::string code;
        std::string line; // the first line logged; empty: nothing is
        std::string frame = std::string(); // a line of its stack
    };
    const Case cases[] = {
        { "rejected with an error", "(function reject() { Promise.reject(new Error('nobody handles this')); })();",
            "JS: test.js:1:37 Uncaught (in promise) Error: nobody handles this", "    at reject@test.js:1:37" },
        { "an async function that throws after an await",
            "(async function late() { await null; throw new TypeError('thrown after an await'); })();",
            "JS: test.js:1:44 Uncaught (in promise) TypeError: thrown after an await", "    at late@test.js:1:44" },
        { "rejected with a value that is no error", "(function () { Promise.reject(42); })();",
            "JS: test.js:1:24 Uncaught (in promise) 42", "    at @test.js:1:24" },
        { "handled by a later job of the same turn",
            "var later = Promise.reject(new Error('handled later'));"
            "Promise.resolve().then(function () { later.catch(function () {}); });",
            "" },
        { "handled at once", "Promise.reject(new Error('caught')).catch(function () {});", "" },
        { "an error of the scripts' own class, named by a plain property",
            "class LevelError extends Error { constructor(m) { super(m); this.name = 'LevelError'; } }"
            "Promise.reject(new LevelError('no level 7'));",
            "Uncaught (in promise) LevelError: no level 7" },
        { "an error without a message", "Promise.reject(new RangeError());", "Uncaught (in promise) RangeError" },
        // Telling the reason runs none of its code: a toString that rejects
        // again (which would be told next, and so on for ever), a getter.
        { "a reason whose toString rejects again",
            "globalThis.ran = 0; var evil = { toString() { ++ran; Promise.reject(evil); return 'evil'; } };"
            "Promise.reject(evil);",
            "Uncaught (in promise) Object" },
        { "an error whose name is a getter",
            "globalThis.ran = 0; var e = new TypeError('x');"
            "Object.defineProperty(e, 'name', { get() { ++ran; return 'Got'; } }); Promise.reject(e);",
            "Uncaught (in promise) TypeError: x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        const int errorsBefore = host->scriptErrorCount();
        run(c.code);
        // Later turns say nothing more of it.
        run("1");
        host->runPendingJobs();
        size_t said = 0;
        for (const std::string& line : log.lines())
            said += line.find("Uncaught (in promise)") != std::string::npos;
        if (c.line.empty()) {
            EXPECT_EQ(said, 0u) << (log.lines().empty() ? "" : log.lines().front());
            EXPECT_EQ(host->scriptErrorCount(), errorsBefore);
            continue;
        }
        EXPECT_EQ(said, 1u);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_NE(log.lines().front().find(c.line), std::string::npos) << log.lines().front();
        if (!c.frame.empty()) {
            EXPECT_TRUE(log.contains(c.frame)) << log.lines().back();
        }
        // Told as a browser's console tells it: no script error of the run.
        EXPECT_EQ(host->scriptErrorCount(), errorsBefore);
        EXPECT_EQ(run("typeof ran == 'number' ? ran : 0"), "0") << "telling the reason ran script code";
        run("delete globalThis.ran");
    }
}

TEST_F(ScriptingCoreTest, RejectionsHandledInTheSameCallbackAreForgottenAndTheRestToldInOrder)
{
    start();
    struct Case {
        const char* what;
        std::string handle; // JavaScript run on the array `p` after the rejections
        std::vector<int> told; // the reasons told, in order
    };
    const Case cases[] = {
        { "every other one handled", "p.forEach(function (x, i) { if (i % 2) x.catch(function () {}); })",
            { 0, 2, 4 } },
        { "handled last to first", "p.slice().reverse().forEach(function (x) { x.catch(function () {}); })", {} },
        { "none handled", "", { 0, 1, 2, 3, 4, 5 } },
        { "handled twice over, then by a job",
            "p[1].catch(function () {}); p[1].then(null, function () {});"
            "Promise.resolve().then(function () { p[0].catch(function () {}); })",
            { 2, 3, 4, 5 } },
    };
    int base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        // Reasons of their own in each case: a line told before would only
        // be counted as a repeat.
        base += 10;
        run("var p = []; for (var i = 0; i < 6; ++i) p.push(Promise.reject(i + " + std::to_string(base) + "));"
            + c.handle);
        std::vector<int> told;
        for (const std::string& line : log.lines()) {
            const size_t at = line.find("Uncaught (in promise) ");
            if (at != std::string::npos)
                told.push_back(std::stoi(line.substr(at + 22)) - base);
        }
        EXPECT_EQ(told, c.told);
    }
    // A great many rejected and handled in one callback: none is told, and
    // nothing is left for later.
    Log log;
    EXPECT_EQ(run("var p = []; for (var i = 0; i < 100000; ++i) p.push(Promise.reject(i));"
                  "p.forEach(function (x) { x.catch(function () {}); }); p.length"),
        "100000");
    EXPECT_FALSE(log.contains("Uncaught"));
    EXPECT_FALSE(host->hasPendingJobs());
}

TEST_F(ScriptingCoreTest, AStopThatEndsAPromiseJobEndsTheJobsQueuedBehindIt)
{
    start();
    static std::atomic<bool> stopping { false };
    struct HandlerScope {
        HandlerScope()
        {
            ScriptingCore::setInterruptHandler([] { return !stopping.load(); });
        }
        ~HandlerScope() { ScriptingCore::setInterruptHandler(nullptr); }
    } handler;
    const struct {
        const char* what;
        const char* code;
    } cases[] = {
        { "two chains of jobs that never end",
            "(function a() { Promise.resolve().then(a); })(); (function b() { Promise.resolve().then(b); })();" },
        { "two async loops that await nothing",
            "(async function () { for (;;) await null; })(); (async function () { for (;;) await null; })();" },
        { "two chains that reject each time, nothing handling it",
            "(function c() { Promise.reject(new Error('again')); Promise.resolve().then(c); })();"
            "(function d() { Promise.resolve().then(d); })();" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        // The stop comes while the jobs run, as a watchdog's would.
        stopping = true;
        std::atomic<bool> drained { false };
        std::thread watchdog([&] {
            while (!drained) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ScriptingCore::requestInterrupt();
            }
        });
        run(c.code);
        drained = true;
        watchdog.join();
        stopping = false;
        EXPECT_TRUE(log.contains("JS: the script was stopped"));
        EXPECT_TRUE(log.contains("JS: the run is stopping: 1 promise job still queued did not run"));
        EXPECT_FALSE(host->hasPendingJobs());
        // What the scripts queue afterwards runs as usual.
        EXPECT_EQ(run("globalThis.after = []; Promise.resolve().then(function () { after.push('then'); });"
                      "(async function () { await null; after.push('await'); })(); 'queued'"),
            "queued");
        EXPECT_EQ(run("after.join()"), "then,await");
    }
}

TEST(ErrorRepeatLog, RepeatsAreCountedThenSummarisedOnceASecondWhileOtherErrorsCome)
{
    using calyx::script::ErrorRepeatLog;
    using std::chrono::milliseconds;
    const ErrorRepeatLog::Clock::time_point t0 {};
    const std::vector<std::string> a { "JS: a.js:1:1 A", "    at f@a.js:1:1" };
    const std::vector<std::string> b { "JS: b.js:2:2 B" };
    const auto again = [](int times, const char* what) {
        return "JS: the same error again (" + std::to_string(times) + (times == 1 ? " time): " : " times): ") + what;
    };
    Log log;
    ErrorRepeatLog repeats;
    repeats.report(a, t0);
    repeats.report(a, t0 + milliseconds(100));
    repeats.report(a, t0 + milliseconds(999));
    EXPECT_EQ(log.lines(), a) << "counted within the second";
    repeats.report(a, t0 + milliseconds(1000));
    repeats.report(a, t0 + milliseconds(1500));
    repeats.report(b, t0 + milliseconds(1600));
    repeats.report(a, t0 + milliseconds(1700));
    repeats.report(b, t0 + milliseconds(1800));
    repeats.report(a, t0 + milliseconds(2700));
    repeats.flush();
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {
            a[0], a[1], again(3, "a.js:1:1 A"), b[0], again(3, "a.js:1:1 A"), again(1, "b.js:2:2 B") }));

    // Forgotten after a flush, and past the errors it remembers.
    log.clear();
    repeats.report(a, t0);
    for (size_t i = 0; i < ErrorRepeatLog::kRemembered; ++i)
        repeats.report({ "JS: other " + std::to_string(i) }, t0);
    repeats.report(a, t0);
    EXPECT_EQ(log.count(), 2 + ErrorRepeatLog::kRemembered + 2);
}

TEST_F(ScriptingCoreTest, TeardownClosesTheLocalStoreAndARestartOpensItAgain)
{
    game.write("script/jsb_boot.js", "");
    gStorePath = game.path() + "first.sqlite";
    host->addRegistrationCallback(openStore);
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(localStorageSetItem("k", "first"));

    // Only a store the teardown closed opens at the new path.
    gStorePath = game.path() + "second.sqlite";
    host->restartVM();
    ASSERT_TRUE(localStorageIsOpen());
    EXPECT_EQ(localStorageGetItem("k"), "");
    ASSERT_TRUE(localStorageSetItem("k", "second"));

    host->cleanup();
    EXPECT_FALSE(localStorageIsOpen());
    gStorePath = game.path() + "first.sqlite";
    localStorageInit(gStorePath);
    EXPECT_EQ(localStorageGetItem("k"), "first");
    localStorageClose();
}
