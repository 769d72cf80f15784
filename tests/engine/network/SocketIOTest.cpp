#include "engine/network/SocketIO.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "support/LocalSioServer.h"
#include "support/LocalWsServer.h"
#include "support/LogCapture.h"
#include "support/RawHttpServer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace calyx;
using namespace calyx::network;
using calyx::test::LocalSioServer;
using calyx::test::LogCapture;

namespace {
namespace socketio_test {

// Writes each delegate call as one line: "connect:<path>",
// "message:<path>:<data>", "close:<path>", "error:<path>:<data>",
// "event:<path>:<name>:<data>".
class Recorder : public SocketIO::SIODelegate {
public:
    std::vector<std::string> events;
    std::function<void(SIOClient*, const std::string&)> whenMessage;
    std::function<void(SIOClient*)> whenEvent;
    std::function<void(SIOClient*)> whenConnect;
    // After an error or a close.
    std::function<void(SIOClient*)> whenFailure;

    void onConnect(SIOClient* client) override
    {
        events.push_back("connect:" + client->getPath());
        if (whenConnect)
            whenConnect(client);
    }
    void onMessage(SIOClient* client, const std::string& data) override
    {
        events.push_back("message:" + client->getPath() + ":" + data);
        if (whenMessage)
            whenMessage(client, data);
    }
    void onClose(SIOClient* client) override
    {
        events.push_back("close:" + client->getPath());
        if (whenFailure)
            whenFailure(client);
    }
    void onError(SIOClient* client, const std::string& data) override
    {
        events.push_back("error:" + client->getPath() + ":" + data);
        if (whenFailure)
            whenFailure(client);
    }
    void fireEventToScript(SIOClient* client, const std::string& name, const std::string& data) override
    {
        events.push_back("event:" + client->getPath() + ":" + name + ":" + data);
        if (whenEvent)
            whenEvent(client);
    }

    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    // The last event starting with `prefix`, or "".
    std::string last(const std::string& prefix) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->rfind(prefix, 0) == 0)
                return *it;
        }
        return "";
    }
};

// One frame of the real time passed since the last one: the heartbeat's
// timer must follow the clock the server measures.
void tick()
{
    static auto last = std::chrono::steady_clock::now();
    const auto now = std::chrono::steady_clock::now();
    const float dt = std::min(std::chrono::duration<float>(now - last).count(), 0.1f);
    last = now;
    Director::getInstance()->getScheduler()->update(dt);
}

// Runs frames until `done` holds (or 20 s); answers `done`'s last answer.
bool pumpUntil(const std::function<bool()>& done, double seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

void pumpFor(double seconds)
{
    pumpUntil([] { return false; }, seconds);
}

SIOClientImpl* openConnection(const LocalSioServer& server)
{
    return SocketIO::getInstance()->findSocket("127.0.0.1:" + std::to_string(server.port()));
}

#define REQUIRE_SERVER(server)                                                                                         \
    do {                                                                                                               \
        if (!(server).unavailableReason().empty())                                                                     \
            GTEST_SKIP() << "no Socket.IO test server: " << (server).unavailableReason();                              \
        ASSERT_TRUE((server).running());                                                                               \
    } while (0)

// Connects `path` and waits for the server's confirmation.
SIOClient* connectAndWait(const LocalSioServer& server, const std::string& path, Recorder& recorder)
{
    SIOClient* client = SocketIO::getInstance()->connect(server.uri(path), recorder);
    EXPECT_TRUE(pumpUntil([&] { return recorder.has("connect:" + path); }));
    return client;
}

// Sends the server's command `command` and answers the text of its reply
// after `replyPrefix`; the reply leaves the recorder's events.
std::string askServer(SIOClient* client, Recorder& recorder, const std::string& command, const std::string& replyPrefix)
{
    const std::string prefix = "message:" + client->getPath() + ":" + replyPrefix;
    client->send(command);
    pumpUntil([&] { return !recorder.last(prefix).empty(); });
    const std::string reply = recorder.last(prefix).substr(prefix.size());
    recorder.events.erase(std::remove_if(recorder.events.begin(), recorder.events.end(),
                              [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }),
        recorder.events.end());
    return reply;
}

// Asks the server for the packets this session sent so far, one a line.
std::string recordedPackets(SIOClient* client, Recorder& recorder)
{
    return "\n" + askServer(client, recorder, "record", "recorded:") + "\n";
}

// What the whole server saw so far (its "stats" command): handshakes,
// transports, connect packets by endpoint and the events as it read them.
struct ServerStats {
    int handshakes = -1;
    int transports = -1;
    rapidjson::Document document;

    int connects(const std::string& endpoint) const
    {
        const auto& table = document["connects"];
        auto found = table.FindMember(endpoint.c_str());
        return found == table.MemberEnd() ? 0 : found->value.GetInt();
    }
    // Each event's name as the server read it ("(undefined)" for none).
    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        for (const auto& event : document["events"].GetArray()) {
            const auto& name = event["name"];
            names.push_back(name.IsString() ? std::string(name.GetString(), name.GetStringLength()) : "(undefined)");
        }
        return names;
    }
};

