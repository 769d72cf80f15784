/*
 * Tests QilRequest's server requests and image downloads against a local HTTP server shared by the
 * whole suite, with a bundle and writable folder of each test's own. Answers arrive through queued
 * main-thread work. Each test therefore gathers them with collect() and pumps the scheduler until
 * the expected count has come. Error answers are maps holding error true and a message, which
 * message() reads. The routes used include reply (answers with the body given in its query), echo,
 * status, json, files and signed.
 */
#include "common/QilRequest.h"
#include "common/RequestSigner.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/rendering/Image.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace calyx;
using namespace calyx::common;
using calyx::test::LocalHttpServer;
using calyx::test::TempDir;

namespace {

// Every byte except ASCII letters and digits becomes %XX in uppercase hex; '{' (0x7B) becomes %7B.
// Reading the bytes as unsigned char keeps bytes above 127 in range for isalnum and the digit
// table.
std::string urlEncode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

class QilRequestTest : public ::testing::Test {
protected:
    // The server and the folder it serves are made once for the suite. TearDownTestSuite destroys
    // the HttpClient singleton before deleting the server.
    static void SetUpTestSuite()
    {
        files = new TempDir();
        LocalHttpServer::Options options;
        options.root = files->path();
        server = new LocalHttpServer(options);
    }
    static void TearDownTestSuite()
    {
        network::HttpClient::destroyInstance();
        delete server;
        delete files;
    }
    // Each test points storage at its own folders and destroys FileUtils, both here and in
    // TearDown, so no instance built with another test's paths is reused.
    void SetUp() override
    {
        ASSERT_TRUE(server->running());
        calyx::platform::setStoragePaths({ bundle.path(), writable.path() });
        FileUtils::destroyInstance();
    }
    void TearDown() override
    {
        FileUtils::destroyInstance();
        calyx::platform::setStoragePaths({});
    }

