#include "engine/network/HttpClient.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/RawHttpServer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

// What this process holds in blocks of 16 KiB or more, counted at every
// operator new and delete of the test binary. Response buffers are such
// blocks: the peak tells what the transfers really held (a buffer's old
// allocation while it is copied included), beside what the client charged.
namespace httpclienttest {
constexpr size_t kLargeBlock = size_t(16) << 10;
std::atomic<size_t> largeHeld { 0 };
std::atomic<size_t> largePeak { 0 };

// The peak starts again from what is held now.
void resetLargePeak()
{
    largePeak.store(largeHeld.load());
}
} // namespace httpclienttest

void* operator new(size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    const size_t usable = malloc_usable_size(block);
    if (usable >= httpclienttest::kLargeBlock) {
        const size_t held = httpclienttest::largeHeld.fetch_add(usable) + usable;
        size_t peak = httpclienttest::largePeak.load();
        while (held > peak && !httpclienttest::largePeak.compare_exchange_weak(peak, held)) { }
    }
    return block;
}

void operator delete(void* block) noexcept
{
    if (!block)
        return;
    const size_t usable = malloc_usable_size(block);
    if (usable >= httpclienttest::kLargeBlock)
        httpclienttest::largeHeld.fetch_sub(usable);
    std::free(block);
}

// Every other plain form goes through the two above.
#include "support/PlainNewForms.h"

using namespace calyx;
using namespace calyx::network;
using calyx::test::LocalHttpServer;

namespace {

// What one callback saw, copied out before the client releases the response.
struct Answer {
    HttpClient* client = nullptr;
    bool onMainThread = false;
    bool succeeded = false;
    int code = 0;
    std::string body;
    size_t capacity = 0; // of the body's buffer
    std::string headers;
    std::string error;
    std::string tag;
};

class Target : public Ref {
public:
    int* calls = nullptr;
    bool* destroyed = nullptr;
    ~Target() override
    {
        if (destroyed)
            *destroyed = true;
    }
    void onResponse(HttpClient*, HttpResponse*) { ++*calls; }
};

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new LocalHttpServer();
        LocalHttpServer::Options tls;
        tls.https = true;
        secure = new LocalHttpServer(tls);
        tls.certificate = "wrong";
        wrongHost = new LocalHttpServer(tls);
    }
    static void TearDownTestSuite()
    {
        HttpClient::destroyInstance();
        delete server;
        delete secure;
        delete wrongHost;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->running() && secure->running() && wrongHost->running());
        mainThread = std::this_thread::get_id();
        client = HttpClient::getInstance();
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override
    {
        HttpClient::setCertificateAuthorityFile("");
        HttpClient::setMaxResponseSize(0);
        HttpClient::setMaxBufferedTotal(0);
    }

    // A request that records its answer in `answers`.
    HttpRequest* request(HttpRequest::Type type, const std::string& url, const std::string& tag = "")
    {
        auto* made = new HttpRequest();
        made->setRequestType(type);
        made->setUrl(url);
        made->setTag(tag);
        auto* sink = &answers;
        const auto main = mainThread;
        made->setResponseCallback([sink, main](HttpClient* by, HttpResponse* response) {
            Answer answer;
            answer.client = by;
            answer.onMainThread = std::this_thread::get_id() == main;
            answer.succeeded = response->isSucceed();
            answer.code = response->getResponseCode();
            answer.body.assign(response->getResponseData()->begin(), response->getResponseData()->end());
            answer.capacity = response->getResponseData()->capacity();
            answer.headers.assign(response->getResponseHeader()->begin(), response->getResponseHeader()->end());
            answer.error = response->getErrorBuffer();
            answer.tag = response->getHttpRequest()->getTag();
            sink->push_back(answer);
        });
        return made;
    }
    // Sends immediately and gives up the caller's reference, as callers do.
    void fire(HttpRequest* made)
    {
        client->sendImmediate(made);
        made->release();
    }
    // Runs the main thread's queued work until `count` answers came (or 30 s).
    void pumpUntil(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answers.size() < count && std::chrono::steady_clock::now() < deadline) {
            Director::getInstance()->getScheduler()->update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(answers.size(), count);
    }
    Answer one(HttpRequest* made)
    {
        fire(made);
        pumpUntil(1);
        return answers.empty() ? Answer() : answers.back();
    }

    static LocalHttpServer* server;
    static LocalHttpServer* secure;
    static LocalHttpServer* wrongHost;
    HttpClient* client = nullptr;
    std::thread::id mainThread;
    std::vector<Answer> answers;
};