ServerStats serverStats(SIOClient* client, Recorder& recorder)
{
    ServerStats stats;
    const std::string reply = askServer(client, recorder, "stats", "stats:");
    stats.document.Parse(reply.c_str(), reply.size());
    EXPECT_TRUE(stats.document.IsObject()) << reply;
    if (stats.document.IsObject()) {
        stats.handshakes = stats.document["handshakes"].GetInt();
        stats.transports = stats.document["transports"].GetInt();
    }
    return stats;
}

std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(SocketIOParsing, UrisGiveHostPortAndPath)
{
    struct Case {
        const char* uri;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        { "http://host1:8080/chat", "host1", 8080, "/chat" },
        { "host1:9000", "host1", 9000, "/" },
        { "ws://host1", "host1", 80, "/" },
        { "http://host1/chat", "host1", 80, "/chat" },
        // A ":" in the path is not a port separator.
        { "host1/a:b", "host1", 80, "/a:b" },
        { "host1:9000/a:b", "host1", 9000, "/a:b" },
        { "host1:/x", "host1", 0, "/x" },
        { "host1:70000", "host1", 0, "/" },
        { "", "", 80, "/" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const SocketIO::Address address = SocketIO::parseUri(c.uri);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.path, c.path);
    }
}

TEST(SocketIOParsing, HandshakeAnswersIncludingBadAndTruncatedOnes)
{
    struct Case {
        const char* body;
        const char* sessionId;
        int heartbeat;
        int close;
    };
    const Case cases[] = {
        { "4d5e:60:25:websocket", "4d5e", 60, 25 },
        { "4d5e::25:websocket", "4d5e", 0, 25 },
        { "4d5e:60", "4d5e", 60, 0 },
        { "4d5e:", "4d5e", 0, 0 },
        { "4d5e:x:y:websocket", "4d5e", 0, 0 },
        { "4d5e:-5:9", "4d5e", 0, 9 },
        { "4d5e:99999999999999999999:1", "4d5e", 999999999, 1 },
        { "no colon at all", "", 0, 0 },
        { "", "", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const SIOHandshake answer = SIOClientImpl::parseHandshake(c.body);
        EXPECT_EQ(answer.sessionId, c.sessionId);
        EXPECT_EQ(answer.heartbeatTimeout, c.heartbeat);
        EXPECT_EQ(answer.closeTimeout, c.close);
    }
}

TEST(SocketIO, EndpointsExchangeMessagesAndEventsThenDisconnect)
{
    LocalSioServer server({ "--heartbeat-timeout", "60" });
    REQUIRE_SERVER(server);
    Recorder recorder;
    SIOClient* root = SocketIO::getInstance()->connect(server.uri("/"), recorder);
    ASSERT_NE(root, nullptr);
    // Before the server's confirmation nothing is sent.
    root->send("early");
    root->emit("echo", "[1]");
    EXPECT_EQ(recorder.events,
        (std::vector<std::string> { "error:/:Client not yet connected", "error:/:Client not yet connected" }));
    ASSERT_TRUE(pumpUntil([&] { return recorder.has("connect:/"); }));
    SIOClientImpl* connection = openConnection(server);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->getHeartbeatTimeout(), 60);
    EXPECT_EQ(connection->getTransport()->getPath(), "/socket.io/1/websocket/" + connection->getSessionId());

    // A second endpoint shares the connection; the same path answers the same
    // client whatever delegate is given.
    SIOClient* chat = connectAndWait(server, "/chat", recorder);
    EXPECT_EQ(openConnection(server), connection);
    Recorder other;
    EXPECT_EQ(SocketIO::getInstance()->connect(server.uri("/chat"), other), chat);
    EXPECT_EQ(SocketIO::getInstance()->connect("127.0.0.1:" + std::to_string(server.port()), other), root);

    root->send("hi");
    chat->emit("echo", "[1,{\"a\":\"b:c,d\"}]");
    chat->emit("bare", "[]");
    ASSERT_TRUE(pumpUntil([&] { return recorder.has("message:/:hi") && !recorder.last("event:/chat:bare").empty(); }));
    EXPECT_TRUE(recorder.has("event:/chat:echo:{\"name\":\"echo\",\"args\":[1,{\"a\":\"b:c,d\"}]}"));
    // An event without arguments is named by its JSON, not up to a comma.
    EXPECT_EQ(recorder.last("event:/chat:bare"), "event:/chat:bare:{\"name\":\"bare\"}");
    EXPECT_TRUE(other.events.empty());

    chat->disconnect();
    EXPECT_EQ(recorder.events.back(), "close:/chat");
    const std::string packets = recordedPackets(root, recorder);
    for (const char* packet :
        { "1::/chat", "3:::hi", "5::/chat:{\"name\":\"echo\",\"args\":[1,{\"a\":\"b:c,d\"}]}", "0::/chat" }) {
        EXPECT_NE(packets.find(std::string("\n") + packet + "\n"), std::string::npos) << packet << " in " << packets;
    }

    // Leaving "/" ends the connection.
    root->disconnect();
    EXPECT_EQ(recorder.events.back(), "close:/");
    EXPECT_EQ(openConnection(server), nullptr);
}

