/*
 * Serves each accepted loopback connection on its own thread: acceptLoop polls the listening
 * socket and starts serve() for every accepted socket, and serve() reads the request head, counts
 * the path without its query, then runs the routed handler or writes a 404 before shutting the
 * socket. Handlers, request counts, gone counts and the thread list share one mutex. The atomic
 * stopping flag, set by the destructor, is checked by every wait loop, and each loop polls or
 * times out within 100 ms, so every thread ends soon after. A Connection marks its client gone
 * once and counts that per path unless the server is stopping.
 */
#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace calyx::test {

namespace {

// Socket waits are this short so that every loop notices the server ending.
constexpr int kStepMilliseconds = 100;

std::string withoutQuery(const std::string& path)
{
    // With no '?', find gives npos and substr keeps the whole path: "/a?x=1" becomes "/a", and
    // "/b" stays "/b".
    return path.substr(0, path.find('?'));
}

} // namespace

bool RawHttpServer::Connection::write(std::string_view bytes)
{
    // Sends time out after the step set in serve(), so a client that never reads keeps this loop
    // retrying until the server stops.
    while (!_gone && !bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, which then
        // reaches noteGone().
        const ssize_t sent = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // The client is not reading yet: try again unless the server ends.
            if (_server._stopping)
                noteGone();
        } else {
            noteGone();
        }
    }
    return !_gone;
}

bool RawHttpServer::Connection::writeFiller(size_t count)
{
    // One 64 KiB piece is reused: a count of 100000 writes 65536 bytes, then 34464.
    const std::string piece(64 << 10, 'x');
    while (count > 0 && !_gone) {
        const size_t n = std::min(count, piece.size());
        write(std::string_view(piece.data(), n));
        count -= n;
    }
    return !_gone;
}

bool RawHttpServer::Connection::waitForClientClose(int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char scrap[4096];
    // Only a close or a failed recv sets _gone; a deadline or the server stopping ends the loop
    // with false.
    while (!_gone && !_server._stopping && std::chrono::steady_clock::now() < deadline) {
        pollfd entry { _fd, POLLIN, 0 };
        if (::poll(&entry, 1, kStepMilliseconds) <= 0)
            continue;
        const ssize_t got = ::recv(_fd, scrap, sizeof scrap, 0);
        // A recv of 0 is the client's orderly close.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            noteGone();
    }
    return _gone;
}

void RawHttpServer::Connection::noteGone()
{
    if (_gone)
        return;
    // Set before counting, so a later call counts nothing twice; during shutdown the flag is set
    // but no count is kept.
    _gone = true;
    if (!_server._stopping)
        _server.count(_server._gone, withoutQuery(_path));
}

RawHttpServer::RawHttpServer()
{
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listenFd < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed port asks the kernel for a free one, which getsockname reads back; on any failure
    // _port stays 0, so running() is false and no acceptor starts.
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(_listenFd, 64) != 0
        || ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(_listenFd);
        _listenFd = -1;
        return;
    }
    _port = ntohs(address.sin_port);
    _acceptor = std::thread(&RawHttpServer::acceptLoop, this);
}

RawHttpServer::~RawHttpServer()
{
    // The acceptor is joined first, so _connections stops growing before it is walked without the
    // lock.
    _stopping = true;
    if (_acceptor.joinable())
        _acceptor.join();
    if (_listenFd >= 0)
        ::close(_listenFd);
    // No new connection threads start once the acceptor has ended.
    for (std::thread& connection : _connections)
        connection.join();
}

void RawHttpServer::route(const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _handlers[path] = std::move(handler);
}

std::string RawHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

int RawHttpServer::requestCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _requests.find(path);
    return found == _requests.end() ? 0 : found->second;
}

int RawHttpServer::clientGoneCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _gone.find(path);
    return found == _gone.end() ? 0 : found->second;
}

void RawHttpServer::count(std::map<std::string, int>& counts, const std::string& path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    ++counts[path];
}

void RawHttpServer::acceptLoop()
{
    while (!_stopping) {
        pollfd entry { _listenFd, POLLIN, 0 };
        if (::poll(&entry, 1, kStepMilliseconds) <= 0)
            continue;
        // A failed accept is dropped and the loop polls again.
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A list keeps existing threads in place while new ones are appended.
        std::lock_guard<std::mutex> lock(_mutex);
        _connections.emplace_back(&RawHttpServer::serve, this, fd);
    }
}

void RawHttpServer::serve(int fd)
{
    // Short send and receive waits: blocked calls come back to look at
    // whether the server ends.
    timeval step {};
    // tv_sec stays 0, so the wait is 100000 microseconds.
    step.tv_usec = kStepMilliseconds * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);

    Connection connection(*this, fd);
    std::string head;
    char buffer[4096];
    // Reading ends at the blank line, at 64 KiB, on close or error, or on stop; bytes after the
    // blank line are never parsed.
    while (!_stopping && head.find("\r\n\r\n") == std::string::npos && head.size() < (64 << 10)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0)
            head.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
    }
    // The path lies between the first two spaces: "GET /a?x=1 HTTP/1.1" gives "/a?x=1"; without
    // two spaces nothing is counted or answered.
    const size_t pathAt = head.find(' ');
    const size_t pathEnd = pathAt == std::string::npos ? std::string::npos : head.find(' ', pathAt + 1);
    if (pathEnd != std::string::npos) {
        connection._path = head.substr(pathAt + 1, pathEnd - pathAt - 1);
        const std::string route = withoutQuery(connection._path);
        count(_requests, route);
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            auto found = _handlers.find(route);
            if (found != _handlers.end())
                handler = found->second;
        }
        if (handler)
            handler(connection);
        else
            connection.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace calyx::test
