#pragma once

// A test server run as a python3 child: its standard input is kept open (the
// server stops when it closes) and its first output line is "port N".

#include <chrono>
#include <string>
#include <vector>

namespace calyx::test {

struct ServerProcess {
    int pid = -1;
    int stdinFd = -1;
    // 0 when the server did not start.
    int port = 0;
};

// Runs `args` (args[0] is the program) and waits a few seconds for the port
// line; `name` prefixes the failure lines on stderr.
ServerProcess startServerProcess(std::vector<std::string> args, const char* name);
void stopServerProcess(ServerProcess& process);

// The first line (with its newline) a child writes to the pipe `fd`, or what
// it wrote before it closed the pipe or stayed silent for `patience`. Leaves
// `fd` open.
std::string readFirstLine(int fd, std::chrono::milliseconds patience);

// One plain HTTP/1.0 GET to a server on 127.0.0.1 at `port`; the response
// body (empty when none came).
std::string plainGet(int port, const std::string& path);

// Puts the throwaway TLS material (tests/support/http/make_certs.sh) in
// `folder`: ca.pem, server.pem/.key for 127.0.0.1, wrong.pem/.key for another
// host name, and the rest that script makes. The material is made once a
// process (the test processes it starts reuse it) and copied. False when it
// cannot be made.
bool makeTestCertificates(const std::string& folder);

} // namespace calyx::test
