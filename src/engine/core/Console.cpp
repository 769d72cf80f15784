// The console's commands, its log queue and its replies. The network front is
// in ConsoleFront.cpp, the clients' sessions and uploads in ConsoleSession.cpp.
#include "engine/core/Console.h"

#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"
#include "engine/base/Utils.h"
#include "engine/core/ConsoleSession.h"
#include "engine/core/Director.h"
#include "engine/core/view/GLView.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>

namespace calyx {

namespace {

// Replies hold at most this many characters.
constexpr int kMaxReplyLength = 16385;
// Simulated touches lie within this many points of the origin.
constexpr float kMaxTouchCoordinate = 16384.0f;

// The largest design width or height "resolution" takes: every whole number
// up to it is a float as it stands.
constexpr int kMaxDesignSide = 1 << 24;

using Clock = std::chrono::steady_clock;

// A report's number: truncated toward zero, -0 as 0.
double whole(float value)
{
    // The sum with +0.0 turns a truncated -0 into +0, so %.0f never prints "-0": -0.7f truncates
    // to -0.0 and is reported as 0.
    return std::trunc(static_cast<double>(value)) + 0.0;
}

// One line per node, parents first, a dash per level of depth; walked
// without recursion, as the tree may be of any depth.
void listNode(int fd, Node* root, int* total)
{
    // The frame stack is shared, so its size on entry is kept as base and each node's depth is
    // counted from there. One line buffer is reused for every node.
    std::vector<Node::WalkFrame>& frames = Node::walkFrames();
    const size_t base = frames.size();
    std::string line;
    Node::walkSubtree(
        root, [](Node* n) -> const Vector<Node*>& { return n->getChildren(); },
        [&](Node* n, Node*) {
            // The frames above base are the node's ancestors.
            line.assign(frames.size() - base, '-');
            Console::sendFormatted(fd, "%s %s\n", line.c_str(), n->getDescription().c_str());
            ++*total;
            return true;
        });
}

// Moves `from` toward `to` by at most `step`, not at all when they are equal.
float toward(float from, float to, float step)
{
    // With step 1, moving from 3 toward 10 gives 4, and moving from 10 toward 3 gives 9.
    if (from < to)
        return from + step;
    if (from > to)
        return from - step;
    return from;
}

// A simulated tap or swipe, queued whole and played one touch per step: the
// began touch, the moved touches along the way, then the ended touch. The id
// and the points are the gesture's own: a later tap or swipe changes the
// console's id, never a gesture already queued.
class Gesture {
public:
    // A tap: began and ended at the point.
    Gesture(intptr_t id, float x, float y)
        : _id(id)
        , _x(x)
        , _y(y)
        , _x2(x)
        , _y2(y)
    {
    }

    // A swipe: one point per unit along the longer axis; the other axis moves
    // by the same share each step, so the points stay on the segment. The
    // steps are counted up front (the longer side less 1, rounded up), so
    // float rounding of the shrinking distance cannot add or lose one.
    Gesture(intptr_t id, float x1, float y1, float x2, float y2)
        : Gesture(id, x1, y1)
    {
        // For (0,0) to (10,4): dx 10 and dy 4 give a step of 0.4 and 9 moves, so 11 touches, with
        // moves at (1,0.4) through (9,3.6) and the end at (10,4). Equal points take neither branch
        // and stay a tap, with 0 moves. When dx equals dy, the y branch is taken.
        _x2 = x2;
        _y2 = y2;
        const float dx = std::fabs(x1 - x2);
        const float dy = std::fabs(y1 - y2);
        if (dx > dy) {
            _step = dy / dx;
            // A longer side of 1 or less gives no moved touch, only the began and ended ones.
            _moves = dx > 1 ? static_cast<int>(std::ceil(dx - 1)) : 0;
        } else if (dy > 0) {
            _alongX = false;
            _step = dx / dy;
            _moves = dy > 1 ? static_cast<int>(std::ceil(dy - 1)) : 0;
        }
    }

    // Its touches, the began and ended ones included.
    size_t touches() const { return static_cast<size_t>(_moves) + 2; }

