// WebSocket echoes through the loopback server, counted from the send to the
// delegate's call on the main thread (the per-frame drain hands over one
// message per tick): one message's round trip, and a burst of 200 messages
// with the rate they come back at and the ticks each one took. Then one
// message the server sends in many frames (1 MiB in 4 KiB frames, 16 MiB in
// 1 KiB frames): the rate it arrives at, whole, and the most the socket held
// meanwhile for each byte of it (1 means the message was held once). And one
// message over wss from a TLS front (bench/lib/tls_front.py) that writes
// what the server sends in records of a few bytes each: the records a second
// the socket takes in.
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/WebSocket.h"
#include "support/LocalWsServer.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

using calyx::network::WebSocket;

constexpr int kBurst = 200;

calyx::test::LocalWsServer& server()
{
    static calyx::test::LocalWsServer shared;
    return shared;
}

class Counter : public WebSocket::Delegate {
public:
    int opened = 0;
    int received = 0;
    int failures = 0;
    size_t lastLength = 0;
    void onOpen(WebSocket*) override { ++opened; }
    void onMessage(WebSocket*, const WebSocket::Payload& payload) override
    {
        ++received;
        lastLength = static_cast<size_t>(payload.length);
    }
    void onClose(WebSocket*) override { }
    void onError(WebSocket*, const int&) override { ++failures; }
};

// Ticks the scheduler until `done` holds; answers the ticks it took.
template <class Done> long tickUntil(Done done)
{
    calyx::Scheduler* scheduler = calyx::Director::getInstance()->getScheduler();
    long ticks = 0;
    while (!done()) {
        scheduler->update(1.0f / 60);
        ++ticks;
        std::this_thread::yield();
    }
    return ticks;
}

// An open socket to `url` (the server's echo path by default), or false after
// reporting the error.
bool open(benchmark::State& state, WebSocket& socket, Counter& counter, const std::string& url = {})
{
    if (!server().running()) {
        state.SkipWithError("the loopback server did not start");
        return false;
    }
    socket.init(counter, url.empty() ? server().url("/echo") : url);
    tickUntil([&] { return counter.opened > 0 || counter.failures > 0; });
    if (counter.opened == 0) {
        state.SkipWithError("the socket did not open");
        return false;
    }
    return true;
}

