#include "script/host/ScriptingCore.h"

#include "engine/base/Data.h"
#include "engine/base/Log.h"
#include "engine/base/Utils.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/core/view/Application.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/storage/LocalStorage.h"
#include "script/host/Binding.h"
#include "script/host/ScriptBytecode.h"
#include "script/host/ScriptErrorLog.h"
#include "script/host/ScriptLinkTables.h"
#include "script/host/ScriptRoots.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <js/Exception.h>
#include <js/Interrupt.h>
#include <js/Promise.h>
#include <js/Stack.h>
#include <js/Warnings.h>

namespace calyx::script {
void beginRootGeneration();
}

namespace {

ScriptingCore* gInstance = nullptr;
unsigned gContextGeneration = 0;
bool gLibraryInitialised = false;
int gLiveContexts = 0;

constexpr const char* kBootScript = "script/jsb_boot.js";
constexpr const char* kSourcePath = "script/host/ScriptingCore";

const JSClass kGlobalClass = { "global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr };

// The library cannot be initialised again after a shut-down: it stays up for
// the whole process and goes down at exit, once no context is left.
bool initialiseLibrary()
{
    if (gLibraryInitialised)
        return true;
    if (!JS_Init())
        return false;
    JS::SetProcessBuildIdOp(jsb_bytecode_build_id);
    gLibraryInitialised = true;
    std::atexit([] {
        if (gLiveContexts == 0)
            JS_ShutDown();
    });
    return true;
}

void discardWarning(JSContext*, JSErrorReport*) { }

// The most a slice of an incremental collection run between frames takes.
constexpr int64_t kSliceMilliseconds = 4;

void collectBetweenFrames()
{
    if (ScriptingCore* host = ScriptingCore::peekInstance()) {
        // Jobs queued by script code the engine ran outside a call guard.
        host->runPendingJobs();
        host->collectIfDue();
    }
}

// Untraced links follow their objects across moves and go when they die.
void sweepUntracedLinks(JSTracer* trc, void*)
{
    calyx::script::LinkTable::sweepAllUntraced(trc);
}

// The context that requestInterrupt reaches, and the number of requests under
// way: a context is destroyed only once no request can still reach it.
std::atomic<JSContext*> gInterruptibleContext { nullptr };
std::atomic<int> gInterruptRequestsUnderWay { 0 };
std::atomic<ScriptingCore::InterruptHandler> gInterruptHandler { nullptr };
// Odd while an outermost script call runs (scriptCallNumber).
std::atomic<uint64_t> gScriptCallNumber { 0 };

// The frames of a saved stack, innermost first, as "    at NAME@FILE:LINE:COLUMN".
void appendFrames(JSContext* cx, JS::HandleObject stack, std::vector<std::string>& lines)
{
    JS::RootedString frames(cx);
    if (stack && JS::BuildStackString(cx, nullptr, stack, &frames, 0, js::StackFormat::SpiderMonkey) && frames) {
        if (JS::UniqueChars text = JS_EncodeStringToUTF8(cx, frames)) {
            const std::string all(text.get());
            for (size_t start = 0; start < all.size();) {
                size_t end = all.find('\n', start);
                if (end == std::string::npos)
                    end = all.size();
                if (end > start)
                    lines.push_back("    at " + all.substr(start, end - start));
                start = end + 1;
            }
        }
    }
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
}

// Whether the interrupt handler ends the running script.
bool aStopEndsTheScript()
{
    ScriptingCore::InterruptHandler handler = gInterruptHandler.load();
    return handler && !handler();
}

bool onInterrupt(JSContext* cx)
{
    if (!aStopEndsTheScript())
        return true;
    std::vector<std::string> lines { "JS: the script was stopped" };
    JS::RootedObject stack(cx);
    if (JS::CaptureCurrentStack(cx, &stack))
        appendFrames(cx, stack, lines);
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
    for (const std::string& line : lines)
        calyx::logMessage("%s", line.c_str());
    return false;
}

// One for the process: errors of every context go to the same log.
calyx::script::ErrorRepeatLog& repeatLog()
{
    static calyx::script::ErrorRepeatLog log;
    return log;
}

struct Clients {
    std::vector<ScriptingCore::Tracer> tracers;
    std::vector<ScriptingCore::ShutdownStep> shutdownSteps;
    std::vector<ScriptingCore::ScheduleStep> scheduleSteps;
};

Clients& clients()
{
    static Clients* registered = new Clients();
    return *registered;
}

template <class Step> void addOnce(std::vector<Step>& steps, Step step)
{
    if (step && std::find(steps.begin(), steps.end(), step) == steps.end())
        steps.push_back(step);
}

} // namespace

unsigned ScriptingCore::contextGeneration()
{
    return gContextGeneration;
}

void ScriptingCore::countOutermostCall()
{
    gScriptCallNumber.fetch_add(1, std::memory_order_relaxed);
}

uint64_t ScriptingCore::scriptCallNumber()
{
    return gScriptCallNumber.load(std::memory_order_relaxed);
}

void ScriptingCore::addTracer(Tracer tracer)
{
    addOnce(clients().tracers, tracer);
}

void ScriptingCore::addShutdownStep(ShutdownStep step)
{
    addOnce(clients().shutdownSteps, step);
}

void ScriptingCore::addScheduleStep(ScheduleStep step)
{
    addOnce(clients().scheduleSteps, step);
}

void ScriptingCore::resumeSchedulesAndActions(js_proxy* proxy)
{
    for (ScheduleStep step : clients().scheduleSteps)
        step(proxy, ScheduleChange::Resume);
}

void ScriptingCore::pauseSchedulesAndActions(js_proxy* proxy)
{
    for (ScheduleStep step : clients().scheduleSteps)
        step(proxy, ScheduleChange::Pause);
}

void ScriptingCore::cleanupSchedulesAndActions(js_proxy* proxy)
{
    for (ScheduleStep step : clients().scheduleSteps)
        step(proxy, ScheduleChange::Cleanup);
}

std::string removeFileExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart)
        return path;
    return path.substr(0, dot);
}

