// "XMLHttpRequest" on a real script host against a loopback server that
// answers byte for byte as broken and hostile servers do: what the script
// sees of each transfer (ready state, status, events, text), text that is
// not UTF-8, and what the transfers hold in memory (the bound on all of
// them, and "abort").

#include "script/manual/XMLHttpRequestNatives.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "script/ScriptTestSupport.h"
#include "support/LogCapture.h"
#include "support/RawHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace calyx::test {
namespace {

using network::HttpClient;
using namespace std::string_literals;
using Connection = RawHttpServer::Connection;

// Answers `head` (status line and header lines, without the blank line) and
// `body` complete, then closes.
RawHttpServer::Handler answer(const std::string& head, const std::string& body)
{
    return [head, body](Connection& c) { c.write(head + "\r\nConnection: close\r\n\r\n" + body); };
}

// Each request the script makes is recorded under a name: the object and the
// events it heard, in order.
constexpr const char* kScriptHelpers = R"(
var results = {};
function fetch(name, url, type) {
    var xhr = new XMLHttpRequest();
    var seen = [];
    xhr.onreadystatechange = function () { seen.push("readystatechange"); };
    xhr.onerror = function () { seen.push("error"); };
    xhr.open("GET", url);
    if (type)
        xhr.responseType = type;
    xhr.send();
    results[name] = { xhr: xhr, seen: seen };
}
function answered(name) { return results[name].seen.length > 0; }
// What the script sees: readyState status "statusText" events "responseText".
function seen(name) {
    var r = results[name];
    return [r.xhr.readyState, r.xhr.status, JSON.stringify(r.xhr.statusText), r.seen.join("+"),
            JSON.stringify(r.xhr.responseText)].join(" ");
}
)";

class XmlHttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running());
        host = installScriptHost({ js_xmlhttprequest_register_all });
        host->createRuntimeAndContext();
        ASSERT_EQ(run(kScriptHelpers), "undefined");
    }
    void TearDown() override
    {
        uninstallScriptHost();
        HttpClient::destroyInstance();
        HttpClient::setMaxResponseSize(0);
        HttpClient::setMaxBufferedTotal(0);
    }

    std::string run(const std::string& code) { return runSnippet(host, code); }

    // Runs frames until `holds` (or 30 s); whether it came to hold.
    bool pumpUntil(const std::function<bool()>& holds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!holds()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Director::getInstance()->getScheduler()->update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Sends a GET of `url` recorded as `name` and waits for its answer.
    std::string fetched(const std::string& name, const std::string& url, const std::string& type = "")
    {
        run("fetch('" + name + "', '" + url + "', '" + type + "')");
        if (!pumpUntil([&] { return run("answered('" + name + "')") == "true"; }))
            return "no answer";
        return run("seen('" + name + "')");
    }

    RawHttpServer server;
    ScriptingCore* host = nullptr;
};

