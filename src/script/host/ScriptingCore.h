#pragma once

// The script host: the one JavaScript context of the process, its global
// object, the registration of natives, running script files (preferring their
// ".jsc" bytecode), restarting, and the engine's script engine (every engine
// event reaches scripts through it).
//
// Main thread only. The engine library is initialised once per process; a
// restart keeps it and rebuilds the context.

#include "engine/base/ScriptSupport.h"
#include "script/host/NativeHeapWatch.h"
#include "script/host/ScriptEngineHeaders.h"
#include "script/host/ScriptJobQueue.h"
#include "script/host/ScriptLink.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace calyx {
class Touch;
class Event;
} // namespace calyx

// The record of node, menu and component events (native object, pointer to the
// int action).
using NodeEventData = calyx::ScriptEventObjectData;
// The record of touch events: the touch, or a std::vector<calyx::Touch*>.
using TouchEventData = calyx::ScriptEventTouchData;
using TouchesEventData = calyx::ScriptEventTouchData;

// The path up to its extension: without the last "." of its last path
// component and what follows; unchanged when that component has no "." or
// starts with its only ".". "a.b/main" stays "a.b/main".
std::string removeFileExtension(const std::string& path);

// The attributes of the functions the host defines on the global object (and
// of "console.log"): writable and configurable, as a browser's window
// functions are, so that a game's own global of the same name ("var log =
// ...", "function require() {}") replaces the host's.
constexpr unsigned kJsbGlobalFunctionFlags = 0;

class ScriptingCore : public calyx::ScriptEngineProtocol {
public:
    // Fills the global object with natives; runs once per context, in the
    // order added, inside the global's realm.
    using RegistrationCallback = void (*)(JSContext* cx, JS::HandleObject global);

    // The one host, created on first call.
    static ScriptingCore* getInstance();
    // The host when one exists, else null.
    static ScriptingCore* peekInstance();
    // Counts the contexts made in the process: what is kept per context
    // (pinned property names) is made again when it changes.
    static unsigned contextGeneration();

    ScriptingCore();
    // Tears the context down (cleanup).
    ~ScriptingCore() override;

    // --- the engine's script engine -----------------------------------------
    // 2: JavaScript.
    int getScriptType() override;
    // Drops the link and the twin's root of a destroyed engine object, and the
    // script schedules of its twin.
    void removeScriptObject(calyx::Ref* object) override;
    // Nothing: scripts here use no handler ids.
    void removeScriptHandler(int handler) override;
    // Node, menu-click, single-touch, multi-touch and component events; every
    // other kind answers 0.
    int sendEvent(calyx::ScriptEvent* event) override;
    // Calls the global "__onParseConfig"(kind, text); answers the call's success.
    bool parseConfig(int kind, const std::string& text) override;

    // --- lifecycle ------------------------------------------------------------
    // Appends a registration callback; callbacks run when a context is made.
    void addRegistrationCallback(RegistrationCallback callback);
    // Creates the context and runs "script/jsb_boot.js"; answers whether both
    // worked. The outcome is remembered (bootFailed).
    bool start();
    // (Re)creates the context and global object and runs every registration
    // callback. On a running host it first tears the old context down
    // completely (as a restart does).
    void createRuntimeAndContext();
    // Runs a script file: compiles it unless cached, then executes it in
    // `global` (null: the host's global). Answers false when the script cannot
    // be compiled or throws; a thrown error is written to the log with its file
    // and line.
    bool runScriptFile(const char* path, JS::HandleObject global = nullptr, JSContext* cx = nullptr);
    // Compiles into the cache: the ".jsc" bytecode beside the path when it
    // exists and decodes, else the source. Nothing on failure.
    void compileScriptFile(const char* path, JS::HandleObject global = nullptr, JSContext* cx = nullptr);
    // The cached script of a path (bytecode key first, then the source's full
    // path), or null.
    JSScript* findCachedScript(const char* path);
    // Number of scripts compiled from bytecode and from source since the
    // context was made (tests).
    int bytecodeCompileCount() const { return _bytecodeCompiles; }
    int sourceCompileCount() const { return _sourceCompiles; }

