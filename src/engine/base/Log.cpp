#include "engine/base/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace calyx {

namespace {
std::atomic<LogForwarder> gForwarder { nullptr };

std::mutex gConsoleMutex;
LogConsoleSink gConsoleSink = nullptr;
void* gConsole = nullptr;
} // namespace

void setLogConsole(LogConsoleSink sink, void* console)
{
    std::lock_guard<std::mutex> lock(gConsoleMutex);
    gConsoleSink = sink;
    gConsole = console;
}

void setLogForwarder(LogForwarder forwarder)
{
    gForwarder.store(forwarder, std::memory_order_release);
}

namespace {

constexpr char kPrefix[] = "calyx: ";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

// Writes the line held in `line` after its prefix: `length` bytes of text,
// then the newline (and a terminator) added here.
void emitLine(char* line, size_t length)
{
    char* text = line + kPrefixLength;
    text[length] = '\n';
    text[length + 1] = '\0';

    // One write per line so that lines from several threads do not interleave.
    fwrite(line, 1, kPrefixLength + length + 1, stdout);
    fflush(stdout);

    if (LogForwarder forward = gForwarder.load(std::memory_order_acquire))
        forward(text);

    std::lock_guard<std::mutex> lock(gConsoleMutex);
    if (gConsoleSink)
        gConsoleSink(gConsole, text, length + 1);
}

} // namespace

void logMessageV(const char* format, va_list args)
{
    // The prefix, 16380 characters, the newline and the terminator.
    char line[kPrefixLength + kMaxLogLength + 4];
    std::memcpy(line, kPrefix, kPrefixLength);
    int written = vsnprintf(line + kPrefixLength, kMaxLogLength + 1, format, args);
    if (written < 0)
        written = 0;
    emitLine(line, written > kMaxLogLength ? size_t(kMaxLogLength) : size_t(written));
}

void logText(const char* text, size_t length)
{
    char line[kPrefixLength + kMaxLogLength + 4];
    std::memcpy(line, kPrefix, kPrefixLength);
    length = text ? std::min(length, size_t(kMaxLogLength)) : 0;
    if (length > 0)
        std::memcpy(line + kPrefixLength, text, length);
    emitLine(line, length);
}

void logMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logMessageV(format, args);
    va_end(args);
}

} // namespace calyx
