// calyx-ws-load CASE [ARGS]: WebSocket connections made side by side against
// the tests' loopback server, one case per process (so that a leak check at
// exit covers that case alone). Each prints one line of counts:
//   together N ROUNDS   N wss sockets made in one frame, closed once all
//                       opened or failed, ROUNDS rounds 1.5 s apart:
//                       "sockets S opened O echoed E failed F"
//   cycles N answered|silent   N wss sockets opened and closed one after
//                       another, the peer answering the close or reading
//                       nothing more: "cycles N seconds T"
//   closed-waiting      a wss socket closed while an earlier one is still
//                       finishing its close: "closed-waiting done"
//   many N [peer]       N ws sockets made in one frame to a closed port (or
//                       with "peer" to the server): "sockets N errors E
//                       failure-lines L unexplained U", where U is the
//                       errors beyond the log lines naming a failure.
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/WebSocket.h"
#include "support/LocalWsServer.h"
#include "support/LogCapture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using calyx::network::WebSocket;
using Clock = std::chrono::steady_clock;

struct Tally : WebSocket::Delegate {
    int opened = 0;
    int echoed = 0;
    int failed = 0;
    int closed = 0;
    std::string sendOnOpen = "echo";
    void onOpen(WebSocket* socket) override
    {
        ++opened;
        socket->send(sendOnOpen);
    }
    void onMessage(WebSocket*, const WebSocket::Payload&) override { ++echoed; }
    void onClose(WebSocket*) override { ++closed; }
    void onError(WebSocket*, const int&) override { ++failed; }
};

void tick()
{
    calyx::Director::getInstance()->getScheduler()->update(1.0f / 60);
}

template <class Done> void pumpUntil(Done done, std::chrono::seconds patience = std::chrono::seconds(30))
{
    const auto deadline = Clock::now() + patience;
    while (!done() && Clock::now() < deadline) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int together(const calyx::test::LocalWsServer& server, int count, int rounds)
{
    int made = 0, opened = 0, echoed = 0, failed = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        std::vector<Tally> tallies(static_cast<size_t>(count));
        std::vector<std::unique_ptr<WebSocket>> sockets;
        for (Tally& tally : tallies) {
            sockets.push_back(std::make_unique<WebSocket>());
            sockets.back()->init(tally, server.url("/echo"));
        }
        made += count;
        pumpUntil([&] {
            for (const Tally& t : tallies) {
                if (t.failed == 0 && t.echoed == 0)
                    return false;
            }
            return true;
        });
        for (const Tally& t : tallies) {
            opened += t.opened > 0;
            echoed += t.echoed > 0;
            failed += t.failed > 0;
        }
        sockets.clear();
        while (round + 1 < rounds && secondsSince(start) < 1.5) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::printf("sockets %d opened %d echoed %d failed %d\n", made, opened, echoed, failed);
    return 0;
}

int cycles(const calyx::test::LocalWsServer& server, int count, bool answered)
{
    const auto start = Clock::now();
    int done = 0;
    for (int i = 0; i < count; ++i) {
        Tally tally;
        // A peer pausing its reads leaves the close frame unanswered.
        tally.sendOnOpen = answered ? "echo" : "pause:3000";
        WebSocket socket;
        socket.init(tally, server.url("/echo"));
        pumpUntil([&] { return tally.opened > 0 || tally.failed > 0; });
        if (tally.opened > 0 && answered)
            pumpUntil([&] { return tally.echoed > 0; });
        done += tally.opened > 0;
        socket.close();
    }
    std::printf("cycles %d opened %d seconds %.1f\n", count, done, secondsSince(start));
    return 0;
}

int closedWaiting(const calyx::test::LocalWsServer& server)
{
    Tally first;
    first.sendOnOpen = "pause:3000";
    auto finishing = std::make_unique<WebSocket>();
    finishing->init(first, server.url("/echo"));
    pumpUntil([&] { return first.opened > 0 || first.failed > 0; });
    finishing->close();
    Tally second;
    WebSocket waiting;
    waiting.init(second, server.url("/echo"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waiting.close();
    std::printf("closed-waiting first-opened %d\n", first.opened);
    return 0;
}

// A port on 127.0.0.1 nothing listens on.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

int many(const calyx::test::LocalWsServer& server, int count, bool toPeer)
{
    calyx::test::LogCapture log;
    const std::string base = toPeer ? server.url("") : "ws://127.0.0.1:" + std::to_string(closedPort());
    std::vector<Tally> tallies(static_cast<size_t>(count));
    std::vector<std::unique_ptr<WebSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<WebSocket>());
        sockets.back()->init(tallies[static_cast<size_t>(i)], base + "/s" + std::to_string(i));
    }
    pumpUntil(
        [&] {
            for (const Tally& t : tallies) {
                if (t.closed == 0 && t.echoed == 0)
                    return false;
            }
            return true;
        },
        std::chrono::seconds(120));
    int errors = 0, opened = 0;
    for (const Tally& t : tallies) {
        errors += t.failed > 0;
        opened += t.opened > 0;
    }
    sockets.clear();
    WebSocket::waitForClosingSockets();
    int failureLines = 0;
    for (const std::string& line : log.lines()) {
        if (line.rfind("WebSocket:", 0) == 0 && line.find("did not finish its close") == std::string::npos)
            ++failureLines;
    }
    std::printf("sockets %d opened %d errors %d failure-lines %d unexplained %d\n", count, opened, errors, failureLines,
        errors > failureLines ? errors - failureLines : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    const bool plain = what == "many";
    calyx::test::LocalWsServer server({ .tls = !plain });
    if (!server.running()) {
        std::fprintf(stderr, "calyx-ws-load: the loopback server did not start\n");
        return 1;
    }
    WebSocket::setCertificateAuthorityFile(server.caFile());
    int status = 2;
    if (what == "together" && n > 0 && argc > 3)
        status = together(server, n, std::atoi(argv[3]));
    else if (what == "cycles" && n > 0 && argc > 3)
        status = cycles(server, n, std::string(argv[3]) == "answered");
    else if (what == "closed-waiting")
        status = closedWaiting(server);
    else if (plain && n > 0)
        status = many(server, n, argc > 3 && std::string(argv[3]) == "peer");
    else
        std::fprintf(stderr,
            "usage: calyx-ws-load together N ROUNDS | cycles N answered|silent | "
            "closed-waiting | many N [peer]\n");
    WebSocket::waitForClosingSockets();
    // A leak check ends the process without flushing.
    std::fflush(stdout);
    return status;
}