LocalHttpServer* HttpClientTest::server = nullptr;
LocalHttpServer* HttpClientTest::secure = nullptr;
LocalHttpServer* HttpClientTest::wrongHost = nullptr;

rapidjson::Document parse(const std::string& text)
{
    rapidjson::Document document;
    document.Parse(text.c_str());
    return document;
}

} // namespace

TEST(HttpRecordsTest, OwnershipOfTargetAndRequest)
{
    bool gone = false;
    auto* target = new Target();
    target->destroyed = &gone;
    auto* request = new HttpRequest();
    EXPECT_EQ(request->getRequestType(), HttpRequest::Type::UNKNOWN);
    EXPECT_EQ(static_cast<int>(HttpRequest::Type::DELETE), 3);
    request->setResponseCallback(target, static_cast<SEL_HttpResponse>(&Target::onResponse));
    target->release(); // the request's reference keeps it
    EXPECT_FALSE(gone);

    auto* response = new HttpResponse(request);
    EXPECT_EQ(request->getReferenceCount(), 2u);
    request->release();
    EXPECT_FALSE(gone); // the response still holds the request
    response->release();
    EXPECT_TRUE(gone);

    HttpResponse empty(nullptr);
    EXPECT_EQ(empty.getHttpRequest(), nullptr);

    HttpRequest data;
    data.setRequestData("abc", 3);
    data.setRequestData("xy", 2);
    EXPECT_EQ(std::string(data.getRequestData(), data.getRequestDataSize()), "xy");
}