ScriptingCore* ScriptingCore::getInstance()
{
    if (!gInstance)
        gInstance = new ScriptingCore();
    return gInstance;
}

ScriptingCore* ScriptingCore::peekInstance()
{
    return gInstance;
}

ScriptingCore::ScriptingCore()
{
    if (!gInstance)
        gInstance = this;
    _registrations.push_back(&ScriptingCore::registerDefaultNatives);
    jsb::HostHooks hooks;
    hooks.reportPendingException = &ScriptingCore::reportPendingException;
    hooks.reportFailedCall = &ScriptingCore::reportFailedCall;
    jsb::setHostHooks(hooks);
    // When the director ends, what the scripts still retain goes with the
    // scene, while the services its objects call on in their destructors
    // (caches, the GL view) still exist.
    static bool releasesAtTearDown = false;
    if (!releasesAtTearDown) {
        releasesAtTearDown = true;
        calyx::Director::addCachePurger(nullptr, [] {
            if (ScriptingCore* host = ScriptingCore::peekInstance(); host && host->getContext())
                calyx::script::engineLinks().giveBackScriptRetains();
        });
    }
}

ScriptingCore::~ScriptingCore()
{
    cleanup();
    if (gInstance == this)
        gInstance = nullptr;
}

ScriptingCore::LifecycleNatives& ScriptingCore::lifecycleNatives()
{
    static LifecycleNatives natives;
    return natives;
}

int ScriptingCore::getScriptType()
{
    return calyx::kScriptTypeJavascript;
}

void ScriptingCore::removeScriptHandler(int) { }

void ScriptingCore::addRegistrationCallback(RegistrationCallback callback)
{
    if (callback)
        _registrations.push_back(callback);
}

bool ScriptingCore::start()
{
    createRuntimeAndContext();
    _bootFailed = !_cx || !runScriptFile(kBootScript);
    return !_bootFailed;
}

JSObject* ScriptingCore::createGlobalObject()
{
    JS::RealmOptions options;
    options.creationOptions().setWeakRefsEnabled(JS::WeakRefSpecifier::EnabledWithoutCleanupSome);
    JS::RootedObject global(_cx, JS_NewGlobalObject(_cx, &kGlobalClass, nullptr, JS::DontFireOnNewGlobalHook, options));
    if (!global)
        return nullptr;
    JSAutoRealm realm(_cx, global);
    if (!JS::InitRealmStandardClasses(_cx))
        return nullptr;
    JS_FireOnNewGlobalObject(_cx, global);
    return global;
}