    // Calls `fn` with `thisv` as this; nothing when both are undefined. The
    // call's success is not reported; a thrown error goes to the log.
    void callFunctionValue(
        JS::HandleValue thisv, JS::HandleValue fn, const JS::HandleValueArray& args, JS::MutableHandleValue result);
    // Stores a value in a reserved slot of the object; false when the slot
    // does not exist or holds the object's link.
    bool setReservedSlot(uint32_t index, JS::HandleObject obj, JS::HandleValue value);

    // Tears the context down and makes a new one, then runs
    // "script/jsb_boot.js" (not "main.js"). Must not be called while script
    // code is running: scripts ask with requestRestart.
    void restartVM();
    // Asks for a restart once no script code is running: at the director's
    // next scheduler tick, or at processPendingRestart.
    void requestRestart();
    bool isRestartPending() const { return _restartPending; }
    // Runs a requested restart when no script code is running; answers
    // whether it ran.
    bool processPendingRestart();
    // Tears the context down: links, roots, wrappers, compiled scripts and
    // the class registry go; the engine library stays initialised.
    void cleanup();
    // Removes every link (and the roots of the linked script objects).
    static void removeAllProxies(JSContext* cx);

    // --- collection -------------------------------------------------------------
    // Runs a collection when one is due, if any: the next slice of an
    // incremental one under way; a whole one when the process's resident
    // memory is still past its allowance once the allocator's free pages
    // went back (NativeHeapWatch: the garbage of the scripts keeps engine
    // objects, requests and sockets), after which the free pages go back
    // again and the watch learns what it freed (one that freed little makes
    // the next wait for more growth, and longer); else what
    // the script engine's own heuristics ask for (the heap, or the native
    // memory natives tell it of, grew past its trigger, or nearly so). The
    // host leaves incremental collection off, so a due collection runs whole;
    // with it on, each call runs a slice of about 4 ms. With nothing due it
    // costs a clock read and a few comparisons (and a read of the process's
    // memory a few times a second) and allocates nothing. The director runs it
    // between frames, so scripts that drop objects holding native memory
    // (answered requests, closed sockets, widgets) need not call forceGC().
    void collectIfDue();

    // --- errors ---------------------------------------------------------------
    // Writes a script error with its file and line to the engine log, as
    // ScriptErrorLog.h describes (repeats of one error are counted, not
    // logged again).
    static void reportError(JSContext* cx, JSErrorReport* report);
    // Reports and clears the pending exception, if any, with the stack it was
    // thrown with; answers whether one was pending.
    static bool reportPendingException(JSContext* cx);
    // For a call into script code (a function, a callback, a file) that
    // answered false: reports the pending exception as above. With none
    // pending the script was ended without one (a native refused without
    // raising an error, so no `catch` or `finally` of the script ran): that
    // is logged and counted as a script error too, never passed over. A stop
    // of the interrupt handler (below) has its own line and is not counted.
    static void reportFailedCall(JSContext* cx);
    // Script errors reported since the host was made (uncaught errors of
    // files, callbacks and events).
    int scriptErrorCount() const { return _scriptErrors; }
    // Whether start() failed (no context, or the boot script failed).
    bool bootFailed() const { return _bootFailed; }

    // --- access ---------------------------------------------------------------
    JSContext* getContext() const { return _cx; }
    JSObject* getGlobal() const { return _global.get(); }
    // Whether script code of the host is running (a native may be on the stack).
    bool isRunningScript() const { return _scriptDepth > 0; }

    // --- engine events (main thread) -------------------------------------------
    // Calls owner's method `name` when the owner's property of that name holds
    // something callable; answers the call's success. A property that is
    // missing or holds anything else (undefined, null, a number) is passed
    // over quietly: false, nothing called.
    bool callOwnerMethod(
        JS::HandleValue owner, const char* name, const JS::HandleValueArray& args, JS::MutableHandleValue result);
    bool callOwnerMethod(JS::HandleValue owner, const char* name, const JS::HandleValueArray& args);
    // True when obj's property `name` is neither undefined nor null and is not
    // a function implemented by `native`.
    bool isMethodOverriddenInScript(JS::HandleObject obj, const std::string& name, JSNative native);

