/*
 * Starts, stops and queries the helper server processes that the tests talk to. startServerProcess
 * spawns a program with pipes on its stdin and stdout and reads the port from its first line.
 * stopServerProcess closes that stdin, sends SIGTERM and reaps the child. LocalHttpServer builds
 * the python3 command line and keeps the pid, descriptor and port it gets back.
 * makeTestCertificates makes TLS material once per process tree and copies it for each server, and
 * plainGet is the small loopback HTTP/1.0 client the counters use to read the server's JSON.
 */
#include "support/LocalHttpServer.h"
#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

// Passed to posix_spawnp, so children inherit the current environment, including
// CALYX_TEST_CERTIFICATES once folder() has set it.
extern char** environ;

namespace calyx::test {
namespace {

constexpr const char* kSupportDir = CALYX_TEST_SUPPORT_DIR "/http/";

// Runs a program, waits for it; true when it exits 0.
bool runToEnd(std::vector<std::string> args)
{
    // The pointers point into `args`, which is taken by value, so they stay valid until the spawn
    // returns.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Retries the wait when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The number under `key` in the server's JSON counts; -1 when absent.
long long jsonCount(const std::string& json, const std::string& key)
{
    // Metacharacters in key are escaped so a path matches literally; the pattern wants one space
    // after the colon, so key "/x" finds "\"/x\": 12" and gives 12.
    const std::regex entry(
        "\"" + std::regex_replace(key, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\": (\\d+)");
    std::smatch match;
    return std::regex_search(json, match, entry) ? std::atoll(match[1].str().c_str()) : -1;
}

} // namespace

std::string plainGet(int port, const std::string& path)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // HTTP/1.0 with Connection: close makes the server end the connection after answering, so
        // the read loop below stops at end of file without parsing any length.
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
                response.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    // Only the body is returned; a failed connect, a short write or a response with no blank line
    // all give an empty string.
    const size_t bodyAt = response.find("\r\n\r\n");
    return bodyAt == std::string::npos ? std::string() : response.substr(bodyAt + 4);
}

ServerProcess startServerProcess(std::vector<std::string> args, const char* name)
{
    ServerProcess process;
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps these ends out of the child, except the two the file actions dup2 onto its
    // stdin and stdout, since dup2 clears the flag on the copy.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return process;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return process;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends so that reading fromChild reaches end of file when the
    // server dies.
    close(toChild[0]);
    close(fromChild[1]);
    // Kept even when the spawn fails, so that stopServerProcess closes it; pid then stays -1.
    process.stdinFd = toChild[1];
    if (spawned != 0) {
        close(fromChild[0]);
        std::fprintf(stderr, "%s: cannot start %s\n", name, argv[0]);
        return process;
    }
    process.pid = pid;

    // The first line is "port N". A loaded machine can take many seconds to
    // start an interpreter: the read ends when the server writes its line or
    // dies (end of file), the bound is for a hang only.
    const std::string line = readFirstLine(fromChild[0], std::chrono::minutes(5));
    close(fromChild[0]);
    // A line such as "port 41234\n" gives 41234; an empty line from a timeout or any other text
    // leaves port 0, which callers read as not running.
    if (std::sscanf(line.c_str(), "port %d", &process.port) != 1 || process.port <= 0) {
        process.port = 0;
        std::fprintf(stderr, "%s: the server did not start (%s)\n", name, line.c_str());
    }
    return process;
}

namespace {

// Where the TLS material made once for this process (and the test processes
// it starts, which find it in the environment) is kept.
constexpr char kCertificateCacheVariable[] = "CALYX_TEST_CERTIFICATES";

// The cache this process made, removed when it ends.
class CertificateCache {
public:
    // Only the process that made the folder removes it; a forked child holding a copy of this
    // object has another pid and leaves the material alone.
    ~CertificateCache()
    {
        if (!_folder.empty() && getpid() == _maker) {
            std::error_code ignored;
            std::filesystem::remove_all(_folder, ignored);
        }
    }

