// The console's network front: the listening socket, the thread that accepts
// clients and reads their input in blocks, the replies it holds for each
// client, and dropping clients.
#include "engine/core/ConsoleSession.h"

#include "engine/base/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace calyx {

using consoledetail::Clock;
using consoledetail::kReadBlock;
using consoledetail::ReplySinkScope;

bool Console::listenOnTCP(int port)
{
    if (_running) {
        logMessage("Console: already listening on port %d", _port);
        return false;
    }
    if (port < 0 || port > 65535) {
        logMessage("Console: port %d is out of range (0 to 65535)", port);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logMessage("Console: cannot open a socket: %s", std::strerror(errno));
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        logMessage("Console: cannot listen on port %d: %s", port, std::strerror(errno));
        ::close(fd);
        return false;
    }
    _listenSocket = fd;
    _port = ntohs(address.sin_port);
    FD_ZERO(&_readSet);
    FD_SET(fd, &_readSet);
    _maxDescriptor = fd;
    _endThread = false;
    _running = true;
    {
        std::lock_guard<std::mutex> lock(_live->mutex);
        _live->front = true;
    }
    _thread = std::thread([this] { serveClients(); });
    logMessage("Console: listening on 127.0.0.1:%d", _port);
    return true;
}

void Console::stop()
{
    if (!_running)
        return;
    // The front never waits on a client: it sees the flag within one turn.
    _endThread = true;
    if (_thread.joinable())
        _thread.join();
    {
        std::lock_guard<std::mutex> lock(_live->mutex);
        _live->numbers.clear();
        _live->reports.clear();
        _live->front = false;
    }
    for (auto& [fd, session] : _sessions) {
        if (session->stage == Session::Stage::UploadData)
            logMessage("Console: upload of '%s' cut off after %zu characters of data (the console stopped before the "
                       "end of its line); '%s' is left as it was",
                session->name.c_str(), session->read, session->name.c_str());
        session->dropUpload();
    }
    _sessions.clear();
    for (int fd : _clients)
        ::close(fd);
    _clients.clear();
    _clientCount = 0;
    ::close(_listenSocket);
    _listenSocket = -1;
    FD_ZERO(&_readSet);
    _maxDescriptor = 0;
    _port = 0;
    _running = false;
    _endThread = false;
}

bool Console::flushOutput(Session& session, int fd)
{
    if (session.outputGone) {
        session.output.clear();
        session.sent = 0;
    }
    while (session.sent < session.output.size()) {
        const ssize_t sent = ::send(fd, session.output.data() + session.sent, session.output.size() - session.sent,
            MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            session.sent += static_cast<size_t>(sent);
            session.lastOutput = Clock::now();
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The client takes no more replies; what it sends is still served up
        // to the end of its input.
        session.outputGone = true;
        session.output.clear();
        session.sent = 0;
        break;
    }
    if (session.sent == session.output.size()) {
        session.output.clear();
        session.sent = 0;
        session.lastOutput = Clock::now();
        return true;
    }
    if (session.pendingOutput() > kMaxPendingReplyBytes) {
        logMessage(
            "Console: a client left more than %zu bytes of replies untaken; it is dropped", kMaxPendingReplyBytes);
        return false;
    }
    if (session.sent >= kReadBlock) {
        session.output.erase(0, session.sent);
        session.sent = 0;
    }
    return true;
}

void Console::serveClients()
{
    // Signals (SIGINT, SIGTERM) belong to the main thread's handlers.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const auto timeout = std::chrono::seconds(kClientTimeoutSeconds);
    while (!_endThread) {
        takeReports();
        sendQueuedLog();
        fd_set readable = _readSet;
        fd_set writable;
        FD_ZERO(&writable);
        for (int fd : _clients) {
            if (_sessions[fd]->pendingOutput() > 0)
                FD_SET(fd, &writable);
        }
        timeval wait { 0, 50 * 1000 };
        const int count = ::select(_maxDescriptor + 1, &readable, &writable, nullptr, &wait);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            logMessage("Console: the front stops: %s", std::strerror(errno));
            return;
        }
        if (_endThread)
            break;
        if (count > 0 && FD_ISSET(_listenSocket, &readable))
            acceptClient();
        // A copy: "exit" takes its client out of the list while it is served.
        const std::vector<int> clients = _clients;
        const Clock::time_point now = Clock::now();
        for (int fd : clients) {
            Session& session = *_sessions[fd];
            bool keep = true;
            if (count > 0 && FD_ISSET(fd, &readable))
                keep = readClient(session, fd);
            if (keep)
                keep = flushOutput(session, fd);
            if (keep && session.inLine() && now - session.lastInput >= timeout) {
                endInput(session, fd, true);
                keep = false;
            }
            if (keep && session.pendingOutput() > 0 && now - session.lastOutput >= timeout) {
                logMessage("Console: a client took none of its replies for %d s; it is dropped", kClientTimeoutSeconds);
                keep = false;
            }
            if (!keep)
                dropClient(fd);
        }
    }
}