    // Appends each answer to results; it captures this, so pumpUntil must wait for every pending
    // answer before the test ends.
    QilCallback collect()
    {
        return [this](const Value& result) { results.push_back(result); };
    }
    // Runs the main thread's queued work until `count` answers came (or 30 s).
    void pumpUntil(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (results.size() < count && std::chrono::steady_clock::now() < deadline) {
            Director::getInstance()->getScheduler()->update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Fails when the count was not reached within 30 s.
        ASSERT_EQ(results.size(), count);
    }
    // The answer to one request of the server's reply route.
    Value ask(const std::string& reply, int sign = 0)
    {
        // Sends a request of type 0 with an empty body, then returns the last answer, or a null
        // Value if none came.
        results.clear();
        QilRequest::getInstance()->requestServer(
            server->url("/reply?body=" + urlEncode(reply)), "", 0, collect(), sign);
        pumpUntil(1);
        return results.empty() ? Value() : results.back();
    }
    static std::string message(const Value& v)
    {
        // Gives the text only for a map of exactly two members with error true. Anything else gets
        // a marker, so a map answer can never pass for an error.
        if (v.getKind() != Value::Kind::Map || v.mapRef().size() != 2 || v.mapRef().count("error") == 0
            || v.mapRef().at("error") != Value(true))
            return "<not an error object>";
        return v.mapRef().at("message").toString();
    }

    static TempDir* files;
    static LocalHttpServer* server;
    TempDir bundle;
    TempDir writable;
    std::vector<Value> results;
};

TempDir* QilRequestTest::files = nullptr;
LocalHttpServer* QilRequestTest::server = nullptr;

TEST_F(QilRequestTest, UnsignedReplies)
{
    struct Case {
        const char* reply;
        std::string error; // empty: a map answer
        ValueMap answer;
    };
    // An err of false or "false" answers with data, and with an empty map when data is not a map.
    // A missing or null err answers with the whole reply. An err of 1 counts as an error. A
    // numeric msg is printed with 16 decimals. "{}" counts as not JSON, since the converter gives
    // an empty map for it just as for a failure.
    const Case cases[] = {
        { R"({"err": false, "data": {"k": "v"}})", "", { { "k", Value("v") } } },
        { R"({"err": "false", "data": {"k": 1}})", "", { { "k", Value(1.0) } } },
        { R"({"err": false, "data": 5})", "", {} },
        { R"({"err": null, "x": 2})", "", { { "err", Value() }, { "x", Value(2.0) } } },
        { R"({"x": [1]})", "", { { "x", Value(ValueVector { Value(1.0) }) } } },
        { R"({"err": 1})", "Response error no message.", {} },
        { R"({"err": true, "msg": null})", "Response error no message.", {} },
        { R"({"err": true, "msg": "banned"})", "banned", {} },
        { R"({"err": true, "msg": 42})", "42.0000000000000000", {} },
        { R"({})", "Response is not json.", {} },
        { R"([1, 2])", "Response is not json.", {} },
        { "<html>", "Response is not json.", {} },
    };
    for (const Case& c : cases) {
        const Value got = ask(c.reply);
        if (c.error.empty()) {
            ASSERT_EQ(got.getKind(), Value::Kind::Map) << c.reply;
            EXPECT_EQ(got.mapRef(), c.answer) << c.reply;
        } else {
            EXPECT_EQ(message(got), c.error) << c.reply;
        }
    }
}

TEST_F(QilRequestTest, TransferFailuresAndBodies)
{
    QilRequest* qil = QilRequest::getInstance();
    // A 404 is a failure whatever its body.
    qil->requestServer(server->url("/status/404"), "", 0, collect(), 0);
    // Nothing listens here.
    qil->requestServer("http://127.0.0.1:1/", "", 0, collect(), 0);
    // The body goes out as given, with the type asked for.
    qil->requestServer(server->url("/echo"), "a=1&b=@", 1, collect(), 0);
    // An empty body sends no data even when signing: the signing server
    // would answer a signed empty body with its echo.
    qil->requestServer(server->url("/signed"), "", 1, collect(), 1);
    // Four requests are in flight at once; their answers are read by position in results, in the
    // order the requests were issued.
    pumpUntil(4);
    EXPECT_EQ(message(results[0]), "Response is not succeed.");
    EXPECT_EQ(message(results[1]), "Response is not succeed.");
    ASSERT_EQ(results[2].getKind(), Value::Kind::Map);
    EXPECT_EQ(results[2].mapRef().at("method").toString(), "POST");
    EXPECT_EQ(results[2].mapRef().at("body").toString(), "a=1&b=@");
    // Signing with an empty body sends nothing, so the signing server rejects it.
    EXPECT_EQ(message(results[3]), "bad signature");

    // A bad type is refused at once, with a log line.
    test::LogCapture log;
    results.clear();
    // A type of 9 is answered inside the call: results holds the answer before any pumping.
    qil->requestServer(server->url("/echo"), "x", 9, collect(), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(message(results[0]), "Response is not succeed.");
    EXPECT_TRUE(log.contains("request type 9"));
}

TEST_F(QilRequestTest, SignedRequestsAgainstTheMakersServer)
{
    struct Case {
        const char* mode;
        std::string error;
        bool mail;
    };
    // The tamper modes fail verification with "decrypt data error", "not-object" gives an empty
    // map, and only "at-payload" is expected to add a "mail" member.
    const Case cases[] = {
        { "ok", "", false },
        { "at-payload", "", true },
        { "not-object", "", false },
        { "tamper-sig", "decrypt data error", false },
        { "tamper-payload", "decrypt data error", false },
    };
    const std::string body = R"({"user":"me@example.com","score":12})";
    for (const Case& c : cases) {
        results.clear();
        // Type 1 with signing on, which the server verifies before echoing the body.
        QilRequest::getInstance()->requestServer(
            server->url(std::string("/signed?mode=") + c.mode), body, 1, collect(), 1);
        pumpUntil(1);
        if (!c.error.empty()) {
            EXPECT_EQ(message(results[0]), c.error) << c.mode;
            continue;
        }
        ASSERT_EQ(results[0].getKind(), Value::Kind::Map) << c.mode;
        const ValueMap& got = results[0].mapRef();
        if (std::string(c.mode) == "not-object") {
            EXPECT_TRUE(got.empty()); // verified, but no object: an empty answer, no error
            continue;
        }
        // The server checked our signature and echoes the body it got.
        EXPECT_EQ(got.at("echo").toString(), body) << c.mode;
        EXPECT_EQ(got.count("mail") == 1, c.mail) << c.mode;
    }
    // Unsigned body to the signing server: it refuses it in its own words.
    results.clear();
    // The same body unsigned: the error text is the server's own.
    QilRequest::getInstance()->requestServer(server->url("/signed"), body, 1, collect(), 0);
    pumpUntil(1);
    EXPECT_EQ(message(results[0]), "bad signature");
}

TEST_F(QilRequestTest, NullCallbackIsNeverCalled)
{
    QilRequest* qil = QilRequest::getInstance();
    // Failing, signed, badly typed and download requests with null callbacks must all complete
    // without an answer reaching results; the exact count check in pumpUntil(1) catches a stray
    // one.
    qil->requestServer(server->url("/status/500"), "", 0, nullptr, 0);
    qil->requestServer(server->url("/reply?body=x"), "", 0, nullptr, 1);
    qil->requestServer(server->url("/echo"), "", 77, nullptr, 0);
    qil->downloadImage(server->url("/status/404"), "none.png", nullptr, true);
    // A last request with a callback: the ones before it are answered by then.
    qil->requestServer(server->url("/json"), "", 0, collect(), 0);
    pumpUntil(1);
    // The json route answers n = 42.
    EXPECT_EQ(results[0].mapRef().at("n"), Value(42.0));
}

TEST_F(QilRequestTest, ImageDownloads)
{
    // A 2x2 PNG served by the test server, and a file that is no image.
    const unsigned char pixels[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128 };
    // 2x2 RGBA at 8 bits: 16 bytes, four per pixel, with the last pixel's alpha at 128.
    auto* image = new Image();
    ASSERT_TRUE(image->initWithRawData(pixels, sizeof(pixels), 2, 2, 8));
    ASSERT_TRUE(image->saveToFile(files->path() + "pic.png", false));
    image->release();
    files->write("broken.png", "not a png at all");
    // Already in the writable folder, so the download without force returns at once.
    writable.write("kept.png", "already here");

    test::LogCapture log;
    QilRequest* qil = QilRequest::getInstance();
    // Present and not forced: answered before the call returns, no request.
    qil->downloadImage(server->url("/files/kept.png"), "kept.png", collect(), false);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], Value("kept.png"));
    EXPECT_EQ(server->requestCount("/files/kept.png"), 0);

