#pragma once

// A RepeatLog that any thread may report to, for lines that worker threads
// write (a socket's failures). One lock guards the log: a repeat holds it for
// a lookup, a text's first report and the second's summaries for the writing
// of their lines as well, so that the log's lines come in order (a summary
// after the full line it counts).
//
// A process-wide one belongs on the heap, never destroyed: a worker may report
// while the process exits.

#include "engine/base/RepeatLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace calyx {

class SharedRepeatLog {
public:
    using Clock = RepeatLog::Clock;

    // As RepeatLog's.
    SharedRepeatLog(std::string prefix, std::string kind);
    SharedRepeatLog(const SharedRepeatLog&) = delete;
    SharedRepeatLog& operator=(const SharedRepeatLog&) = delete;

    // RepeatLog::report at the time the lock is had, or at `now`. Any thread.
    void report(const std::vector<std::string>& lines);
    void report(const std::vector<std::string>& lines, Clock::time_point now);
    // RepeatLog::flush. Any thread.
    void flush();
    // flush, unless a report or a flush is under way: then nothing happens and
    // the answer is false. Never waits for the lock (for a process's last
    // moments, when the thread holding it may never let it go).
    bool flushWithoutWaiting();

private:
    std::mutex _mutex;
    RepeatLog _log;
};

} // namespace calyx