bool Console::readClient(Session& session, int fd)
{
    char buffer[kReadBlock];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    ReplySinkScope sink(fd, &session.output);
    if (got <= 0) {
        // A line cut short by the end still runs (a client may send its last
        // line without a newline and wait for the reply).
        endInput(session, fd, false);
        return false;
    }
    session.lastInput = Clock::now();
    return feed(session, fd, buffer, static_cast<size_t>(got));
}

void Console::acceptClient()
{
    const int fd = ::accept4(_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (fd >= FD_SETSIZE) {
        logMessage("Console: too many open files to take another client");
        ::close(fd);
        return;
    }
    auto session = std::make_unique<Session>();
    session->front = true;
    session->lastInput = session->lastOutput = Clock::now();
    session->output = "> ";
    _sessions[fd] = std::move(session);
    FD_SET(fd, &_readSet);
    _maxDescriptor = std::max(_maxDescriptor, fd);
    {
        std::lock_guard<std::mutex> lock(_live->mutex);
        _live->numbers[fd] = _live->nextNumber++;
    }
    _clients.push_back(fd);
    _clientCount = _clients.size();
}

void Console::queueReply(const char* what, int fd, std::function<void()> report)
{
    std::shared_ptr<LiveClients> live = _live;
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(live->mutex);
        auto found = live->numbers.find(fd);
        if (found != live->numbers.end())
            number = found->second;
    }
    queue(fd, what, [live, fd, number, report = std::move(report)] {
        std::lock_guard<std::mutex> lock(live->mutex);
        // A client of the front must still be the same one (the descriptor
        // may be another's now); its report waits for the front to send it,
        // so the main thread never waits on the client. A socket served by
        // hand is written at once, only while no front runs.
        if (number == 0) {
            if (!live->front)
                report();
            return;
        }
        auto found = live->numbers.find(fd);
        if (found == live->numbers.end() || found->second != number)
            return;
        ReplySinkScope sink(fd, &live->reports[fd]);
        report();
    });
}

void Console::takeReports()
{
    std::map<int, std::string> reports;
    {
        std::lock_guard<std::mutex> lock(_live->mutex);
        reports.swap(_live->reports);
    }
    for (auto& [fd, text] : reports) {
        auto found = _sessions.find(fd);
        if (found != _sessions.end())
            found->second->output += text;
    }
}

void Console::dropClient(int fd)
{
    auto session = _sessions.find(fd);
    auto found = std::find(_clients.begin(), _clients.end(), fd);
    if (found != _clients.end()) {
        // Replies to a line the end of the input cut short, for a client that
        // closed only its sending side.
        if (session != _sessions.end())
            flushOutput(*session->second, fd);
        _clients.erase(found);
        _clientCount = _clients.size();
        FD_CLR(fd, &_readSet);
        std::lock_guard<std::mutex> lock(_live->mutex);
        _live->numbers.erase(fd);
        _live->reports.erase(fd);
        ::close(fd);
    }
    // else "exit" closed it already
    if (session != _sessions.end())
        _sessions.erase(session);
}

void Console::sendQueuedLog()
{
    if (_clients.empty())
        return; // kept (within the queue's limits) for the next client
    for (const std::string& line : takeLogLines()) {
        for (auto& [fd, session] : _sessions)
            session->output += line;
    }
}

} // namespace calyx
