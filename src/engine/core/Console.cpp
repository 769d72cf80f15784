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

// Sends every byte (a socket or any other descriptor); false when the peer is
// gone or the descriptor is bad.
bool sendAll(int fd, const char* data, size_t length)
{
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

// One byte from the client; false at the end of the connection or on an error.
// `timedOut` (when given) tells whether the socket's receive timeout ran out.
bool readByte(int fd, char* out, bool* timedOut = nullptr)
{
    for (;;) {
        ssize_t got = ::read(fd, out, 1);
        if (got == 1)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (timedOut)
            *timedOut = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        return false;
    }
}

// Reads and drops the rest of the client's line, so that none of it is taken
// for a command.
void discardLine(int fd)
{
    char c = 0;
    while (readByte(fd, &c) && c != '\n') { }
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
    _endThread = true;
    if (_thread.joinable())
        _thread.join();
    {
        std::lock_guard<std::mutex> lock(_live->mutex);
        _live->numbers.clear();
        _live->front = false;
        for (int fd : _clients)
            ::close(fd);
    }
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

void Console::serveClients()
{
    // Signals (SIGINT, SIGTERM) belong to the main thread's handlers.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (!_endThread) {
        fd_set ready = _readSet;
        timeval wait { 0, 50 * 1000 };
        const int count = ::select(_maxDescriptor + 1, &ready, nullptr, nullptr, &wait);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            logMessage("Console: the front stops: %s", std::strerror(errno));
            return;
        }
        sendQueuedLog();
        if (count == 0)
            continue;
        if (FD_ISSET(_listenSocket, &ready))
            acceptClient();
        // A copy: "exit" takes its client out of the list while it is served.
        const std::vector<int> clients = _clients;
        for (int fd : clients) {
            if (FD_ISSET(fd, &ready) && !serveLine(fd))
                dropClient(fd);
        }
    }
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
    timeval timeout { kClientTimeoutSeconds, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    FD_SET(fd, &_readSet);
    _maxDescriptor = std::max(_maxDescriptor, fd);
    {
        std::lock_guard<std::mutex> lock(_live->mutex);
        _live->numbers[fd] = _live->nextNumber++;
    }
    _clients.push_back(fd);
    _clientCount = _clients.size();
    sendPrompt(fd);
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
        // may be another's now); a socket served by hand only while no front
        // runs.
        auto found = live->numbers.find(fd);
        const bool same = number != 0 ? found != live->numbers.end() && found->second == number : !live->front;
        if (same)
            report();
    });
}

void Console::dropClient(int fd)
{
    auto found = std::find(_clients.begin(), _clients.end(), fd);
    if (found == _clients.end())
        return; // "exit" closed it already
    _clients.erase(found);
    _clientCount = _clients.size();
    FD_CLR(fd, &_readSet);
    std::lock_guard<std::mutex> lock(_live->mutex);
    _live->numbers.erase(fd);
    ::close(fd);
}

