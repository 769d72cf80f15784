/*
 * Builds the python3 command line for the WebSocket test server and hands the start, the port
 * discovery and the stop to the shared ServerProcess routines. With tls set, each server serves
 * its own copy of the TLS material. record reads through plainGet over plain HTTP.
 */
#include "support/LocalWsServer.h"

#include <cstdio>

namespace calyx::test {

LocalWsServer::LocalWsServer()
    : LocalWsServer(Options {})
{
}

LocalWsServer::LocalWsServer(Options options)
    : _tls(options.tls)
{
    std::vector<std::string> args { CALYX_PYTHON3, CALYX_TEST_SUPPORT_DIR "/ws/ws_server.py" };
    if (_tls) {
        const std::string certs = _dir.path() + "certs";
        if (!makeTestCertificates(certs)) {
            std::fprintf(stderr, "LocalWsServer: could not make the test certificates\n");
            // Returns before starting, so the server is left unstarted and the certificate fields
            // stay empty.
            return;
        }
        _certs = certs;
        _caFile = certs + "/ca.pem";
        // An explicit certificate wins over wrongHost: with tls, wrongHost and "expired" set,
        // expired.pem is served.
        const std::string name = !options.certificate.empty() ? options.certificate
            : options.wrongHost                               ? "wrong"
                                                              : "server";
        args.insert(args.end(), { "--cert", certs + "/" + name + ".pem", "--key", certs + "/" + name + ".key" });
    }
    _process = startServerProcess(std::move(args), "LocalWsServer");
}

LocalWsServer::~LocalWsServer()
{
    stopServerProcess(_process);
}

std::string LocalWsServer::url(const std::string& path) const
{
    return std::string(_tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(_process.port) + path;
}

std::string LocalWsServer::record(const std::string& key) const
{
    return plainGet(_process.port, "/record/" + key);
}

} // namespace calyx::test