void ScriptingCore::createRuntimeAndContext()
{
    // A running host is torn down completely first: class records, compiled
    // scripts and wrappers of the old context must not outlive it.
    if (_cx)
        cleanup();
    if (!initialiseLibrary()) {
        calyx::logMessage("jsb: the script engine could not be initialised");
        return;
    }
    _cx = JS_NewContext(0x800000);
    ++gContextGeneration;
    if (!_cx) {
        calyx::logMessage("jsb: the script context could not be created");
        return;
    }
    ++gLiveContexts;
    // A new context is a new run of the game: what the native memory watch
    // learned of the last run does not hold for it.
    _heapWatch = {};
    JS_SetGCParameter(_cx, JSGC_MAX_BYTES, 0xFFFFFFFF);
    JS_SetNativeStackQuota(_cx, 500000);
    // Promise jobs run whenever the scripts hand control back to the engine
    // (runPendingJobs).
    _jobs.attach(_cx, &ScriptingCore::reportFailedJob, &ScriptingCore::reportUnhandledRejection);
    if (!JS::InitSelfHostedCode(_cx)) {
        calyx::logMessage("jsb: the script engine's built-in code could not be set up");
        destroyContext();
        return;
    }
    JS::SetWarningReporter(_cx, discardWarning);
    JS_AddInterruptCallback(_cx, onInterrupt);
    gInterruptibleContext.store(_cx);
    // A stop asked for before this context existed reaches its first script.
    if (gInterruptHandler.load())
        JS_RequestInterruptCallbackCanWait(_cx);
    JS_AddExtraGCRootsTracer(_cx, &ScriptingCore::traceRoots, this);
    JS_AddWeakPointerZonesCallback(_cx, sweepUntracedLinks, nullptr);
    calyx::script::beginRootGeneration();
    calyx::Director::addBetweenFramesStep(&collectBetweenFrames);

    JSObject* global = createGlobalObject();
    if (!global) {
        calyx::logMessage("jsb: the global object could not be created");
        destroyContext();
        return;
    }
    _global = global;

    JS::RootedObject rootedGlobal(_cx, global);
    JSAutoRealm realm(_cx, rootedGlobal);
    // The registrations run the engine's own script texts: restarts wait for
    // them, but they are no call of the game's that a stop could cut short.
    ++_scriptDepth;
    // Registrations may add callbacks; index so that added ones run too.
    for (size_t i = 0; i < _registrations.size(); ++i) {
        _registrations[i](_cx, rootedGlobal);
        if (JS_IsExceptionPending(_cx))
            reportPendingException(_cx);
    }
    // What `new` makes of its arguments: each class's maker as the
    // registrations defined it, before any script can replace one.
    jsb::recordMakers(_cx);
    --_scriptDepth;
}

void ScriptingCore::traceRoots(JSTracer* trc, void* data)
{
    auto* host = static_cast<ScriptingCore*>(data);
    JS::TraceEdge(trc, &host->_global, "global");
    JS::TraceEdge(trc, &host->_debugGlobal, "debug global");
    for (auto& entry : host->_scriptCache)
        JS::TraceEdge(trc, &entry.second, "compiled script");
    for (auto& entry : host->_scriptRoots)
        JS::TraceEdge(trc, &entry.first, "from-js");
    for (auto& entry : js_type_registry) {
        JS::TraceEdge(trc, &entry.second->proto, "prototype");
        JS::TraceEdge(trc, &entry.second->parentProto, "parent prototype");
        JS::TraceEdge(trc, &entry.second->maker, "maker");
    }
    host->_jobs.trace(trc);
    calyx::script::LinkTable::traceAll(trc);
    calyx::ScriptValueRoot::traceAll(trc);
    for (Tracer tracer : clients().tracers)
        tracer(trc);
}

void ScriptingCore::collectIfDue()
{
    if (!_cx)
        return;
    if (JS::IsIncrementalGCInProgress(_cx)) {
        JS::PrepareForIncrementalGC(_cx);
        JS::IncrementalGCSlice(_cx, JS::GCReason::INTER_SLICE_GC, js::SliceBudget(js::TimeBudget(kSliceMilliseconds)));
        return;
    }
    using calyx::script::NativeHeapWatch;
    const auto now = NativeHeapWatch::Clock::now();
    if (_heapWatch.lookDue(now) && _heapWatch.due(now)) {
        // Growth that was only the allocator's free pages calls for no
        // collection.
        NativeHeapWatch::giveBackFreePages();
        if (!_heapWatch.collectionDue(NativeHeapWatch::residentBytes())) {
            JS_MaybeGC(_cx);
            return;
        }
        const size_t allocated = NativeHeapWatch::allocatedBytes();
        JS_GC(_cx, JS::GCReason::TOO_MUCH_MALLOC);
        const size_t stays = NativeHeapWatch::allocatedBytes();
        const size_t freed = allocated > stays ? allocated - stays : 0;
        // What the finalizers freed goes back to the system: what stays is
        // what lives.
        NativeHeapWatch::giveBackFreePages();
        _heapWatch.collected(NativeHeapWatch::Clock::now(), freed, NativeHeapWatch::residentBytes());
        return;
    }
    JS_MaybeGC(_cx);
}

void ScriptingCore::removeAllProxies(JSContext*)
{
    calyx::script::engineLinks().clear();
}

void ScriptingCore::destroyContext()
{
    if (!_cx)
        return;
    _global = nullptr;
    _debugGlobal = nullptr;
    JSContext* published = _cx;
    gInterruptibleContext.compare_exchange_strong(published, nullptr);
    // A signal handler on another thread may be reaching the context right now.
    while (gInterruptRequestsUnderWay.load() != 0)
        std::this_thread::yield();
    JS_RemoveExtraGCRootsTracer(_cx, &ScriptingCore::traceRoots, this);
    JS_RemoveWeakPointerZonesCallback(_cx, sweepUntracedLinks);
    JS_DestroyContext(_cx);
    _cx = nullptr;
    --gLiveContexts;
}

