#include "engine/core/Console.h"

#include "engine/base/Base64.h"
#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"
#include "engine/base/Utils.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/core/view/GLView.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <random>

namespace calyx {

namespace {

// Replies hold at most this many characters.
constexpr int kMaxReplyLength = 16385;
// Simulated touches lie within this many points of the origin.
constexpr float kMaxTouchCoordinate = 16384.0f;

enum TouchPhase { kTouchBegan, kTouchMoved, kTouchEnded };

using Clock = std::chrono::steady_clock;

// The front reads a client's input in blocks of this size.
constexpr size_t kReadBlock = 64 * 1024;

// Where this thread's replies to one client go instead of its socket: the
// front collects a client's replies in its session, the main thread the
// reports it writes for a client of the front.
struct ReplySink {
    int fd = -1;
    std::string* text = nullptr;
};
thread_local ReplySink tReplySink;

class ReplySinkScope {
public:
    ReplySinkScope(int fd, std::string* text)
        : _saved(tReplySink)
    {
        tReplySink = { fd, text };
    }
    ~ReplySinkScope() { tReplySink = _saved; }
    ReplySinkScope(const ReplySinkScope&) = delete;
    ReplySinkScope& operator=(const ReplySinkScope&) = delete;

private:
    ReplySink _saved;
};

// Sends every byte (a socket or any other descriptor); false when the peer is
// gone or the descriptor is bad.
bool sendAll(int fd, const char* data, size_t length)
{
    if (tReplySink.text && tReplySink.fd == fd) {
        tReplySink.text->append(data, length);
        return true;
    }
    while (length > 0) {
        ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == ENOTSOCK)
            sent = ::write(fd, data, length);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

// The bytes of one group of four base64 characters (at most three) into
// `out`; -1 when the group does not decode.
int decodeGroup(const unsigned char* group, unsigned char* out)
{
    unsigned int length = 0;
    return base64Decode(group, 4, out, &length) == 0 ? static_cast<int>(length) : -1;
}

bool isForbiddenInName(char c)
{
    static const char kForbidden[] = ":/\\?%*<>\"|\r\n\t";
    // Control bytes (a NUL would cut the name short) are refused as well.
    return std::strchr(kForbidden, c) != nullptr || static_cast<unsigned char>(c) < 0x20;
}

// Creates a new file of a random name in `folder` for writing (never an
// existing file or link) and stores its path in *path; null when none can be
// made.
FILE* createTempFile(const std::string& folder, std::string* path)
{
    std::random_device device;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".upload-%08x", static_cast<unsigned>(device()));
        const std::string candidate = folder + name;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            std::remove(candidate.c_str());
            return nullptr;
        }
        *path = candidate;
        return file;
    }
    return nullptr;
}

// Runs `work` on the main thread during a later frame, through the current
// director's scheduler. Without a director the work is dropped, with a log line.
void queue(const char* what, std::function<void()> work)
{
    Director* director = Director::peekInstance();
    Scheduler* scheduler = director ? director->getScheduler() : nullptr;
    if (!scheduler) {
        logMessage("Console: no director to run '%s' on", what);
        return;
    }
    scheduler->performFunctionInCalyxThread(work);
}

void listNode(int fd, const Node* node, int depth, int* total)
{
    std::string line(static_cast<size_t>(depth), '-');
    Console::sendFormatted(fd, "%s %s\n", line.c_str(), node->getDescription().c_str());
    ++*total;
    for (const Node* child : node->getChildren())
        listNode(fd, child, depth + 1, total);
}

// Moves `from` toward `to` by at most `step`, not at all when they are equal.
float toward(float from, float to, float step)
{
    if (from < to)
        return from + step;
    if (from > to)
        return from - step;
    return from;
}

} // namespace

struct Console::Session {
    enum class Stage {
        Command, // a command line
        UploadName, // an upload's file name, up to its space
        UploadData, // an upload's base64 data, up to the newline
        Discard, // the rest of a refused upload's line
    };
    Stage stage = Stage::Command;
    std::string line;
    bool tooLong = false;

