#pragma once

#include "engine/base/Ref.h"

#include <sys/select.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace calyx {

// The engine's remote debug console: a table of text commands that inspect
// and drive the running engine, and a queue of log lines for its clients.
//
// listenOnTCP() starts the network front: a thread that accepts clients on
// the loopback address, reads what each sends in blocks as it comes (never
// waiting on one client while others have lines to serve), serves their lines
// and sends them the queued log lines; it never waits on a client to send or
// to take a reply, so stop() always returns at once. serveLine() can also be
// driven by hand over a blocking socket (tests use a socket pair). Handlers
// run on the thread that serves the client: they reply on the client socket
// at once and queue everything that touches the engine to the main thread
// (the queued reports send their own prompt when they run), within a bound on
// the work waiting there. The main thread runs it a slice per screen refresh
// from the display link's step (CCDirectorCaller), before and whatever the
// director's frame: a paused or stopped director, which runs no scheduler
// update, still takes the work, "director resume" and "director start"
// among it. Every log line is offered to log().
class Console : public Ref {
public:
    struct Command {
        std::string name;
        std::string help;
        // The client socket and the text after the command word.
        std::function<void(int, const std::string&)> callback;
    };

    // Longest command line serveLine() accepts, without its newline.
    static constexpr size_t kMaxLineLength = 1024;
    // Longest upload file name, in bytes.
    static constexpr size_t kMaxUploadNameLength = 511;
    // Largest file an upload may write by default; a larger one is removed.
    static constexpr size_t kDefaultMaxUploadBytes = 32u * 1024u * 1024u;
    // How much of the log the queue keeps by default while no front drains
    // it: the newest lines up to this many, and up to this many bytes.
    static constexpr size_t kDefaultMaxLogLines = 1024;
    static constexpr size_t kDefaultMaxLogBytes = 256u * 1024u;

    Console();
    ~Console() override;

    // Queues a copy of the log text for the clients while debug messages are
    // forwarded ("debugmsg on"); any thread. The queue keeps the newest lines
    // within its limits and counts the older ones it drops; the newest line
    // is always kept, however long. `length` bytes, NULs included; without
    // one, a C string.
    void log(const char* text, size_t length);
    void log(const char* text) { log(text, text ? std::strlen(text) : 0); }
    // Takes the queued log lines (a front sends them); any thread. When lines
    // were dropped since the last take, the first line says how many.
    std::vector<std::string> takeLogLines();
    // The queue's limits (at least one line); lines beyond new, lower limits
    // are dropped at once.
    void setLogLimits(size_t maxLines, size_t maxBytes);
    bool isForwardingLog() const { return _forwardLog; }