    // The folder holding the material, made on the first call; empty when it
    // could not be made.
    std::string folder()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A folder named in the environment that holds a ca.pem is taken first, so a test process
        // started by one that already made the material reuses it.
        if (const char* inherited = std::getenv(kCertificateCacheVariable);
            inherited && std::filesystem::exists(std::string(inherited) + "/ca.pem"))
            return inherited;
        if (!_folder.empty())
            return _folder;
        std::string pattern = (std::filesystem::temp_directory_path() / "calyx-test-certificates-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern becomes the new folder's name.
        if (!mkdtemp(pattern.data()))
            return std::string();
        // When the script fails, the half-made folder is removed and _folder stays empty, so the
        // next call tries again.
        if (!runToEnd({ "bash", std::string(kSupportDir) + "make_certs.sh", pattern })) {
            std::error_code ignored;
            std::filesystem::remove_all(pattern, ignored);
            return std::string();
        }
        _folder = pattern;
        _maker = getpid();
        // Exported so that processes spawned from here on find the material through environ.
        setenv(kCertificateCacheVariable, _folder.c_str(), 1);
        return _folder;
    }

private:
    std::mutex _mutex;
    std::string _folder;
    pid_t _maker = 0;
};

} // namespace

// Each server gets its own copy in `folder`. The result is true only when the copy reported no
// error and ca.pem is there.
bool makeTestCertificates(const std::string& folder)
{
    // Making the keys is the slow part of starting a TLS server: one set
    // serves every server of the process (and of the processes it starts),
    // each given a copy of its own.
    static CertificateCache cache;
    const std::string made = cache.folder();
    if (made.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::copy(made, folder,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, error);
    return !error && std::filesystem::exists(folder + "/ca.pem");
}

std::string readFirstLine(int fd, std::chrono::milliseconds patience)
{
    std::string line;
    pollfd wait { fd, POLLIN, 0 };
    // patience bounds each wait for more bytes, not the whole read. The loop stops at the first
    // newline, at end of file or on a timeout, and it may return bytes past the newline, since it
    // reads up to 64 at a time.
    while (line.find('\n') == std::string::npos && poll(&wait, 1, static_cast<int>(patience.count())) > 0) {
        char c[64];
        const ssize_t got = read(fd, c, sizeof c);
        if (got <= 0)
            break;
        line.append(c, static_cast<size_t>(got));
    }
    return line;
}

void stopServerProcess(ServerProcess& process)
{
    if (process.stdinFd >= 0)
        close(process.stdinFd); // the server stops when its input closes
    if (process.pid > 0) {
        // SIGTERM follows the closed input, and waitpid then reaps the child so that no zombie
        // stays behind.
        kill(process.pid, SIGTERM);
        int status = 0;
        while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) { }
    }
    process = ServerProcess {};
}

LocalHttpServer::LocalHttpServer()
    : LocalHttpServer(Options {})
{
}

LocalHttpServer::LocalHttpServer(Options options)
    : _https(options.https)
{
    std::vector<std::string> args { CALYX_PYTHON3, std::string(kSupportDir) + "test_server.py" };
    if (!options.root.empty()) {
        args.push_back("--root");
        args.push_back(options.root);
    }
    if (_https) {
        const std::string certs = _dir.path() + "certs";
        // On failure the constructor returns before spawning anything, so the port stays 0 and
        // running() is false.
        if (!makeTestCertificates(certs)) {
            std::fprintf(stderr, "LocalHttpServer: could not make the test certificates\n");
            return;
        }
        _caFile = certs + "/ca.pem";
        const std::string& name = options.certificate;
        // certificate names the pair to serve: "expired" gives expired.pem and expired.key.
        args.insert(args.end(), { "--cert", certs + "/" + name + ".pem", "--key", certs + "/" + name + ".key" });
    }

    const ServerProcess process = startServerProcess(std::move(args), "LocalHttpServer");
    _pid = process.pid;
    _stdinFd = process.stdinFd;
    _port = process.port;
}

LocalHttpServer::~LocalHttpServer()
{
    // The fields are put back together so the shared stop routine can be used.
    ServerProcess process { _pid, _stdinFd, _port };
    stopServerProcess(process);
}

std::string LocalHttpServer::url(const std::string& path) const
{
    return std::string(_https ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) + path;
}

int LocalHttpServer::requestCount(const std::string& path) const
{
    if (_https || _port == 0)
        return -1; // counts are read over plain HTTP; HTTPS tests count by content
    const long long count = jsonCount(plainGet(_port, "/__counts"), path);
    // -1 from the parse means the path was never requested, which counts as 0; -1 is kept for an
    // HTTPS or unstarted server.
    return count < 0 ? 0 : static_cast<int>(count);
}

long long LocalHttpServer::endlessSent(const std::string& path) const
{
    if (_https || _port == 0)
        return -1;
    // Polls /__sent every 20 ms until the path appears, giving up after 10 s with -1.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        long long sent = jsonCount(plainGet(_port, "/__sent"), path);
        if (sent >= 0 || std::chrono::steady_clock::now() > end)
            return sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

long long LocalHttpServer::socketBuffers() const
{
    // Reads the "__buffered" entry of the same /__sent report.
    return _port == 0 || _https ? -1 : jsonCount(plainGet(_port, "/__sent"), "__buffered");
}

} // namespace calyx::test
