#include "engine/network/WebSocket.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/SocketFailureLog.h"
#include "support/LocalWsServer.h"
#include "support/LogCapture.h"
#include "support/RawHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace calyx;
using namespace calyx::network;
using calyx::test::LocalWsServer;

namespace {

// Writes each delegate call as one line: "open", "text:<data>",
// "binary:<length>", "error:<code>", "close".
class Recorder : public WebSocket::Delegate {
public:
    std::vector<std::string> events;
    std::vector<std::string> binaries;
    bool offMainThread = false;
    std::thread::id mainThread = std::this_thread::get_id();
    std::function<void(WebSocket*)> whenOpened;
    std::function<void(WebSocket*)> whenClosed;

    void onOpen(WebSocket* socket) override
    {
        note("open");
        if (whenOpened)
            whenOpened(socket);
    }
    void onMessage(WebSocket*, const WebSocket::Payload& payload) override
    {
        if (payload.binary) {
            binaries.emplace_back(payload.bytes, static_cast<size_t>(payload.length));
            note("binary:" + std::to_string(payload.length));
        } else {
            // Text carries a NUL after its bytes.
            EXPECT_EQ(payload.bytes[payload.length], '\0');
            note("text:" + std::string(payload.bytes, static_cast<size_t>(payload.length)));
        }
    }
    void onClose(WebSocket* socket) override
    {
        note("close");
        if (whenClosed)
            whenClosed(socket);
    }
    void onError(WebSocket*, const int& code) override { note("error:" + std::to_string(code)); }

private:
    void note(const std::string& event)
    {
        if (std::this_thread::get_id() != mainThread)
            offMainThread = true;
        events.push_back(event);
    }
};

void tick()
{
    Director::getInstance()->getScheduler()->update(1.0f / 60);
}

// Runs frames until the recorder holds `count` events (or 20 s).
void pumpUntil(const Recorder& recorder, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recorder.events.size() < count && std::chrono::steady_clock::now() < deadline) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class WebSocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new LocalWsServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->running()); }
    void TearDown() override
    {
        delete socket;
        WebSocket::waitForClosingSockets();
        WebSocket::setMaxMessageSize(0);
        EXPECT_FALSE(recorder.offMainThread);
    }

    void pumpUntil(size_t count)
    {
        ::pumpUntil(recorder, count);
        ASSERT_GE(recorder.events.size(), count);
    }
    void open(const std::string& path = "/echo", const std::vector<std::string>* protocols = nullptr)
    {
        socket = new WebSocket();
        ASSERT_TRUE(socket->init(recorder, server->url(path), protocols));
        // Its worker connects at once, on a thread of its own: by now it may
        // have opened the socket already (its onOpen waits for a frame).
        const int state = socket->getReadyState();
        EXPECT_TRUE(state == WebSocket::CONNECTING || state == WebSocket::OPEN) << state;
        pumpUntil(1);
        ASSERT_EQ(recorder.events[0], "open");
        ASSERT_EQ(socket->getReadyState(), WebSocket::OPEN);
    }
    // A new socket on /echo for the next case of a table; the failure log
    // forgets what the cases before it logged, so that each logs in full.
    void reopen()
    {
        delete socket;
        socket = nullptr;
        recorder.events.clear();
        open();
        network::flushFailures();
    }
    // Sends a text and waits for the next `replies` events.
    std::vector<std::string> ask(const std::string& text, size_t replies = 1)
    {
        const size_t before = recorder.events.size();
        socket->send(text);
        pumpUntil(before + replies);
        return { recorder.events.begin() + static_cast<long>(before), recorder.events.end() };
    }

    static LocalWsServer* server;
    Recorder recorder;
    WebSocket* socket = nullptr;
};

LocalWsServer* WebSocketTest::server = nullptr;

TEST(WebSocketUrl, ParsesSchemeHostPortAndPath)
{
    struct Case {
        const char* url;
        const char* host;
        unsigned int port;
        const char* path;
        bool secure;
    };
    const Case cases[] = {
        { "ws://host1:8080/chat?x=1", "host1", 8080, "/chat?x=1", false },
        { "ws://host1", "host1", 80, "/", false },
        { "host1:9000", "host1", 9000, "/", false },
        { "wss://host1/a", "host1", 443, "/a", true },
        { "wss://host1:8443", "host1", 8443, "/", true },
        // A ":" in the path or query is not a port separator.
        { "ws://host1/a:b?t=1:2", "host1", 80, "/a:b?t=1:2", false },
        { "ws://host1:/x", "host1", 0, "/x", false },
        { "ws://host1:99999/", "host1", 0, "/", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const WebSocket::Address address = WebSocket::parseUrl(c.url);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.path, c.path);
        EXPECT_EQ(address.secure, c.secure);
    }
}