    bool handleNodeEvent(void* data);
    bool handleMenuClickedEvent(void* data);
    bool handleComponentEvent(void* data);
    // `result` (may be null) receives the method's return value; without it
    // the answer is true only when the method returned the boolean true.
    bool handleTouchEvent(void* nativeTarget, int code, calyx::Touch* touch, calyx::Event* event,
        JS::MutableHandleValue* result = nullptr);
    bool handleTouchesEvent(void* nativeTarget, int code, const std::vector<calyx::Touch*>& touches,
        calyx::Event* event, JS::MutableHandleValue* result = nullptr);
    bool handleMouseEvent(void* nativeTarget, int type, calyx::Event* event, JS::MutableHandleValue* result = nullptr);
    bool handleKeyboardEvent(void* nativeTarget, int keyCode, bool pressed, calyx::Event* event);
    // The touch delegate's entry points; always answer 1.
    int executeDelegateTouchesEvent(int code, const std::vector<calyx::Touch*>& touches, JSObject* delegate);
    int executeDelegateTouchEvent(int code, calyx::Touch* touch, JSObject* delegate);
    int executeDelegateTouchEventWithResult(
        int code, calyx::Touch* touch, JSObject* delegate, JS::MutableHandleValue result);
    // Resume, pause or remove the script schedules of a linked object (by
    // the schedule steps of the host's clients).
    void resumeSchedulesAndActions(js_proxy* proxy);
    void pauseSchedulesAndActions(js_proxy* proxy);
    void cleanupSchedulesAndActions(js_proxy* proxy);

    // --- clients ----------------------------------------------------------------
    // Parts of the host that keep script values of their own (script
    // schedules, touch delegates) register their steps here instead of the
    // host naming them. Process-wide, for every host; a step registered twice
    // runs once. Steps run in the order they were registered.
    enum class ScheduleChange { Resume, Pause, Cleanup };
    // Traces what the client keeps (with the host's roots, every collection).
    using Tracer = void (*)(JSTracer* trc);
    // Drops what the client keeps while the context still lives (cleanup).
    using ShutdownStep = void (*)();
    // Follows a linked object's node lifecycle: entering resumes its script
    // schedules, exiting pauses them, cleanup and destruction remove them.
    using ScheduleStep = void (*)(js_proxy* proxy, ScheduleChange change);
    static void addTracer(Tracer tracer);
    static void addShutdownStep(ShutdownStep step);
    static void addScheduleStep(ScheduleStep step);

    // The host's own natives: "cc", "__jsc__" and the global functions.
    static void registerDefaultNatives(JSContext* cx, JS::HandleObject global);

    // The native functions that count as "not overridden" for the lifecycle
    // methods of nodes and components. Registrations of the node and
    // component classes set them; unset (null) means any function overrides.
    struct LifecycleNatives {
        JSNative nodeOnEnter = nullptr;
        JSNative nodeOnExit = nullptr;
        JSNative nodeOnEnterTransitionDidFinish = nullptr;
        JSNative nodeOnExitTransitionDidStart = nullptr;
        JSNative componentOnEnter = nullptr;
        JSNative componentOnExit = nullptr;
        JSNative componentUpdate = nullptr;
    };
    static LifecycleNatives& lifecycleNatives();

    // Marks script code running for the guard's lifetime (restarts wait).
    // Every call from the engine into the scripts runs inside one: when the
    // outermost guard ends, the promise jobs the scripts queued run
    // (runPendingJobs).
    class ScriptCallScope {
    public:
        explicit ScriptCallScope(ScriptingCore* host)
            : _host(host)
        {
            if (_host->_scriptDepth++ == 0)
                countOutermostCall();
        }
        ~ScriptCallScope()
        {
            if (--_host->_scriptDepth == 0) {
                countOutermostCall();
                _host->runPendingJobs();
            }
        }
        ScriptCallScope(const ScriptCallScope&) = delete;
        ScriptCallScope& operator=(const ScriptCallScope&) = delete;

    private:
        ScriptingCore* _host;
    };