void Console::sendQueuedLog()
{
    if (_clients.empty())
        return; // kept (within the queue's limits) for the next client
    for (const std::string& line : takeLogLines()) {
        for (int fd : _clients)
            sendAll(fd, line.data(), line.size());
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
    std::string line;
    char c = 0;
    bool got = false;
    bool tooLong = false;
    bool timedOut = false;
    while (readByte(fd, &c, &timedOut)) {
        got = true;
        if (c == '\n')
            break;
        // The upload data follows its word on the same line: hand over now.
        if (c == ' ' && !tooLong && line == "upload") {
            // A line cut off in its upload ends the client's session.
            if (!commandUpload(fd))
                return false;
            sendPrompt(fd);
            return true;
        }
        if (line.size() >= kMaxLineLength)
            tooLong = true; // the rest of the line is read and dropped
        else
            line.push_back(c);
    }
    if (!got)
        return false;
    if (timedOut) {
        logMessage("Console: a client stopped in the middle of a line; it is dropped");
        return false;
    }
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
    // The name, up to the space that ends it.
    static const char kForbidden[] = ":/\\?%*<>\"|\r\n\t";
    std::string name;
    char c = 0;
    bool timedOut = false;
    while (name.size() < kMaxUploadNameLength) {
        if (!readByte(fd, &c, &timedOut)) {
            logMessage("Console: upload cut off inside its file name (%s); nothing written",
                timedOut ? "the client stopped sending" : "the connection ended");
            return false;
        }
        if (c == ' ')
            break;
        // Control bytes (a NUL would cut the name short) are refused as well.
        if (std::strchr(kForbidden, c) != nullptr || static_cast<unsigned char>(c) < 0x20) {
            if (c != '\n')
                discardLine(fd);
            logMessage("Console: upload refused: invalid file name");
            sendFormatted(fd, "upload: invalid file name!\n");
            return true;
        }
        name.push_back(c);
    }
    // Nothing named, or a name that stands for a folder ("." or ".."), would
    // write the writable folder itself or its parent.
    if (name.empty() || name == "." || name == "..") {
        discardLine(fd);
        logMessage("Console: upload refused: invalid file name");
        sendFormatted(fd, "upload: invalid file name!\n");
        return true;
    }
    // The data goes to a new file that is renamed over the name once the
    // whole line has come and decoded: whatever the name is now (a link to a
    // file elsewhere, say) is replaced, never written through, and an upload
    // refused or cut off on the way leaves it as it was.
    const std::string path = _writablePath + name;
    struct stat target;
    std::string temp;
    FILE* file = nullptr;
    if (::lstat(path.c_str(), &target) == 0 ? !S_ISDIR(target.st_mode) : errno == ENOENT)
        file = createTempFile(_writablePath, &temp);
    if (!file) {
        discardLine(fd);
        logMessage("Console: upload: cannot create '%s'", path.c_str());
        sendFormatted(fd, "can't create file!\n");
        return true;
    }

    // The data: base64 in groups of four characters, up to the newline. Only
    // a group read in full is decoded, and one that does not decode adds
    // nothing. The upload counts only once its whole line has come: one cut
    // off by the end of the connection or the receive timeout replaces
    // nothing.
    size_t read = 0; // characters of data
    size_t written = 0;
    bool failed = false;
    bool tooLarge = false;
    bool cutOff = false;
    for (;;) {
        unsigned char group[4] = { '=', '=', '=', '=' };
        int count = 0;
        bool end = false;
        while (count < 4) {
            if (!readByte(fd, &c, &timedOut)) {
                cutOff = true;
                end = true;
                break;
            }
            if (c == '\n') {
                end = true;
                break;
            }
            group[count++] = static_cast<unsigned char>(c);
            ++read;
        }
        if (count == 4 && !failed && !tooLarge && !cutOff) {
            unsigned char* decoded = nullptr;
            const int length = base64DecodeAlloc(group, 4, &decoded);
            if (decoded && length > 0) {
                if (written + static_cast<size_t>(length) > _maxUploadBytes)
                    tooLarge = true; // the rest of the line is read and dropped
                else if (std::fwrite(decoded, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length))
                    failed = true;
                else
                    written += static_cast<size_t>(length);
            }
            std::free(decoded);
        }
        if (end)
            break;
    }
    if (std::fclose(file) != 0)
        failed = true;
    if (!failed && !tooLarge && !cutOff && std::rename(temp.c_str(), path.c_str()) != 0)
        failed = true;
    if (!failed && !tooLarge && !cutOff)
        return true;

    // No half-written file stays behind.
    std::remove(temp.c_str());
    if (cutOff) {
        logMessage("Console: upload of '%s' cut off after %zu characters of data (%s before the end of its line); "
                   "'%s' is left as it was",
            name.c_str(), read, timedOut ? "the client stopped sending" : "the connection ended", name.c_str());
        return false;
    }
    if (tooLarge) {
        logMessage("Console: upload of '%s' refused: larger than %zu bytes", name.c_str(), _maxUploadBytes);
        sendFormatted(fd, "upload: file too large!\n");
    } else {
        logMessage("Console: upload: cannot write '%s'", path.c_str());
        sendFormatted(fd, "can't write file!\n");
    }
    return true;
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