    qil->downloadImage(server->url("/files/pic.png"), "pic.png", collect(), false);
    qil->downloadImage(server->url("/files/broken.png"), "broken.png", collect(), false);
    qil->downloadImage(server->url("/files/missing.png"), "missing.png", collect(), false);
    qil->downloadImage(server->url("/files/pic.png"), "no/folder/pic.png", collect(), false);
    // Five answers in all, because results already holds the kept.png one.
    pumpUntil(5);
    EXPECT_EQ(results[1], Value("pic.png"));
    // Undecodable bytes, a 404 and an unwritable target: the empty value.
    EXPECT_TRUE(results[2].isNull());
    EXPECT_TRUE(results[3].isNull());
    EXPECT_TRUE(results[4].isNull());
    EXPECT_TRUE(log.contains("cannot be decoded"));

    auto* saved = new Image();
    // Reads the saved copy back: index 4 * 3 + 3 = 15 is the fourth pixel's alpha.
    ASSERT_TRUE(saved->initWithImageFile(writable.path() + "pic.png"));
    EXPECT_EQ(saved->getWidth(), 2);
    EXPECT_EQ(saved->getData()[4 * 3 + 3], 128); // alpha kept
    saved->release();
    // Bytes that do not decode are not written, so reading the file gives the empty string.
    EXPECT_EQ(TempDir::read(writable.path() + "broken.png"), "");
}

} // namespace
