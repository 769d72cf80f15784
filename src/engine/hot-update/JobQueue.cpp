/*
 * Runs jobs in order on one worker thread, started by the first push, and posts each job's ending
 * to the scheduler's main thread. The thread and posted endings share this state with the queue,
 * so it outlives the queue. Destroying the queue raises the stop flag jobs see, runs only queued
 * jobs marked finish, then joins the thread; endings still posted are dropped.
 */
#include "engine/hot-update/JobQueue.h"

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/core/Scheduler.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace calyx::extension {

struct JobQueue::Shared {
    struct Job {
        std::function<void(const std::atomic<bool>&)> work;
        std::function<void()> ending;
        bool finish = false;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs; // guarded by mutex
    bool closing = false; // guarded by mutex
    std::atomic<bool> stop { false };
    std::thread thread;
    Scheduler* scheduler = nullptr;
    // Main thread only: null once the queue is closed, so endings still
    // queued on the scheduler are dropped.
    Ref* owner = nullptr;

    static void end(const std::shared_ptr<Shared>& shared, std::function<void()> ending)
    {
        // Endings that reach the main thread after the queue cleared owner are skipped here.
        if (!shared->owner || !ending)
            return;
        Ref* owner = shared->owner;
        // The owner is retained so it stays alive while the ending runs, even if the ending
        // releases it.
        owner->retain();
        ending();
        owner->release();
    }

    static void run(const std::shared_ptr<Shared>& shared)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(shared->mutex);
                shared->wake.wait(lock, [&] { return shared->closing || !shared->jobs.empty(); });
                // After closing, the loop keeps draining: it returns only once the queue is empty,
                // skipping each job not marked finish.
                if (shared->jobs.empty())
                    return;
                job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
                if (shared->closing && !job.finish)
                    continue;
            }
            // Work runs outside the lock, so pushes are not held up meanwhile.
            job.work(shared->stop);
            if (job.ending)
                shared->scheduler->performFunctionInCalyxThread(
                    [shared, ending = std::move(job.ending)]() mutable { end(shared, std::move(ending)); });
        }
    }
};

JobQueue::JobQueue(Ref* owner, Scheduler* scheduler)
    : _shared(std::make_shared<Shared>())
{
    _shared->owner = owner;
    _shared->scheduler = scheduler;
    scheduler->retain();
}

JobQueue::~JobQueue()
{
    // Cleared before joining, so any ending the thread posts from here on is dropped.
    _shared->owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(_shared->mutex);
        _shared->closing = true;
    }
    _shared->stop = true;
    _shared->wake.notify_all();
    if (_shared->thread.joinable())
        _shared->thread.join();
    _shared->scheduler->release();
}

void JobQueue::push(std::function<void(const std::atomic<bool>& stop)> work, std::function<void()> ending, bool finish)
{
    if (!_shared->thread.joinable()) {
        try {
            _shared->thread = std::thread([shared = _shared] { Shared::run(shared); });
        } catch (const std::system_error& failure) {
            // With no thread, the job and its ending run here, before push returns.
            logMessage("JobQueue: no thread to work on (%s); working here", failure.what());
            work(_shared->stop);
            if (ending)
                ending();
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(_shared->mutex);
        _shared->jobs.push_back({ std::move(work), std::move(ending), finish });
    }
    _shared->wake.notify_one();
}

} // namespace calyx::extension
