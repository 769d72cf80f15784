#pragma once

// Plug-in classes made for the tests: each records the selectors it was sent
// with their arguments, and answers what the test set.

#include "plugins/PlatformRuntime.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace calyx::test {

struct RecordedCall {
    std::string selector;
    plugin::PlatformArgs args;
};

class RecordingPlugin : public plugin::PlatformObject {
public:
    static inline std::vector<RecordedCall> calls;
    static inline int destroyed = 0;
    static inline plugin::PlatformObject* last = nullptr;

    explicit RecordingPlugin(const std::vector<std::pair<std::string, plugin::PlatformValue>>& answers)
    {
        last = this;
        for (const auto& [selector, answer] : answers)
            defineMethod(selector, [selector, answer](const plugin::PlatformArgs& args) {
                calls.push_back({ selector, args });
                return answer;
            });
    }
    ~RecordingPlugin() override { ++destroyed; }

    static void reset()
    {
        calls.clear();
        destroyed = 0;
        last = nullptr;
    }
    // Registers a class whose objects answer these selectors.
    static void declare(const std::string& name, std::set<std::string> protocols,
        std::vector<std::pair<std::string, plugin::PlatformValue>> answers)
    {
        plugin::PlatformClassRegistry::registerClass(
            name, std::move(protocols), [answers] { return new RecordingPlugin(answers); });
    }
};

} // namespace calyx::test