void ScriptingCore::cleanup()
{
    // First the localStorage database: a restart opens it again when it
    // registers "sys.localStorage" anew.
    localStorageClose();
    if (_cx) {
        // What the scripts retained has no one left to release it: it goes
        // now, while its script objects and callbacks can still be told.
        calyx::script::engineLinks().giveBackScriptRetains();
        // Engine objects outlive the context: everything they hold of it goes
        // first, while the context can still see the barriers.
        for (ShutdownStep step : clients().shutdownSteps)
            step();
        removeAllProxies(_cx);
        _jobs.clear();
        _scriptCache.clear();
        _scriptRoots.clear();
        jsb_clear_class_registry();
        calyx::ScriptValueRoot::killAll();
        destroyContext();
    } else {
        jsb_clear_class_registry();
        _scriptCache.clear();
    }
    // Counts of repeated errors are told before the context they came from goes.
    repeatLog().flush();
    _restartPending = false;
    _bytecodeCompiles = 0;
    _sourceCompiles = 0;
}

void ScriptingCore::restartVM()
{
    cleanup();
    createRuntimeAndContext();
    if (_cx)
        runScriptFile(kBootScript);
}

void ScriptingCore::requestRestart()
{
    _restartPending = true;
    if (_restartQueued)
        return;
    // The director's scheduler runs queued functions after its timers, with
    // no script code on the stack.
    if (calyx::Director* director = calyx::Director::peekInstance()) {
        if (calyx::Scheduler* scheduler = director->getScheduler()) {
            _restartQueued = true;
            scheduler->performFunctionInCalyxThread([] {
                if (ScriptingCore* host = ScriptingCore::peekInstance()) {
                    host->_restartQueued = false;
                    if (!host->processPendingRestart() && host->_restartPending)
                        host->requestRestart();
                }
            });
        }
    }
}

void ScriptingCore::setInterruptHandler(InterruptHandler handler)
{
    gInterruptHandler.store(handler);
}

void ScriptingCore::requestInterrupt()
{
    gInterruptRequestsUnderWay.fetch_add(1);
    // The plain request takes a lock to wake a waiting thread, which a signal
    // handler must not; this one sets the engine's interrupt flags and nothing else.
    if (JSContext* cx = gInterruptibleContext.load())
        JS_RequestInterruptCallbackCanWait(cx);
    gInterruptRequestsUnderWay.fetch_sub(1);
}

bool ScriptingCore::processPendingRestart()
{
    if (!_restartPending || _scriptDepth > 0)
        return false;
    _restartPending = false;
    restartVM();
    return true;
}

void ScriptingCore::reportError(JSContext* cx, JSErrorReport* report)
{
    logScriptError(cx, report, nullptr);
}

bool ScriptingCore::reportPendingException(JSContext* cx)
{
    if (!JS_IsExceptionPending(cx))
        return false;
    // Reading the exception needs a realm; callers may have left theirs.
    mozilla::Maybe<JSAutoRealm> realm;
    JS::RootedObject global(cx, gInstance && gInstance->_cx == cx ? gInstance->_global.get() : nullptr);
    if (!JS::CurrentGlobalOrNull(cx) && global)
        realm.emplace(cx, global);
    JS::ExceptionStack stack(cx);
    if (!JS::StealPendingExceptionStack(cx, &stack)) {
        JS_ClearPendingException(cx);
        return true;
    }
    JS::ErrorReportBuilder builder(cx);
    if (builder.init(cx, stack, JS::ErrorReportBuilder::WithSideEffects)) {
        // An error is told with its name ("TypeError: ..."), as a browser
        // tells it; any other value as the engine words it.
        JS::RootedObject thrown(cx, stack.exception().isObject() ? &stack.exception().toObject() : nullptr);
        const bool isError = thrown && JS_ErrorFromException(cx, thrown);
        // An error's own stack, the one its first line's place comes from: the
        // engine records the stack of a throw statement for only the first
        // 50 or so throws of a context, and an error thrown every frame would
        // lose its stack, becoming a text of its own.
        JS::RootedObject frames(cx, thrown ? JS::ExceptionStackOrNull(thrown) : nullptr);
        if (!frames)
            frames = stack.stack();
        logScriptError(cx, builder.report(), frames, "", true, isError ? builder.toStringResult().c_str() : nullptr);
    } else if (gInstance)
        ++gInstance->_scriptErrors;
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
    // A call that failed outside every call guard held its jobs back until
    // its error was told.
    if (gInstance && gInstance->_cx == cx)
        gInstance->runPendingJobs();
    return true;
}

