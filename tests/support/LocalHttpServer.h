#pragma once

// The tests' HTTP and HTTPS server on 127.0.0.1 (tests/support/http/
// test_server.py, run with python3): started on a free port, stopped with the
// object. Its routes are listed at the top of that script: echo, chosen
// statuses, redirects, byte ranges, chunked and dropped bodies, a stall,
// files under a root folder and per-path request counts.

#include "support/TempDir.h"

#include <string>

namespace calyx::test {

// The certificates of make_certs.sh that a verifying client refuses, each
// with words of the reason libcurl gives when the server's own ca.pem is
// trusted.
struct RefusedCertificate {
    const char* certificate;
    const char* cause;
};
inline constexpr RefusedCertificate kRefusedCertificates[] = {
    { "expired", "SSL certificate problem: certificate has expired" },
    { "wrong", "no alternative certificate subject name matches" },
    { "untrusted", "SSL certificate problem: unable to get local issuer certificate" },
};

class LocalHttpServer {
public:
    struct Options {
        bool https = false;
        // HTTPS: which certificate of make_certs.sh to serve: "server" (for
        // 127.0.0.1), or one a verifying client must refuse: "wrong" (for
        // another host name), "expired" (for 127.0.0.1, out of date) or
        // "untrusted" (for 127.0.0.1, from an authority no client is given).
        std::string certificate = "server";
        // Served under /files/ when not empty.
        std::string root;
    };

    LocalHttpServer();
    explicit LocalHttpServer(Options options);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Whether the server runs (false: python3 or openssl missing; the
    // reason is in the log of the test).
    bool running() const { return _port != 0; }
    int port() const { return _port; }
    // "http://127.0.0.1:<port>" + path (https for an HTTPS server).
    std::string url(const std::string& path) const;
    // The certificate authority that signed the HTTPS certificates (a PEM
    // file), for the client's test-only CA setting; empty for HTTP.
    const std::string& caFile() const { return _caFile; }
    // Requests seen for a path since the start (or the last reset).
    int requestCount(const std::string& path) const;
    // The bytes the last /endless answer of `path` (no query) wrote before it
    // ended or its client went, waiting up to 10 s for that answer to end;
    // -1 when it did not.
    long long endlessSent(const std::string& path) const;
    // The most bytes the two socket buffers of one loopback connection hold
    // here: what a server writes beyond what its client read.
    long long socketBuffers() const;

private:
    TempDir _dir;
    bool _https = false;
    int _port = 0;
    int _pid = -1;
    int _stdinFd = -1;
    std::string _caFile;
};

} // namespace calyx::test