TEST_F(WebSocketTest, EchoesTextAndBinaryInOrderThenClosesAtOnce)
{
    open();
    const unsigned char bytes[] = { 0, 1, 255 };
    socket->send("hi");
    socket->send(bytes, 3);
    socket->send("");
    pumpUntil(4);
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "open", "text:hi", "binary:3", "text:" }));
    EXPECT_EQ(recorder.binaries[0], std::string("\0\1\377", 3));

    socket->close();
    EXPECT_EQ(recorder.events.back(), "close");
    EXPECT_EQ(socket->getReadyState(), WebSocket::CLOSED);
    socket->close();
    socket->send("dropped");
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(recorder.events.size(), 5u);
}

TEST_F(WebSocketTest, OffersTheGivenSubProtocolsOrTheDefault)
{
    struct Case {
        std::vector<std::string> names;
        const char* offered;
    };
    const Case cases[] = { { {}, "default-protocol" }, { { "a", "b" }, "a, b" }, { { "chat" }, "chat" } };
    for (const Case& c : cases) {
        delete socket;
        socket = nullptr;
        recorder.events.clear();
        open("/echo", &c.names);
        EXPECT_EQ(ask("protocol").back(), std::string("text:") + c.offered);
    }
}

TEST_F(WebSocketTest, FragmentsLongMessagesAt2048Bytes)
{
    open();
    socket->send(std::string(2048, 'a'));
    socket->send(std::string(2049, 'b'));
    const std::vector<unsigned char> blob(5000, 7);
    socket->send(blob.data(), static_cast<unsigned int>(blob.size()));
    // The server echoes per frame: 1 + 2 + 3 messages.
    pumpUntil(7);
    EXPECT_EQ(ask("frames").back(),
        "text:[[1, true, 2048], [1, false, 2048], [0, true, 1], [2, false, 2048], [0, false, 2048], "
        "[0, true, 904]]");
    EXPECT_EQ(recorder.events[2], "text:" + std::string(2048, 'b'));
    EXPECT_EQ(recorder.events[3], "text:b");
}

TEST_F(WebSocketTest, LongMessagesLeaveWholeAndBeforeWhatFollows)
{
    // More than the loopback connection buffers while the server pauses its
    // reading: the writes stop at a full connection and go on where they
    // stopped. 23 does not divide 2048, so a fragment out of place changes
    // the sum.
    open("/quiet");
    std::string text(size_t(16) << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 23);
    const unsigned char bytes[] = { 0, 255 };
    socket->send("pause:300");
    socket->send(text);
    socket->send(bytes, 2);
    socket->send("tail");
    const auto sum = [](const void* data, size_t length) {
        return std::to_string(crc32(0, static_cast<const Bytef*>(data), static_cast<uInt>(length)));
    };
    EXPECT_EQ(ask("sums").back(),
        "text:[[1, 16777216, " + sum(text.data(), text.size()) + "], [2, 2, " + sum(bytes, 2) + "], [1, 4, "
            + sum("tail", 4) + "]]");

    std::string frames = "text:[[1, false, 2048], ";
    for (int i = 2; i < 8192; ++i)
        frames += "[0, false, 2048], ";
    frames += "[0, true, 2048], [2, true, 2], [1, true, 4]]";
    EXPECT_TRUE(ask("frames").back() == frames);
}

TEST_F(WebSocketTest, ShortMessagesKeepTheirOrder)
{
    open();
    for (int i = 0; i < 5; ++i)
        socket->send("s" + std::to_string(i));
    pumpUntil(6);
    EXPECT_EQ(
        recorder.events, (std::vector<std::string> { "open", "text:s0", "text:s1", "text:s2", "text:s3", "text:s4" }));
}

// The text the server's "chop:SIZE:json:N" sends: {"n":N,"fill":"abc..."},
// N bytes in all.
std::string jsonOfLength(size_t length)
{
    std::string text = "{\"n\":" + std::to_string(length) + ",\"fill\":\"";
    for (size_t i = 0; text.size() < length - 2; ++i)
        text += static_cast<char>('a' + i % 26);
    return text + "\"}";
}

bool isServerPattern(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) != i % 251)
            return false;
    }
    return true;
}

