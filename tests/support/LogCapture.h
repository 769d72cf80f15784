#pragma once

// The engine log lines written while a capture lives, for checking what a
// call logged. One capture at a time: it takes over the log forwarder.

#include "engine/base/Log.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace calyx::test {

class LogCapture {
public:
    LogCapture()
    {
        clear();
        setLogForwarder(&LogCapture::forward);
    }
    ~LogCapture() { setLogForwarder(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each line as logged, without the newline the log adds.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return captured();
    }
    bool contains(const std::string& text) const
    {
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return captured().size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        captured().clear();
    }

private:
    // The forwarder is a plain function: the lines live in one shared place.
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& captured()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void forward(const char* text)
    {
        std::string line(text);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::lock_guard<std::mutex> lock(mutex());
        captured().push_back(std::move(line));
    }
};

} // namespace calyx::test
