#pragma once

// The log of the sockets' failure lines, "WebSocket: connection to URL failed
// (CAUSE)": a game that reconnects in a loop while its server is down fails
// the same way again and again, and each text is logged in full the first
// time, then counted as RepeatLog counts ("WebSocket: the same failure again
// (N times): connection to URL failed (CAUSE)", at most once a second),
// together for every socket of the process.
//
// Every function may be called from any thread, at any time until the
// process's exit (the log is never destroyed).

#include <string>

namespace calyx::network {

// Logs "WebSocket: " + `text` (one line, "connection to URL failed (CAUSE)"),
// or counts it when the same text was logged before.
void reportFailure(const std::string& text);

// Summarises the open counts and forgets every text (the next report of a
// text logs it in full). The player's teardown calls it, so no count is lost.
void flushFailures();

// flushFailures, unless a report is under way on another thread: then nothing
// happens and the answer is false. Never waits (for the process's end on a
// thread that must not).
bool flushFailuresWithoutWaiting();

} // namespace calyx::network