TEST_F(WebSocketTest, TheFramesOfAMessageArriveJoinedAsOneMessage)
{
    struct Case {
        const char* name;
        std::string command;
        std::vector<std::string> events;
        // What the server's "frames" answers afterwards (empty: not asked).
        std::string serverFrames;
    };
    const Case cases[] = {
        // The message still open at the close is dropped.
        { "a message unfinished at the close",
            R"(send-frames:[[1, false, "ab"], [0, false, "cd"], [0, true, "ef"], [1, false, "partial"],)"
            R"( [8, true, {"status": 1000}]])",
            { "text:abcdef", "close" }, "" },
        { "split in three", "split:3:abcdefghi", { "text:abcdefghi" }, "" },
        { "one large frame", "big:100000", { "binary:100000" }, "" },
        { "1 MiB of JSON in 4 KiB frames", "chop:4096:json:1048576", { "text:" + jsonOfLength(1048576) }, "" },
        { "binary in three frames", "chop:34000:binary:100000", { "binary:100000" }, "" },
        // A frame a byte: characters cut across two, three and four frames.
        { "characters cut between frames", "chop:1:text:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
            { "text:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" }, "" },
        { "a ping and a pong between frames",
            R"(send-frames:[[1, false, "he"], [9, true, "ping!"], [0, false, "ll"], [10, true, "pong?"],)"
            R"( [0, true, "o"]])",
            { "text:hello" }, "text:[[10, true, 5]]" },
        { "empty frames around data", R"(send-frames:[[2, false, ""], [0, false, {"hex": "00ff"}], [0, true, ""]])",
            { "binary:2" }, "" },
        { "an empty message in two frames", R"(send-frames:[[1, false, ""], [0, true, ""]])", { "text:" }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete socket;
        socket = nullptr;
        recorder.events.clear();
        recorder.binaries.clear();
        open();
        EXPECT_EQ(ask(c.command, c.events.size()), c.events);
        if (c.events.back() == "close") {
            for (int i = 0; i < 20; ++i)
                tick();
            EXPECT_EQ(recorder.events.size(), c.events.size() + 1);
            continue;
        }
        // Nothing else came before the answer to the next command.
        EXPECT_EQ(ask("protocol"), std::vector<std::string> { "text:default-protocol" });
        if (!c.serverFrames.empty()) {
            EXPECT_EQ(ask("frames").back(), c.serverFrames);
        }
        if (c.command.rfind("send-frames:", 0) != 0 && !recorder.binaries.empty()) {
            EXPECT_TRUE(isServerPattern(recorder.binaries.back()));
        }
    }

    // A burst reaches the delegate one message per frame.
    const size_t before = recorder.events.size();
    socket->send("burst:20");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (size_t frame = 1; frame <= 20; ++frame) {
        tick();
        EXPECT_LE(recorder.events.size(), before + frame);
    }
    pumpUntil(before + 20);
    EXPECT_EQ(recorder.events[before], "text:m0");
    EXPECT_EQ(recorder.events.back(), "text:m19");
}

TEST_F(WebSocketTest, WhatItHoldsCountsMessagesWaitingEitherWayUntilTheyGo)
{
    // What the socket holds grows by a message received and not yet
    // delivered, and by one sent and not yet written, and is back where it
    // was once each has gone.
    open("/quiet");
    const size_t idle = socket->heldBytes();
    const auto holdsAtLeast = [&](size_t bytes, bool ticking) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (socket->heldBytes() < bytes && std::chrono::steady_clock::now() < deadline) {
            if (ticking)
                tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return socket->heldBytes() >= bytes;
    };

    socket->send("big:1000000");
    EXPECT_TRUE(holdsAtLeast(idle + 1000000, false)) << "the received frame waits for a frame of the engine";
    pumpUntil(2);
    EXPECT_EQ(recorder.events.back(), "binary:1000000");
    EXPECT_EQ(socket->heldBytes(), idle);

    // The server reads nothing for a while: the message waits for its
    // connection.
    socket->send("pause:300");
    socket->send(std::string(size_t(8) << 20, 'w'));
    EXPECT_GE(socket->heldBytes(), idle + (size_t(8) << 20));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (socket->heldBytes() != idle && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(socket->heldBytes(), idle);
}

TEST_F(WebSocketTest, FailedConnectionsGiveErrorThenClose)
{
    // The server refusing the handshake, a port nothing listens on and a URL
    // without a host: each failure has a log line naming the address.
    const std::string urls[] = { server->url("/refuse"), "ws://127.0.0.1:1/none", "ws://:80/nohost" };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        calyx::test::LogCapture log;
        // Each case logs its failure in full, whatever the cases before it logged.
        network::flushFailures();
        Recorder failed;
        WebSocket doomed;
        doomed.init(failed, url);
        ::pumpUntil(failed, 2);
        EXPECT_EQ(failed.events, (std::vector<std::string> { "error:1", "close" }));
        EXPECT_TRUE(log.contains("WebSocket: connection to " + url + " failed ("))
            << ::testing::PrintToString(log.lines());
        doomed.send("dropped");
    }
}

TEST_F(WebSocketTest, TextThatWouldChangeTheRequestIsNotSent)
{
    // A line break would add header lines, a blank end the path: the socket
    // fails before it sends anything. Sent, each would reach /a here.
    calyx::test::RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    raw.route("/a", [](calyx::test::RawHttpServer::Connection&) {});
    const std::string base = "ws" + raw.url("").substr(4); // http:// becomes ws://
    struct Case {
        std::string url;
        std::vector<std::string> protocols;
    };
    const Case cases[] = {
        { base + "/a\r\nX-Injected: 1", {} },
        { base + "/a b", {} },
        { base + "/a\tb", {} },
        { base + "/a", { "chat\r\nX-Injected: 1" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        calyx::test::LogCapture log;
        // Each case logs its failure in full, whatever the cases before it logged.
        network::flushFailures();
        Recorder failed;
        WebSocket doomed;
        doomed.init(failed, c.url, &c.protocols);
        ::pumpUntil(failed, 2);
        EXPECT_EQ(failed.events, (std::vector<std::string> { "error:1", "close" }));
        EXPECT_TRUE(log.contains("would change the request; not connecting"));
    }
    EXPECT_EQ(raw.requestCount("/a"), 0);
    EXPECT_TRUE(WebSocket::fitsRequest("chat, superchat", true));
}

TEST_F(WebSocketTest, CloseAfterAnErrorStopsDelivery)
{
    Recorder failed;
    WebSocket doomed;
    doomed.init(failed, server->url("/refuse"));
    ::pumpUntil(failed, 1);
    ASSERT_EQ(failed.events, std::vector<std::string> { "error:1" });
    doomed.close();
    for (int i = 0; i < 20; ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(failed.events, std::vector<std::string> { "error:1" });
}

TEST_F(WebSocketTest, ServerCloseEndsTheSocketAndTheDelegateMayDeleteIt)
{
    open();
    recorder.whenClosed = [this](WebSocket* closed) {
        EXPECT_EQ(closed->getReadyState(), WebSocket::CLOSED);
        delete closed;
        socket = nullptr;
    };
    socket->send("close");
    pumpUntil(2);
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "open", "close" }));
    EXPECT_EQ(socket, nullptr);
}

TEST_F(WebSocketTest, HostileFramesEndTheConnectionWithAnError)
{
    struct Case {
        const char* command;
        const char* logged;
    };
    const Case cases[] = {
        { "hostile-length", "is larger than" },
        { "bad-utf8", "not valid UTF-8" },
    };
    WebSocket::setMaxMessageSize(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        reopen();
        calyx::test::LogCapture log;
        EXPECT_EQ(ask(c.command, 2), (std::vector<std::string> { "error:1", "close" }));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(socket->getReadyState(), WebSocket::CLOSED);
    }
}

TEST_F(WebSocketTest, AMessageBrokenAcrossItsFramesEndsTheConnection)
{
    struct Case {
        const char* name;
        std::string command;
        std::vector<std::string> events;
        // The log line's words.
        const char* logged;
    };
    const std::vector<std::string> failed { "error:1", "close" };
    const Case cases[] = {
        // The bound holds for the frames joined as for one frame.
        { "one frame over the bound", "big:70000", failed, "is larger than 65536 bytes; connection closed" },
        { "frames over the bound", "chop:4096:binary:70000", failed, "is larger than 65536 bytes; connection closed" },
        { "bad UTF-8 across frames", R"(send-frames:[[1, false, {"hex": "c3"}], [0, true, {"hex": "28"}]])", failed,
            "not valid UTF-8" },
        { "a character left unfinished", R"(send-frames:[[1, false, "ok"], [0, true, {"hex": "e282"}]])", failed,
            "not valid UTF-8" },
        // Frames out of order never reach the join.
        { "a continuation first", R"(send-frames:[[0, true, "x"]])", failed, "has no message to continue" },
        { "a message inside another", R"(send-frames:[[1, false, "a"], [2, true, "b"]])", failed,
            "begins inside an unfinished one" },
    };
    WebSocket::setMaxMessageSize(65536);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        calyx::test::LogCapture log;
        EXPECT_EQ(ask(c.command, c.events.size()), c.events);
        EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.lines());
        EXPECT_EQ(socket->getReadyState(), WebSocket::CLOSED);
    }
}

