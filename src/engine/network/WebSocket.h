#pragma once

#include "engine/base/Ref.h"

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct lws;
struct lws_context;
struct lws_protocols;

namespace calyx::network {

class WsThreadHelper;
struct WsThreadMessage;

// A WebSocket client connection over libwebsockets. Each socket runs the
// library on a worker thread of its own; connection events and received
// messages cross to the main thread through a WsThreadHelper, which hands at
// most one of them per frame to the delegate. Every delegate call happens on
// the main thread.
//
// Each received frame is one message: a message the server splits into
// several frames reaches the delegate as several messages. Outgoing messages
// leave in order, in frames of at most kFragmentSize payload bytes, as fast
// as the connection takes them.
//
// "ws://" and "wss://" URLs are understood (a URL without a scheme is plain);
// TLS peers are verified against the system store.
//
// Not reference counted: the owner creates it with new and deletes it, also
// from inside the delegate's onClose.
class WebSocket {
public:
    enum State { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
    // Payload bytes per outgoing frame.
    static constexpr int kFragmentSize = 2048;
    // A received frame growing past this ends the connection with an error.
    static constexpr size_t kDefaultMaxMessageSize = size_t(16) << 20;
    // The descriptors a socket's library context is sized for.
    static constexpr unsigned kContextDescriptors = 16;

    struct Payload {
        Payload() = default;
        ~Payload() { delete[] bytes; }
        Payload(const Payload&) = delete;
        Payload& operator=(const Payload&) = delete;
        // The data (owned); received text carries one NUL byte after it.
        char* bytes = nullptr;
        int length = 0;
        // Outgoing: bytes already written to the library.
        int sent = 0;
        // Incoming: whether the frame was binary.
        bool binary = false;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void onOpen(WebSocket* socket) = 0;
        virtual void onMessage(WebSocket* socket, const Payload& payload) = 0;
        // The socket may be deleted inside this call.
        virtual void onClose(WebSocket* socket) = 0;
        // The only code is 1: the connection failed (refused, broken or
        // closed for bad data from the peer).
        virtual void onError(WebSocket* socket, const int& error) = 0;
    };

    // What a URL names: "ws://" or "wss://" (or no scheme, plain), the
    // host, an optional ":port" (80 or 443 without it) and the path with its
    // query ("/" when there is none).
    struct Address {
        std::string host;
        unsigned int port = 80;
        std::string path = "/";
        bool secure = false;
    };
    static Address parseUrl(const std::string& url);
    // Whether `text` may go into the opening request as it stands: no
    // control character, nor a blank unless `blankAllowed` (a host and a
    // path allow none; protocol names are joined with ", "). A socket whose
    // URL or protocol names do not fit fails to connect (an error, then the
    // close) with a log line.
    static bool fitsRequest(const std::string& text, bool blankAllowed);

    WebSocket();
    // Closes (the delegate hears onClose when the socket was still
    // connecting or open) and waits for the worker to end.
    virtual ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Parses the URL, offers the given sub-protocols ("default-protocol" when
    // none or an empty list) and starts connecting. Always true.
    bool init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr);

    // Queue a text or binary message; dropped unless the socket is OPEN.
    void send(const std::string& text);
    void send(const unsigned char* data, unsigned int length);

    // Closes at once: messages not yet delivered are dropped and, when the
    // socket was connecting or open, the delegate's onClose runs before this
    // returns. Nothing happens after an error or a close.
    void close();

    int getReadyState() const { return _readyState.load(); }

    // The memory this socket holds: its own objects, the messages waiting in
    // either direction, the frame being received and, while the library runs
    // the connection, its context and the worker's stack (kLibraryBytes).
    // Main thread; what it answers changes as the worker runs.
    size_t heldBytes() const;
    // What the library's context for one connection and the worker's stack
    // take while they run (measured from outside: about 35 KiB a socket).
    static constexpr size_t kLibraryBytes = size_t(32) << 10;

    const std::string& getHost() const { return _host; }
    unsigned int getPort() const { return _port; }
    const std::string& getPath() const { return _path; }
    bool isSecure() const { return _secure != 0; }
    // The offered sub-protocols joined by ", ".
    std::string getProtocolText() const;

