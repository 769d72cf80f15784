// What the process's environment makes the HTTP client and the downloader
// trust: SSL_CERT_FILE and SSL_CERT_DIR replace the system's store, and a
// path relative to the working folder is never trusted. The variables are
// read once, so each case runs in a process of its own.

#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/Downloader.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace calyx::test {
namespace truststoretest {

using extension::Downloader;
using network::HttpClient;
using network::HttpRequest;
using network::HttpResponse;

// Ticks the director's scheduler until `done` holds or 20 s passed.
template <typename Done> void pumpMain(Scheduler* scheduler, Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
        scheduler->update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// "" when the HTTP client fetched `url`, else why not.
std::string clientFailure(const std::string& url)
{
    std::string outcome = "no answer";
    auto* request = new HttpRequest();
    request->setRequestType(HttpRequest::Type::GET);
    request->setUrl(url);
    request->setResponseCallback([&outcome](HttpClient*, HttpResponse* response) {
        outcome = response->isSucceed() ? "" : response->getErrorBuffer();
    });
    HttpClient::getInstance()->sendImmediate(request);
    request->release();
    pumpMain(Director::getInstance()->getScheduler(), [&] { return outcome != "no answer"; });
    return outcome;
}

// "" when the downloader fetched `url` into a file, else why not; `testCa`
// given to its test-only authority setting when not empty.
std::string downloaderFailure(const std::string& url, const std::string& target, const std::string& testCa)
{
    std::string outcome = "no answer";
    auto* scheduler = new Scheduler();
    {
        auto downloader = std::make_shared<Downloader>(scheduler);
        downloader->setCertificateAuthorityFileForTesting(testCa);
        downloader->setErrorCallback([&outcome](const Downloader::Error& error) { outcome = error.message; });
        downloader->setSuccessCallback(
            [&outcome](const std::string&, const std::string&, const std::string&) { outcome = ""; });
        downloader->downloadAsync(url, target, "file");
        pumpMain(scheduler, [&] { return outcome != "no answer"; });
    }
    scheduler->release();
    return outcome;
}

// A folder holding the authority under its subject's hash, as OpenSSL
// looks it up in SSL_CERT_DIR.
std::string hashedFolder(const std::string& caFile, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    FILE* in = std::fopen(caFile.c_str(), "r");
    X509* ca = in ? PEM_read_X509(in, nullptr, nullptr, nullptr) : nullptr;
    if (in)
        std::fclose(in);
    if (!ca)
        return folder;
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca));
    X509_free(ca);
    std::filesystem::copy_file(caFile, folder + "/" + name);
    return folder;
}

TEST(TrustStoreDeathTest, TheEnvironmentReplacesTheSystemStore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LocalHttpServer server({ .https = true, .certificate = "server", .root = "" });
    ASSERT_TRUE(server.running());
    // The working folder of every case: the authority as "ca.pem" and in
    // the hashed folder "hashed".
    TempDir dir;
    std::filesystem::copy_file(server.caFile(), dir.path() + "ca.pem");
    const std::string hashed = hashedFolder(server.caFile(), dir.path() + "hashed");
    const std::string otherCa = std::filesystem::path(server.caFile()).replace_filename("other-ca.pem").string();
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> environment;
        bool testOverride; // the test-only authority setting given too
        bool trusted;
    };
    const Case cases[] = {
        { "bundle", { { "SSL_CERT_FILE", server.caFile() } }, false, true },
        { "hashed folder", { { "SSL_CERT_DIR", hashed } }, false, true },
        { "another authority's bundle", { { "SSL_CERT_FILE", otherCa } }, false, false },
        { "the test setting before the bundle", { { "SSL_CERT_FILE", otherCa } }, true, true },
        // A bundle that cannot be read trusts nothing; the folder still counts.
        { "a missing bundle beside the folder",
            { { "SSL_CERT_FILE", dir.path() + "missing.pem" }, { "SSL_CERT_DIR", hashed } }, false, true },
        // Relative to the working folder, which holds them: never trusted.
        { "a relative bundle", { { "SSL_CERT_FILE", "ca.pem" } }, false, false },
        { "a relative folder", { { "SSL_CERT_DIR", "hashed" } }, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                if (::chdir(dir.path().c_str()) != 0)
                    std::_Exit(3);
                for (const auto& [variable, value] : c.environment)
                    ::setenv(variable, value.c_str(), 1);
                const std::string testCa = c.testOverride ? server.caFile() : "";
                HttpClient::setCertificateAuthorityFile(testCa);
                const std::string client = clientFailure(server.url("/echo"));
                const std::string downloader = downloaderFailure(server.url("/bytes/10"), dir.path() + "file", testCa);
                std::fprintf(stderr, "client: %s\ndownloader: %s\n", client.empty() ? "ok" : client.c_str(),
                    downloader.empty() ? "ok" : downloader.c_str());
                const bool unknownAuthority = client.find("unable to get local issuer certificate") != std::string::npos
                    && downloader.find("unable to get local issuer certificate") != std::string::npos;
                std::_Exit(c.trusted ? (client.empty() && downloader.empty() ? 0 : 1) : (unknownAuthority ? 0 : 1));
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace truststoretest
} // namespace calyx::test
