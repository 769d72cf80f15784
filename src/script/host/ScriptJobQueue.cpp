/*
 * Acts as the script engine's job queue. enqueuePromiseJob appends jobs, and drain() runs them
 * first in, first out; once the queue is empty it reports the rejections still unhandled, and it
 * repeats until neither is left. trackRejection keeps the unhandled list and a promise-id index
 * into it in step. saveJobQueue sets the current jobs aside in a Saved, which puts them back when
 * destroyed. trace() must reach the queue, the unhandled promises and every Saved, so that the
 * collector keeps them alive.
 */
#include "script/host/ScriptJobQueue.h"

#include "engine/base/Log.h"

#include <js/CallAndConstruct.h>

#include <algorithm>
#include <utility>

namespace calyx::script {

// The jobs put aside while something else drains the queue (the debugger's
// own activity); they come back when it is done.
class JobQueue::Saved final : public JS::JobQueue::SavedJobQueue {
public:
    // The queue is left empty and not draining, so a nested drain starts fresh. Registering the
    // Saved lets the queue's trace() reach its jobs.
    explicit Saved(JobQueue& queue)
        : _queue(queue)
        , _jobs(std::move(queue._jobs))
        , _draining(queue._draining)
    {
        queue._jobs.clear();
        queue._draining = false;
        queue._saved.push_back(this);
    }
    // Puts back the jobs and draining flag taken at construction and unregisters this Saved.
    ~Saved() override
    {
        _queue._jobs = std::move(_jobs);
        _queue._draining = _draining;
        _queue._saved.erase(std::find(_queue._saved.begin(), _queue._saved.end(), this));
    }
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;

    void trace(JSTracer* trc)
    {
        for (JS::Heap<JSObject*>& job : _jobs)
            JS::TraceEdge(trc, &job, "saved promise job");
    }

private:
    JobQueue& _queue;
    std::deque<JS::Heap<JSObject*>> _jobs;
    bool _draining;
};

void JobQueue::attach(JSContext* cx, Reporter reportFailure, RejectionReporter reportRejection)
{
    _reportFailure = reportFailure;
    _reportRejection = reportRejection;
    // The queue must stay alive as long as the context uses it: the engine keeps `this`.
    JS::SetJobQueue(cx, this);
    JS::SetPromiseRejectionTrackerCallback(cx, &JobQueue::trackRejection, this);
}

void JobQueue::clear()
{
    _jobs.clear();
    _unhandled.clear();
    _unhandledIndex.clear();
    _draining = false;
}

void JobQueue::dropJobs()
{
    if (_jobs.empty())
        return;
    const size_t dropped = _jobs.size();
    _jobs.clear();
    calyx::logMessage(
        "JS: the run is stopping: %zu promise job%s still queued did not run", dropped, dropped == 1 ? "" : "s");
}

void JobQueue::trace(JSTracer* trc)
{
    for (JS::Heap<JSObject*>& job : _jobs)
        JS::TraceEdge(trc, &job, "promise job");
    for (JS::Heap<JSObject*>& promise : _unhandled)
        JS::TraceEdge(trc, &promise, "unhandled rejection");
    for (Saved* saved : _saved)
        saved->trace(trc);
}

JSObject* JobQueue::getIncumbentGlobal(JSContext* cx)
{
    return JS::CurrentGlobalOrNull(cx);
}

// Only the job is kept; the promise and globals the engine passes are not used.
bool JobQueue::enqueuePromiseJob(JSContext*, JS::HandleObject, JS::HandleObject job, JS::HandleObject, JS::HandleObject)
{
    _jobs.emplace_back(job.get());
    return true;
}

void JobQueue::runJobs(JSContext* cx)
{
    drain(cx);
}

void JobQueue::drain(JSContext* cx)
{
    // A job that calls runJobs from inside a drain returns at once; the outer loop runs anything
    // it queued.
    if (_draining)
        return;
    _draining = true;
    JS::RootedObject job(cx);
    JS::RootedValue function(cx);
    JS::RootedValue ignored(cx);
    JS::RootedObject promise(cx);
    for (;;) {
        while (!_jobs.empty()) {
            job = _jobs.front().get();
            _jobs.pop_front();
            JSAutoRealm realm(cx, job);
            function.setObject(*job);
            // When a job fails and the failure reporter answers false, every job still queued is
            // dropped and logged.
            if (!JS::Call(cx, JS::UndefinedHandleValue, function, JS::HandleValueArray::empty(), &ignored)
                && _reportFailure && !_reportFailure(cx))
                dropJobs();
        }
        // No rejection is still unhandled: the remaining entries are null slots and go.
        if (_unhandledIndex.empty()) {
            _unhandled.clear();
            break;
        }
        // Swapped out, so rejections tracked while these are reported land in a fresh list, and
        // the outer loop runs again for them.
        std::vector<JS::Heap<JSObject*>> rejected;
        rejected.swap(_unhandled);
        _unhandledIndex.clear();
        for (JS::Heap<JSObject*>& entry : rejected) {
            promise = entry.get();
            entry = nullptr;
            // Null slots are promises that got a handler after they were tracked.
            if (promise && _reportRejection) {
                JSAutoRealm realm(cx, promise);
                _reportRejection(cx, promise);
            }
        }
    }
    _draining = false;
}

js::UniquePtr<JS::JobQueue::SavedJobQueue> JobQueue::saveJobQueue(JSContext* cx)
{
    auto saved = js::MakeUnique<Saved>(*this);
    if (!saved)
        JS_ReportOutOfMemory(cx);
    return saved;
}

void JobQueue::trackRejection(
    JSContext*, bool, JS::HandleObject promise, JS::PromiseRejectionHandlingState state, void* data)
{
    auto* queue = static_cast<JobQueue*>(data);
    // The index maps a promise's id to its slot in _unhandled. A second Unhandled report for the
    // same id adds nothing.
    const uint64_t id = JS::GetPromiseID(promise);
    if (state == JS::PromiseRejectionHandlingState::Unhandled) {
        if (queue->_unhandledIndex.emplace(id, queue->_unhandled.size()).second)
            queue->_unhandled.emplace_back(promise.get());
        return;
    }
    // A handler came before the report: nothing is said of it.
    auto found = queue->_unhandledIndex.find(id);
    if (found == queue->_unhandledIndex.end())
        return;
    // The slot is nulled, not erased, so the other indices stay valid. Example: A in slot 0 and B
    // in slot 1; A handled nulls slot 0, then B handled empties the index and the list.
    queue->_unhandled[found->second] = nullptr;
    queue->_unhandledIndex.erase(found);
    // Every one handled: the places kept for them go too.
    if (queue->_unhandledIndex.empty())
        queue->_unhandled.clear();
}

} // namespace calyx::script