TEST(SocketIO, HeartbeatsFollowTheAnnouncedTimeoutAndNoTimeoutMeansNoHeartbeat)
{
    {
        // The handshake asks for a beat within 2 s; the server itself waits
        // a minute, so that a client late on a busy machine stays.
        LocalSioServer server({ "--heartbeat-timeout", "60", "--announce-heartbeat-timeout", "2" });
        REQUIRE_SERVER(server);
        Recorder recorder;
        SIOClient* root = connectAndWait(server, "/", recorder);
        SIOClientImpl* connection = openConnection(server);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->getHeartbeatTimeout(), 2);
        // Ours beats on its own every 1.8 s; the session has sent nothing but
        // heartbeats and the requests for its record.
        std::string packets;
        const auto heartbeats = [&] {
            size_t count = 0;
            for (size_t at = packets.find("\n2::\n"); at != std::string::npos; at = packets.find("\n2::\n", at + 1))
                ++count;
            return count;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (heartbeats() < 2 && std::chrono::steady_clock::now() < deadline) {
            pumpFor(0.5);
            packets = recordedPackets(root, recorder);
        }
        ASSERT_GE(heartbeats(), 2u) << packets;
        EXPECT_FALSE(recorder.has("close:/"));
        std::string others = packets;
        for (const char* known : { "\n2::", "\n3:::record" }) {
            for (size_t at = others.find(known); at != std::string::npos; at = others.find(known))
                others.erase(at, std::strlen(known));
        }
        EXPECT_EQ(others, "\n") << packets;
        root->disconnect();
    }
    {
        LocalSioServer server({ "--no-heartbeats" });
        REQUIRE_SERVER(server);
        Recorder recorder;
        SIOClient* root = connectAndWait(server, "/", recorder);
        SIOClientImpl* connection = openConnection(server);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->getHeartbeatTimeout(), 0);
        EXPECT_EQ(Director::getInstance()->getScheduler()->getTimerCount(connection), 0u);
        root->disconnect();
    }
}