    // Hands the next touch to the director's GL view; false once that was
    // the ended touch.
    bool step()
    {
        // Each call plays one touch, so runQueuedWork can spread a long swipe over many frames.
        switch (_next) {
        case Next::Began:
            send(&GLView::handleTouchesBegin, _x, _y);
            // A tap or a very short swipe skips straight from began to ended.
            _next = _moves > 0 ? Next::Moved : Next::Ended;
            return true;
        case Next::Moved:
            if (_alongX) {
                _x = toward(_x, _x2, 1);
                _y = toward(_y, _y2, _step);
            } else {
                _y = toward(_y, _y2, 1);
                _x = toward(_x, _x2, _step);
            }
            send(&GLView::handleTouchesMove, _x, _y);
            // The count of moves was fixed in the constructor, so the last moved touch is followed
            // by the ended touch whatever float rounding did to the current point.
            if (--_moves == 0)
                _next = Next::Ended;
            return true;
        case Next::Ended:
            break;
        }
        // The ended touch goes to the exact target, not to the last stepped point.
        send(&GLView::handleTouchesEnd, _x2, _y2);
        return false;
    }

private:
    enum class Next { Began, Moved, Ended };

    // The director and its view are looked up again on every touch, because the gesture plays over
    // later frames. With neither, the touch is dropped but the gesture still advances.
    void send(void (GLView::*handle)(int, const intptr_t*, const float*, const float*), float x, float y)
    {
        Director* director = Director::peekInstance();
        if (GLView* view = director ? director->getOpenGLView() : nullptr)
            (view->*handle)(1, &_id, &x, &y);
    }

    intptr_t _id;
    float _x, _y; // the current point
    float _x2, _y2;
    bool _alongX = true;
    float _step = 0; // the other axis's move per point
    int _moves = 0; // moved touches still to come
    Next _next = Next::Began;
};

} // namespace

// ---- work for the main thread --------------------------------------------------

// The pieces of work queued by the commands, in order, and the count of
// those that have not run. The main thread runs them a slice per refresh.
struct Console::WorkQueue {
    // One command's work: steps, each one piece of work, until one answers
    // false (the last).
    using Entry = std::function<bool()>;

    // The mutex guards the entries and the refusing flag. Only the main thread touches current, so
    // running it needs no lock.
    std::mutex mutex;
    std::deque<Entry> entries;
    // The pieces not yet run: those of the queued entries and the rest of
    // the current one.
    std::atomic<size_t> waiting { 0 };
    // Whether the last command that would have queued work was refused.
    bool refusing = false;
    // The entry whose steps the main thread is running; the main thread's.
    std::optional<Entry> current;
};

void Console::runQueuedWork()
{
    // When nothing waits, this returns before reading the clock or taking the lock.
    if (_work->waiting == 0)
        return;
    const Clock::time_point start = Clock::now();
    // At least kMinWorkPerFrame pieces run per call. Past that, more run only while the slice
    // lasts. Short-circuit order means the clock is read only after the minimum is met.
    for (size_t ran = 0; ran < kMinWorkPerFrame || Clock::now() - start < kWorkSlice; ++ran) {
        if (!_work->current) {
            // The lock is held only while the next entry is taken, not while its step runs, so
            // other threads can queue work meanwhile.
            std::lock_guard<std::mutex> lock(_work->mutex);
            if (_work->entries.empty())
                return;
            _work->current = std::move(_work->entries.front());
            _work->entries.pop_front();
        }
        const bool more = (*_work->current)();
        // One piece is counted off per step, whether more follow or not. This matches the count
        // given to queueWork: a gesture of n touches answers true n-1 times, then false.
        --_work->waiting;
        if (!more)
            _work->current.reset();
    }
}

bool Console::queueWork(int fd, const char* what, size_t count, std::function<bool()> step, size_t reserve)
{
    // reserve raises the bound for the calling command only. The director commands pass
    // kDirectorReserve, so they can still be queued while ordinary commands are refused.
    const size_t most = _maxQueuedWork + reserve;
    size_t waiting = 0;
    bool accepted = false;
    bool firstRefusal = false;
    {
        std::lock_guard<std::mutex> lock(_work->mutex);
        waiting = _work->waiting;
        // The bound is tested as waiting <= most - count after count <= most, so the subtraction
        // cannot wrap and no sum can overflow. Example: with most 100 and 95 waiting, a count of
        // 11 is refused because 95 > 89.
        accepted = count <= most && waiting <= most - count;
        if (accepted) {
            _work->entries.push_back(std::move(step));
            _work->waiting += count;
        } else {
            // Only the first refusal after an accepted command is logged. Each accepted command
            // clears refusing again, while the client is told on every refusal.
            firstRefusal = !_work->refusing;
        }
        _work->refusing = !accepted;
    }
    if (accepted)
        return true;
    if (firstRefusal)
        logMessage("Console: %zu pieces of work wait for the main thread (at most %zu); commands that would queue "
                   "more are refused until it has run them",
            waiting, most);
    sendFormatted(fd, "%s: too much work queued for the main thread (%zu waiting); try again later.\n", what, waiting);
    return false;
}

bool Console::queue(int fd, const char* what, std::function<void()> work, size_t reserve)
{
    // Single-shot work is one piece: its only step runs the work and answers false.
    return queueWork(
        fd, what, 1,
        [work = std::move(work)] {
            work();
            return false;
        },
        reserve);
}

size_t Console::getQueuedWork() const
{
    // This is read without the lock, so the value may already be stale when the caller uses it.
    return _work->waiting;
}

// The read set starts empty. The writable path is cached only when FileUtils exists.
Console::Console()
    : _work(std::make_unique<WorkQueue>())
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
    // stop runs in the destructor body, before any member, the work queue included, is destroyed.
    stop();
}

