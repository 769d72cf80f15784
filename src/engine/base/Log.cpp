#include "engine/base/Log.h"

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

void logMessageV(const char* format, va_list args)
{
    // 16384 bytes hold 16380 characters, the newline and the terminator.
    char buffer[kMaxLogLength + 4];
    int written = vsnprintf(buffer, kMaxLogLength + 1, format, args);
    if (written < 0)
        written = 0;
    size_t length = written > kMaxLogLength ? size_t(kMaxLogLength) : size_t(written);
    buffer[length] = '\n';
    buffer[length + 1] = '\0';

    // One write per line so that lines from several threads do not interleave.
    fprintf(stdout, "calyx: %s", buffer);
    fflush(stdout);

    if (LogForwarder forward = gForwarder.load(std::memory_order_acquire))
        forward(buffer);

    std::lock_guard<std::mutex> lock(gConsoleMutex);
    if (gConsoleSink)
        gConsoleSink(gConsole, buffer);
}

void logMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logMessageV(format, args);
    va_end(args);
}

} // namespace calyx