TEST(SocketIO, ServerEndsAnEndpointOrTheConnection)
{
    LocalSioServer server;
    REQUIRE_SERVER(server);

    // The server leaves /chat: the client is closed, answers "0::/chat", and
    // "/" goes on.
    {
        Recorder recorder;
        SIOClient* root = connectAndWait(server, "/", recorder);
        SIOClient* chat = connectAndWait(server, "/chat", recorder);
        chat->send("close");
        ASSERT_TRUE(pumpUntil([&] { return recorder.has("close:/chat"); }));
        EXPECT_NE(recordedPackets(root, recorder).find("\n0::/chat\n"), std::string::npos);
        root->disconnect();
    }

    // The server disconnects "/" or drops the transport: every client is
    // closed, the connection leaves the table and its heartbeat stops, and a
    // new connect to the same address starts a new connection.
    for (const char* command : { "close", "drop" }) {
        SCOPED_TRACE(command);
        Recorder recorder;
        SIOClient* root = connectAndWait(server, "/", recorder);
        connectAndWait(server, "/chat", recorder);
        SIOClientImpl* connection = openConnection(server);
        connection->retain();
        root->send(command);
        ASSERT_TRUE(pumpUntil([&] { return recorder.has("close:/") && recorder.has("close:/chat"); }));
        EXPECT_EQ(openConnection(server), nullptr);
        EXPECT_FALSE(connection->isConnected());
        EXPECT_EQ(Director::getInstance()->getScheduler()->getTimerCount(connection), 0u);
        connection->release();

        Recorder again;
        SIOClient* fresh = connectAndWait(server, "/", again);
        fresh->send("back");
        EXPECT_TRUE(pumpUntil([&] { return again.has("message:/:back"); }));
        fresh->disconnect();
    }
}

TEST(SocketIO, HostileAndUnknownPacketsAreLoggedAndDropped)
{
    LocalSioServer server;
    REQUIRE_SERVER(server);
    Recorder recorder;
    SIOClient* root = connectAndWait(server, "/", recorder);
    struct Case {
        std::string packet;
        std::string event; // what the delegate hears first (its start), or ""
        const char* logged; // a log line's text, or ""
    };
    const Case cases[] = {
        { "9::", "", "unknown type 9" },
        { "12:1:/:x", "", "unknown type 12" },
        { "hello", "", "without a type" },
        { ":::", "", "without a type" },
        { "3::/nowhere:hi", "", "client lookup returned nullptr" },
        { "7:::boom", "error:/:boom", "" },
        { "4:::{\"a\":1}", "message:/:{\"a\":1}", "" },
        { std::string("3:::ab\0cd", 9), std::string("message:/:ab\0cd", 15), "" },
        { "3:::", "message:/:", "" },
        { "5:::not json", "event:/::not json", "" },
        { "5:::{\"name\":", "event:/::{\"name\":", "" },
        { "5:::{\"name\":5,\"args\":[]}", "event:/::{\"name\":5,\"args\":[]}", "" },
        // Nesting far past what the engine's JSON reader accepts: the name
        // falls back to the text rule, nothing walks down the stack.
        { "5:::" + std::string(20000, '['), "event:/::[[[", "" },
        { "5:::{\"name\":\"deep\",\"args\":" + std::string(20000, '['), "event:/:deep:{", "" },
        { "6:::1", "", "Message Ack" },
        { "8::", "", "Noop" },
        { "1::/nowhere", "", "client lookup returned nullptr" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        LogCapture log;
        recorder.events.clear();
        root->send("raw:" + c.packet);
        // A marker after each packet: once it is back, the packet was handled.
        root->send("marker");
        ASSERT_TRUE(pumpUntil([&] { return recorder.has("message:/:marker"); }));
        if (!c.event.empty()) {
            EXPECT_EQ(recorder.events.front().substr(0, c.event.size()), c.event);
        } else {
            EXPECT_EQ(recorder.events, std::vector<std::string> { "message:/:marker" });
        }
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    EXPECT_TRUE(root->isConnected());
    root->disconnect();
}

TEST(SocketIO, APacketInABinaryFrameIsReadAsTextWhole)
{
    // The plain WebSocket test server plays a Socket.IO server that sends
    // what a real one cannot, then echoes packets back.
    calyx::test::LocalWsServer server;
    ASSERT_TRUE(server.running());
    Recorder recorder;
    SIOClient* root = SocketIO::getInstance()->connect("127.0.0.1:" + std::to_string(server.port()), recorder);
    ASSERT_TRUE(pumpUntil([&] { return recorder.events.size() >= 2; }));
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "connect:/", std::string("message:/:bin\0ary\xff", 18) }));
    root->send("after");
    EXPECT_TRUE(pumpUntil([&] { return recorder.has("message:/:after"); }));
    root->disconnect();
    EXPECT_EQ(recorder.events.back(), "close:/");
}