bool ScriptingCore::reportFailedJob(JSContext* cx)
{
    // A job that failed with nothing to catch, because the interrupt handler
    // stopped it: the jobs behind it (an endless chain among them) must not
    // keep the run from stopping.
    const bool stopped = !JS_IsExceptionPending(cx) && aStopEndsTheScript();
    reportFailedCall(cx);
    return !stopped;
}

void ScriptingCore::reportFailedCall(JSContext* cx)
{
    if (reportPendingException(cx))
        return;
    if (aStopEndsTheScript()) {
        if (gInstance && gInstance->_cx == cx)
            gInstance->runPendingJobs();
        return;
    }
    if (gInstance)
        ++gInstance->_scriptErrors;
    repeatLog().report({ "JS: a script ended without an exception it could catch: a native failed without raising "
                         "an error (an engine fault; the script's catch and finally blocks did not run)" },
        calyx::script::ErrorRepeatLog::Clock::now());
    if (gInstance && gInstance->_cx == cx)
        gInstance->runPendingJobs();
}

void ScriptingCore::runPendingJobs()
{
    if (!_cx || _scriptDepth > 0 || _runningJobs || !_global || JS_IsExceptionPending(_cx))
        return;
    _runningJobs = true;
    if (_jobs.hasWork()) {
        JS::RootedObject global(_cx, _global);
        JSAutoRealm realm(_cx, global);
        ScriptCallScope scope(this);
        _jobs.drain(_cx);
    }
    // The targets WeakRefs handed to the scripts that just ran are theirs
    // to keep no longer: the next collection may take them.
    JS::ClearKeptObjects(_cx);
    _runningJobs = false;
}

void ScriptingCore::reportUnhandledRejection(JSContext* cx, JS::HandleObject promise)
{
    if (JS::GetPromiseState(promise) != JS::PromiseState::Rejected)
        return;
    JS::RootedValue reason(cx, JS::GetPromiseResult(promise));
    // The stack the reason was made with when it is an error, else where
    // the promise was rejected.
    JS::RootedObject stack(cx);
    if (reason.isObject()) {
        JS::RootedObject error(cx, &reason.toObject());
        stack = JS::ExceptionStackOrNull(error);
    }
    if (!stack)
        stack = JS::GetPromiseResolutionSite(promise);
    JS::ExceptionStack exception(cx, reason, stack);
    JS::ErrorReportBuilder builder(cx);
    // Logged as a browser's console tells it, and not counted as a script
    // error: a game may leave a rejection for later on purpose. The reason
    // is described without running any of its code: a toString or a getter
    // of the scripts could do anything, rejecting again among other things.
    if (builder.init(cx, exception, JS::ErrorReportBuilder::NoSideEffects))
        logScriptError(cx, builder.report(), stack, "Uncaught (in promise) ", false, builder.toStringResult().c_str());
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
}

void ScriptingCore::logScriptError(JSContext* cx, JSErrorReport* report, JS::HandleObject stack,
    const char* messagePrefix, bool counted, const char* text)
{
    if (!report)
        return;
    if (gInstance && counted)
        ++gInstance->_scriptErrors;
    std::string message = text ? text : report->message().c_str() ? report->message().c_str() : "(no message)";
    // An error without a message reads as its name alone.
    if (text && message.size() >= 2 && message.compare(message.size() - 2, 2, ": ") == 0)
        message.resize(message.size() - 2);
    // A value that is no error reads "uncaught exception: VALUE"; under a
    // prefix of its own the value alone says it.
    constexpr std::string_view kUncaught = "uncaught exception: ";
    if (*messagePrefix && message.compare(0, kUncaught.size(), kUncaught) == 0)
        message.erase(0, kUncaught.size());
    std::vector<std::string> lines { std::string("JS: ") + (report->filename ? report->filename : "(unknown)") + ":"
        + std::to_string(report->lineno) + ":" + std::to_string(report->column) + " " + messagePrefix + message };
    appendFrames(cx, stack, lines);
    repeatLog().report(lines, calyx::script::ErrorRepeatLog::Clock::now());
}

JSScript* ScriptingCore::findCachedScript(const char* path)
{
    if (!path)
        return nullptr;
    auto found = _scriptCache.find(removeFileExtension(path) + ".jsc");
    if (found != _scriptCache.end())
        return found->second.get();
    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    if (!files)
        return nullptr;
    found = _scriptCache.find(files->fullPathForFilename(path));
    return found == _scriptCache.end() ? nullptr : found->second.get();
}