    // The upload in progress.
    std::string name;
    std::string path;
    std::string temp;
    FILE* file = nullptr;
    unsigned char group[4] = {};
    int count = 0; // characters in `group`
    // A carriage return that ends the line when the newline follows.
    bool heldReturn = false;
    size_t read = 0; // characters of data
    size_t written = 0;
    size_t maxBytes = 0;
    bool failed = false;
    bool tooLarge = false;
    // Discard: the reply once the line has gone.
    const char* refusal = nullptr;
    // Whether the prompt follows an upload (not when commandUpload is called
    // by itself).
    bool promptAfterUpload = true;

    // The front's client only.
    bool front = false;
    std::string output; // replies not yet sent, from `sent` on
    size_t sent = 0;
    bool outputGone = false; // the client takes no more replies
    Clock::time_point lastInput;
    Clock::time_point lastOutput;

    ~Session() { dropUpload(); }

    bool inLine() const { return stage != Stage::Command || !line.empty() || tooLong; }
    size_t pendingOutput() const { return output.size() - sent; }

    // Closes and removes the upload's new file: no half-written file stays.
    void dropUpload()
    {
        if (!file)
            return;
        std::fclose(file);
        file = nullptr;
        std::remove(temp.c_str());
    }

    // Appends the base64 data in `text` (no newline in it), decoded group by
    // group.
    void addData(const char* text, size_t length)
    {
        if (length == 0)
            return;
        read += length;
        // A carriage return ends the line only when the newline follows.
        if (heldReturn) {
            heldReturn = false;
            addCharacters("\r", 1);
        }
        if (text[length - 1] == '\r') {
            heldReturn = true;
            --length;
        }
        addCharacters(text, length);
    }

    // The decoded bytes of the last group, read in part: two or three
    // characters carry one or two bytes; false for a lone one, which carries
    // no whole byte.
    bool addLastGroup()
    {
        if (count == 0)
            return true;
        for (int i = count; i < 4; ++i)
            group[i] = '=';
        count = 0;
        unsigned char out[3];
        const int length = decodeGroup(group, out);
        if (length < 0)
            return false;
        write(out, static_cast<size_t>(length));
        return true;
    }

private:
    void addCharacters(const char* text, size_t length)
    {
        // Past a refusal the rest of the line is read only to find its end.
        if (failed || tooLarge)
            return;
        unsigned char out[12 * 1024];
        size_t used = 0;
        const auto* next = reinterpret_cast<const unsigned char*>(text);
        const unsigned char* end = next + length;
        while (next < end) {
            const unsigned char* whole = nullptr;
            if (count == 0 && end - next >= 4) {
                whole = next;
                next += 4;
            } else {
                group[count++] = *next++;
                if (count < 4)
                    continue;
                count = 0;
                whole = group;
            }
            // A group that does not decode adds nothing.
            const int decoded = decodeGroup(whole, out + used);
            if (decoded > 0)
                used += static_cast<size_t>(decoded);
            if (used > sizeof out - 3) {
                if (!write(out, used))
                    return;
                used = 0;
            }
        }
        write(out, used);
    }

    bool write(const unsigned char* bytes, size_t length)
    {
        if (failed || tooLarge || length == 0)
            return !failed && !tooLarge;
        if (written + length > maxBytes)
            tooLarge = true;
        else if (std::fwrite(bytes, 1, length, file) != length)
            failed = true;
        else
            written += length;
        return !failed && !tooLarge;
    }
};