    // Tests only: trust the authority in this PEM file in place of the
    // system store for sockets started afterwards (empty: the system store).
    // Verification stays on.
    static void setCertificateAuthorityFile(const std::string& path);
    // Tests only: the received frame size limit (0: the default).
    static void setMaxMessageSize(size_t bytes);

protected:
    // Worker thread.
    virtual void onWorkerStarted();
    // Worker thread: one loop step; true when the worker must end.
    virtual bool onWorkerLoop();
    virtual void onWorkerEnded();
    // Main thread: one message from the worker.
    virtual void onUIThreadMessage(WsThreadMessage* message);

private:
    friend class WsThreadHelper;
    static int libraryCallback(lws* connection, int reason, void* user, void* in, size_t length);
    void onLibraryCallback(lws* connection, int reason, void* in, size_t length);
    // Worker: reports a failed connection once (error, then CLOSING).
    void failConnection();
    // Worker: reports the end of the connection once.
    void postClosed();
    void receive(lws* connection, const void* in, size_t length);
    // Worker: ends the connection for bad data (an error, then the close).
    void dropConnection(lws* connection, int status);
    void send(const unsigned char* data, unsigned int length, bool binary);
    void sendPass(lws* connection);
    void destroyContext();

    std::atomic<int> _readyState { CONNECTING };
    std::string _host;
    unsigned int _port = 80;
    std::string _path;
    size_t _pendingFrameBytes = 0;
    // Bytes came in during the worker's last service pass (worker thread).
    bool _receivedInPass = false;
    std::vector<char> _received;
    WsThreadHelper* _helper = nullptr;
    lws* _connection = nullptr;
    lws_context* _context = nullptr;
    Delegate* _delegate = nullptr;
    int _secure = 0;
    std::vector<std::string> _protocolNames;
    std::unique_ptr<lws_protocols[]> _protocols;
    // Worker only: whether the close was already posted to the main thread.
    bool _closePosted = false;
    // Worker only: the start of a character a non-final text frame ended in.
    std::string _utf8Tail;
    // Worker only: one outgoing fragment with the room the library writes
    // its frame header into.
    std::vector<unsigned char> _sendBuffer;
    // The library's context exists (written by the worker).
    std::atomic<bool> _libraryRunning { false };
    // The allocation of _received, for heldBytes (written by the worker).
    std::atomic<size_t> _receivingBytes { 0 };
    // Worker: counts _received's allocation after it changed.
    void countReceiving();
};

struct WsThreadMessage {
    enum Kind { SEND_TEXT = 0, SEND_BINARY = 1, OPENED = 2, RECEIVED = 3, ERROR = 4, CLOSED = 5 };
    int kind = 0;
    std::unique_ptr<WebSocket::Payload> payload;
};

// Carries messages between a socket's worker thread and the main thread:
// the main thread posts data to send, the worker posts events and received
// messages, and the per-frame update hands one of those to the socket.
class WsThreadHelper : public Ref {
public:
    WsThreadHelper();
    ~WsThreadHelper() override;

    bool startWorker(WebSocket* socket);
    void postToMainThread(std::unique_ptr<WsThreadMessage> message);
    void postToWorker(std::unique_ptr<WsThreadMessage> message);
    // The payload bytes of the messages waiting in both lists. Any thread.
    size_t queuedBytes() const { return _queuedBytes.load(std::memory_order_relaxed); }
    // Main thread, once per frame: delivers the oldest message.
    virtual void update(float delta);

    void joinWorker();
    void requestQuit() { _quitRequested = true; }

private:
    friend class WebSocket;
    void workerEntry();

    std::list<std::unique_ptr<WsThreadMessage>> _mainThreadList;
    std::list<std::unique_ptr<WsThreadMessage>> _workerList;
    std::mutex _mainThreadMutex;
    std::mutex _workerMutex;
    std::unique_ptr<std::thread> _worker;
    WebSocket* _socket = nullptr;
    std::atomic<bool> _quitRequested { false };
    std::atomic<size_t> _queuedBytes { 0 };
    // Counts a message's payload into (`sign` 1) or out of (-1) the lists.
    void countQueued(const WsThreadMessage& message, int sign);
};

} // namespace calyx::network