// What the peer sends, and what it gets back: every ping its pong, however
// the pings come; a frame that breaks the protocol, a text that is not
// UTF-8, a message over the bound or a malformed close frame a close frame
// with the status that says why (the script hears an error, then the close,
// and the log names the fault and the URL); a sound close its own status.
TEST_F(WebSocketTest, APeerIsAnsweredAsTheProtocolSays)
{
    struct Case {
        const char* key;
        std::string frames; // answer:KEY:<frames>
        std::vector<std::string> events;
        std::vector<std::string> received; // by the peer
        const char* logged; // null: no log line
    };
    const std::vector<std::string> failed { "error:1", "close" };
    const std::vector<std::string> closed { "close" };
    std::string tenPings;
    std::vector<std::string> tenPongs;
    for (int i = 0; i < 10; ++i) {
        tenPings += "[9, true, \"p" + std::to_string(i) + "\"], ";
        tenPongs.push_back("pong:70" + std::to_string(30 + i));
    }
    std::vector<std::string> tenPongsThenClose = tenPongs;
    tenPongsThenClose.push_back("close:1000");
    const std::string longPing = R"({"raw": "897e007e)" + std::string(252, '0') + "\"}";
    const Case cases[] = {
        { "ten-pings", "[" + tenPings + R"([8, true, {"status": 1000}]])", closed, tenPongsThenClose, nullptr },
        { "ping-inside-a-message", R"([[1, false, "a"], [9, true, "in"], [0, true, "b"], [8, true, {"status": 1000}]])",
            { "text:ab", "close" }, { "pong:696e", "close:1000" }, nullptr },
        { "reserved-bit", R"([{"raw": "c10178"}])", failed, { "close:1002" }, "has reserved bits set" },
        { "reserved-opcode", R"([{"raw": "8300"}])", failed, { "close:1002" }, "has the reserved opcode 3" },
        { "fragmented-ping", R"([{"raw": "0900"}])", failed, { "close:1002" }, "is fragmented" },
        { "long-ping", "[" + longPing + "]", failed, { "close:1002" }, "is 126 bytes long" },
        { "masked", R"([{"raw": "81810000000078"}])", failed, { "close:1002" }, "is masked" },
        { "bad-utf8", R"([[1, true, {"hex": "ceba78ff"}]])", failed, { "close:1007" }, "is not valid UTF-8" },
        { "too-big", R"([{"raw": "827f0000000000011171"}])", failed, { "close:1009" }, "is larger than 65536 bytes" },
        { "close-1-byte", R"([[8, true, {"hex": "03"}]])", failed, { "close:1002" }, "has a 1-byte payload" },
        { "close-999", R"([[8, true, {"status": 999}]])", failed, { "close:1002" }, "the status 999" },
        { "close-1005", R"([[8, true, {"status": 1005}]])", failed, { "close:1002" }, "the status 1005" },
        { "close-2999", R"([[8, true, {"status": 2999}]])", failed, { "close:1002" }, "the status 2999" },
        { "close-5000", R"([[8, true, {"status": 5000}]])", failed, { "close:1002" }, "the status 5000" },
        { "close-bad-reason", R"([[8, true, {"hex": "03e8ff"}]])", failed, { "close:1007" }, "reason is not valid" },
        { "close-empty", R"([[8, true, {"hex": ""}]])", closed, { "close" }, nullptr },
        { "close-1000-reason", R"([[8, true, {"hex": "03e8627965"}]])", closed, { "close:1000" }, nullptr },
        { "close-1012", R"([[8, true, {"status": 1012}]])", closed, { "close:1012" }, nullptr },
        { "close-4999", R"([[8, true, {"status": 4999}]])", closed, { "close:4999" }, nullptr },
    };
    WebSocket::setMaxMessageSize(65536);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        reopen();
        calyx::test::LogCapture log;
        EXPECT_EQ(ask(std::string("answer:") + c.key + ":" + c.frames, c.events.size()), c.events);
        std::string list;
        for (const std::string& each : c.received)
            list += (list.empty() ? "\"" : ", \"") + each + "\"";
        // The peer ends the connection once it has the close frame.
        EXPECT_EQ(server->record(c.key), "{\"messages\": [" + list + "], \"end\": \"close\"}");
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.lines());
            EXPECT_TRUE(log.contains(server->url("/echo"))) << ::testing::PrintToString(log.lines());
        } else {
            EXPECT_EQ(log.lines(), std::vector<std::string> {});
        }
        EXPECT_EQ(socket->getReadyState(), WebSocket::CLOSED);
    }
}

