#pragma once

#include "engine/base/Ref.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace calyx::network {

class WsThreadHelper;
struct WsThreadMessage;
struct WsWorker;

// A WebSocket client connection. Each socket runs libwebsockets on a worker
// thread of its own, which makes the connection and waits on it; the worker
// speaks TLS (OpenSSL) and the WebSocket protocol over it. Connection events
// and received messages cross to the main thread through a WsThreadHelper,
// which hands at most one of them per frame to the delegate. Every delegate
// call happens on the main thread. The worker reads whatever comes as it
// comes, and wakes at once for what the main thread sends.
//
// A message the peer splits into several frames reaches the delegate once,
// whole, as text or binary by its first frame; every ping gets its pong,
// also between a message's frames. A message still unfinished when the
// connection ends is dropped. Outgoing messages leave in order, in frames of
// at most kFragmentSize payload bytes, as fast as the connection takes them.
//
// A peer that breaks the protocol (reserved bits or opcodes, frames out of
// order, a control frame fragmented or over 125 bytes, a masked frame),
// sends text that is not UTF-8, a message over the bound, or a malformed
// close frame (1 byte, a status no endpoint may send, a reason that is not
// UTF-8) fails the connection: a log line names the fault and the URL, the
// delegate hears onError then onClose, and the peer gets a close frame with
// 1002, 1007 or 1009 and kCloseGrace to end the connection. A sound close
// from the peer is answered with its own status; the delegate hears onClose.
//
// "ws://" and "wss://" URLs are understood (a URL without a scheme is plain);
// TLS peers are verified against the system's trusted authorities alone
// (SSL_CERT_FILE or SSL_CERT_DIR replace them, as for every secure
// surface), and a refused one is logged with the cause.
//
// Closing an open socket ends it for its owner at once; its worker goes on
// alone for at most kCloseGrace: it writes what was sent before the close,
// then a close frame (1000), waits for the peer's answer and ends. The
// worker's state is shared with it, so the socket may be deleted meanwhile.
// Any number of sockets, plain or secure, connect, run and close at the same
// time, each as it would alone.
//
// A socket that fails to connect says why in the log, naming its URL.
//
// Not reference counted: the owner creates it with new and deletes it, also
// from inside the delegate's onClose.
class WebSocket {
public:
    enum State { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
    // Payload bytes per outgoing frame.
    static constexpr int kFragmentSize = 2048;
    // A received message (its frames joined) growing past this fails the
    // connection with close status 1009.
    static constexpr size_t kDefaultMaxMessageSize = size_t(16) << 20;
    // The descriptors a socket's library context is sized for.
    static constexpr unsigned kContextDescriptors = 16;
    // From close() on an open socket to the end of its connection at the
    // latest: the messages sent before the close, the close frame and the
    // peer's answer get this long, then the connection is cut whatever is
    // left (a peer that reads nothing holds neither the worker nor the
    // process longer). It fits in the player's grace after a stop signal.
    static constexpr std::chrono::milliseconds kCloseGrace { 1000 };

    struct Payload {
        Payload() = default;
        ~Payload() { std::free(bytes); }
        Payload(const Payload&) = delete;
        Payload& operator=(const Payload&) = delete;
        // The data (owned, from malloc); received text carries one NUL byte
        // after it.
        char* bytes = nullptr;
        int length = 0;
        // Outgoing: bytes already written to the library.
        int sent = 0;
        // Incoming: whether the message was binary.
        bool binary = false;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void onOpen(WebSocket* socket) = 0;
        virtual void onMessage(WebSocket* socket, const Payload& payload) = 0;
        // The socket may be deleted inside this call.
        virtual void onClose(WebSocket* socket) = 0;
        // The only code is 1: the connection failed (refused, broken, or
        // failed for bad data from the peer), and onClose follows.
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
    // connecting or open, see close()); waits for nothing: a worker still
    // finishing the connection ends by itself.
    virtual ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Parses the URL, offers the given sub-protocols ("default-protocol" when
    // none or an empty list) and starts connecting. Always true.
    bool init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr);

    // Queue a text or binary message; dropped unless the socket is OPEN.
    void send(const std::string& text);
    void send(const unsigned char* data, unsigned int length);

