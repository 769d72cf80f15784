/*
 * Runs the Socket.IO test server under node, with NODE_PATH set to a package folder that an
 * install script provides. packageFolder keeps its outcome in statics, so the script runs at most
 * once per process and every later server gets the same folder or the same reason. A server
 * without a folder is never started and keeps the reason in _reason.
 */
#include "support/LocalSioServer.h"

#include <cstdio>

namespace calyx::test {

namespace {

// The node_modules folder holding socket.io, installing it when needed; empty
// with `reason` set when it cannot be had.
std::string packageFolder(std::string& reason)
{
    static std::string folder;
    static std::string why;
    static bool asked = false;
    if (!asked) {
        asked = true;
        // stderr is merged into the output so that a failure's message becomes the reason; on
        // success the first line of output is taken as the folder.
        FILE* pipe = popen(CALYX_TEST_SUPPORT_DIR "/sio/install.sh 2>&1", "r");
        std::string output;
        if (pipe) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, pipe))
                output += buffer;
            if (pclose(pipe) == 0) {
                folder = output.substr(0, output.find('\n'));
            } else {
                why = output.empty() ? "sio: the install script failed" : output;
            }
        } else {
            why = "sio: cannot run the install script";
        }
    }
    reason = why;
    return folder;
}

} // namespace

LocalSioServer::LocalSioServer(const std::vector<std::string>& options)
{
    const std::string modules = packageFolder(_reason);
    if (modules.empty())
        return;
    // env sets NODE_PATH for node alone and leaves this process's environment unchanged.
    std::vector<std::string> args { "env", "NODE_PATH=" + modules, "node",
        CALYX_TEST_SUPPORT_DIR "/sio/sio_server.js" };
    args.insert(args.end(), options.begin(), options.end());
    _process = startServerProcess(std::move(args), "LocalSioServer");
}

LocalSioServer::~LocalSioServer()
{
    stopServerProcess(_process);
}

std::string LocalSioServer::uri(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(_process.port) + path;
}

} // namespace calyx::test