void ScriptingCore::compileScriptFile(const char* path, JS::HandleObject globalArg, JSContext* cxArg)
{
    if (!path || !_cx || findCachedScript(path))
        return;
    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    if (!files)
        return;
    JSContext* cx = cxArg ? cxArg : _cx;
    JS::RootedObject global(cx, globalArg ? globalArg.get() : _global.get());
    JSAutoRealm realm(cx, global);

    const std::string bytecodePath = removeFileExtension(path) + ".jsc";
    if (files->isFileExist(bytecodePath)) {
        calyx::Data data = files->getDataFromFile(bytecodePath);
        if (!data.isNull()) {
            JS::CompileOptions options(cx);
            options.setFileAndLine(bytecodePath.c_str(), 1);
            JS::Stencil* stencil = nullptr;
            JS::TranscodeRange range(data.getBytes(), static_cast<size_t>(data.getSize()));
            if (JS::DecodeStencil(cx, JS::DecodeOptions(options), range, &stencil) == JS::TranscodeResult::Ok
                && stencil) {
                JS::RootedScript script(cx, JS::InstantiateGlobalStencil(cx, JS::InstantiateOptions(options), stencil));
                JS::StencilRelease(stencil);
                if (script) {
                    _scriptCache[bytecodePath] = script.get();
                    ++_bytecodeCompiles;
                    return;
                }
            } else if (stencil) {
                JS::StencilRelease(stencil);
            }
            calyx::logMessage("jsb: %s is not bytecode of this engine build; using the source", bytecodePath.c_str());
        }
    }
    // A failed decode may leave its error pending; the source gets a clean
    // start.
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);

    const std::string fullPath = files->fullPathForFilename(path);
    if (!files->isFileExist(fullPath))
        return;
    calyx::Data source = files->getDataFromFile(fullPath);
    JS::CompileOptions options(cx);
    options.setFileAndLine(fullPath.c_str(), 1);
    JS::SourceText<mozilla::Utf8Unit> text;
    const char* bytes = source.isNull() ? "" : reinterpret_cast<const char*>(source.getBytes());
    const size_t length = source.isNull() ? 0 : static_cast<size_t>(source.getSize());
    if (!text.init(cx, bytes, length, JS::SourceOwnership::Borrowed))
        return;
    JS::RootedScript script(cx, JS::Compile(cx, options, text));
    if (!script)
        return;
    _scriptCache[fullPath] = script.get();
    ++_sourceCompiles;
}

bool ScriptingCore::runScriptFile(const char* path, JS::HandleObject globalArg, JSContext* cxArg)
{
    if (!path)
        return false;
    if (_scriptDepth == 0)
        processPendingRestart();
    if (!_cx)
        return false;
    JSContext* cx = cxArg ? cxArg : _cx;
    JS::RootedObject global(cx, globalArg ? globalArg.get() : _global.get());
    return executeCached(cx, global, path);
}

bool ScriptingCore::executeCached(JSContext* cx, JS::HandleObject global, const char* path)
{
    ScriptCallScope scope(this);
    JSAutoRealm realm(cx, global);
    compileScriptFile(path, global, cx);
    JS::RootedScript script(cx, findCachedScript(path));
    if (!script) {
        // A syntax error is a script error of the file: at the top level it
        // goes to the log; inside "require" the caller may catch it.
        if (_scriptDepth == 1)
            reportPendingException(cx);
        return false;
    }
    JS::RootedValue ignored(cx);
    const bool ok = JS_ExecuteScript(cx, script, &ignored);
    // Inside "require" the error goes on to the calling script, which may
    // catch it; one that nothing catches is reported where it ends a run,
    // with the stack of the throw.
    if (!ok && _scriptDepth == 1) {
        calyx::logMessage("File\t%s\t(evaluatedOK == JS_FALSE)", path);
        reportFailedCall(cx);
    }
    return ok;
}

JS::Value js_evaluate_string(JSContext* cx, JS::HandleObject scope, const char* text)
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    if (!host || !host->getGlobal() || !text)
        return JS::UndefinedValue();
    JS::RootedObject global(cx, host->getGlobal());
    JSAutoRealm realm(cx, global);
    JS::CompileOptions options(cx);
    options.setFileAndLine("(string)", 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(cx, text, std::strlen(text), JS::SourceOwnership::Borrowed)) {
        ScriptingCore::reportPendingException(cx);
        return JS::UndefinedValue();
    }
    // Registration texts are evaluated in the global object; other scopes
    // are not used by any caller.
    (void)scope;
    JS::RootedValue result(cx);
    const bool ok = JS::Evaluate(cx, options, source, &result);
    if (!ok) {
        ScriptingCore::reportPendingException(cx);
        return JS::UndefinedValue();
    }
    return result;
}

