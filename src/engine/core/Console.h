#pragma once

#include "engine/base/Ref.h"

#include <sys/select.h>

#include <atomic>
#include <cstdint>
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
// the loopback address, serves their lines with serveLine() and sends them
// the queued log lines. serveLine() can also be driven by hand over any
// socket (tests use a socket pair). Handlers run on the thread that serves
// the client: they reply on the client socket at once and queue
// everything that touches the engine to the main thread through the
// director's scheduler (the queued reports send their own prompt when they
// run). Every log line is offered to log().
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
    // is always kept, however long.
    void log(const char* text);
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

    // Reads one command line from the client socket (up to its newline or the
    // end of the connection) and runs its command; the prompt follows. An
    // "upload" hands the socket to commandUpload right after its word. A line
    // that names no command, or is longer than kMaxLineLength, is answered
    // with one line saying so. False when the connection ended (nothing read),
    // the socket's receive timeout ran out in the middle of a line (an
    // upload's included), or the client left with "exit".
    bool serveLine(int fd);

    // Serves clients on 127.0.0.1 only (the console uploads files and drives
    // the engine: it is not for other machines): a thread accepts connections
    // on the port (0 picks a free one), greets each with the prompt, serves
    // their lines and sends every client the queued log lines. A client that
    // sends nothing for kClientTimeoutSeconds in the middle of a line, or
    // cannot take a reply for as long, is dropped. False, with a log line,
    // when the port is out of range or cannot be had, or the front already
    // runs.
    bool listenOnTCP(int port);
    // Ends the front's thread and closes its clients and listening socket;
    // nothing when it does not run. The destructor stops it too.
    void stop();
    bool isRunning() const { return _running; }
    // The port the front listens on; 0 when it does not run.
    int getListenPort() const { return _running ? _port : 0; }
    size_t getClientCount() const { return _clientCount; }

    static constexpr int kClientTimeoutSeconds = 5;

    const std::map<std::string, Command>& getCommands() const { return _commands; }

    void setMaxUploadBytes(size_t bytes) { _maxUploadBytes = bytes; }
    size_t getMaxUploadBytes() const { return _maxUploadBytes; }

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
    // Reads "<name> <base64 data>\n" from the socket and writes the decoded
    // bytes to the file of that name in the writable folder: into a new file
    // that replaces whatever had the name (a symbolic link too, which is
    // never written through) only once the whole line, up to its newline, has
    // come. The data is read in groups of four characters; a group that does
    // not decode, or a last one read only in part, adds nothing. A refused
    // upload (a bad name, too large) reads and drops the rest of its line,
    // replies why and leaves the folder as it was, as does one cut off by the
    // end of the connection or the receive timeout; each logs why. False for
    // one cut off: the session is over.
    bool commandUpload(int fd);

    // The argument text split at every single space (two spaces in a row give
    // an empty piece); nothing for an empty text.
    static std::vector<std::string> splitArguments(const std::string& args);
    // Whether the whole text reads as one float (no blank before it, nothing
    // after it).
    static bool isWholeFloat(const std::string& text);

private:
    void addCommand(
        const std::string& name, const std::string& help, void (Console::*handler)(int, const std::string&));
    void queueTouch(int phase, intptr_t id, float x, float y);
    void drawTouchId();
    // Drops the oldest log lines until the queue is within its limits; the
    // log mutex is held.
    void trimLog();
    // The front's thread: waits for connections, lines and log lines until
    // stop() asks it to end.
    void serveClients();
    void acceptClient();
    // Forgets and closes a client the front still holds.
    void dropClient(int fd);
    void sendQueuedLog();
    // Queues `report` (which replies on the client socket) for the main
    // thread. While the front runs, the report is skipped when its client
    // left in the meantime, so it never writes into a descriptor the process
    // reused; the front cannot close the client while the report runs.
    void queueReply(const char* what, int fd, std::function<void()> report);

    int _listenSocket = -1;
    int _maxDescriptor = 0;
    std::vector<int> _clients;
    std::thread _thread;
    fd_set _readSet;
    bool _running = false;
    std::atomic<bool> _endThread { false };
    int _port = 0;
    std::atomic<size_t> _clientCount { 0 };
    // The front's clients (descriptor and the number it was accepted as),
    // shared with the reports queued for the main thread, which may outlive
    // the console.
    struct LiveClients {
        std::mutex mutex;
        bool front = false;
        uint64_t nextNumber = 1;
        std::map<int, uint64_t> numbers;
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
    size_t _maxUploadBytes = kDefaultMaxUploadBytes;
};

} // namespace calyx