Console::Console()
{
    FD_ZERO(&_readSet);
    if (FileUtils* files = FileUtils::getInstance())
        _writablePath = files->getWritablePath();

    addCommand("config", "Print the Configuration object", &Console::commandConfig);
    addCommand("debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]",
        &Console::commandDebugMsg);
    addCommand("exit", "Close connection to the console", &Console::commandExit);
    addCommand("fileutils", "Flush or print the FileUtils info. Args: [flush | ] ", &Console::commandFileUtils);
    addCommand("fps", "Turn on / off the FPS. Args: [on | off] ", &Console::commandFps);
    addCommand("help", "Print this message", &Console::commandHelp);
    addCommand("projection", "Change or print the current projection. Args: [2d | 3d]", &Console::commandProjection);
    addCommand("resolution", "Change or print the window resolution. Args: [width height resolution_policy | ]",
        &Console::commandResolution);
    addCommand("scenegraph", "Print the scene graph", &Console::commandSceneGraph);
    addCommand("texture", "Flush or print the TextureCache info. Args: [flush | ] ", &Console::commandTextures);
    addCommand("director", "director commands, type -h or [director help] to list supported directives",
        &Console::commandDirector);
    addCommand("touch", "simulate touch event via console, type -h or [touch help] to list supported directives",
        &Console::commandTouch);
    // The handler reads its own input from the socket (see serveLine).
    _commands["upload"] = Command { "upload", "upload file. Args: [filename base64_encoded_data]",
        [this](int fd, const std::string&) { commandUpload(fd); } };
    addCommand("version", "print version string ", &Console::commandVersion);
}

Console::~Console()
{
    stop();
}