void ScriptingCore::callFunctionValue(
    JS::HandleValue thisv, JS::HandleValue fn, const JS::HandleValueArray& args, JS::MutableHandleValue result)
{
    if ((thisv.isUndefined() && fn.isUndefined()) || !_cx)
        return;
    JS::RootedObject global(_cx, _global);
    JSAutoRealm realm(_cx, global);
    JS::RootedObject thisObj(_cx, thisv.isObject() ? &thisv.toObject() : nullptr);
    ScriptCallScope scope(this);
    if (!JS_CallFunctionValue(_cx, thisObj, fn, args, result))
        reportFailedCall(_cx);
}

bool ScriptingCore::setReservedSlot(uint32_t index, JS::HandleObject obj, JS::HandleValue value)
{
    if (!obj || index >= JSCLASS_RESERVED_SLOTS(JS::GetClass(obj)))
        return false;
    // The link's own slots are the host's: a value there would stand for an
    // engine object.
    if (jsb_has_link_slots(JS::GetClass(obj)) && index >= kJsbLinkSlot)
        return false;
    JS::SetReservedSlot(obj, index, value);
    return true;
}

void ScriptingCore::removeScriptObject(calyx::Ref* object)
{
    js_proxy* proxy = js_proxy_find_by_native(object);
    if (!proxy)
        return;
    // A node destroyed without its cleanup would leave schedules that call
    // into an object nothing keeps alive.
    cleanupSchedulesAndActions(proxy);
    js_proxy_unlink(proxy, nullptr);
}

// --- natives ------------------------------------------------------------------

// The natives below that answer nothing answer undefined: the engine would
// otherwise hand the callee back as the result.

bool JSB_core_forceGC(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    JS_GC(cx);
    return true;
}

bool JSB_core_dumpRoot(JSContext*, unsigned argc, JS::Value* vp)
{
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

bool JSB_core_addGCRootObject(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "JSB_core_addGCRootObject", kSourcePath);
    JS::CallArgs& args = call.args();
    args.rval().setUndefined();
    if (argc != 1)
        return call.countError(1, jsb::Report::Raised);
    JS::RootedObject obj(cx);
    if (!args[0].isNullOrUndefined() && !JS_ValueToObject(cx, args[0], &obj))
        return false;
    ScriptingCore* host = ScriptingCore::getInstance();
    if (obj) {
        // Roots count: each add needs its own remove.
        for (auto& entry : host->_scriptRoots) {
            if (entry.first == obj) {
                ++entry.second;
                return true;
            }
        }
        host->_scriptRoots.emplace_back(JS::Heap<JSObject*>(obj), 1);
    }
    return true;
}

bool JSB_core_removeGCRootObject(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "JSB_core_removeGCRootObject", kSourcePath);
    JS::CallArgs& args = call.args();
    args.rval().setUndefined();
    if (argc != 1)
        return call.countError(1, jsb::Report::Raised);
    JS::RootedObject obj(cx);
    if (!args[0].isNullOrUndefined() && !JS_ValueToObject(cx, args[0], &obj))
        return false;
    ScriptingCore* host = ScriptingCore::getInstance();
    auto& roots = host->_scriptRoots;
    for (auto it = roots.begin(); obj && it != roots.end(); ++it) {
        if (it->first == obj) {
            if (--it->second == 0) {
                it->first = nullptr;
                roots.erase(it);
            }
            break;
        }
    }
    return true;
}

bool JSB_core_executeScript(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "JSB_core_executeScript", kSourcePath);
    JS::CallArgs& args = call.args();
    // The name the script called ("require" or "executeScript"), for a file
    // not found; read before the result takes the callee's slot.
    JS::RootedObject callee(cx, &args.callee());
    args.rval().setUndefined();
    if (argc == 0)
        return true;
    JS::RootedString pathString(cx, JS::ToString(cx, args[0]));
    if (!pathString)
        return false;
    JS::UniqueChars path = JS_EncodeStringToUTF8(cx, pathString);
    if (!path)
        return false;
    if (argc == 2 && args[1].isString()) {
        JS::RootedString nameString(cx, args[1].toString());
        JS::UniqueChars name = JS_EncodeStringToUTF8(cx, nameString);
        return call.fail(
            (std::string("Invalid global object: ") + (name ? name.get() : "")).c_str(), jsb::Report::Raised);
    }
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    ScriptingCore* host = ScriptingCore::getInstance();
    // The caller is script code whatever called it (a plug-in's callback
    // too): the file's errors go on to it rather than to the log.
    ScriptingCore::ScriptCallScope caller(host);
    if (host->runScriptFile(path.get(), global, cx))
        return true;
    // A file that failed to compile or threw left its error pending for the
    // caller; one that was not found left nothing: that is said too.
    if (JS_IsExceptionPending(cx))
        return false;
    const std::string name = jsb::functionName(cx, callee, "executeScript");
    return jsb_raise(cx, "%s: no script file \"%s\" was found (neither it nor its .jsc form, along the search paths)",
        name.c_str(), path.get());
}