TEST_F(XmlHttpRequestTest, BrokenTransfersAreNetworkErrors)
{
    // A transfer that fails after its status line is no answer: status 0,
    // readyState 4, "onreadystatechange" then "onerror", no partial body.
    // Complete answers (also an error status, and a body ended by the close
    // of a connection without a length) keep their status and body.
    HttpClient::setMaxResponseSize(64 << 10);
    const std::string failed = "4 0 \"\" readystatechange+error \"\"";
    struct Case {
        const char* name;
        RawHttpServer::Handler handler;
        std::string expected;
    };
    const Case cases[] = {
        { "complete", answer("HTTP/1.1 200 OK\r\nContent-Length: 5", "hello"),
            "4 200 \"200 OK\" readystatechange \"hello\"" },
        { "complete-until-close", answer("HTTP/1.1 200 OK", "until the close"),
            "4 200 \"200 OK\" readystatechange \"until the close\"" },
        { "error-status", answer("HTTP/1.1 404 Not Found\r\nContent-Length: 4", "gone"),
            "4 404 \"404 Not\" readystatechange \"gone\"" },
        { "cut-short", answer("HTTP/1.1 200 OK\r\nContent-Length: 1000", std::string(500, 'a')), failed },
        { "cut-short-2gb", answer("HTTP/1.1 200 OK\r\nContent-Length: 2147483648", std::string(1000, 'a')), failed },
        { "endless-body", [](Connection& c) { c.write("HTTP/1.1 200 OK\r\n\r\n") && c.writeFiller(size_t(64) << 20); },
            failed },
        { "endless-header-block",
            [](Connection& c) {
                c.write("HTTP/1.1 200 OK\r\n");
                const std::string line = "X-Pad: " + std::string(1000, 'p') + "\r\n";
                for (int i = 0; i < 10000 && c.write(line); ++i) { }
            },
            failed },
        { "header-block-closed-halfway", [](Connection& c) { c.write("HTTP/1.1 200 OK\r\nContent-Type: te"); },
            failed },
        { "negative-length", answer("HTTP/1.1 200 OK\r\nContent-Length: -1", "partial"), failed },
        { "length-no-number", answer("HTTP/1.1 200 OK\r\nContent-Length: 12abc", "partial"), failed },
        { "two-lengths", answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 7", "partial"), failed },
        { "redirect-loop", answer("HTTP/1.1 302 Found\r\nLocation: /redirect-loop\r\nContent-Length: 0", ""), failed },
        // The transfer library refuses a header block holding a NUL byte
        // whole, the headers around it and the body too.
        { "nul-in-header", answer("HTTP/1.1 200 OK\r\nX-High: \xE9\xFF\r\nX-Nul: a\0b\r\nContent-Length: 2"s, "ok"),
            failed },
    };
    for (const Case& c : cases)
        server.route(std::string("/") + c.name, c.handler);
    for (const Case& c : cases) {
        LogCapture log;
        const std::string url = server.url(std::string("/") + c.name);
        EXPECT_EQ(fetched(c.name, url), c.expected) << c.name;
        // Each failure after a status line is said in the log, with its url.
        EXPECT_EQ(log.contains("; the transfer of " + url + " failed"), c.expected == failed) << c.name;
    }
    EXPECT_EQ(run("results['nul-in-header'].xhr.getAllResponseHeaders()"), "");

    // A failed transfer gives no response in the other forms either.
    EXPECT_EQ(fetched("cut-short-buffer", server.url("/cut-short"), "arraybuffer"), failed);
    EXPECT_EQ(run("results['cut-short-buffer'].xhr.response"), "null");
    // No connection at all: status -1, also an error, and said in the log
    // with its reason and url as well.
    LogCapture log;
    EXPECT_EQ(fetched("refused", "http://127.0.0.1:1/none"), "4 -1 \"\" readystatechange+error \"\"");
    EXPECT_TRUE(log.contains("HttpClient: Failed to connect to 127.0.0.1 port 1"));
    EXPECT_TRUE(log.contains("Couldn't connect to server; the transfer of http://127.0.0.1:1/none failed"));
}

TEST_F(XmlHttpRequestTest, AnswersAScriptDropsAreCollectedAsTheirBodiesAddUp)
{
    // Each answer's body is told to the collector as its request's memory: a
    // script that drops 64 answers of 1 MiB gets collections (between
    // frames, or in its own code) without calling forceGC(), and the request
    // it keeps keeps its body.
    server.route("/mib", answer("HTTP/1.1 200 OK\r\nContent-Length: 1048576", std::string(1 << 20, 'm')));
    ASSERT_EQ(run("var answered = 0, kept = null;"
                  "for (var i = 0; i < 64; ++i) {"
                  "    var xhr = new XMLHttpRequest();"
                  "    xhr.onreadystatechange = function () { answered++; };"
                  "    xhr.open('GET', '"
                  + server.url("/mib")
                  + "');"
                    "    xhr.send();"
                    "    if (i === 0) kept = xhr;"
                    "}"
                    "xhr = null;"),
        "null");
    JSContext* cx = host->getContext();
    const uint32_t before = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER);
    EXPECT_TRUE(pumpUntil([&] {
        Director::runBetweenFramesSteps();
        return run("answered") == "64";
    }));
    Director::runBetweenFramesSteps();
    EXPECT_GT(JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER), before);
    EXPECT_EQ(
        run("[kept.status, kept.responseText.length, kept.responseText.charAt(1048575)].join()"), "200,1048576,m");
}

