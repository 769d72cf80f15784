#pragma once

// The tests' WebSocket server on 127.0.0.1 (tests/support/ws/ws_server.py,
// run with python3): started on a free port, stopped with the object. It
// echoes frames, records what it received and answers the text commands
// listed at the top of that script (split messages, large and hostile
// frames, a close from its side); the path /refuse refuses the handshake and
// /record/KEY keeps what its connection received.
// With `tls` it speaks wss with a certificate from a throwaway authority
// (caFile()), made for 127.0.0.1 or, with `wrongHost`, for another name, or
// with another certificate of that material (an expired one, one from an
// authority nobody trusts).

#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <string>

namespace calyx::test {

class LocalWsServer {
public:
    struct Options {
        bool tls = false;
        bool wrongHost = false;
        // The certificate of make_certs.sh to speak with ("expired",
        // "untrusted"...); empty: "server", or "wrong" with wrongHost.
        std::string certificate;
    };

    LocalWsServer();
    explicit LocalWsServer(Options options);
    ~LocalWsServer();
    LocalWsServer(const LocalWsServer&) = delete;
    LocalWsServer& operator=(const LocalWsServer&) = delete;

    bool running() const { return _process.port != 0; }
    int port() const { return _process.port; }
    // "ws://127.0.0.1:<port>" (wss with TLS) + path.
    std::string url(const std::string& path) const;
    // The authority to trust for a TLS server; empty without TLS.
    const std::string& caFile() const { return _caFile; }
    // The folder of the TLS material (make_certs.sh); empty without TLS.
    const std::string& certificateFolder() const { return _certs; }
    // What the connection to /record/KEY received and how it ended, as the
    // server's JSON ({"messages": [...], "end": ...}), once it has ended or
    // after 10 s. Plain servers only.
    std::string record(const std::string& key) const;

private:
    TempDir _dir;
    std::string _caFile;
    std::string _certs;
    bool _tls = false;
    ServerProcess _process;
};

} // namespace calyx::test