    // --- promise jobs ---------------------------------------------------------------
    // Runs the promise jobs queued so far (reactions of `then`, continuations
    // of `await`, and the jobs these queue in turn) until none is left, then
    // logs each rejected promise that still has no handler, once, with its
    // stack ("JS: FILE:LINE:COLUMN Uncaught (in promise) MESSAGE"; not counted
    // as a script error), and lets go of the objects WeakRefs kept alive for the
    // scripts that ran. Nothing while script code is running or an
    // exception waits to be reported: the outermost call guard runs it as it
    // ends, and a failed call once its error is reported. A job that throws
    // is reported as a failed callback is.
    void runPendingJobs();
    // Whether promise jobs or unreported rejections wait (tests).
    bool hasPendingJobs() const { return _jobs.hasWork(); }

    // A number the main thread changes as each outermost script call begins
    // and as it ends: odd while one runs. Any thread may read it: the same
    // odd number seen twice some time apart is one call that ran all along.
    static uint64_t scriptCallNumber();

    // --- stopping scripts that do not end ----------------------------------------
    // Decides, on the main thread, whether the running script goes on after
    // requestInterrupt(): false ends it at once with an uncatchable error (its
    // caller sees a failed call with no exception; "JS: the script was
    // stopped" and the script's stack are logged). Scripts that start
    // afterwards run as usual until the next request. The engine also checks
    // for its own reasons, so the handler must answer true when it has
    // nothing to stop. Null (the default): scripts are never stopped.
    using InterruptHandler = bool (*)();
    static void setInterruptHandler(InterruptHandler handler);
    // Makes the running script (or the next one to start) consult the
    // interrupt handler soon, even inside a loop that never ends.
    // Async-signal-safe and callable from any thread: it only touches atomics.
    static void requestInterrupt();

private:
    static void countOutermostCall();
    static void reportUnhandledRejection(JSContext* cx, JS::HandleObject promise);
    // A promise job failed: reports it as reportFailedCall does; answers
    // false when a stop ended it.
    static bool reportFailedJob(JSContext* cx);
    static void traceRoots(JSTracer* trc, void* data);
    static void logScriptError(JSContext* cx, JSErrorReport* report, JS::HandleObject stack,
        const char* messagePrefix = "", bool counted = true, const char* text = nullptr);
    JSObject* createGlobalObject();
    void destroyContext();
    bool executeCached(JSContext* cx, JS::HandleObject global, const char* path);

    JSContext* _cx = nullptr;
    JS::Heap<JSObject*> _global;
    // A further global "executeScript" can be asked for by name; never set.
    JS::Heap<JSObject*> _debugGlobal;
    std::vector<RegistrationCallback> _registrations;
    std::unordered_map<std::string, JS::Heap<JSScript*>> _scriptCache;
    // Objects rooted by "__jsc__.addGCRootObject", with their root counts.
    std::vector<std::pair<JS::Heap<JSObject*>, int>> _scriptRoots;
    calyx::script::JobQueue _jobs;
    calyx::script::NativeHeapWatch _heapWatch;
    int _scriptDepth = 0;
    bool _runningJobs = false;
    int _scriptErrors = 0;
    int _bytecodeCompiles = 0;
    int _sourceCompiles = 0;
    bool _restartPending = false;
    bool _restartQueued = false;
    bool _bootFailed = false;

    friend bool JSB_core_addGCRootObject(JSContext* cx, unsigned argc, JS::Value* vp);
    friend bool JSB_core_removeGCRootObject(JSContext* cx, unsigned argc, JS::Value* vp);
};

// The value of a script text evaluated in `scope` (file "(string)", line 1),
// or undefined when it fails (the error is reported and cleared).
JS::Value js_evaluate_string(JSContext* cx, JS::HandleObject scope, const char* text);

// The host's global natives.
bool JSB_core_forceGC(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_core_dumpRoot(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_core_addGCRootObject(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_core_removeGCRootObject(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_core_executeScript(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_core_log(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_core_getPlatform(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_core_getOS(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_core_getVersion(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_core_restartVM(JSContext* cx, unsigned argc, JS::Value* vp);