// A peer that pings faster than the socket writes holds a bounded number of
// pongs; the latest ping is always answered, and the pongs keep their order.
TEST_F(WebSocketTest, PingsInAFloodAreAnsweredUpToTheLatest)
{
    std::string pings = "[";
    // As many as one command frame (2,048 bytes) holds.
    for (int i = 0; i < 100; ++i)
        pings += "[9, true, \"p" + std::to_string(i) + "\"], ";
    pings += R"([8, true, {"status": 1000}]])";
    open();
    EXPECT_EQ(ask("answer:ping-flood:" + pings), std::vector<std::string> { "close" });
    const std::string record = server->record("ping-flood");
    std::vector<int> answered;
    for (size_t at = record.find("pong:"); at != std::string::npos; at = record.find("pong:", at + 5)) {
        std::string hex = record.substr(at + 7, record.find('"', at) - at - 7); // after "pong:70"
        std::string digits;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            digits += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        answered.push_back(std::stoi(digits));
    }
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(answered.back(), 99);
    EXPECT_LE(answered.size(), 100u);
    EXPECT_TRUE(std::is_sorted(answered.begin(), answered.end()));
    EXPECT_NE(record.find("\"close:1000\"], \"end\": \"close\""), std::string::npos) << record;
}

TEST_F(WebSocketTest, ConnectingUntilTheServerAnswersTheHandshake)
{
    // A server that reads the handshake and never answers it: the socket
    // stays CONNECTING, and deleting it closes it and its connection.
    calyx::test::RawHttpServer silent;
    ASSERT_TRUE(silent.running());
    silent.route("/silent", [](calyx::test::RawHttpServer::Connection& c) { c.waitForClientClose(60); });
    socket = new WebSocket();
    socket->init(recorder, "ws" + silent.url("/silent").substr(4)); // http:// becomes ws://
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (silent.requestCount("/silent") == 0 && std::chrono::steady_clock::now() < deadline)
        tick();
    ASSERT_EQ(silent.requestCount("/silent"), 1);
    EXPECT_EQ(socket->getReadyState(), WebSocket::CONNECTING);
    delete socket;
    socket = nullptr;
    EXPECT_EQ(recorder.events, std::vector<std::string> { "close" });
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (silent.clientGoneCount("/silent") == 0 && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(silent.clientGoneCount("/silent"), 1);
}

// What the server's /record/KEY connection received: `messages`, then a
// close frame with status 1000 that ended the connection.
std::string closedNormallyAfter(const std::vector<std::string>& messages)
{
    std::string list;
    for (const std::string& message : messages)
        list += "\"" + message + "\", ";
    return "{\"messages\": [" + list + "\"close:1000\"], \"end\": \"close\"}";
}

// However soon the worker opens the connection, its owner sees CONNECTING
// until onOpen comes, and a send before it is dropped as one while
// connecting.
TEST_F(WebSocketTest, TheOwnerSeesTheSocketOpenWithOnOpen)
{
    socket = new WebSocket();
    socket->init(recorder, server->url("/record/before-open"));
    Recorder failed;
    WebSocket refused;
    refused.init(failed, server->url("/refuse"));
    // No frame runs: the refusal shows as soon as its worker hears it, and
    // the other worker gets as long to open its connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (refused.getReadyState() != WebSocket::CLOSING && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(socket->getReadyState(), WebSocket::CONNECTING);
    // A failure shows at once.
    EXPECT_EQ(refused.getReadyState(), WebSocket::CLOSING);
    socket->send("too early");
    recorder.whenOpened = [](WebSocket* open) {
        EXPECT_EQ(open->getReadyState(), WebSocket::OPEN);
        open->send("in onopen");
        open->close();
    };
    pumpUntil(2);
    ::pumpUntil(failed, 1);
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "open", "close" }));
    EXPECT_EQ(failed.events, std::vector<std::string> { "error:1" });
    EXPECT_EQ(refused.getReadyState(), WebSocket::CLOSING);
    EXPECT_EQ(server->record("before-open"), closedNormallyAfter({ "text:in onopen" }));
}