TEST(SocketIO, APacketTheServerSendsInSeveralFramesArrivesWhole)
{
    // The plain WebSocket test server echoes each packet in the frames it
    // came in: one longer than a frame comes back in three.
    calyx::test::LocalWsServer server;
    ASSERT_TRUE(server.running());
    Recorder recorder;
    SIOClient* root = SocketIO::getInstance()->connect("127.0.0.1:" + std::to_string(server.port()), recorder);
    ASSERT_TRUE(pumpUntil([&] { return recorder.events.size() >= 2; }));
    LogCapture log;
    const std::string text(5000, 'x');
    root->send(text);
    root->send("after");
    EXPECT_TRUE(pumpUntil([&] { return recorder.has("message:/:after"); }));
    EXPECT_EQ(recorder.events.size(), 4u);
    EXPECT_TRUE(recorder.has("message:/:" + text));
    EXPECT_FALSE(log.contains("dropped"));
    root->disconnect();
}

TEST(SocketIO, DisconnectFromInsideItsOwnMessageOrEvent)
{
    LocalSioServer server;
    REQUIRE_SERVER(server);
    // "/" leaves while its packet is being handled: the whole connection
    // ends under the packet's feet.
    for (const bool byEvent : { false, true }) {
        SCOPED_TRACE(byEvent ? "event" : "message");
        Recorder recorder;
        SIOClient* root = connectAndWait(server, "/", recorder);
        connectAndWait(server, "/chat", recorder);
        int handled = 0;
        root->on("echo", [&](SIOClient*, const std::string&) { ++handled; });
        auto leave = [](SIOClient* client) { client->disconnect(); };
        if (byEvent) {
            recorder.whenEvent = leave;
            root->emit("echo", "[1]");
        } else {
            recorder.whenMessage = [&](SIOClient* client, const std::string&) { leave(client); };
            root->send("bye");
        }
        ASSERT_TRUE(pumpUntil([&] { return recorder.has("close:/"); }));
        EXPECT_TRUE(recorder.has("close:/chat"));
        EXPECT_EQ(openConnection(server), nullptr);
        // The event's native handler still runs, on a client kept alive
        // for it.
        EXPECT_EQ(handled, byEvent ? 1 : 0);
    }
}

TEST(SocketIO, FailedHandshakesReachEveryClientAndEndCleanly)
{
    struct Case {
        std::vector<std::string> options;
        bool useServer;
    };
    const Case cases[] = {
        { { "--handshake-status", "500" }, true }, { {}, false }, // nothing listens
    };
    for (const Case& c : cases) {
        LocalSioServer server(c.options);
        REQUIRE_SERVER(server);
        const std::string base = c.useServer ? server.uri("") : "http://127.0.0.1:1";
        Recorder recorder;
        SIOClient* root = SocketIO::getInstance()->connect(base + "/", recorder);
        ASSERT_TRUE(pumpUntil([&] { return !recorder.events.empty(); }));
        ASSERT_EQ(recorder.events.size(), 1u);
        EXPECT_EQ(recorder.events[0].rfind("error:/:", 0), 0u) << recorder.events[0];
        root->disconnect();
        EXPECT_EQ(recorder.events.back(), "close:/");
    }

    // An answer without a session: the transport is refused or closed, and
    // the client hears its close.
    LocalSioServer server({ "--handshake", "garbage" });
    REQUIRE_SERVER(server);
    Recorder recorder;
    SocketIO::getInstance()->connect(server.uri("/"), recorder);
    EXPECT_TRUE(pumpUntil([&] { return recorder.has("close:/"); }));
    EXPECT_EQ(openConnection(server), nullptr);
}