TEST_F(XmlHttpRequestTest, TextThatIsNotUtf8)
{
    // Header values and the status text are byte strings; the body is UTF-8
    // with U+FFFD for each invalid sequence.
    server.route("/latin",
        answer("HTTP/1.1 200 D\xE9j\xE0 vu\r\nX-Latin: caf\xE9\r\nX-Plain: yes\r\nContent-Length: 15",
            "ok \xFF \xE2\x82 \xC3\xA9 end."));
    EXPECT_EQ(fetched("latin", server.url("/latin")),
        "4 200 \"200 D\xC3\xA9j\xC3\xA0\" readystatechange \"ok \xEF\xBF\xBD \xEF\xBF\xBD \xC3\xA9 end.\"");
    EXPECT_EQ(run("results.latin.xhr.getResponseHeader('X-Latin') === ' caf\\u00e9\\r'"), "true");
    EXPECT_EQ(run("results.latin.xhr.getResponseHeader('X-Plain')"), " yes\r");
    EXPECT_EQ(run("results.latin.xhr.getResponseHeader('X-\\u0100')"), "null");
    EXPECT_EQ(run("var all = results.latin.xhr.getAllResponseHeaders();"
                  "all.indexOf('X-Latin:  caf\\u00e9\\r\\n') >= 0 && all.indexOf('X-Plain:  yes\\r\\n') >= 0"),
        "true");
    // A byte-string header name finds its header.
    server.route("/latin-name", answer("HTTP/1.1 200 OK\r\nX-\xE9t\xE9: 1\r\nContent-Length: 0", ""));
    fetched("latin-name", server.url("/latin-name"));
    EXPECT_EQ(run("results['latin-name'].xhr.getResponseHeader('X-\\u00e9t\\u00e9')"), " 1\r");
    // JSON is read from the same text.
    server.route("/json", answer("HTTP/1.1 200 OK\r\nContent-Length: 12", "{\"a\": \"\xFF\xC3\xA9\"}"));
    fetched("json", server.url("/json"), "json");
    EXPECT_EQ(run("results.json.xhr.response.a === '\\ufffd\\u00e9'"), "true");
}

TEST_F(XmlHttpRequestTest, TransfersInFlightAreBoundedAndAbortStopsThem)
{
    // One transfer holds 500,000 bytes of the 1 MiB the transfers may buffer
    // together: it announced 500,000 and sent 400,000, and a growing buffer
    // takes its announced size at its last step. A second one of that size
    // is refused, as a network error, when its buffer's next step does not
    // fit beside it. Aborting the first closes its connection and frees its
    // buffer, and the same transfer then succeeds.
    HttpClient::setMaxBufferedTotal(1 << 20);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 500000\r\nConnection: close\r\n\r\n";
    server.route("/hold", [head](Connection& c) {
        if (c.write(head) && c.writeFiller(400000))
            c.waitForClientClose(60);
    });
    server.route("/big", [head](Connection& c) { c.write(head) && c.writeFiller(500000); });

    run("fetch('held', '" + server.url("/hold") + "')");
    ASSERT_TRUE(pumpUntil([] { return HttpClient::getBufferedTotal() >= 500000; }));
    EXPECT_EQ(fetched("refused", server.url("/big")), "4 0 \"\" readystatechange+error \"\"");

    EXPECT_EQ(run("results.held.xhr.abort(); results.held.xhr.readyState"), "0");
    EXPECT_TRUE(pumpUntil([&] { return server.clientGoneCount("/hold") == 1; }));
    EXPECT_TRUE(pumpUntil([] { return HttpClient::getBufferedTotal() == 0; }));
    EXPECT_EQ(run("results.held.seen.length"), "0");

    fetched("after", server.url("/big"));
    EXPECT_EQ(run("var after = results.after; [after.xhr.status, after.seen, after.xhr.responseText.length].join()"),
        "200,readystatechange,500000");
}

} // namespace
} // namespace calyx::test