TEST_F(WebSocketTest, CloseWritesWhatWasSentBeforeItThenACloseFrame)
{
    const unsigned char bytes[] = { 0, 1, 255 };
    struct Case {
        const char* key;
        // Opens /record/<key>, sends and closes.
        std::function<void()> run;
        std::vector<std::string> received;
    };
    const Case cases[] = {
        { "in-onopen",
            [&] {
                recorder.whenOpened = [](WebSocket* open) {
                    open->send("one");
                    open->send("two");
                    open->send("three");
                    open->close();
                    EXPECT_EQ(open->getReadyState(), WebSocket::CLOSED);
                };
                socket = new WebSocket();
                socket->init(recorder, server->url("/record/in-onopen"));
                pumpUntil(2);
            },
            { "text:one", "text:two", "text:three" } },
        { "a-frame-later",
            [&] {
                open("/record/a-frame-later");
                socket->send("bye");
                tick();
                socket->close();
            },
            { "text:bye" } },
        // As the script class does: the socket goes inside its onClose.
        { "deleted-in-onclose",
            [&] {
                open("/record/deleted-in-onclose");
                recorder.whenClosed = [this](WebSocket* closed) {
                    delete closed;
                    socket = nullptr;
                };
                socket->send("bye");
                socket->send(bytes, 3);
                socket->close();
                EXPECT_EQ(socket, nullptr);
            },
            { "text:bye", "binary:3" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        delete socket;
        socket = nullptr;
        recorder.events.clear();
        recorder.whenOpened = nullptr;
        recorder.whenClosed = nullptr;
        c.run();
        EXPECT_EQ(recorder.events, (std::vector<std::string> { "open", "close" }));
        EXPECT_EQ(server->record(c.key), closedNormallyAfter(c.received));
    }
}

TEST_F(WebSocketTest, APeerThatReadsNothingHoldsTheClosingConnectionNoLongerThanTheGrace)
{
    // The server reads nothing for longer than the grace, and the message is
    // larger than what the loopback connection buffers: deleting the socket
    // waits for none of it, and its worker cuts the connection at the end of
    // the grace, before the close frame could go.
    calyx::test::LogCapture log;
    open("/record/unread");
    socket->send("pause:4000");
    const std::vector<unsigned char> blob(size_t(32) << 20, 7);
    socket->send(blob.data(), static_cast<unsigned int>(blob.size()));
    const auto closing = std::chrono::steady_clock::now();
    delete socket;
    socket = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - closing, WebSocket::kCloseGrace);
    EXPECT_EQ(recorder.events.back(), "close");

    WebSocket::waitForClosingSockets();
    const auto waited = std::chrono::steady_clock::now() - closing;
    EXPECT_GE(waited, WebSocket::kCloseGrace);
    EXPECT_LT(waited, WebSocket::kCloseGrace + std::chrono::seconds(20)) << "the worker outlived its grace";
    EXPECT_TRUE(log.contains("did not finish its close within 1000 ms; cut"));
    EXPECT_EQ(server->record("unread"), "{\"messages\": [], \"end\": \"eof\"}");
}

TEST_F(WebSocketTest, DeletingOpenSocketsClosesThemAndEndsTheirWorkers)
{
    open();
    std::vector<Recorder> others(3);
    std::vector<WebSocket*> sockets;
    for (Recorder& other : others) {
        sockets.push_back(new WebSocket());
        sockets.back()->init(other, server->url("/echo"));
    }
    socket->send("pending");
    for (WebSocket* each : sockets)
        delete each;
    delete socket;
    socket = nullptr;
    EXPECT_EQ(recorder.events.back(), "close");
    for (const Recorder& other : others)
        EXPECT_EQ(other.events, std::vector<std::string> { "close" });
}

} // namespace