TEST(SocketIO, SessionIdsThatAreNoPlainTokenAreRefused)
{
    // The id goes into the transport's request line: these would break the
    // line, end the path or start its query or fragment. Left to connect, a
    // transport to this server would fail and close instead.
    const std::string ids[] = { "abc\r\nX-Injected: 1", "a b", "abc#fragment", "a/b", "a?b", "caf\xC3\xA9", "a%0D" };
    std::atomic<size_t> answered { 0 };
    calyx::test::RawHttpServer server;
    ASSERT_TRUE(server.running());
    server.route("/socket.io/1", [&](calyx::test::RawHttpServer::Connection& c) {
        const std::string body = ids[std::min(answered++, std::size(ids) - 1)] + ":60:25:websocket";
        c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        LogCapture log;
        Recorder recorder;
        SIOClient* root = SocketIO::getInstance()->connect(server.url("/"), recorder);
        ASSERT_TRUE(pumpUntil([&] { return !recorder.events.empty(); }));
        pumpFor(0.2);
        EXPECT_EQ(recorder.events,
            std::vector<std::string> { "error:/:the handshake named a session id that is no plain token" });
        EXPECT_TRUE(log.contains("which is no plain token; not connecting"));
        root->disconnect();
        EXPECT_EQ(recorder.events.back(), "close:/");
    }
    EXPECT_EQ(server.requestCount("/socket.io/1"), static_cast<int>(std::size(ids)));
}

TEST(SocketIOParsing, EventNamesAreWrittenAsJsonStrings)
{
    struct Case {
        std::string name;
        const char* data; // the whole event data, or null: only read back
    };
    const Case cases[] = {
        { "plain", R"({"name":"plain","args":[1]})" },
        { "say \"hi\"", R"({"name":"say \"hi\"","args":[1]})" },
        { "back\\slash", R"({"name":"back\\slash","args":[1]})" },
        { "a\nb\rc\td\be\ff", R"({"name":"a\nb\rc\td\u0008e\u000cf","args":[1]})" },
        { std::string("nul\0\x01\x1F\x7F", 7), "{\"name\":\"nul\\u0000\\u0001\\u001f\x7F\",\"args\":[1]}" },
        // What a name forged the packet with before now stays inside it.
        { R"(x","name":"admin)", R"({"name":"x\",\"name\":\"admin","args":[1]})" },
        { R"(chat","args":[{"n":"forged"}],"x":")", nullptr },
        { "unicod\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80 \xE2\x80\xA8 </", nullptr },
        { "", R"({"name":"","args":[1]})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> data = sioEventData(c.name, "[1]");
        ASSERT_TRUE(data.has_value());
        if (c.data) {
            EXPECT_EQ(*data, c.data);
        }
        // Read back as a JSON parser reads it, the name is the one given.
        EXPECT_EQ(sioEventName(*data), c.name);
    }
    // Bytes that are no UTF-8 (a stray continuation, a sequence cut short, an
    // over-long form, an encoded surrogate, past U+10FFFF, 0xFF) have no JSON
    // string that reads back as them.
    for (const char* name : { "a\x80", "caf\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF" })
        EXPECT_FALSE(sioEventData(name, "[1]").has_value()) << name;
}

TEST(SocketIOParsing, PlainTokens)
{
    for (const char* token : { "4d5e", "Ab-9_.~z", "pysid", "1234567890" })
        EXPECT_TRUE(sioIsPlainToken(token)) << token;
    for (const char* other : { "", " ", "a\nb", "a\rb", "a:b", "a+b", "a=", "\x7F", "\xFF" })
        EXPECT_FALSE(sioIsPlainToken(other)) << other;
}