// ---- network front ----------------------------------------------------------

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
    queue(what, [live, fd, number, report = std::move(report)] {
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

void Console::addCommand(
    const std::string& name, const std::string& help, void (Console::*handler)(int, const std::string&))
{
    _commands[name]
        = Command { name, help, [this, handler](int fd, const std::string& args) { (this->*handler)(fd, args); } };
}

void Console::log(const char* text)
{
    if (!_forwardLog || !text)
        return;
    std::lock_guard<std::mutex> lock(_logMutex);
    _logLines.emplace_back(text);
    _logBytes += _logLines.back().size();
    trimLog();
}

void Console::trimLog()
{
    while (_logLines.size() > 1 && (_logLines.size() > _maxLogLines || _logBytes > _maxLogBytes)) {
        _logBytes -= _logLines.front().size();
        _logLines.pop_front();
        ++_droppedLogLines;
    }
}

void Console::setLogLimits(size_t maxLines, size_t maxBytes)
{
    std::lock_guard<std::mutex> lock(_logMutex);
    _maxLogLines = maxLines > 0 ? maxLines : 1;
    _maxLogBytes = maxBytes;
    trimLog();
}

std::vector<std::string> Console::takeLogLines()
{
    std::lock_guard<std::mutex> lock(_logMutex);
    std::vector<std::string> lines;
    lines.reserve(_logLines.size() + 1);
    if (_droppedLogLines > 0)
        lines.push_back("console: " + std::to_string(_droppedLogLines) + " older log lines were dropped\n");
    std::move(_logLines.begin(), _logLines.end(), std::back_inserter(lines));
    _logLines.clear();
    _logBytes = 0;
    _droppedLogLines = 0;
    return lines;
}

void Console::sendFormatted(int fd, const char* format, ...)
{
    char buffer[kMaxReplyLength + 1];
    va_list args;
    va_start(args, format);
    int written = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written <= 0)
        return;
    size_t length = written > kMaxReplyLength ? size_t(kMaxReplyLength) : size_t(written);
    sendAll(fd, buffer, length);
}

void Console::sendPrompt(int fd)
{
    sendAll(fd, "> ", 2);
}

bool Console::serveLine(int fd)
{
    Session session;
    return serveBlocking(session, fd);
}

bool Console::serveBlocking(Session& session, int fd)
{
    bool any = false;
    char buffer[kReadBlock];
    for (;;) {
        // Only what the line takes is read: the rest stays for the next one.
        bool socket = true;
        ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_PEEK);
        if (got < 0 && errno == ENOTSOCK) {
            socket = false;
            got = ::read(fd, buffer, 1);
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const bool timedOut = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            if (!any && !session.inLine())
                return false; // nothing read
            return endInput(session, fd, timedOut);
        }
        any = true;
        const void* newline = std::memchr(buffer, '\n', static_cast<size_t>(got));
        const size_t length
            = newline ? static_cast<size_t>(static_cast<const char*>(newline) - buffer) + 1 : static_cast<size_t>(got);
        for (size_t taken = 0; socket && taken < length;) {
            const ssize_t n = ::recv(fd, buffer + taken, length - taken, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return endInput(session, fd, false);
            taken += static_cast<size_t>(n);
        }
        if (!feed(session, fd, buffer, length))
            return false;
        if (newline)
            return true;
    }
}

bool Console::feed(Session& session, int fd, const char* data, size_t length)
{
    using Stage = Session::Stage;
    const char* next = data;
    const char* const end = data + length;
    while (next < end) {
        switch (session.stage) {
        case Stage::Command: {
            const char c = *next++;
            if (c == '\n') {
                if (!runLine(session, fd))
                    return false;
            } else if (c == ' ' && !session.tooLong && session.line == "upload") {
                // The upload data follows its word on the same line.
                session.line.clear();
                session.name.clear();
                session.stage = Stage::UploadName;
            } else if (session.line.size() >= kMaxLineLength) {
                session.tooLong = true; // the rest of the line is read and dropped
            } else {
                session.line.push_back(c);
            }
            break;
        }
        case Stage::UploadName: {
            const char c = *next++;
            if (c == ' ') {
                openUpload(session);
            } else if (isForbiddenInName(c)) {
                logMessage("Console: upload refused: invalid file name");
                session.refusal = "upload: invalid file name!\n";
                session.stage = Stage::Discard;
                if (c == '\n')
                    endRefusal(session, fd);
            } else {
                session.name.push_back(c);
                if (session.name.size() >= kMaxUploadNameLength)
                    openUpload(session);
            }
            break;
        }
        case Stage::UploadData: {
            const auto* newline = static_cast<const char*>(std::memchr(next, '\n', static_cast<size_t>(end - next)));
            const char* stop = newline ? newline : end;
            session.addData(next, static_cast<size_t>(stop - next));
            next = stop;
            if (newline) {
                ++next;
                finishUpload(session, fd);
            }
            break;
        }
        case Stage::Discard: {
            const auto* newline = static_cast<const char*>(std::memchr(next, '\n', static_cast<size_t>(end - next)));
            next = newline ? newline + 1 : end;
            if (newline)
                endRefusal(session, fd);
            break;
        }
        }
    }
    return true;
}

bool Console::endInput(Session& session, int fd, bool timedOut)
{
    using Stage = Session::Stage;
    const char* why = timedOut ? "the client stopped sending" : "the connection ended";
    switch (session.stage) {
    case Stage::Command:
        if (!session.inLine())
            return false;
        if (timedOut) {
            logMessage("Console: a client stopped in the middle of a line; it is dropped");
            return false;
        }
        return runLine(session, fd);
    case Stage::UploadName:
        logMessage("Console: upload cut off inside its file name (%s); nothing written", why);
        break;
    case Stage::UploadData:
        // The upload counts only once its whole line has come.
        session.dropUpload();
        logMessage("Console: upload of '%s' cut off after %zu characters of data (%s before the end of its line); "
                   "'%s' is left as it was",
            session.name.c_str(), session.read, why, session.name.c_str());
        break;
    case Stage::Discard:
        if (timedOut) {
            logMessage("Console: a client stopped in the middle of a line; it is dropped");
            return false;
        }
        endRefusal(session, fd);
        return true;
    }
    session.stage = Stage::Command;
    return false;
}

bool Console::runLine(Session& session, int fd)
{
    std::string line;
    line.swap(session.line);
    const bool tooLong = session.tooLong;
    session.tooLong = false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (tooLong) {
        logMessage("Console: a command line longer than %zu characters was refused", kMaxLineLength);
        sendFormatted(fd, "Command line too long: at most %zu characters\n", kMaxLineLength);
        sendPrompt(fd);
        return true;
    }
    const size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string args = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (name.empty()) {
        sendPrompt(fd);
        return true;
    }
    auto found = _commands.find(name);
    if (found == _commands.end()) {
        sendFormatted(fd, "Unknown command '%s'. Type 'help' for the list of commands.\n", name.c_str());
        sendPrompt(fd);
        return true;
    }
    if (name == "upload") {
        // "upload" with nothing after it: no name to write.
        sendFormatted(fd, "upload: invalid file name!\n");
        sendPrompt(fd);
        return true;
    }
    // The replies to the lines before it still go out.
    if (name == "exit" && session.front)
        flushOutput(session, fd);
    found->second.callback(fd, args);
    if (name == "exit")
        return false;
    sendPrompt(fd);
    return true;
}

// ---- commands ---------------------------------------------------------------

void Console::commandConfig(int fd, const std::string&)
{
    queueReply("config", fd, [fd] {
        sendFormatted(fd, "%s", Configuration::getInstance()->getInfo().c_str());
        sendPrompt(fd);
    });
}

void Console::commandDebugMsg(int fd, const std::string& args)
{
    if (args == "on")
        _forwardLog = true;
    else if (args == "off")
        _forwardLog = false;
    else
        sendFormatted(fd, "Debug message is: %s\n", _forwardLog ? "on" : "off");
}

void Console::commandExit(int fd, const std::string&)
{
    std::lock_guard<std::mutex> lock(_live->mutex);
    _live->numbers.erase(fd);
    _live->reports.erase(fd);
    FD_CLR(fd, &_readSet);
    for (auto it = _clients.begin(); it != _clients.end(); ++it) {
        if (*it == fd) {
            _clients.erase(it);
            _clientCount = _clients.size();
            break;
        }
    }
    ::close(fd);
}

void Console::commandFileUtils(int fd, const std::string& args)
{
    if (args.empty()) {
        queueReply("fileutils", fd, [fd] {
            FileUtils* files = FileUtils::getInstance();
            sendFormatted(fd, "\nSearch Paths:\n");
            for (const std::string& path : files->getSearchPaths())
                sendFormatted(fd, "%s\n", path.c_str());
            sendFormatted(fd, "\nResolution Order:\n");
            for (const std::string& order : files->getSearchResolutionsOrder())
                sendFormatted(fd, "%s\n", order.c_str());
            sendFormatted(fd, "\nWriteble Path:\n");
            sendFormatted(fd, "%s\n", files->getWritablePath().c_str());
            sendFormatted(fd, "\nFull Path Cache:\n");
            for (const auto& [name, path] : files->getFullPathCache())
                sendFormatted(fd, "%s -> %s\n", name.c_str(), path.c_str());
            sendPrompt(fd);
        });
    } else if (args == "flush") {
        queue("fileutils flush", [] { FileUtils::getInstance()->purgeCachedEntries(); });
    } else {
        sendFormatted(fd, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str());
    }
}

void Console::commandFps(int fd, const std::string& args)
{
    if (args == "on" || args == "off") {
        const bool on = args == "on";
        queue("fps", [on] {
            if (Director* director = Director::peekInstance())
                director->setDisplayStats(on);
        });
        return;
    }
    Director* director = Director::peekInstance();
    sendFormatted(fd, "FPS is: %s\n", director && director->isDisplayStats() ? "on" : "off");
}

void Console::commandHelp(int fd, const std::string&)
{
    sendFormatted(fd, "\nAvailable commands:\n");
    for (const auto& [name, command] : _commands) {
        std::string line = "\t" + name;
        if (name.size() < 24)
            line.append(3 - name.size() / 8, '\t');
        line += command.help;
        line += "\n";
        sendFormatted(fd, "%s", line.c_str());
    }
}

void Console::commandProjection(int fd, const std::string& args)
{
    if (args.empty()) {
        const char* name = "unknown";
        if (Director* director = Director::peekInstance()) {
            switch (static_cast<int>(director->getProjection())) {
            case 0:
                name = "2d";
                break;
            case 1:
                name = "3d";
                break;
            case 2:
                name = "custom";
                break;
            default:
                break;
            }
        }
        sendFormatted(fd, "Current projection: %s\n", name);
    } else if (args == "2d" || args == "3d") {
        const auto projection = args == "2d" ? Director::Projection::_2D : Director::Projection::_3D;
        queue("projection", [projection] {
            if (Director* director = Director::peekInstance())
                director->setProjection(projection);
        });
    } else {
        sendFormatted(fd, "Unsupported argument: '%s'. Supported arguments: '2d' or '3d'\n", args.c_str());
    }
}

void Console::commandResolution(int fd, const std::string& args)
{
    if (args.empty()) {
        Director* director = Director::peekInstance();
        GLView* view = director ? director->getOpenGLView() : nullptr;
        const Size points = director ? director->getWinSize() : Size();
        const Size pixels = director ? director->getWinSizeInPixels() : Size();
        const Size design = view ? view->getDesignResolutionSize() : Size();
        const int policy = view ? static_cast<int>(view->getResolutionPolicy()) : 0;
        const Rect visible = view ? view->getVisibleRect() : Rect();
        sendFormatted(fd,
            "Window Size:\n\t%d x %d (points)\n\t%d x %d (pixels)\n\t%d x %d (design resolution)\n"
            "Resolution Policy: %d\nVisible Rect:\n\torigin: %d x %d\n\tsize: %d x %d\n",
            static_cast<int>(points.width), static_cast<int>(points.height), static_cast<int>(pixels.width),
            static_cast<int>(pixels.height), static_cast<int>(design.width), static_cast<int>(design.height), policy,
            static_cast<int>(visible.origin.x), static_cast<int>(visible.origin.y),
            static_cast<int>(visible.size.width), static_cast<int>(visible.size.height));
        return;
    }
    // Three integers; a missing or unreadable one counts as 0.
    int values[3] = { 0, 0, 0 };
    const char* cursor = args.c_str();
    for (int& value : values) {
        char* end = nullptr;
        errno = 0;
        long read = std::strtol(cursor, &end, 10);
        if (end == cursor)
            break;
        // Numbers beyond an int are unreadable, not wrapped.
        if (errno != ERANGE && read >= INT32_MIN && read <= INT32_MAX)
            value = static_cast<int>(read);
        cursor = end;
    }
    if (values[0] < 0 || values[1] < 0 || values[2] < 0 || values[2] > static_cast<int>(ResolutionPolicy::UNKNOWN)) {
        logMessage("Console: resolution refused: '%s'", args.c_str());
        sendFormatted(fd, "resolution: invalid arguments.\n");
        return;
    }
    const float width = static_cast<float>(values[0]);
    const float height = static_cast<float>(values[1]);
    const int policy = values[2];
    queue("resolution", [width, height, policy] {
        Director* director = Director::peekInstance();
        if (GLView* view = director ? director->getOpenGLView() : nullptr)
            view->setDesignResolutionSize(width, height, static_cast<ResolutionPolicy>(policy));
    });
}

void Console::commandSceneGraph(int fd, const std::string&)
{
    queueReply("scenegraph", fd, [fd] {
        sendFormatted(fd, "\n");
        int total = 0;
        Director* director = Director::peekInstance();
        if (const Scene* scene = director ? director->getRunningScene() : nullptr)
            listNode(fd, scene, 0, &total);
        sendFormatted(fd, "Total Nodes: %d\n", total);
        sendPrompt(fd);
    });
}

void Console::commandTextures(int fd, const std::string& args)
{
    if (args.empty()) {
        queueReply("texture", fd, [fd] {
            Director* director = Director::peekInstance();
            TextureCache* cache = director ? director->getTextureCache() : nullptr;
            sendFormatted(fd, "%s", cache ? cache->getCachedTextureInfo().c_str() : "");
            sendPrompt(fd);
        });
    } else if (args == "flush") {
        queue("texture flush", [] {
            Director* director = Director::peekInstance();
            if (TextureCache* cache = director ? director->getTextureCache() : nullptr)
                cache->removeAllTextures();
        });
    } else {
        sendFormatted(fd, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str());
    }
}

void Console::commandDirector(int fd, const std::string& args)
{
    if (args == "help" || args == "-h") {
        sendFormatted(fd,
            "available director directives:\n"
            "\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption\n"
            "\tend, exit this app.\n"
            "\tresume, resume all scheduled timers\n"
            "\tstop, Stops the animation. Nothing will be drawn.\n"
            "\tstart, Restart the animation again, Call this function only if [director stop] was called "
            "earlier\n");
        return;
    }
    using Action = void (*)(Director*);
    Action action = nullptr;
    if (args == "pause")
        action = [](Director* d) { d->pause(); };
    else if (args == "resume")
        action = [](Director* d) { d->resume(); };
    else if (args == "stop")
        action = [](Director* d) { d->stopAnimation(); };
    else if (args == "start")
        action = [](Director* d) { d->startAnimation(); };
    else if (args == "end")
        action = [](Director* d) { d->end(); };
    if (!action)
        return;
    queue("director", [action] {
        if (Director* director = Director::peekInstance())
            action(director);
    });
}

void Console::drawTouchId()
{
    std::mt19937 generator(static_cast<unsigned>(std::time(nullptr)));
    _touchId = static_cast<intptr_t>(generator());
}

void Console::queueTouch(int phase, intptr_t id, float x, float y)
{
    // The id and the point are copied into the action: a later tap or swipe
    // changes the console's id, never a gesture already queued.
    queue("touch", [phase, id, x, y] {
        Director* director = Director::peekInstance();
        GLView* view = director ? director->getOpenGLView() : nullptr;
        if (!view)
            return;
        if (phase == kTouchBegan)
            view->handleTouchesBegin(1, &id, &x, &y);
        else if (phase == kTouchMoved)
            view->handleTouchesMove(1, &id, &x, &y);
        else
            view->handleTouchesEnd(1, &id, &x, &y);
    });
}

void Console::commandTouch(int fd, const std::string& args)
{
    if (args == "help" || args == "-h") {
        sendFormatted(fd,
            "available touch directives:\n"
            "\ttap x y: simulate touch tap at (x,y)\n"
            "\tswipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).\n");
        return;
    }
    const std::vector<std::string> pieces = splitArguments(args);
    if (pieces.empty() || (pieces[0] != "tap" && pieces[0] != "swipe"))
        return;
    const size_t expected = pieces[0] == "tap" ? 3 : 5;
    bool valid = pieces.size() == expected;
    std::vector<float> numbers;
    for (size_t i = 1; valid && i < pieces.size(); ++i) {
        valid = isWholeFloat(pieces[i]);
        if (valid) {
            const float value = static_cast<float>(atofKeep7Decimals(pieces[i].c_str()));
            // Infinities and numbers beyond a screen would make a swipe of
            // endless steps.
            valid = std::isfinite(value) && std::fabs(value) <= kMaxTouchCoordinate;
            numbers.push_back(value);
        }
    }
    if (!valid) {
        sendFormatted(fd, "touch: invalid arguments.\n");
        return;
    }
    drawTouchId();
    const intptr_t id = _touchId;
    if (pieces[0] == "tap") {
        queueTouch(kTouchBegan, id, numbers[0], numbers[1]);
        queueTouch(kTouchEnded, id, numbers[0], numbers[1]);
        return;
    }
    const float x1 = numbers[0], y1 = numbers[1], x2 = numbers[2], y2 = numbers[3];
    queueTouch(kTouchBegan, id, x1, y1);
    const float dx = std::fabs(x1 - x2);
    const float dy = std::fabs(y1 - y2);
    float x = x1;
    float y = y1;
    // One point per unit along the longer axis; the other axis moves by the
    // same share each step, so the points stay on the segment.
    // The steps are counted up front (the longer side less 1, rounded up), so
    // float rounding of the shrinking distance cannot add or lose one.
    if (dx > dy) {
        const float step = dy / dx;
        for (int n = dx > 1 ? static_cast<int>(std::ceil(dx - 1)) : 0; n > 0; --n) {
            x = toward(x, x2, 1);
            y = toward(y, y2, step);
            queueTouch(kTouchMoved, id, x, y);
        }
    } else if (dy > 0) {
        const float step = dx / dy;
        for (int n = dy > 1 ? static_cast<int>(std::ceil(dy - 1)) : 0; n > 0; --n) {
            y = toward(y, y2, 1);
            x = toward(x, x2, step);
            queueTouch(kTouchMoved, id, x, y);
        }
    }
    queueTouch(kTouchEnded, id, x2, y2);
}

void Console::commandVersion(int fd, const std::string&)
{
    sendFormatted(fd, "%s\n", engineVersion());
}

bool Console::commandUpload(int fd)
{
    Session session;
    session.stage = Session::Stage::UploadName;
    session.promptAfterUpload = false;
    return serveBlocking(session, fd);
}

void Console::openUpload(Session& session)
{
    const std::string& name = session.name;
    // Nothing named, or a name that stands for a folder ("." or ".."), would
    // write the writable folder itself or its parent.
    if (name.empty() || name == "." || name == "..") {
        logMessage("Console: upload refused: invalid file name");
        session.refusal = "upload: invalid file name!\n";
        session.stage = Session::Stage::Discard;
        return;
    }
    // The data goes to a new file that is renamed over the name once the
    // whole line has come and decoded: whatever the name is now (a link to a
    // file elsewhere, say) is replaced, never written through, and an upload
    // refused or cut off on the way leaves it as it was.
    session.path = _writablePath + name;
    struct stat target;
    if (::lstat(session.path.c_str(), &target) == 0 ? !S_ISDIR(target.st_mode) : errno == ENOENT)
        session.file = createTempFile(_writablePath, &session.temp);
    if (!session.file) {
        logMessage("Console: upload: cannot create '%s'", session.path.c_str());
        session.refusal = "can't create file!\n";
        session.stage = Session::Stage::Discard;
        return;
    }
    session.count = 0;
    session.heldReturn = false;
    session.read = 0;
    session.written = 0;
    session.maxBytes = _maxUploadBytes;
    session.failed = false;
    session.tooLarge = false;
    session.stage = Session::Stage::UploadData;
}

void Console::finishUpload(Session& session, int fd)
{
    // A carriage return before the newline ends the line (CR LF), it is no data.
    session.heldReturn = false;
    const bool whole = session.addLastGroup();
    bool failed = session.failed;
    if (std::fclose(session.file) != 0)
        failed = true;
    session.file = nullptr;
    const bool done = !failed && !session.tooLarge && whole;
    if (done && std::rename(session.temp.c_str(), session.path.c_str()) != 0)
        failed = true;
    session.stage = Session::Stage::Command;
    if (!done || failed) {
        // No half-written file stays behind.
        std::remove(session.temp.c_str());
        if (failed) {
            logMessage("Console: upload: cannot write '%s'", session.path.c_str());
            sendFormatted(fd, "can't write file!\n");
        } else if (session.tooLarge) {
            logMessage(
                "Console: upload of '%s' refused: larger than %zu bytes", session.name.c_str(), session.maxBytes);
            sendFormatted(fd, "upload: file too large!\n");
        } else {
            logMessage("Console: upload of '%s' refused: its data ends in a lone base64 character; '%s' is left as "
                       "it was",
                session.name.c_str(), session.name.c_str());
            sendFormatted(fd, "upload: incomplete base64 data!\n");
        }
    }
    if (session.promptAfterUpload)
        sendPrompt(fd);
}

void Console::endRefusal(Session& session, int fd)
{
    if (session.refusal)
        sendFormatted(fd, "%s", session.refusal);
    session.refusal = nullptr;
    session.stage = Session::Stage::Command;
    if (session.promptAfterUpload)
        sendPrompt(fd);
}

// ---- argument helpers --------------------------------------------------------------

std::vector<std::string> Console::splitArguments(const std::string& args)
{
    std::vector<std::string> pieces;
    if (args.empty())
        return pieces;
    size_t start = 0;
    for (;;) {
        const size_t space = args.find(' ', start);
        pieces.push_back(args.substr(start, space - start));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    return pieces;
}

bool Console::isWholeFloat(const std::string& text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    std::strtof(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

} // namespace calyx