TEST_F(HttpClientTest, MethodsSendTheirBodiesAndHeaderLines)
{
    struct Case {
        HttpRequest::Type type;
        std::string data;
        const char* method;
        std::string body;
        const char* length; // expected Content-Length, null when none is sent
    };
    const std::string binary("a=1&b=\0x", 8);
    const Case cases[] = {
        { HttpRequest::Type::GET, "ignored", "GET", "", nullptr },
        { HttpRequest::Type::POST, binary, "POST", binary, "8" },
        { HttpRequest::Type::POST, "", "POST", "", "0" },
        { HttpRequest::Type::PUT, "put body", "PUT", "put body", "8" },
        { HttpRequest::Type::DELETE, "ignored", "DELETE", "", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        answers.clear();
        HttpRequest* made = request(c.type, server->url("/echo?q=1"));
        made->setRequestData(c.data.data(), c.data.size());
        made->setHeaders({ "X-First: one", "X-Second: two words" });
        const Answer answer = one(made);
        EXPECT_TRUE(answer.onMainThread);
        EXPECT_EQ(answer.client, client);
        EXPECT_TRUE(answer.succeeded);
        EXPECT_EQ(answer.code, 200);
        EXPECT_NE(answer.headers.find("HTTP/1.1 200"), std::string::npos);
        rapidjson::Document echo = parse(answer.body);
        ASSERT_TRUE(echo.IsObject()) << answer.body;
        EXPECT_STREQ(echo["method"].GetString(), c.method);
        EXPECT_STREQ(echo["path"].GetString(), "/echo?q=1");
        EXPECT_EQ(std::string(echo["body"].GetString(), echo["body"].GetStringLength()), c.body);
        const auto& headers = echo["headers"];
        EXPECT_STREQ(headers["X-First"].GetString(), "one");
        EXPECT_STREQ(headers["X-Second"].GetString(), "two words");
        if (c.length) {
            ASSERT_TRUE(headers.HasMember("Content-Length"));
            EXPECT_STREQ(headers["Content-Length"].GetString(), c.length);
        }
    }
}

TEST_F(HttpClientTest, StatusDecidesSuccessAndKeepsTheBody)
{
    struct Case {
        int status;
        bool succeeded;
        const char* body;
    };
    const Case cases[] = {
        { 201, true, "status 201" },
        { 204, true, "" },
        { 304, false, "" },
        { 404, false, "status 404" },
        { 500, false, "status 500" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        answers.clear();
        const Answer answer = one(request(HttpRequest::Type::GET, server->url("/status/" + std::to_string(c.status))));
        EXPECT_EQ(answer.succeeded, c.succeeded);
        EXPECT_EQ(answer.code, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowedForGetAndDeleteOnly)
{
    const struct {
        HttpRequest::Type type;
        int code;
        const char* method; // at the end of the chain; null when not followed
    } cases[] = {
        { HttpRequest::Type::GET, 200, "GET" },
        { HttpRequest::Type::DELETE, 200, "DELETE" },
        { HttpRequest::Type::POST, 302, nullptr },
        { HttpRequest::Type::PUT, 302, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        answers.clear();
        const Answer answer = one(request(c.type, server->url("/redirect/2")));
        EXPECT_EQ(answer.code, c.code);
        EXPECT_NE(answer.headers.find("HTTP/1.1 302"), std::string::npos);
        if (c.method) {
            EXPECT_TRUE(answer.succeeded);
            EXPECT_NE(answer.headers.find("HTTP/1.1 200"), std::string::npos) << "headers of every hop";
            EXPECT_STREQ(parse(answer.body)["method"].GetString(), c.method);
        } else {
            EXPECT_FALSE(answer.succeeded);
            EXPECT_EQ(answer.body, "moved");
        }
    }
}

TEST_F(HttpClientTest, RequestsThatNeverReachTheNetwork)
{
    // No type: answered at once, as a success without a status.
    Answer answer = one(request(HttpRequest::Type::UNKNOWN, server->url("/never")));
    EXPECT_TRUE(answer.succeeded);
    EXPECT_EQ(answer.code, -1);
    EXPECT_TRUE(answer.body.empty() && answer.headers.empty());

    // A line break in a header line would forge further lines: refused unsent.
    {
        calyx::test::LogCapture log;
        answers.clear();
        HttpRequest* made = request(HttpRequest::Type::GET, server->url("/never"));
        made->setHeaders({ "X-Ok: 1", "X-Evil: a\r\nX-Forged: b" });
        answer = one(made);
        EXPECT_TRUE(log.contains("line break"));
    }
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.code, -1);
    EXPECT_FALSE(answer.error.empty());

    // Nobody listens: no status, the library's error text.
    answers.clear();
    LocalHttpServer* gone = new LocalHttpServer();
    const std::string closed = gone->url("/echo");
    delete gone;
    answer = one(request(HttpRequest::Type::GET, closed));
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.code, -1);
    EXPECT_FALSE(answer.error.empty());

    // Only http and https are spoken.
    answers.clear();
    answer = one(request(HttpRequest::Type::GET, "file:///etc/hostname"));
    EXPECT_FALSE(answer.succeeded);
    EXPECT_TRUE(answer.body.empty());

    EXPECT_EQ(server->requestCount("/never"), 0);
}

TEST_F(HttpClientTest, ResponsesPastTheSizeLimitFail)
{
    HttpClient::setMaxResponseSize(1000);
    Answer answer = one(request(HttpRequest::Type::GET, server->url("/bytes/1000")));
    EXPECT_TRUE(answer.succeeded);
    EXPECT_EQ(answer.body.size(), 1000u);
    answers.clear();
    answer = one(request(HttpRequest::Type::GET, server->url("/bytes/1001")));
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.code, 0);
    EXPECT_TRUE(answer.body.empty());
}

TEST_F(HttpClientTest, TransfersThatBreakOffGiveNoStatusAndNoBody)
{
    // With the default limits: a status line followed by no complete answer
    // is code 0, no body, no headers and the reason in the error text.
    calyx::test::RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    raw.route("/cut", [](calyx::test::RawHttpServer::Connection& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'a'));
    });
    raw.route("/announced", [](calyx::test::RawHttpServer::Connection& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 268435457\r\n\r\n") && c.writeFiller(1000);
        c.waitForClientClose(30);
    });
    raw.route("/headers", [](calyx::test::RawHttpServer::Connection& c) {
        c.write("HTTP/1.1 200 OK\r\n");
        const std::string line = "X-Pad: " + std::string(1000, 'p') + "\r\n";
        for (int i = 0; i < 3000 && c.write(line); ++i) { }
    });
    struct Case {
        const char* path;
        const char* error; // a part of the error text; "" for the library's own
    };
    const Case cases[] = {
        { "/cut", "" },
        // Refused before the body: nothing waits for it to arrive.
        { "/announced", "response body larger than 268435456 bytes" },
        // One response's header block meets the library's own limit.
        { "/headers", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        answers.clear();
        const Answer answer = one(request(HttpRequest::Type::GET, raw.url(c.path)));
        EXPECT_FALSE(answer.succeeded);
        EXPECT_EQ(answer.code, 0);
        EXPECT_TRUE(answer.body.empty());
        EXPECT_TRUE(answer.headers.empty());
        EXPECT_FALSE(answer.error.empty());
        EXPECT_NE(answer.error.find(c.error), std::string::npos) << answer.error;
    }
    EXPECT_EQ(raw.clientGoneCount("/announced"), 1);
    EXPECT_EQ(HttpClient::getBufferedTotal(), 0u);
}

TEST_F(HttpClientTest, EndlessAnswersAtTheBufferingBoundAreRefusedAtOnce)
{
    // Answers that never end (no length, filler until the client goes), in
    // flight together under a small buffering bound: each is refused with
    // the bound's reason and log line as soon as its buffer's next step does
    // not fit (none waits for the read time-out), what the process really
    // holds for them stays within the bound, and a request afterwards is
    // answered as ever.
    calyx::test::RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    // The director (answers go through its scheduler) is made before anything
    // is counted.
    ASSERT_NE(Director::getInstance(), nullptr);
    struct Case {
        int transfers;
        size_t bound;
    };
    const Case cases[] = {
        { 1, size_t(4) << 20 },
        { 4, size_t(4) << 20 },
        { 12, size_t(8) << 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.transfers) + " transfers, bound " + std::to_string(c.bound));
        // A client that reads on without end meets the filler's end: a
        // complete answer, which fails the case.
        const std::string path = "/endless-" + std::to_string(c.transfers);
        raw.route(path, [cap = 4 * c.bound](calyx::test::RawHttpServer::Connection& connection) {
            connection.write("HTTP/1.1 200 OK\r\n\r\n") && connection.writeFiller(cap);
        });
        HttpClient::setMaxBufferedTotal(c.bound);
        calyx::test::LogCapture log;
        answers.clear();
        httpclienttest::resetLargePeak();
        const size_t before = httpclienttest::largeHeld.load();
        for (int i = 0; i < c.transfers; ++i)
            fire(request(HttpRequest::Type::GET, raw.url(path)));
        pumpUntil(size_t(c.transfers));
        for (const Answer& answer : answers) {
            EXPECT_FALSE(answer.succeeded);
            EXPECT_EQ(answer.code, 0);
            EXPECT_TRUE(answer.body.empty());
            EXPECT_NE(answer.error.find("already buffer the most they may"), std::string::npos) << answer.error;
        }
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) {
                          return line.find("HttpClient: the transfers in flight already buffer the most they may")
                              != std::string::npos;
                      }),
            c.transfers);
        // Beside the bound: the server's 64 KiB piece of filler for each
        // connection, and a little of the test's own.
        const size_t slack = size_t(c.transfers + 4) * (64 << 10);
        EXPECT_LE(httpclienttest::largePeak.load() - before, c.bound + slack);
        EXPECT_EQ(HttpClient::getBufferedTotal(), 0u);
    }

    // Refusals leave nothing behind: a new request under the same bound works.
    answers.clear();
    const Answer after = one(request(HttpRequest::Type::GET, server->url("/bytes/100000")));
    EXPECT_TRUE(after.succeeded);
    EXPECT_EQ(after.body.size(), 100000u);
}

