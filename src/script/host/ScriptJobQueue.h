#pragma once

// The host's queue of promise jobs (reactions of `then`, continuations of
// `await`, the jobs these queue in turn) and its record of rejected promises
// nothing has handled yet.
//
// The host drains the queue whenever a call from the engine into the scripts
// returns with no script running beneath it (ScriptingCore::runPendingJobs),
// as a browser does after each callback: a promise settled inside an update, a
// timer, a touch, an action or a network handler continues before the engine
// goes on. After the queue is empty, each promise that was rejected and still
// has no handler is reported once, with the stack of its reason.
//
// A drain cannot hold the frame for ever once the run is stopping: when the
// reporter of a failed job says the run must not go on (a stop ended that
// job), the jobs still queued are dropped, with a line, and the drain ends.
// Rejections are tracked by promise, so handling many in one callback costs
// a constant time each.
//
// Main thread only. The jobs and promises are traced by the host.

#include "script/host/ScriptEngineHeaders.h"

#include <js/Promise.h>
#include <js/UniquePtr.h>

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace calyx::script {

class JobQueue final : public JS::JobQueue {
public:
    JobQueue() = default;
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Answers whether the jobs still queued may run.
    using Reporter = bool (*)(JSContext* cx);
    using RejectionReporter = void (*)(JSContext* cx, JS::HandleObject promise);

    // Makes this the queue of `cx` and follows its rejections: a job that
    // fails goes to `reportFailure` as a failed callback does (the failure
    // still pending), a rejection nothing handled to `reportRejection`, which
    // must not run script code (the reason is the scripts' own value).
    void attach(JSContext* cx, Reporter reportFailure, RejectionReporter reportRejection);
    // Drops every job and promise still held (the context is going).
    void clear();

    // Runs the jobs in the order they were queued until none is left, then
    // reports the rejections nothing handled. Nested calls (from inside a
    // job) do nothing. Call with no exception pending, inside the realm of
    // the host's global.
    void drain(JSContext* cx);
    // Whether a drain has something to do.
    bool hasWork() const { return !_jobs.empty() || !_unhandledIndex.empty(); }

    void trace(JSTracer* trc);

    // JS::JobQueue
    JSObject* getIncumbentGlobal(JSContext* cx) override;
    bool enqueuePromiseJob(JSContext* cx, JS::HandleObject promise, JS::HandleObject job,
        JS::HandleObject allocationSite, JS::HandleObject incumbentGlobal) override;
    void runJobs(JSContext* cx) override;
    bool empty() const override { return _jobs.empty(); }

private:
    class Saved;
    js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override;
    static void trackRejection(
        JSContext* cx, bool mutedErrors, JS::HandleObject promise, JS::PromiseRejectionHandlingState state, void* data);

    // Drops the jobs still queued after a stop ended one.
    void dropJobs();

    std::deque<JS::Heap<JSObject*>> _jobs;
    // Rejected promises without a handler, in the order they were rejected;
    // a promise handled since is a null entry. Each is found by its
    // promise's id (stable across moving collections) in the index.
    std::vector<JS::Heap<JSObject*>> _unhandled;
    std::unordered_map<uint64_t, size_t> _unhandledIndex;
    // Queues put aside, still traced.
    std::vector<Saved*> _saved;
    Reporter _reportFailure = nullptr;
    RejectionReporter _reportRejection = nullptr;
    bool _draining = false;
};

} // namespace calyx::script