void Console::addCommand(
    const std::string& name, const std::string& help, void (Console::*handler)(int, const std::string&))
{
    // The handler is wrapped with this captured. Adding a name that already exists replaces its
    // command.
    _commands[name]
        = Command { name, help, [this, handler](int fd, const std::string& args) { (this->*handler)(fd, args); } };
}

void Console::log(const char* text, size_t length)
{
    // Lines are dropped, not queued, while forwarding is off.
    if (!_forwardLog || !text)
        return;
    std::lock_guard<std::mutex> lock(_logMutex);
    // The line is built from the pointer and the length, so the text need not end in a NUL.
    _logLines.emplace_back(text, length);
    _logBytes += _logLines.back().size();
    trimLog();
}

void Console::trimLog()
{
    // Oldest lines go first, and at least one line always stays, even when it alone exceeds the
    // byte limit. The caller holds _logMutex, as both callers do. Example: with a limit of 3
    // lines, a fourth line drops the first, and _droppedLogLines becomes 1.
    while (_logLines.size() > 1 && (_logLines.size() > _maxLogLines || _logBytes > _maxLogBytes)) {
        _logBytes -= _logLines.front().size();
        _logLines.pop_front();
        ++_droppedLogLines;
    }
}

void Console::setLogLimits(size_t maxLines, size_t maxBytes)
{
    std::lock_guard<std::mutex> lock(_logMutex);
    // A limit of 0 lines becomes 1, which matches trimLog keeping one line. A byte limit of 0
    // keeps only the newest line.
    _maxLogLines = maxLines > 0 ? maxLines : 1;
    _maxLogBytes = maxBytes;
    trimLog();
}

std::vector<std::string> Console::takeLogLines()
{
    std::lock_guard<std::mutex> lock(_logMutex);
    std::vector<std::string> lines;
    // The +1 leaves room for the drop notice, which comes first in the result.
    lines.reserve(_logLines.size() + 1);
    if (_droppedLogLines > 0)
        lines.push_back("console: " + std::to_string(_droppedLogLines) + " older log lines were dropped\n");
    std::move(_logLines.begin(), _logLines.end(), std::back_inserter(lines));
    _logLines.clear();
    _logBytes = 0;
    // Resetting the counters makes the next drop notice count only lines lost after this call.
    _droppedLogLines = 0;
    return lines;
}

void Console::sendFormatted(int fd, const char* format, ...)
{
    // The buffer has one byte more than a reply, for vsnprintf's NUL.
    char buffer[kMaxReplyLength + 1];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length the text would need, so a 20000-character reply is clamped
    // to its first 16385 characters. Zero or an error sends nothing.
    int written = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written <= 0)
        return;
    size_t length = written > kMaxReplyLength ? size_t(kMaxReplyLength) : size_t(written);
    consoledetail::sendAll(fd, buffer, length);
}

void Console::sendPrompt(int fd)
{
    consoledetail::sendAll(fd, "> ", 2);
}

// ---- commands ---------------------------------------------------------------

void Console::commandConfig(int fd, const std::string&)
{
    // The configuration is read and sent on the main thread, where queued work runs. The prompt
    // follows the reply there.
    queueReply("config", fd, [fd] {
        sendFormatted(fd, "%s", Configuration::getInstance()->getInfo().c_str());
        sendPrompt(fd);
    });
}