    // Closes at once for the owner: the state is CLOSED, messages received
    // and not yet delivered are dropped and, when the socket was connecting
    // or open, the delegate's onClose runs before this returns. The
    // connection ends on the worker without the caller waiting: an open one
    // after the messages sent before the close and a close frame with status
    // 1000 (within kCloseGrace), a connecting one at once. Nothing happens
    // after an error or a close.
    void close();

    // The state as the owner knows it: CONNECTING until onOpen reaches the
    // delegate, however soon the worker opened the connection; otherwise the
    // state of the connection as it is (CLOSING once it failed); CLOSED once
    // the owner closed it. A send is dropped unless this says OPEN.
    int getReadyState() const;

    // Waits for the workers of closed sockets still finishing their
    // connections, each ending within kCloseGrace of its close. With `until`,
    // waits no longer than that: the connections still finishing then are
    // cut (what they had not written is lost, the log says how many), and
    // their workers, which end within a few milliseconds, are waited for.
    // The player calls it at exit, once the script context has closed its
    // sockets (after a stop, until shortly before the stop's grace is over);
    // a process that does not still waits for them as its statics end.
    // Main thread.
    static void waitForClosingSockets(std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

    // The memory this socket holds: its own objects, the messages waiting in
    // either direction, the message being received and, while the library runs
    // the connection, its context and the worker's stack (kLibraryBytes).
    // Main thread; what it answers changes as the worker runs.
    size_t heldBytes() const;
    // What the library's context for one connection and the worker's stack
    // take while they run (measured from outside: about 35 KiB a socket).
    static constexpr size_t kLibraryBytes = size_t(32) << 10;

    const std::string& getHost() const;
    unsigned int getPort() const;
    const std::string& getPath() const;
    bool isSecure() const;
    // The offered sub-protocols joined by ", ".
    std::string getProtocolText() const;

    // Tests only: trust the authority in this PEM file in place of the
    // system store for secure sockets started afterwards (empty: the system
    // store).
    // Verification stays on.
    static void setCertificateAuthorityFile(const std::string& path);
    // Tests only: the received message size limit (0: the default).
    static void setMaxMessageSize(size_t bytes);

protected:
    // Main thread: one message from the worker.
    virtual void onUIThreadMessage(WsThreadMessage* message);

private:
    friend class WsThreadHelper;
    void send(const unsigned char* data, unsigned int length, bool binary);

    // The connection, its queues and the address: what the worker thread
    // works on, shared with it (and kept by it past the socket's end).
    std::shared_ptr<WsWorker> _worker;
    WsThreadHelper* _helper = nullptr;
    Delegate* _delegate = nullptr;
    // An event reached the delegate (main thread).
    bool _heard = false;
};

struct WsThreadMessage {
    enum Kind { SEND_TEXT = 0, SEND_BINARY = 1, OPENED = 2, RECEIVED = 3, ERROR = 4, CLOSED = 5 };
    int kind = 0;
    std::unique_ptr<WebSocket::Payload> payload;
};

// Carries messages between a socket's worker thread and the main thread
// through two locked lists kept in the state the socket shares with its
// worker: the main thread posts data to send, the worker posts events and
// received messages, and the per-frame update hands one of those to the
// socket. Main thread, apart from postToMainThread.
class WsThreadHelper : public Ref {
public:
    WsThreadHelper();
    // Hands a worker still running to the closing workers (no wait).
    ~WsThreadHelper() override;

    // Starts the socket's worker thread on the socket's shared state.
    bool startWorker(WebSocket* socket);
    // Any thread; dropped once the socket was closed or deleted.
    void postToMainThread(std::unique_ptr<WsThreadMessage> message);
    void postToWorker(std::unique_ptr<WsThreadMessage> message);
    // Main thread, once per frame: delivers the oldest message.
    virtual void update(float delta);

private:
    friend class WebSocket;
    // Gives the worker, when it is still this helper's, to the process-wide
    // list of closing workers, which joins it once it has ended.
    void handOffWorker();

    std::shared_ptr<WsWorker> _state;
    std::thread _worker;
    WebSocket* _socket = nullptr;
};

} // namespace calyx::network
