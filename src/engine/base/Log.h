#pragma once

#include <cstdarg>
#include <cstddef>

namespace calyx {

// The engine's log line: printf-style text, cut at 16380 characters, written to
// standard output as "calyx: <text>\n" and flushed. Safe from any thread; it
// never creates an engine singleton.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logMessageV(const char* format, va_list args);
// One log line of exactly `length` bytes of text, NULs included (the scripts'
// console.log: a script string is written whole), cut likewise.
void logText(const char* text, size_t length);

// Where log lines go besides standard output (tests' captures). The
// forwarder receives the text with its trailing newline as a C string (a line
// holding a NUL reaches it up to there), on the logging thread.
using LogForwarder = void (*)(const char* text);
void setLogForwarder(LogForwarder forwarder);

// The debug console that log lines are offered to besides the forwarder: the
// director installs its console and removes it (nullptr) before it goes away.
// `sink` receives the console and the text with its trailing newline (length
// bytes, NULs included), on the logging thread; removal waits for a line
// being offered.
using LogConsoleSink = void (*)(void* console, const char* text, size_t length);
void setLogConsole(LogConsoleSink sink, void* console);

// Maximum number of characters of one log line, before the newline.
constexpr int kMaxLogLength = 16380;

} // namespace calyx