bool JSB_core_log(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (argc == 0)
        return true;
    return JS::ToString(cx, args[0]) != nullptr;
}

namespace {
bool countOfTheGetters(jsb::Call& call, const char* function)
{
    return call.argc() == 0
        || call.fail(
            "", jsb::Text::InvalidNumberOfArguments, (std::string(" in ") + function).c_str(), jsb::Report::Raised);
}
} // namespace

bool JSB_core_getPlatform(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "JSB_core_getPlatform", kSourcePath);
    JS::CallArgs& args = call.args();
    if (!countOfTheGetters(call, "__getPlatform"))
        return false;
    int platform;
    if (calyx::Application* app = calyx::Application::getInstance())
        platform = app->getTargetPlatform();
    else
        platform = calyx::platform::deviceProfile().idiom == calyx::platform::DeviceProfile::Idiom::Pad ? 5 : 4;
    args.rval().setInt32(platform);
    return true;
}

bool JSB_core_getOS(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "JSB_core_getOS", kSourcePath);
    JS::CallArgs& args = call.args();
    if (!countOfTheGetters(call, "__getOS"))
        return false;
    JSString* os = JS_NewStringCopyZ(cx, "iOS");
    if (!os)
        return false;
    args.rval().setString(os);
    return true;
}

bool JSB_core_getVersion(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "JSB_core_getVersion", kSourcePath);
    JS::CallArgs& args = call.args();
    if (!countOfTheGetters(call, "__getVersion"))
        return false;
    char version[256];
    std::snprintf(version, sizeof version - 1, "%s", calyx::engineVersion());
    JSString* text = JS_NewStringCopyZ(cx, version);
    if (!text)
        return false;
    args.rval().setString(text);
    return true;
}

bool JSB_core_restartVM(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "JSB_core_restartVM", kSourcePath);
    JS::CallArgs& args = call.args();
    if (argc != 0)
        return call.countError(0, jsb::Report::Logged);
    // The context cannot go while this native runs in it: the restart waits
    // until no script code is on the stack.
    ScriptingCore::getInstance()->requestRestart();
    args.rval().setUndefined();
    return true;
}

void ScriptingCore::registerDefaultNatives(JSContext* cx, JS::HandleObject global)
{
    JS::RootedValue ccValue(cx);
    JS::RootedObject cc(cx);
    if (!JS_GetProperty(cx, global, "cc", &ccValue))
        return;
    if (ccValue.isUndefined()) {
        cc = JS_NewPlainObject(cx);
        if (!cc)
            return;
        ccValue.setObject(*cc);
        JS_SetProperty(cx, global, "cc", ccValue);
    } else if (!JS_ValueToObject(cx, ccValue, &cc)) {
        return;
    }

    JS::RootedObject jsc(cx, JS_NewPlainObject(cx));
    if (!jsc)
        return;
    JS::RootedValue jscValue(cx, JS::ObjectValue(*jsc));
    JS_SetProperty(cx, global, "__jsc__", jscValue);

    constexpr unsigned ERP = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;
    JS_DefineFunction(cx, jsc, "garbageCollect", JSB_core_forceGC, 0, ERP);
    JS_DefineFunction(cx, jsc, "dumpRoot", JSB_core_dumpRoot, 0, ERP);
    JS_DefineFunction(cx, jsc, "addGCRootObject", JSB_core_addGCRootObject, 1, ERP);
    JS_DefineFunction(cx, jsc, "removeGCRootObject", JSB_core_removeGCRootObject, 1, ERP);
    JS_DefineFunction(cx, jsc, "executeScript", JSB_core_executeScript, 1, ERP);

    // The global functions are the game's to replace (kJsbGlobalFunctionFlags);
    // nothing of the engine calls them by name.
    constexpr unsigned kGameReplaceable = kJsbGlobalFunctionFlags;
    JS_DefineFunction(cx, global, "require", JSB_core_executeScript, 1, kGameReplaceable);
    JS_DefineFunction(cx, global, "log", JSB_core_log, 0, kGameReplaceable);
    JS_DefineFunction(cx, global, "executeScript", JSB_core_executeScript, 1, kGameReplaceable);
    JS_DefineFunction(cx, global, "forceGC", JSB_core_forceGC, 0, kGameReplaceable);
    JS_DefineFunction(cx, global, "__getPlatform", JSB_core_getPlatform, 0, kGameReplaceable);
    JS_DefineFunction(cx, global, "__getOS", JSB_core_getOS, 0, kGameReplaceable);
    JS_DefineFunction(cx, global, "__getVersion", JSB_core_getVersion, 0, kGameReplaceable);
    JS_DefineFunction(cx, global, "__restartVM", JSB_core_restartVM, 0, kGameReplaceable | JSPROP_ENUMERATE);
}