namespace {

// Runs `body` with the working folder set to `folder`, then sets it back.
void inFolder(const std::string& folder, const std::function<void()>& body)
{
    char* const before = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    body();
    EXPECT_EQ(chdir(before), 0);
    std::free(before);
}

// A secure socket trusts the system's store (or a test's authority in its
// place) and nothing else, and a refused peer is named with its cause. The
// authority hashed into "../share" beside the working folder, where the
// library would look by default, is not trusted.
TEST(WebSocketTls, WssVerifiesThePeerAgainstTheTrustedAuthority)
{
    LocalWsServer secure({ .tls = true });
    LocalWsServer wrongHost({ .tls = true, .wrongHost = true });
    LocalWsServer expired({ .tls = true, .certificate = "expired" });
    LocalWsServer untrusted({ .tls = true, .certificate = "untrusted" });
    for (const LocalWsServer* each : { &secure, &wrongHost, &expired, &untrusted })
        ASSERT_TRUE(each->running());
    calyx::test::TempDir beside;
    const std::string pem = calyx::test::TempDir::read(secure.caFile());
    FILE* const hash = popen(("openssl x509 -hash -noout -in '" + secure.caFile() + "'").c_str(), "r");
    ASSERT_NE(hash, nullptr);
    char name[64] = {};
    ASSERT_NE(fgets(name, sizeof name, hash), nullptr);
    pclose(hash);
    beside.write("share/" + std::string(name, strcspn(name, "\n")) + ".0", pem);
    beside.write("game/main.js", "");
    struct Case {
        const char* name;
        const LocalWsServer& server;
        std::string authority; // "" for the system store
        std::vector<std::string> events;
        const char* cause; // in the log line
        std::string folder; // the working folder ("": as it is)
    };
    const std::vector<std::string> refused { "error:1", "close" };
    const Case cases[] = {
        { "unknown authority", secure, "", refused, "(the server's certificate was refused: unable to get local issuer",
            "" },
        { "trusted", secure, secure.caFile(), { "open", "text:over tls", "close" }, nullptr, "" },
        { "trusted, another host name", wrongHost, wrongHost.caFile(), refused, "IP address mismatch", "" },
        { "expired", expired, expired.caFile(), refused, "certificate has expired", "" },
        { "another authority", untrusted, untrusted.caFile(), refused, "unable to get local issuer certificate", "" },
        { "an authority in ../share", secure, "", refused, "unable to get local issuer certificate",
            beside.path() + "game" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocket::setCertificateAuthorityFile(c.authority);
        calyx::test::LogCapture log;
        // Each case logs its failure in full, whatever the cases before it logged.
        network::flushFailures();
        Recorder recorder;
        auto socket = std::make_unique<WebSocket>();
        const auto run = [&] {
            socket->init(recorder, c.server.url("/echo"));
            ::pumpUntil(recorder, 1);
        };
        if (c.folder.empty())
            run();
        else
            inFolder(c.folder, run);
        EXPECT_TRUE(socket->isSecure());
        if (!recorder.events.empty() && recorder.events[0] == "open") {
            socket->send("over tls");
            ::pumpUntil(recorder, 2);
            socket->close();
        } else {
            ::pumpUntil(recorder, 2);
        }
        EXPECT_EQ(recorder.events, c.events);
        if (c.cause) {
            EXPECT_TRUE(log.contains("WebSocket: connection to " + c.server.url("/echo") + " failed ("))
                << ::testing::PrintToString(log.lines());
            EXPECT_TRUE(log.contains(c.cause)) << ::testing::PrintToString(log.lines());
        }
        socket.reset();
    }
    WebSocket::waitForClosingSockets();
    WebSocket::setCertificateAuthorityFile("");
}

// Secure sockets made in the same frame each connect as one made alone, round
// after round, each round made while the last one's sockets still finish
// their closes on their workers.
TEST(WebSocketTls, SecureSocketsMadeTogetherEachOpenAndEcho)
{
    LocalWsServer secure({ .tls = true });
    ASSERT_TRUE(secure.running());
    WebSocket::setCertificateAuthorityFile(secure.caFile());
    constexpr size_t kTogether = 6;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Recorder> recorders(kTogether);
        std::vector<std::unique_ptr<WebSocket>> sockets;
        for (size_t i = 0; i < kTogether; ++i) {
            recorders[i].whenOpened = [i](WebSocket* socket) { socket->send("tls " + std::to_string(i)); };
            sockets.push_back(std::make_unique<WebSocket>());
            sockets.back()->init(recorders[i], secure.url("/echo"));
        }
        for (const Recorder& recorder : recorders)
            ::pumpUntil(recorder, 2);
        for (size_t i = 0; i < kTogether; ++i)
            EXPECT_EQ(recorders[i].events, (std::vector<std::string> { "open", "text:tls " + std::to_string(i) }));
        sockets.clear();
    }
    WebSocket::waitForClosingSockets();
    WebSocket::setCertificateAuthorityFile("");
}

} // namespace

namespace {

// A secure socket trusts what every secure surface trusts: SSL_CERT_FILE,
// when the process is started with it, in place of the system's bundle, and
// only as an absolute path (each case runs in a process of its own).
TEST(WebSocketTlsDeathTest, TheEnvironmentReplacesTheSystemStore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LocalWsServer secure({ .tls = true });
    ASSERT_TRUE(secure.running());
    calyx::test::TempDir dir;
    dir.write("ca.pem", calyx::test::TempDir::read(secure.caFile()));
    struct Case {
        const char* name;
        std::string bundle;
        bool trusted;
    };
    const Case cases[] = {
        { "the bundle", secure.caFile(), true },
        { "another authority's bundle", secure.certificateFolder() + "/other-ca.pem", false },
        { "a relative bundle", "ca.pem", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                if (::chdir(dir.path().c_str()) != 0)
                    std::_Exit(3);
                ::setenv("SSL_CERT_FILE", c.bundle.c_str(), 1);
                Recorder recorder;
                WebSocket socket;
                socket.init(recorder, secure.url("/echo"));
                ::pumpUntil(recorder, 1);
                const bool opened = !recorder.events.empty() && recorder.events[0] == "open";
                std::_Exit(opened == c.trusted ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
