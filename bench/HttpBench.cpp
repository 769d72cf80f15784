// 100 requests to the loopback server, from the send to the last callback on
// the main thread: all at once on threads of their own, and one at a time
// through the shared queue. Figures are per round of 100.
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "support/LocalHttpServer.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

constexpr int kRequests = 100;

calyx::test::LocalHttpServer& server()
{
    static calyx::test::LocalHttpServer shared;
    return shared;
}

void roundTrip(benchmark::State& state, bool immediate)
{
    using namespace calyx::network;
    if (!server().running()) {
        state.SkipWithError("the loopback server did not start");
        return;
    }
    HttpClient* client = HttpClient::getInstance();
    calyx::Scheduler* scheduler = calyx::Director::getInstance()->getScheduler();
    const std::string url = server().url("/echo");
    int failures = 0;
    for (auto _ : state) {
        int answered = 0;
        for (int i = 0; i < kRequests; ++i) {
            auto* request = new HttpRequest();
            request->setRequestType(HttpRequest::Type::GET);
            request->setUrl(url);
            request->setResponseCallback([&answered, &failures](HttpClient*, HttpResponse* response) {
                ++answered;
                failures += response->isSucceed() ? 0 : 1;
            });
            if (immediate)
                client->sendImmediate(request);
            else
                client->send(request);
            request->release();
        }
        while (answered < kRequests) {
            scheduler->update(0);
            std::this_thread::yield();
        }
    }
    state.counters["failures"] = failures;
}

void BM_HttpImmediate100(benchmark::State& state)
{
    roundTrip(state, true);
}
void BM_HttpQueued100(benchmark::State& state)
{
    roundTrip(state, false);
}

} // namespace

BENCHMARK(BM_HttpImmediate100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpQueued100)->Unit(benchmark::kMillisecond)->UseRealTime();