void Console::commandDebugMsg(int fd, const std::string& args)
{
    // Any other argument, empty included, only reports the current setting.
    if (args == "on")
        _forwardLog = true;
    else if (args == "off")
        _forwardLog = false;
    else
        sendFormatted(fd, "Debug message is: %s\n", _forwardLog ? "on" : "off");
}

void Console::commandExit(int fd, const std::string&)
{
    // The client's entries are erased and its socket is closed under _live->mutex. Only the first
    // matching client is removed, and the client count is kept equal to the list's size.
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
    // With no argument, the listing runs on the main thread. "flush" is queued, and any other
    // argument is answered at once.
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
        queue(fd, "fileutils flush", [] { FileUtils::getInstance()->purgeCachedEntries(); });
    } else {
        sendFormatted(fd, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing\n", args.c_str());
    }
}

void Console::commandFps(int fd, const std::string& args)
{
    // Only "on" and "off" queue a change. Anything else reports the state as read on this thread,
    // off when there is no director.
    if (args == "on" || args == "off") {
        const bool on = args == "on";
        queue(fd, "fps", [on] {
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
        // Names are padded to a common column: "fps" gets 3 tabs and "scenegraph" gets 2. A name
        // of 24 characters or more gets no tab at all.
        if (name.size() < 24)
            line.append(3 - name.size() / 8, '\t');
        line += command.help;
        line += "\n";
        // The line is passed through "%s", so a '%' in a help text is sent as it stands.
        sendFormatted(fd, "%s", line.c_str());
    }
}

void Console::commandProjection(int fd, const std::string& args)
{
    if (args.empty()) {
        const char* name = "unknown";
        if (Director* director = Director::peekInstance()) {
            // Projection values 0, 1 and 2 are named. Any other value, or a missing director,
            // reads "unknown".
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
        queue(fd, "projection", [projection] {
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
        // Each value truncated to a whole number and written in full, however
        // large (a game may set any design size; a policy derives the rest).
        sendFormatted(fd,
            "Window Size:\n\t%.0f x %.0f (points)\n\t%.0f x %.0f (pixels)\n\t%.0f x %.0f (design resolution)\n"
            "Resolution Policy: %d\nVisible Rect:\n\torigin: %.0f x %.0f\n\tsize: %.0f x %.0f\n",
            whole(points.width), whole(points.height), whole(pixels.width), whole(pixels.height), whole(design.width),
            whole(design.height), policy, whole(visible.origin.x), whole(visible.origin.y), whole(visible.size.width),
            whole(visible.size.height));
        return;
    }
    // Three integers; a missing or unreadable one counts as 0.
    int values[3] = { 0, 0, 0 };
    const char* cursor = args.c_str();
    for (int& value : values) {
        char* end = nullptr;
        errno = 0;
        long read = std::strtol(cursor, &end, 10);
        // The first unreadable token ends parsing, and the remaining values stay 0.
        if (end == cursor)
            break;
        // Numbers beyond an int are unreadable, not wrapped.
        if (errno != ERANGE && read >= INT32_MIN && read <= INT32_MAX)
            value = static_cast<int>(read);
        // An out-of-range number still moves the cursor on, so "99999999999 600 1" gives {0, 600,
        // 1}.
        cursor = end;
    }
    // Sides must lie in [0, 2^24] and the policy in [0, UNKNOWN]. A refusal is logged and the
    // client is told.
    if (values[0] < 0 || values[1] < 0 || values[0] > kMaxDesignSide || values[1] > kMaxDesignSide || values[2] < 0
        || values[2] > static_cast<int>(ResolutionPolicy::UNKNOWN)) {
        logMessage("Console: resolution refused: '%s'", args.c_str());
        sendFormatted(fd, "resolution: invalid arguments.\n");
        return;
    }
    const float width = static_cast<float>(values[0]);
    const float height = static_cast<float>(values[1]);
    const int policy = values[2];
    queue(fd, "resolution", [width, height, policy] {
        Director* director = Director::peekInstance();
        if (GLView* view = director ? director->getOpenGLView() : nullptr)
            view->setDesignResolutionSize(width, height, static_cast<ResolutionPolicy>(policy));
    });
}

void Console::commandSceneGraph(int fd, const std::string&)
{
    queueReply("scenegraph", fd, [fd] {
        sendFormatted(fd, "\n");
        // listNode adds one to total for each node it lists. With no running scene, the total
        // stays 0.
        int total = 0;
        Director* director = Director::peekInstance();
        if (Scene* scene = director ? director->getRunningScene() : nullptr)
            listNode(fd, scene, &total);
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
            // Without a texture cache, an empty reply is sent before the prompt.
            sendFormatted(fd, "%s", cache ? cache->getCachedTextureInfo().c_str() : "");
            sendPrompt(fd);
        });
    } else if (args == "flush") {
        queue(fd, "texture flush", [] {
            Director* director = Director::peekInstance();
            if (TextureCache* cache = director ? director->getTextureCache() : nullptr)
                cache->removeAllTextures();
        });
    } else {
        sendFormatted(fd, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing\n", args.c_str());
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
    // The actions are captureless lambdas turned into function pointers. Null means the directive
    // is unknown, and empty arguments are reported as none given.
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
    if (!action) {
        replyUnknownDirective(fd, "director", args.empty() ? nullptr : &args);
        return;
    }
    queue(
        fd, "director",
        [action] {
            if (Director* director = Director::peekInstance())
                action(director);
        },
        kDirectorReserve);
}

void Console::drawTouchId()
{
    // A fresh generator is seeded with the current second and its first draw is taken, so draws
    // within the same second give the same id.
    std::mt19937 generator(static_cast<unsigned>(std::time(nullptr)));
    _touchId = static_cast<intptr_t>(generator());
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
    // Pieces are split on single spaces, so a doubled space yields an empty piece, which
    // isWholeFloat rejects.
    const std::vector<std::string> pieces = splitArguments(args);
    if (pieces.empty() || (pieces[0] != "tap" && pieces[0] != "swipe")) {
        replyUnknownDirective(fd, "touch", pieces.empty() ? nullptr : &pieces[0]);
        return;
    }
    // "tap x y" takes 3 pieces and "swipe x1 y1 x2 y2" takes 5. Any other count is invalid before
    // any number is read.
    const size_t expected = pieces[0] == "tap" ? 3 : 5;
    bool valid = pieces.size() == expected;
    std::vector<float> numbers;
    // The loop stops at the first bad piece. When every piece is valid, numbers holds 2 or 4
    // values, as the gesture needs.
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
    // A new id is drawn before the gesture is built, and the gesture keeps its own copy of it.
    drawTouchId();
    Gesture gesture = pieces[0] == "tap" ? Gesture(_touchId, numbers[0], numbers[1])
                                         : Gesture(_touchId, numbers[0], numbers[1], numbers[2], numbers[3]);
    // Queued whole or not at all.
    queueWork(fd, "touch", gesture.touches(), [gesture]() mutable { return gesture.step(); });
}

void Console::commandVersion(int fd, const std::string&)
{
    sendFormatted(fd, "%s\n", engineVersion());
}

void Console::replyUnknownDirective(int fd, const char* command, const std::string* directive)
{
    // A null directive means none was given, which gets a different reply from an unknown one.
    if (!directive)
        sendFormatted(fd, "No %s directive given. Type '%s help' for the list of directives.\n", command, command);
    else
        sendFormatted(fd, "Unknown %s directive '%s'. Type '%s help' for the list of directives.\n", command,
            directive->c_str(), command);
}

// ---- argument helpers --------------------------------------------------------------

std::vector<std::string> Console::splitArguments(const std::string& args)
{
    // Example: "tap 1 2" gives {"tap", "1", "2"}. "a  b" gives {"a", "", "b"}, a trailing space
    // adds an empty last piece, and an empty string gives no pieces.
    std::vector<std::string> pieces;
    if (args.empty())
        return pieces;
    size_t start = 0;
    for (;;) {
        const size_t space = args.find(' ', start);
        // For the last piece, space is npos, so the length passed is large and substr takes the
        // rest of the string.
        pieces.push_back(args.substr(start, space - start));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    return pieces;
}

bool Console::isWholeFloat(const std::string& text)
{
    // Leading whitespace is refused here because strtof would skip it.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    std::strtof(text.c_str(), &end);
    // The whole text must be consumed: "12.5" passes, while "12x" and an empty number fail. Words
    // strtof reads, such as "inf", also pass, which is why commandTouch checks that the value is
    // finite.
    return end != text.c_str() && *end == '\0';
}

} // namespace calyx