TEST_F(HttpClientTest, StalledAnswersAreChargedWhatArrivedNotWhatTheyAnnounced)
{
    // Two answers announce 255 MiB each (within the response size limit),
    // send 10 bytes and stall. Charged their announced lengths they would
    // take 510 of the 512 MiB bound and refuse every other transfer; charged
    // what arrived, they hold one small first step each, and a 4 MiB answer
    // beside them loads, its buffer ending at its announced size.
    const std::string stall = "/stall/announced";
    std::vector<HttpRequest*> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.push_back(request(HttpRequest::Type::GET, server->url(stall + "?length=267386880&send=10"), "stalled"));
        stalled.back()->retain();
        fire(stalled.back());
    }
    // Both header blocks and both bodies have begun once each took its first
    // step (16 KiB).
    const auto reach = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (HttpClient::getBufferedTotal() < 4 * (size_t(16) << 10) && std::chrono::steady_clock::now() < reach)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server->requestCount(stall), 2);
    EXPECT_GE(HttpClient::getBufferedTotal(), 4 * (size_t(16) << 10));
    EXPECT_LT(HttpClient::getBufferedTotal(), size_t(1) << 20);

    const size_t size = size_t(4) << 20;
    const Answer loaded = one(request(HttpRequest::Type::GET, server->url("/bytes/" + std::to_string(size))));
    EXPECT_TRUE(loaded.succeeded) << loaded.error;
    EXPECT_EQ(loaded.body.size(), size);
    EXPECT_EQ(loaded.capacity, size);
    EXPECT_LT(HttpClient::getBufferedTotal(), size_t(1) << 20) << "the loaded answer's charge is given back";

    // The stalled answers end as failures that give their charge back.
    for (HttpRequest* made : stalled) {
        made->cancel();
        made->release();
    }
    pumpUntil(3);
    for (size_t i = 1; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].tag, "stalled");
        EXPECT_FALSE(answers[i].succeeded);
        EXPECT_TRUE(answers[i].body.empty());
    }
    EXPECT_EQ(HttpClient::getBufferedTotal(), 0u);
}

