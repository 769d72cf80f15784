#include "support/LocalWsServer.h"

namespace calyx::test {

LocalWsServer::LocalWsServer()
    : _process(startServerProcess({ "python3", CALYX_TEST_SUPPORT_DIR "/ws/ws_server.py" }, "LocalWsServer"))
{
}

LocalWsServer::~LocalWsServer()
{
    stopServerProcess(_process);
}

std::string LocalWsServer::url(const std::string& path) const
{
    return "ws://127.0.0.1:" + std::to_string(_process.port) + path;
}

} // namespace calyx::test