    // Formats at most 16385 characters and sends them on the socket.
    static void sendFormatted(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The two characters "> ".
    static void sendPrompt(int fd);

    // Reads one command line from a blocking client socket (up to its
    // newline or the end of the connection; nothing after the newline is
    // taken) and runs its command; the prompt follows. An "upload" reads its
    // name and data right after its word, as commandUpload does. A line that
    // names no command, or is longer than kMaxLineLength, is answered with
    // one line saying so. False when the connection ended (nothing read), the
    // socket's receive timeout ran out in the middle of a line (an upload's
    // included), or the client left with "exit".
    bool serveLine(int fd);

    // Serves clients on 127.0.0.1 only (the console uploads files and drives
    // the engine: it is not for other machines): a thread accepts connections
    // on the port (0 picks a free one), greets each with the prompt, serves
    // their lines and sends every client the queued log lines. A client that
    // sends nothing for kClientTimeoutSeconds in the middle of a line, takes
    // none of its replies for as long, or leaves more than
    // kMaxPendingReplyBytes of them untaken, is dropped with a log line.
    // False, with a log line, when the port is out of range or cannot be had,
    // or the front already runs.
    bool listenOnTCP(int port);
    // Ends the front's thread and closes its clients (an upload in progress
    // is dropped, its file left as it was) and listening socket, without
    // waiting on any client; nothing when it does not run. The destructor
    // stops it too.
    void stop();
    bool isRunning() const { return _running; }
    // The port the front listens on; 0 when it does not run.
    int getListenPort() const { return _running ? _port : 0; }
    size_t getClientCount() const { return _clientCount; }

    static constexpr int kClientTimeoutSeconds = 5;
    static constexpr size_t kMaxPendingReplyBytes = 8u * 1024u * 1024u;

    const std::map<std::string, Command>& getCommands() const { return _commands; }

    // Any thread; uploads that start later use the new limit.
    void setMaxUploadBytes(size_t bytes) { _maxUploadBytes = bytes; }
    size_t getMaxUploadBytes() const { return _maxUploadBytes; }

    // The most pieces of work the console may have queued for the main
    // thread at once, by default: one piece per simulated touch (a tap is
    // two, the longest swipe 32,769), one per other command that queues
    // work. A piece counts from when it is queued until it has run. A
    // command whose work would pass the bound queues none of it and replies
    // "<command>: too much work queued for the main thread (N waiting); try
    // again later.\n" (the first refusal after accepted work is logged).
    // The director's directives may also use kDirectorReserve pieces beyond
    // the bound: a "director resume" gets through a queue that touches
    // filled, and runs in its turn, after them.
    static constexpr size_t kDefaultMaxQueuedWork = 65536;
    static constexpr size_t kDirectorReserve = 64;
    // Per refresh, the main thread runs queued pieces for at most about this
    // long (and at least kMinWorkPerFrame of them), the rest in the
    // refreshes after: however much is queued, frames keep coming, and a run
    // that is asked to end ends at the next frame.
    static constexpr std::chrono::milliseconds kWorkSlice { 8 };
    static constexpr size_t kMinWorkPerFrame = 64;
    // Any thread; work queued later is held to the new bound.
    void setMaxQueuedWork(size_t pieces) { _maxQueuedWork = pieces; }
    size_t getMaxQueuedWork() const { return _maxQueuedWork; }
    // The pieces queued that have not run yet; any thread.
    size_t getQueuedWork() const;
    // Runs queued pieces in order for one refresh's slice; the rest waits
    // for the next call. Main thread: the display link's step calls it at
    // every refresh for the director's console.
    void runQueuedWork();

    // The handlers: the client socket and the argument text.
    void commandConfig(int fd, const std::string& args);
    void commandDebugMsg(int fd, const std::string& args);
    void commandExit(int fd, const std::string& args);
    void commandFileUtils(int fd, const std::string& args);
    void commandFps(int fd, const std::string& args);
    void commandHelp(int fd, const std::string& args);
    void commandProjection(int fd, const std::string& args);
    void commandResolution(int fd, const std::string& args);
    void commandSceneGraph(int fd, const std::string& args);
    void commandTextures(int fd, const std::string& args);
    void commandDirector(int fd, const std::string& args);
    void commandTouch(int fd, const std::string& args);
    void commandVersion(int fd, const std::string& args);
    // Reads "<name> <base64 data>\n" from a blocking socket (nothing after
    // the newline) and writes the decoded bytes to the file of that name in
    // the writable folder: into a new file that replaces whatever had the
    // name (a symbolic link too, which is never written through) only once
    // the whole line, up to its newline (or CR LF), has come. The data is
    // decoded in groups of four characters; a group that does not decode adds
    // nothing, and a last group of two or three characters (no padding) adds
    // the one or two bytes it carries. A refused upload (a bad name, too
    // large, data ending in a lone character that carries no whole byte)
    // reads and drops the rest of its line, replies why and leaves the folder
    // as it was, as does one cut off by the end of the connection or the
    // receive timeout; each logs why. False for one cut off: the session is
    // over.
    bool commandUpload(int fd);

    // The argument text split at every single space (two spaces in a row give
    // an empty piece); nothing for an empty text.
    static std::vector<std::string> splitArguments(const std::string& args);
    // Whether the whole text reads as one float (no blank before it, nothing
    // after it).
    static bool isWholeFloat(const std::string& text);

private:
    // What a client sent so far of its current line, and the replies the
    // front has yet to send it.
    struct Session;

    // Serves the lines `data` completes; false when the session is over (the
    // client left with "exit").
    bool feed(Session& session, int fd, const char* data, size_t length);
    // The client's input ended, or (`timedOut`) it stopped sending in the
    // middle of a line: a command line cut short by the end still runs, an
    // upload is dropped. True when a line ran and the session may go on.
    bool endInput(Session& session, int fd, bool timedOut);
    // Reads a blocking socket in blocks, up to the end of one line, and serves
    // it; serveLine's and commandUpload's result.
    bool serveBlocking(Session& session, int fd);
    bool runLine(Session& session, int fd);
    void openUpload(Session& session);
    void finishUpload(Session& session, int fd);
    // Ends a refused upload's line: its reply, then the prompt.
    static void endRefusal(Session& session, int fd);
    // Sends what the session holds for its client without waiting; false
    // when the client is to be dropped (its replies piled up).
    static bool flushOutput(Session& session, int fd);

    void addCommand(
        const std::string& name, const std::string& help, void (Console::*handler)(int, const std::string&));
    // The reply to a directive of "director" or "touch" that names none of
    // theirs (null: none was given).
    static void replyUnknownDirective(int fd, const char* command, const std::string* directive);
    void drawTouchId();
    // Drops the oldest log lines until the queue is within its limits; the
    // log mutex is held.
    void trimLog();
    // The front's thread: waits for connections, lines and log lines until
    // stop() asks it to end.
    void serveClients();
    void acceptClient();
    // Takes what the client sent (one block at most); false when it is to be
    // dropped.
    bool readClient(Session& session, int fd);
    // Forgets and closes a client the front still holds (after a last try to
    // send its replies), and its session.
    void dropClient(int fd);
    void sendQueuedLog();
    // Moves the reports the main thread wrote for the front's clients into
    // their sessions.
    void takeReports();
    // Queues `report` (which replies on the client socket) for the main
    // thread. While the front runs, the report is skipped when its client
    // left in the meantime, so it never writes into a descriptor the process
    // reused; the front cannot close the client while the report runs.
    void queueReply(const char* what, int fd, std::function<void()> report);

    // The work queued for the main thread.
    struct WorkQueue;
    // Queues one command's work: `count` pieces, each run by one call of
    // `step` (false from the last) on the main thread by runQueuedWork();
    // true when queued. Work that would take the pieces waiting past
    // getMaxQueuedWork() + `reserve` is refused whole, with a reply on the
    // client socket that starts with `what`.
    bool queueWork(int fd, const char* what, size_t count, std::function<bool()> step, size_t reserve = 0);
    // The same for work of one piece.
    bool queue(int fd, const char* what, std::function<void()> work, size_t reserve = 0);

    int _listenSocket = -1;
    int _maxDescriptor = 0;
    std::vector<int> _clients;
    std::thread _thread;
    fd_set _readSet;
    bool _running = false;
    std::atomic<bool> _endThread { false };
    int _port = 0;
    std::atomic<size_t> _clientCount { 0 };
    // The front's sessions, by client descriptor; its thread's alone.
    std::map<int, std::unique_ptr<Session>> _sessions;
    // The front's clients (descriptor and the number it was accepted as),
    // shared with the reports queued for the main thread, which may outlive
    // the console. The main thread never sends to a client of the front: its
    // reports wait in `reports` until the front sends them.
    struct LiveClients {
        std::mutex mutex;
        bool front = false;
        uint64_t nextNumber = 1;
        std::map<int, uint64_t> numbers;
        std::map<int, std::string> reports;
    };
    std::shared_ptr<LiveClients> _live = std::make_shared<LiveClients>();
    std::string _writablePath;
    std::map<std::string, Command> _commands;
    // Read by the logging threads before they take the log mutex.
    std::atomic<bool> _forwardLog { false };
    std::mutex _logMutex;
    std::deque<std::string> _logLines;
    size_t _logBytes = 0;
    size_t _droppedLogLines = 0;
    size_t _maxLogLines = kDefaultMaxLogLines;
    size_t _maxLogBytes = kDefaultMaxLogBytes;
    intptr_t _touchId = 0;
    std::atomic<size_t> _maxUploadBytes { kDefaultMaxUploadBytes };
    std::unique_ptr<WorkQueue> _work;
    std::atomic<size_t> _maxQueuedWork { kDefaultMaxQueuedWork };
};

} // namespace calyx
