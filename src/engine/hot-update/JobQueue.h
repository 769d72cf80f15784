#pragma once

// Work taken off the main thread, one job after another on a thread of the
// queue's own (started with the first job), each job's ending then run on the
// main thread through the scheduler, in the order the jobs were pushed. The
// assets manager reads and writes its large manifests this way, so frames go
// on being drawn meanwhile.
//
// Main thread only, but for the jobs' work.

#include <atomic>
#include <functional>
#include <memory>

namespace calyx {
class Ref;
class Scheduler;
} // namespace calyx

namespace calyx::extension {

class JobQueue {
public:
    // The owner is retained while each ending runs; scheduler is retained
    // for the queue's life.
    JobQueue(Ref* owner, Scheduler* scheduler);
    // Drops the endings not yet run, sets the stop flag and waits for the
    // thread: the jobs pushed with `finish` still run, the others are dropped.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // work runs on the queue's thread, given the stop flag (true once the
    // queue is going away: long work may end early); ending (optional) runs
    // on the main thread after it. Without a thread to run on, both run here
    // and now.
    void push(std::function<void(const std::atomic<bool>& stop)> work, std::function<void()> ending, bool finish);

    struct Shared;

private:
    std::shared_ptr<Shared> _shared;
};

} // namespace calyx::extension