void BM_WebSocketRoundTrip(benchmark::State& state)
{
    Counter counter;
    WebSocket socket;
    if (!open(state, socket, counter))
        return;
    long ticks = 0;
    for (auto _ : state) {
        const int before = counter.received;
        socket.send("ping");
        ticks += tickUntil([&] { return counter.received > before || counter.failures > 0; });
    }
    state.counters["ticks/message"]
        = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
    state.counters["round trips"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failures"] = counter.failures;
    socket.close();
}

void BM_WebSocketBurst200(benchmark::State& state)
{
    Counter counter;
    WebSocket socket;
    if (!open(state, socket, counter))
        return;
    const std::string message(64, 'm');
    long ticks = 0;
    for (auto _ : state) {
        const int before = counter.received;
        for (int i = 0; i < kBurst; ++i)
            socket.send(message);
        ticks += tickUntil([&] { return counter.received >= before + kBurst || counter.failures > 0; });
    }
    state.counters["messages"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kBurst, benchmark::Counter::kIsRate);
    state.counters["ticks/message"] = static_cast<double>(ticks) / (static_cast<double>(state.iterations()) * kBurst);
    state.counters["failures"] = counter.failures;
    socket.close();
}

// range(0): the message's bytes, range(1): the bytes of each frame.
void BM_WebSocketFragmentedMessage(benchmark::State& state)
{
    Counter counter;
    WebSocket socket;
    if (!open(state, socket, counter))
        return;
    const size_t length = static_cast<size_t>(state.range(0));
    const std::string command = "chop:" + std::to_string(state.range(1)) + ":binary:" + std::to_string(length);
    const size_t idle = socket.heldBytes();
    size_t peak = 0;
    bool whole = true;
    for (auto _ : state) {
        const int before = counter.received;
        socket.send(command);
        tickUntil([&] {
            peak = std::max(peak, socket.heldBytes());
            return counter.received > before || counter.failures > 0;
        });
        whole = whole && counter.received == before + 1 && counter.lastLength == length;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
    state.counters["held/message"] = static_cast<double>(peak - idle) / static_cast<double>(length);
    state.counters["whole"] = whole ? 1 : 0;
    state.counters["failures"] = counter.failures;
    socket.close();
}

// The tests' TLS material and a TLS front before the shared server that
// writes each `recordBytes` bytes the server sends as a record of its own;
// the sockets made meanwhile trust the material's authority.
class SecureFront {
public:
    explicit SecureFront(int recordBytes)
    {
        const std::string certs = _dir.path() + "certs";
        if (!server().running() || !calyx::test::makeTestCertificates(certs))
            return;
        WebSocket::setCertificateAuthorityFile(certs + "/ca.pem");
        _process = calyx::test::startServerProcess(
            { "python3", CALYX_TEST_SUPPORT_DIR "/../../bench/lib/tls_front.py", certs + "/server.pem",
                certs + "/server.key", "1",
                "=fixed" + std::to_string(recordBytes) + ":" + std::to_string(server().port()) },
            "tls_front");
    }
    ~SecureFront()
    {
        calyx::test::stopServerProcess(_process);
        WebSocket::setCertificateAuthorityFile("");
    }
    SecureFront(const SecureFront&) = delete;
    SecureFront& operator=(const SecureFront&) = delete;

    int port() const { return _process.port; }

private:
    calyx::test::TempDir _dir;
    calyx::test::ServerProcess _process;
};

// range(0): the bytes of each TLS record, range(1): the message's bytes (one
// binary frame). Each message gets 90 s.
void BM_WebSocketSecureSmallRecords(benchmark::State& state)
{
    const int recordBytes = static_cast<int>(state.range(0));
    const size_t length = static_cast<size_t>(state.range(1));
    SecureFront front(recordBytes);
    if (front.port() == 0) {
        state.SkipWithError("the TLS front did not start");
        return;
    }
    Counter counter;
    WebSocket socket;
    if (!open(state, socket, counter, "wss://127.0.0.1:" + std::to_string(front.port()) + "/echo"))
        return;
    const size_t frameBytes = length + (length < 126 ? 2 : length < 65536 ? 4 : 10);
    int whole = 0;
    int late = 0;
    for (auto _ : state) {
        const int before = counter.received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        socket.send("big:" + std::to_string(length));
        tickUntil([&] {
            return counter.received > before || counter.failures > 0 || std::chrono::steady_clock::now() > deadline;
        });
        whole += counter.received == before + 1 && counter.lastLength == length ? 1 : 0;
        late += counter.received == before ? 1 : 0;
    }
    // The frame's bytes over the record size: the front writes a few records
    // more, a shorter one where each of its reads from the server ends.
    const double records = static_cast<double>(state.iterations()) * static_cast<double>(frameBytes) / recordBytes;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frameBytes));
    state.counters["records"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
    state.counters["whole"] = benchmark::Counter(whole, benchmark::Counter::kAvgIterations);
    state.counters["not in 90 s"] = late;
    state.counters["failures"] = counter.failures;
    socket.close();
}

} // namespace

BENCHMARK(BM_WebSocketSecureSmallRecords)
    ->Args({ 8, 8000 })
    ->Args({ 512, 300000 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WebSocketFragmentedMessage)
    ->Args({ 1 << 20, 4 << 10 })
    ->Args({ 16 << 20, 1 << 10 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WebSocketRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebSocketBurst200)->Unit(benchmark::kMillisecond)->UseRealTime();