TEST_F(HttpClientTest, CertificatesAreVerified)
{
    // The system store does not know the test authority.
    Answer answer = one(request(HttpRequest::Type::GET, secure->url("/echo")));
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.code, -1);

    HttpClient::setCertificateAuthorityFile(secure->caFile());
    answers.clear();
    answer = one(request(HttpRequest::Type::GET, secure->url("/echo")));
    EXPECT_TRUE(answer.succeeded) << answer.error;
    EXPECT_EQ(answer.code, 200);

    // Signed by the trusted authority, but for another host name.
    HttpClient::setCertificateAuthorityFile(wrongHost->caFile());
    answers.clear();
    answer = one(request(HttpRequest::Type::GET, wrongHost->url("/echo")));
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.code, -1);
}

// A refused certificate fails the transfer with the reason, whichever it is:
// the error a script sees and the log line both name it.
TEST_F(HttpClientTest, RefusedCertificatesSayWhy)
{
    for (const calyx::test::RefusedCertificate& refused : calyx::test::kRefusedCertificates) {
        SCOPED_TRACE(refused.certificate);
        LocalHttpServer tls({ .https = true, .certificate = refused.certificate, .root = "" });
        ASSERT_TRUE(tls.running());
        HttpClient::setCertificateAuthorityFile(tls.caFile());
        calyx::test::LogCapture logs;
        answers.clear();
        const Answer answer = one(request(HttpRequest::Type::GET, tls.url("/echo")));
        EXPECT_FALSE(answer.succeeded);
        EXPECT_EQ(answer.code, -1);
        EXPECT_NE(answer.error.find(refused.cause), std::string::npos) << answer.error;
        EXPECT_TRUE(logs.contains("HttpClient: " + answer.error + "; the transfer of " + tls.url("/echo")));
    }
}

TEST_F(HttpClientTest, HundredConcurrentRequestsAnswerOnTheMainThread)
{
    constexpr int kCount = 100;
    for (int i = 0; i < kCount; ++i)
        fire(request(HttpRequest::Type::GET, server->url("/echo/" + std::to_string(i)), std::to_string(i)));
    pumpUntil(kCount);
    std::vector<int> seen(kCount, 0);
    for (const Answer& answer : answers) {
        EXPECT_TRUE(answer.onMainThread);
        EXPECT_TRUE(answer.succeeded) << answer.error;
        const int index = std::stoi(answer.tag);
        ++seen[index];
        EXPECT_STREQ(parse(answer.body)["path"].GetString(), ("/echo/" + answer.tag).c_str());
    }
    for (int count : seen)
        EXPECT_EQ(count, 1);
}

