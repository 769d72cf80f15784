#pragma once

// The tests' Socket.IO server of protocol 1 on 127.0.0.1
// (tests/support/sio/sio_server.js, run with node over the socket.io package
// of the 0.9 series): started on a free port, stopped with the object. The
// package is installed once into a cache folder outside the tree by
// tests/support/sio/install.sh; without node, npm or the network the server
// is unavailable and unavailableReason() says why (tests skip then).
// `options` are the script's command-line options (see its top comment).

#include "support/ServerProcess.h"

#include <string>
#include <vector>

namespace calyx::test {

class LocalSioServer {
public:
    explicit LocalSioServer(const std::vector<std::string>& options = {});
    ~LocalSioServer();
    LocalSioServer(const LocalSioServer&) = delete;
    LocalSioServer& operator=(const LocalSioServer&) = delete;

    bool running() const { return _process.port != 0; }
    // Empty when the package is installed.
    const std::string& unavailableReason() const { return _reason; }
    int port() const { return _process.port; }
    // "http://127.0.0.1:<port>" + path.
    std::string uri(const std::string& path) const;

private:
    ServerProcess _process;
    std::string _reason;
};

} // namespace calyx::test
