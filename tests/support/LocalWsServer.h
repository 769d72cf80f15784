#pragma once

// The tests' WebSocket server on 127.0.0.1 (tests/support/ws/ws_server.py,
// run with python3): started on a free port, stopped with the object. It
// echoes frames, records what it received and answers the text commands
// listed at the top of that script (split messages, large and hostile
// frames, a close from its side); the path /refuse refuses the handshake.

#include "support/ServerProcess.h"

#include <string>

namespace calyx::test {

class LocalWsServer {
public:
    LocalWsServer();
    ~LocalWsServer();
    LocalWsServer(const LocalWsServer&) = delete;
    LocalWsServer& operator=(const LocalWsServer&) = delete;

    bool running() const { return _process.port != 0; }
    int port() const { return _process.port; }
    // "ws://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;

private:
    ServerProcess _process;
};

} // namespace calyx::test