TEST_F(HttpClientTest, QueuedRequestsAnswerInSendOrder)
{
    client->send(nullptr); // only starts the worker
    for (int i = 0; i < 10; ++i) {
        // Slower requests first: order must come from the queue, not from timing.
        const std::string path = i % 2 ? "/echo" : "/slow/3000/5";
        HttpRequest* made = request(HttpRequest::Type::GET, server->url(path), std::to_string(i));
        client->send(made);
        made->release();
    }
    pumpUntil(10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(answers[i].tag, std::to_string(i));
        EXPECT_TRUE(answers[i].succeeded && answers[i].onMainThread);
    }
}

TEST_F(HttpClientTest, CallbackChoiceAndTargetLifetime)
{
    // A function callback wins over a target with its selector.
    bool gone = false;
    int calls = 0;
    auto* target = new Target();
    target->destroyed = &gone;
    target->calls = &calls;
    HttpRequest* both = request(HttpRequest::Type::UNKNOWN, "");
    both->setResponseCallback(target, static_cast<SEL_HttpResponse>(&Target::onResponse));
    fire(both);
    pumpUntil(1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(target->getReferenceCount(), 1u);

    // Selector alone is used; the request lets the target go after delivery.
    auto* bySelector = new HttpRequest();
    bySelector->setResponseCallback(target, static_cast<SEL_HttpResponse>(&Target::onResponse));
    // A target without a selector is answered through nobody.
    auto* nobody = new HttpRequest();
    nobody->setResponseCallback(target, nullptr);
    fire(bySelector);
    fire(nobody);
    target->release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gone && std::chrono::steady_clock::now() < deadline) {
        Director::getInstance()->getScheduler()->update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(HttpClientTest, EndingTheClientStopsTransfersInFlight)
{
    for (int i = 0; i < 3; ++i)
        fire(request(HttpRequest::Type::GET, server->url("/stall"), "stall"));
    HttpRequest* queued = request(HttpRequest::Type::GET, server->url("/stall"), "queued stall");
    client->send(queued);
    queued->release();
    HttpRequest* waiting = request(HttpRequest::Type::GET, server->url("/echo"), "never sent");
    client->send(waiting);
    waiting->release();
    // Let the transfers reach the server.
    const auto reach = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server->requestCount("/stall") < 4 && std::chrono::steady_clock::now() < reach)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const auto start = std::chrono::steady_clock::now();
    HttpClient::destroyInstance();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // Stopped transfers still come back once each, as failures, with no client.
    pumpUntil(4);
    for (const Answer& answer : answers) {
        EXPECT_NE(answer.tag, "never sent");
        EXPECT_FALSE(answer.succeeded);
        EXPECT_EQ(answer.client, nullptr);
    }

    // A new client works as the first did.
    client = HttpClient::getInstance();
    answers.clear();
    HttpRequest* again = request(HttpRequest::Type::GET, server->url("/status/200"));
    client->send(again);
    again->release();
    pumpUntil(1);
    EXPECT_TRUE(answers[0].succeeded);
    EXPECT_EQ(answers[0].client, client);
}

TEST_F(HttpClientTest, TransfersOutliveTheSchedulerTheyWereSentFrom)
{
    // The engine swaps its scheduler (or ends) while transfers run: their
    // answers must not reach a freed scheduler, and what they hold is given
    // back once the client ends.
    Director* director = Director::getInstance();
    Scheduler* original = director->getScheduler();
    original->retain();
    auto* replaced = new Scheduler();
    director->setScheduler(replaced);
    replaced->release();

    HttpRequest* immediate = request(HttpRequest::Type::GET, server->url("/stall/outlive"), "immediate");
    HttpRequest* queued = request(HttpRequest::Type::GET, server->url("/stall/outlive"), "queued");
    client->sendImmediate(immediate);
    client->send(queued);
    const auto reach = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server->requestCount("/stall/outlive") < 2 && std::chrono::steady_clock::now() < reach)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    director->setScheduler(original); // the director lets `replaced` go
    original->release();
    HttpClient::destroyInstance(); // stopped transfers answer to `replaced`
    for (int i = 0; i < 5; ++i)
        original->update(0);
    EXPECT_TRUE(answers.empty());
    // Nobody ticks `replaced` any more: its undelivered answers were dropped
    // with it, and so were the client's references on the requests.
    EXPECT_EQ(immediate->getReferenceCount(), 1u);
    EXPECT_EQ(queued->getReferenceCount(), 1u);
    immediate->release();
    queued->release();
}