TEST(SocketIO, EventNamesReachTheServerAsSentAndComeBackUnescaped)
{
    LocalSioServer server;
    REQUIRE_SERVER(server);
    Recorder recorder;
    SIOClient* root = connectAndWait(server, "/", recorder);
    const std::vector<std::string> names = { "plain", "with \"quote\"", "back\\slash", "new\nline",
        R"(x","name":"admin)", R"(chat","args":[{"n":"forged"}],"x":")", "unicod\xC3\xA9 \xE2\x98\x83", "tab\there",
        std::string("ctrl\x01\0", 6) };
    for (const std::string& name : names)
        EXPECT_TRUE(root->emit(name, "[1]"));
    {
        // Not UTF-8: logged, not sent.
        LogCapture log;
        EXPECT_FALSE(root->emit("caf\xE9", "[1]"));
        EXPECT_TRUE(log.contains("SocketIO: the event name \"caf\\xE9\" is not valid UTF-8; the event was not sent"));
    }
    EXPECT_EQ(serverStats(root, recorder).eventNames(), names);

    // Names in the server's packets are read as JSON strings, escapes and all.
    root->send(R"(raw:5:::{"name":"q\"b\\s\nn\u00e9","args":[2]})");
    ASSERT_TRUE(pumpUntil([&] { return !recorder.last("event:/:").empty(); }));
    EXPECT_EQ(
        recorder.last("event:/:"), "event:/:q\"b\\s\nn\xC3\xA9:{\"name\":\"q\\\"b\\\\s\\nn\\u00e9\",\"args\":[2]}");
    root->disconnect();
}

TEST(SocketIO, EndpointsAskedInOneFrameShareOneConnection)
{
    for (const int count : { 2, 4 }) {
        SCOPED_TRACE(count);
        LocalSioServer server;
        REQUIRE_SERVER(server);
        Recorder recorder;
        Recorder other;
        // Each endpoint asked again inside its own connect callback answers
        // itself and sends nothing.
        std::vector<SIOClient*> askedAgain;
        recorder.whenConnect = [&](SIOClient* client) {
            askedAgain.push_back(SocketIO::getInstance()->connect(server.uri(client->getPath()), other));
            EXPECT_EQ(askedAgain.back(), client);
        };
        std::vector<SIOClient*> clients;
        std::vector<std::string> connects;
        for (int i = 1; i <= count; ++i) {
            clients.push_back(SocketIO::getInstance()->connect(server.uri("/ep" + std::to_string(i)), recorder));
            connects.push_back("connect:/ep" + std::to_string(i));
        }
        // Asked again while the handshake is under way: the same client.
        EXPECT_EQ(SocketIO::getInstance()->connect(server.uri("/ep1"), other), clients[0]);
        SIOClientImpl* connection = openConnection(server);
        ASSERT_NE(connection, nullptr);
        for (SIOClient* client : clients)
            EXPECT_EQ(client->getConnection(), connection);

        ASSERT_TRUE(pumpUntil([&] { return recorder.events.size() >= connects.size(); }));
        pumpFor(0.2);
        EXPECT_EQ(sorted(recorder.events), connects);
        EXPECT_EQ(askedAgain.size(), clients.size());
        EXPECT_TRUE(other.events.empty());
        const ServerStats stats = serverStats(clients[0], recorder);
        EXPECT_EQ(stats.handshakes, 1);
        EXPECT_EQ(stats.transports, 1);
        for (int i = 1; i <= count; ++i)
            EXPECT_EQ(stats.connects("/ep" + std::to_string(i)), 1) << i;

        // Once every endpoint left, the next ask makes a new connection.
        for (SIOClient* client : clients)
            client->disconnect();
        EXPECT_EQ(openConnection(server), nullptr);
        Recorder again;
        SIOClient* fresh = connectAndWait(server, "/ep1", again);
        EXPECT_EQ(serverStats(fresh, again).handshakes, 2);
        fresh->disconnect();
    }
}

