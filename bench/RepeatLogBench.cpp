// The repeat log under a game whose callbacks fail every frame: N texts of
// a script error's shape (a message and a stack of eight frames) taking
// turns, reported on a clock that moves a millisecond a report. Compare the
// time per report across N (finding a repeat must not grow with the texts
// remembered); "lines_per_1k" counts the lines logged per thousand reports
// once every text is known, a figure that holds on a busy machine.
#include "engine/base/Log.h"
#include "engine/base/RepeatLog.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

std::atomic<long> gLines { 0 };

void countLine(const char*)
{
    ++gLines;
}

void BM_RepeatLogTextsTakingTurns(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<std::vector<std::string>> texts;
    for (size_t i = 0; i < count; ++i) {
        std::vector<std::string> lines { "JS: game/main.js:" + std::to_string(i) + ":5 TypeError: x is undefined" };
        for (int frame = 0; frame < 8; ++frame)
            lines.push_back(
                "    at update" + std::to_string(frame) + "@game/src/layer.js:" + std::to_string(100 + frame) + ":9");
        texts.push_back(std::move(lines));
    }
    calyx::RepeatLog log("JS: ", "error");
    auto now = calyx::RepeatLog::Clock::time_point {};
    for (const auto& text : texts)
        log.report(text, now);
    calyx::setLogForwarder(&countLine);
    gLines = 0;
    size_t next = 0;
    for (auto _ : state) {
        now += std::chrono::milliseconds(1);
        log.report(texts[next], now);
        next = next + 1 == count ? 0 : next + 1;
    }
    calyx::setLogForwarder(nullptr);
    state.counters["lines_per_1k"] = 1000.0 * static_cast<double>(gLines) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepeatLogTextsTakingTurns)->Arg(1)->Arg(9)->Arg(100)->Arg(500);

} // namespace