TEST(SocketIO, EndpointsLeavingBeforeTheHandshakeAnswersEndItsConnection)
{
    LocalSioServer server;
    REQUIRE_SERVER(server);
    Recorder recorder;
    SIOClient* first = SocketIO::getInstance()->connect(server.uri("/ep1"), recorder);
    SIOClient* second = SocketIO::getInstance()->connect(server.uri("/ep2"), recorder);
    SIOClientImpl* connection = openConnection(server);
    ASSERT_NE(connection, nullptr);
    connection->retain();
    first->disconnect();
    EXPECT_EQ(openConnection(server), connection);
    second->disconnect();
    EXPECT_EQ(openConnection(server), nullptr);
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "close:/ep1", "close:/ep2" }));

    // The answer to the abandoned handshake opens nothing; a new ask starts
    // a connection of its own.
    Recorder again;
    SIOClient* fresh = connectAndWait(server, "/ep1", again);
    EXPECT_NE(fresh->getConnection(), connection);
    EXPECT_EQ(connection->getTransport(), nullptr);
    const ServerStats stats = serverStats(fresh, again);
    EXPECT_EQ(stats.transports, 1);
    EXPECT_EQ(stats.connects("/ep1"), 1);
    EXPECT_EQ(stats.connects("/ep2"), 0);
    connection->release();
    fresh->disconnect();
}

TEST(SocketIO, EveryEndpointWaitingOnAConnectionHearsItsFailure)
{
    struct Case {
        std::vector<std::string> options;
        bool useServer;
        const char* heard; // what each endpoint hears first
    };
    const Case cases[] = {
        { { "--handshake-status", "500" }, true, "error" },
        { {}, false, "error" }, // nothing listens
        // An answer without a session: the transport is refused (the server
        // says why on it to "/" first), and the endpoints are closed (and
        // given up) with it.
        { { "--handshake", "garbage" }, true, "close" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "nothing listens" : c.options[0]);
        LocalSioServer server(c.options);
        REQUIRE_SERVER(server);
        const std::string base = c.useServer ? server.uri("") : "http://127.0.0.1:1";
        Recorder recorder;
        std::vector<SIOClient*> clients;
        for (const char* path : { "/", "/ep1", "/ep2" })
            clients.push_back(SocketIO::getInstance()->connect(base + path, recorder));
        SIOClientImpl* connection = clients[0]->getConnection();
        connection->retain();
        // Asked again from inside the failure's callback, an endpoint gets a
        // new client on a new connection.
        Recorder retry;
        SIOClient* retried = nullptr;
        recorder.whenFailure = [&](SIOClient* client) {
            if (retried || client->getPath() != "/ep1")
                return;
            retried = SocketIO::getInstance()->connect(base + "/ep1", retry);
            EXPECT_NE(retried, client);
            EXPECT_NE(retried->getConnection(), connection);
        };
        const std::string kind = c.heard;
        std::vector<std::string> heard;
        const auto heardAll = [&] {
            heard.clear();
            for (const std::string& event : recorder.events) {
                if (event.rfind(kind + ":", 0) == 0)
                    heard.push_back(event.substr(0, event.find(':', kind.size() + 1)));
            }
            return heard.size() >= clients.size();
        };
        ASSERT_TRUE(pumpUntil(heardAll));
        pumpFor(0.2);
        heardAll();
        EXPECT_EQ(sorted(heard), (std::vector<std::string> { kind + ":/", kind + ":/ep1", kind + ":/ep2" }));
        ASSERT_NE(retried, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return !retry.events.empty(); }));
        EXPECT_EQ(retry.events[0].rfind(kind + ":/ep1", 0), 0u) << retry.events[0];
        if (kind == "error") {
            for (SIOClient* client : clients)
                client->disconnect();
            retried->disconnect();
        }
        EXPECT_EQ(SocketIO::getInstance()->findSocket(connection->getAddress()), nullptr);
        connection->release();
    }
}

TEST(SocketIO, AHandshakeTheHttpClientGaveUpLeavesNoConnectionToJoin)
{
    LocalSioServer server;
    REQUIRE_SERVER(server);
    Recorder recorder;
    SIOClient* first = SocketIO::getInstance()->connect(server.uri("/ep1"), recorder);
    SIOClientImpl* connection = first->getConnection();
    connection->retain();
    // The handshake is dropped unanswered, or fails when its transfer had
    // begun: either way nothing will open the connection.
    HttpClient::destroyInstance();
    pumpFor(0.2);
    Recorder again;
    SIOClient* fresh = connectAndWait(server, "/ep2", again);
    EXPECT_NE(fresh->getConnection(), connection);
    fresh->disconnect();
    first->disconnect();
    connection->release();
}

} // namespace socketio_test
} // namespace

#undef REQUIRE_SERVER
