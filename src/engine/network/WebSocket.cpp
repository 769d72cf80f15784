#include "engine/network/WebSocket.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"

#include <libwebsockets.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>

namespace calyx::network {
namespace {

// The worker polls its connection without blocking, then rests this long: a
// message waits at most this much before it is written or read. 50 ms made
// every round trip take about 100 ms; 4 ms costs a few hundred cheap polls a
// second per open socket.
constexpr int kWorkerSleepMilliseconds = 4;
// A pass reads at most the library's buffer (4 KiB): while bytes keep coming,
// the worker serves again before it rests, up to this many passes, so that a
// long message comes in at tens of MB/s rather than one.
constexpr int kServicePassesWhileReceiving = 64;

std::mutex& settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::string& caFileSetting()
{
    static std::string path;
    return path;
}
std::atomic<size_t> maxMessageSize { WebSocket::kDefaultMaxMessageSize };

// What the library and OpenSSL keep for the whole process, set up once
// before the first context.
//
// The library's own TLS global setup (LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT
// given to lws_create_context) takes fresh OpenSSL ex-data indexes for its
// per-connection and per-SSL_CTX records on every context and keeps only the
// latest in one process-wide variable. A context made while another socket
// shook hands made that handshake's certificate check miss its connection
// (the connection failed), and one made before another context's teardown
// made that teardown miss its client SSL_CTX (which leaked with its
// certificate store). So contexts are made without it and OpenSSL is set up
// here: the indexes stay at 0, OpenSSL's application-data slot that every SSL
// and SSL_CTX has, the same for all contexts. The option still goes to each
// context's one client vhost (see WsWorker::start), where it only asks for
// the client SSL_CTX; the certificate check is the library's as before.
void prepareLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        lws_set_log_level(LLL_ERR, nullptr);
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    });
}

Scheduler* mainScheduler()
{
    return Director::getInstance()->getScheduler();
}

// Takes `target`'s update off the director's scheduler, when there still is
// a director: sockets closed with the script context at exit outlive it.
void unscheduleFromMain(Ref* target)
{
    if (Director* director = Director::peekInstance())
        director->getScheduler()->unscheduleAllForTarget(target);
}

// The state of a socket its owner closed while open: the worker writes what
// was queued, then a close frame. Its owner reads CLOSED.
constexpr int kFinishing = 4;

std::string joinedNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

// How many bytes at the end of `data` start a UTF-8 sequence that the data
// does not finish; -1 when the data is not UTF-8 (apart from that tail).
int utf8Check(const unsigned char* data, size_t length)
{
    size_t i = 0;
    while (i < length) {
        const unsigned char c = data[i];
        size_t need;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return -1;
        }
        for (size_t k = 1; k <= need; ++k) {
            if (i + k >= length)
                return static_cast<int>(length - i);
            const unsigned char next = data[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return -1;
        }
        i += need + 1;
    }
    return 0;
}

// The message being received: its frames' bytes joined in one block, which
// goes to the main thread as it stands (a received Payload's bytes). The
// block grows geometrically, so joining costs linear time; it comes from
// malloc, whose realloc moves a large block by remapping its pages rather
// than copying them.
class MessageBuffer {
public:
    MessageBuffer() = default;
    ~MessageBuffer() { std::free(_bytes); }
    MessageBuffer(const MessageBuffer&) = delete;
    MessageBuffer& operator=(const MessageBuffer&) = delete;

    const char* data() const { return _bytes; }
    size_t length() const { return _length; }
    size_t capacity() const { return _capacity; }

    // Room for `total` bytes and a NUL after them, growing to at least
    // `grow` bytes; false when there is no memory for it.
    bool reserve(size_t total, size_t grow)
    {
        if (total < _capacity)
            return true;
        const size_t size = std::max(total + 1, grow);
        char* const bytes = static_cast<char*>(std::realloc(_bytes, size));
        if (!bytes)
            return false;
        _bytes = bytes;
        _capacity = size;
        return true;
    }
    // Within the room reserved.
    void append(const char* bytes, size_t length)
    {
        std::memcpy(_bytes + _length, bytes, length);
        _length += length;
    }
    // The bytes with a NUL after them, for the caller to free; the buffer
    // is empty afterwards. After a reserve.
    char* take()
    {
        if (_capacity > _length + 1) {
            // Gives back the room grown for frames that never came.
            if (char* const fitted = static_cast<char*>(std::realloc(_bytes, _length + 1)))
                _bytes = fitted;
        }
        _bytes[_length] = '\0';
        char* const bytes = _bytes;
        _bytes = nullptr;
        _length = 0;
        _capacity = 0;
        return bytes;
    }
    void clear()
    {
        std::free(_bytes);
        _bytes = nullptr;
        _length = 0;
        _capacity = 0;
    }

private:
    char* _bytes = nullptr;
    size_t _length = 0;
    size_t _capacity = 0;
};

} // namespace

// --- WsWorker ---------------------------------------------------------------

// What a socket's worker thread works on. The socket (through its helper)
// and the thread share it: a socket closed or deleted while its worker still
// finishes the connection leaves the rest to the worker, which frees this
// when it ends. The library reaches it through its context's user pointer.
struct WsWorker {
    // Fixed before the worker starts.
    std::string host;
    unsigned int port = 80;
    std::string path;
    bool secure = false;
    // The authority to trust in place of the system store (empty: the store).
    std::string caFile;
    std::vector<std::string> protocolNames;
    std::unique_ptr<lws_protocols[]> protocols;

    // A WebSocket::State, or kFinishing.
    std::atomic<int> readyState { WebSocket::CONNECTING };
    // When a finishing worker cuts its connection (steady clock ticks);
    // written before the state becomes kFinishing.
    std::atomic<std::chrono::steady_clock::rep> deadline { 0 };
    std::atomic<bool> quitRequested { false };
    // The worker is done with the library (its last step).
    std::atomic<bool> ended { false };

    std::mutex mainThreadMutex;
    std::list<std::unique_ptr<WsThreadMessage>> mainThreadList;
    // Whether what the worker posts still reaches the main thread: not once
    // the owner has closed or deleted the socket (under mainThreadMutex).
    bool delivering = true;
    std::mutex workerMutex;
    std::list<std::unique_ptr<WsThreadMessage>> workerList;
    // The payload bytes waiting in both lists.
    std::atomic<size_t> queuedBytes { 0 };
    // The library's context exists (written by the worker).
    std::atomic<bool> libraryRunning { false };
    // The allocation of `message`, for heldBytes (written by the worker).
    std::atomic<size_t> receivingBytes { 0 };

    // Worker thread only.
    lws_context* context = nullptr;
    lws* connection = nullptr;
    // Payload bytes of the current frame still to come (0 between frames).
    size_t pendingFrameBytes = 0;
    // Bytes came in during the last service pass.
    bool receivedInPass = false;
    // The message being received, from its first frame to its final one.
    MessageBuffer message;
    bool messageBinary = false;
    // How much of a text message is known to be UTF-8; the bytes after it
    // start a character the next bytes finish.
    size_t utf8Checked = 0;
    // The close was already posted to the main thread.
    bool closePosted = false;
    // The close frame was asked of the library.
    bool closeFrameAsked = false;
    // The opening request went out (its headers were asked for).
    bool requestSent = false;
    // One outgoing fragment with the room the library writes its frame
    // header into.
    std::vector<unsigned char> sendBuffer;

    void run();
    void start();
    // One loop step; true when the worker must end.
    bool step();
    void destroyContext();
    int onLibraryCallback(lws* wsi, int reason, void* in, size_t length);
    int onWritable(lws* wsi);
    // Writes queued fragments while the connection takes them; true when
    // nothing is left to write.
    bool sendPass(lws* wsi);
    void receive(lws* wsi, const void* in, size_t length);
    // Checks a text message's new bytes (all of them once it is `complete`);
    // false when they are not UTF-8.
    bool checkUtf8(bool complete);
    void dropMessage();
    // Reports a failed connection once (error, then CLOSING), with a log
    // line naming the address and `cause` unless the cause is null (the
    // caller logged it).
    void failConnection(const char* cause);
    // Main thread: the worker thread could not be started; reports the
    // failure and the end as the worker would have.
    void failWithoutThread(const char* cause);
    // The URL, with control characters written as \xNN, for log lines.
    std::string printableUrl() const;
    // Reports the end of the connection once.
    void postClosed();
    // Ends the connection for bad data (an error, then the close).
    void dropConnection(lws* wsi, int status);
    void post(int kind, std::unique_ptr<WebSocket::Payload> payload = nullptr);

    // Any thread.
    void postToMainThread(std::unique_ptr<WsThreadMessage> message);
    // Main thread: the oldest message for it, or null.
    std::unique_ptr<WsThreadMessage> takeForMainThread();
    // Main thread: drops what waits for it and posts nothing more.
    void stopDelivery();
    // Counts a message's payload into (`sign` 1) or out of (-1) the lists.
    void countQueued(const WsThreadMessage& message, int sign);
    void countReceiving() { receivingBytes.store(message.capacity(), std::memory_order_relaxed); }
};

namespace {

int libraryCallback(lws* connection, lws_callback_reasons reason, void*, void* in, size_t length)
{
    lws_context* context = lws_get_context(connection);
    auto* worker = context ? static_cast<WsWorker*>(lws_context_user(context)) : nullptr;
    return worker ? worker->onLibraryCallback(connection, static_cast<int>(reason), in, length) : 0;
}

// Workers of closed sockets still finishing their connections, joined once
// they have ended. At the process's exit, the list waits for the last ones.
class ClosingWorkers {
public:
    ~ClosingWorkers() { joinAll(); }

    void add(std::thread thread, const std::shared_ptr<WsWorker>& state)
    {
        std::vector<std::thread> done;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Ended ones go along the way: a long session closing thousands
            // of sockets keeps no threads.
            for (auto entry = _entries.begin(); entry != _entries.end();) {
                const std::shared_ptr<WsWorker> worker = entry->state.lock();
                if (worker && !worker->ended) {
                    ++entry;
                    continue;
                }
                done.push_back(std::move(entry->thread));
                entry = _entries.erase(entry);
            }
            _entries.push_back({ std::move(thread), state });
        }
        for (std::thread& each : done)
            each.join();
    }

    // With `until`, the workers still running then leave their connections
    // at once.
    void joinAll(std::optional<std::chrono::steady_clock::time_point> until = std::nullopt)
    {
        std::vector<Entry> all;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            all.swap(_entries);
        }
        if (until) {
            const auto runningOnes = [&all] {
                std::vector<std::shared_ptr<WsWorker>> running;
                for (const Entry& entry : all) {
                    if (std::shared_ptr<WsWorker> worker = entry.state.lock(); worker && !worker->ended)
                        running.push_back(std::move(worker));
                }
                return running;
            };
            std::vector<std::shared_ptr<WsWorker>> running = runningOnes();
            while (!running.empty() && std::chrono::steady_clock::now() < *until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerSleepMilliseconds));
                running = runningOnes();
            }
            for (const std::shared_ptr<WsWorker>& worker : running)
                worker->quitRequested = true;
            if (!running.empty())
                logMessage("WebSocket: the run is stopping: %zu connection%s still finishing %s close %s cut",
                    running.size(), running.size() == 1 ? "" : "s", running.size() == 1 ? "its" : "their",
                    running.size() == 1 ? "was" : "were");
        }
        for (Entry& entry : all)
            entry.thread.join();
    }

private:
    struct Entry {
        std::thread thread;
        std::weak_ptr<WsWorker> state;
    };
    std::mutex _mutex;
    std::vector<Entry> _entries;
};

ClosingWorkers& closingWorkers()
{
    static ClosingWorkers workers;
    return workers;
}

} // namespace

// --- WsThreadHelper ---------------------------------------------------------

WsThreadHelper::WsThreadHelper()
{
    mainScheduler()->scheduleUpdate(this, 0, false);
}

WsThreadHelper::~WsThreadHelper()
{
    unscheduleFromMain(this);
    handOffWorker();
}

bool WsThreadHelper::startWorker(WebSocket* socket)
{
    _socket = socket;
    _state = socket->_worker;
    // The thread keeps the state until it ends, past the socket if need be.
    try {
        _worker = std::thread([state = _state]() mutable {
            state->run();
            state.reset();
        });
    } catch (const std::system_error& error) {
        _state->failWithoutThread(error.what());
        return false;
    }
    return true;
}

void WsThreadHelper::handOffWorker()
{
    if (_worker.joinable())
        closingWorkers().add(std::move(_worker), _state);
}

void WsThreadHelper::postToMainThread(std::unique_ptr<WsThreadMessage> message)
{
    if (_state)
        _state->postToMainThread(std::move(message));
}

void WsThreadHelper::postToWorker(std::unique_ptr<WsThreadMessage> message)
{
    if (!_state)
        return;
    std::lock_guard<std::mutex> lock(_state->workerMutex);
    _state->countQueued(*message, 1);
    _state->workerList.push_back(std::move(message));
}

void WsThreadHelper::update(float)
{
    std::unique_ptr<WsThreadMessage> message = _state ? _state->takeForMainThread() : nullptr;
    if (!message || !_socket)
        return;
    // The delegate may delete the socket (and so release this helper) while
    // it handles the message: keep the helper until the call is over.
    retain();
    _socket->onUIThreadMessage(message.get());
    release();
}

// --- WebSocket --------------------------------------------------------------

WebSocket::WebSocket()
    : _worker(std::make_shared<WsWorker>())
{
}

WebSocket::~WebSocket()
{
    close();
    _worker->stopDelivery();
    if (_helper) {
        _helper->handOffWorker();
        _helper->_socket = nullptr;
        _helper->release();
    }
}

int WebSocket::getReadyState() const
{
    const int state = _worker->readyState.load();
    return state == kFinishing ? CLOSED : state;
}

const std::string& WebSocket::getHost() const
{
    return _worker->host;
}

unsigned int WebSocket::getPort() const
{
    return _worker->port;
}

const std::string& WebSocket::getPath() const
{
    return _worker->path;
}

bool WebSocket::isSecure() const
{
    return _worker->secure;
}

size_t WebSocket::heldBytes() const
{
    size_t bytes = sizeof(WebSocket) + sizeof(WsThreadHelper) + sizeof(WsWorker) + LWS_PRE + kFragmentSize + 4
        + _worker->receivingBytes.load(std::memory_order_relaxed)
        + _worker->queuedBytes.load(std::memory_order_relaxed);
    if (_worker->libraryRunning.load(std::memory_order_relaxed))
        bytes += kLibraryBytes;
    return bytes;
}

void WebSocket::waitForClosingSockets(std::optional<std::chrono::steady_clock::time_point> until)
{
    closingWorkers().joinAll(until);
}

void WebSocket::setCertificateAuthorityFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    caFileSetting() = path;
}

void WebSocket::setMaxMessageSize(size_t bytes)
{
    maxMessageSize = bytes == 0 ? kDefaultMaxMessageSize : bytes;
}

bool WebSocket::fitsRequest(const std::string& text, bool blankAllowed)
{
    return std::none_of(text.begin(), text.end(), [blankAllowed](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || (!blankAllowed && byte == ' ');
    });
}

WebSocket::Address WebSocket::parseUrl(const std::string& url)
{
    Address address;
    std::string text = url;
    if (text.rfind("ws://", 0) == 0) {
        text.erase(0, 5);
    } else if (text.rfind("wss://", 0) == 0) {
        text.erase(0, 6);
        address.secure = true;
    }
    // The authority ends at the first "/"; a ":" after it belongs to the path.
    const size_t slash = text.find('/');
    const std::string authority = text.substr(0, slash);
    address.path = slash == std::string::npos ? "/" : text.substr(slash);
    const size_t colon = authority.find(':');
    address.host = authority.substr(0, colon);
    if (colon == std::string::npos) {
        address.port = address.secure ? 443 : 80;
    } else {
        const unsigned long port = std::strtoul(authority.c_str() + colon + 1, nullptr, 10);
        address.port = port > 65535 ? 0 : static_cast<unsigned int>(port);
    }
    return address;
}

bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols)
{
    _delegate = &delegate;
    WsWorker& worker = *_worker;
    Address address = parseUrl(url);
    worker.host = std::move(address.host);
    worker.port = address.port;
    worker.path = std::move(address.path);
    worker.secure = address.secure;
    {
        std::lock_guard<std::mutex> lock(settingsMutex());
        worker.caFile = caFileSetting();
    }

    worker.protocolNames.clear();
    if (protocols && !protocols->empty())
        worker.protocolNames = *protocols;
    else
        worker.protocolNames.push_back("default-protocol");
    const size_t count = worker.protocolNames.size();
    worker.protocols = std::make_unique<lws_protocols[]>(count + 1);
    for (size_t i = 0; i < count; ++i) {
        lws_protocols& entry = worker.protocols[i];
        std::memset(&entry, 0, sizeof entry);
        entry.name = worker.protocolNames[i].c_str();
        entry.callback = libraryCallback;
    }
    std::memset(&worker.protocols[count], 0, sizeof(lws_protocols));

    _helper = new WsThreadHelper();
    _helper->startWorker(this);
    return true;
}

std::string WebSocket::getProtocolText() const
{
    return joinedNames(_worker->protocolNames);
}

void WebSocket::send(const std::string& text)
{
    send(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()), false);
}

void WebSocket::send(const unsigned char* data, unsigned int length)
{
    send(data, length, true);
}

void WebSocket::send(const unsigned char* data, unsigned int length, bool binary)
{
    if (_worker->readyState != OPEN || !_helper)
        return;
    if (length > static_cast<unsigned int>(INT32_MAX)) {
        logMessage("WebSocket: a message of %u bytes is too long to send; dropped", length);
        return;
    }
    auto message = std::make_unique<WsThreadMessage>();
    message->kind = binary ? WsThreadMessage::SEND_BINARY : WsThreadMessage::SEND_TEXT;
    message->payload = std::make_unique<Payload>();
    message->payload->bytes = static_cast<char*>(std::malloc(length > 0 ? length : 1));
    if (!message->payload->bytes) {
        logMessage("WebSocket: no memory for a message of %u bytes to send; dropped", length);
        return;
    }
    if (length > 0)
        std::memcpy(message->payload->bytes, data, length);
    message->payload->length = static_cast<int>(length);
    _helper->postToWorker(std::move(message));
}

void WebSocket::close()
{
    if (!_helper)
        return;
    unscheduleFromMain(_helper);
    // The worker may move the state meanwhile (an error, a close by the
    // peer); only the first change away from connecting or open counts.
    int state = _worker->readyState.load();
    bool closed = false;
    while (!closed && (state == CONNECTING || state == OPEN)) {
        // An open connection finishes on the worker: what was sent before
        // this, then a close frame, within the grace. A connecting one has
        // nothing to send and is abandoned.
        if (state == OPEN)
            _worker->deadline = (std::chrono::steady_clock::now() + kCloseGrace).time_since_epoch().count();
        closed = _worker->readyState.compare_exchange_weak(state, state == OPEN ? kFinishing : CLOSED);
    }
    _worker->stopDelivery();
    if (!closed)
        return;
    _helper->handOffWorker();
    if (_delegate)
        _delegate->onClose(this);
}

// --- WsWorker: the worker thread ------------------------------------------

void WsWorker::countQueued(const WsThreadMessage& message, int sign)
{
    if (!message.payload)
        return;
    const size_t bytes = static_cast<size_t>(message.payload->length);
    if (sign > 0)
        queuedBytes.fetch_add(bytes, std::memory_order_relaxed);
    else
        queuedBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

void WsWorker::postToMainThread(std::unique_ptr<WsThreadMessage> message)
{
    std::lock_guard<std::mutex> lock(mainThreadMutex);
    if (!delivering)
        return;
    countQueued(*message, 1);
    mainThreadList.push_back(std::move(message));
}

void WsWorker::post(int kind, std::unique_ptr<WebSocket::Payload> payload)
{
    auto message = std::make_unique<WsThreadMessage>();
    message->kind = kind;
    message->payload = std::move(payload);
    postToMainThread(std::move(message));
}

std::unique_ptr<WsThreadMessage> WsWorker::takeForMainThread()
{
    std::lock_guard<std::mutex> lock(mainThreadMutex);
    if (mainThreadList.empty())
        return nullptr;
    std::unique_ptr<WsThreadMessage> message = std::move(mainThreadList.front());
    mainThreadList.pop_front();
    countQueued(*message, -1);
    return message;
}

void WsWorker::stopDelivery()
{
    std::lock_guard<std::mutex> lock(mainThreadMutex);
    delivering = false;
    for (const auto& message : mainThreadList)
        countQueued(*message, -1);
    mainThreadList.clear();
}

void WsWorker::run()
{
    start();
    while (!quitRequested && !step()) { }
    // A connection the peer ended leaves the library context behind.
    destroyContext();
    ended = true;
}

void WsWorker::start()
{
    // Closed before the worker came to run: nothing to connect.
    if (readyState.load() != WebSocket::CONNECTING)
        return;
    prepareLibraryOnce();
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols.get();
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    // One connection (and the library's own wake-up pipe): without a limit
    // the library sizes its tables by the process's descriptor limit, a few
    // hundred KiB a socket at 20,000, megabytes where the limit is higher.
    info.fd_limit_per_thread = WebSocket::kContextDescriptors;
    // The context without the library's TLS global setup, and its one vhost
    // made apart with the option, which there only makes the client SSL_CTX
    // (see prepareLibraryOnce).
    info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    errno = 0;
    context = lws_create_context(&info);
    libraryRunning.store(context != nullptr, std::memory_order_relaxed);
    if (!context) {
        const std::string cause = std::string("the library could not make its connection context")
            + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        failConnection(cause.c_str());
        return;
    }
    info.options = secure ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0;
    if (!caFile.empty())
        info.client_ssl_ca_filepath = caFile.c_str();
    lws_vhost* const vhost = lws_create_vhost(context, &info);
    if (!vhost) {
        failConnection(secure ? "the library could not make its TLS client context (is the trusted authority "
                                "file readable?)"
                              : "the library could not make its client settings");
        return;
    }

    if (host.empty() || port == 0) {
        failConnection("the URL names no host or port to connect to");
        return;
    }

    const std::string protocolText = joinedNames(protocolNames);
    // The host, the path and the protocol names go into the request as they
    // stand: a line break would add header lines of the caller's (or a
    // server's, through a Socket.IO session id), a blank end the path.
    if (!WebSocket::fitsRequest(host, false) || !WebSocket::fitsRequest(path, false)
        || !WebSocket::fitsRequest(protocolText, true)) {
        failConnection("the URL or a protocol name holds a control character or a blank, which would change the "
                       "request; not connecting");
        return;
    }
    lws_client_connect_info connect;
    std::memset(&connect, 0, sizeof connect);
    connect.context = context;
    connect.vhost = vhost;
    connect.address = host.c_str();
    connect.port = static_cast<int>(port);
    connect.ssl_connection = secure ? LCCSCF_USE_SSL : 0;
    connect.path = path.c_str();
    connect.host = host.c_str();
    connect.origin = host.c_str();
    connect.protocol = protocolText.c_str();
    connect.ietf_version_or_minus_one = -1;
    connection = lws_client_connect_via_info(&connect);
    // The library reports most failures through the connection error
    // callback before it answers null; this covers the others.
    if (!connection)
        failConnection("the library could not start it");
}

bool WsWorker::step()
{
    const int state = readyState.load();
    if (state == WebSocket::CLOSING || state == WebSocket::CLOSED) {
        destroyContext();
        // A context that never came to be reports no teardown of its own.
        if (readyState == WebSocket::CLOSING)
            postClosed();
        return true;
    }
    if (state == kFinishing && std::chrono::steady_clock::now().time_since_epoch().count() >= deadline.load()) {
        logMessage("WebSocket: the connection to %s:%u did not finish its close within %lld ms; cut", host.c_str(),
            port, static_cast<long long>(WebSocket::kCloseGrace.count()));
        return true;
    }
    for (int pass = 0; context && pass < kServicePassesWhileReceiving; ++pass) {
        receivedInPass = false;
        lws_service(context, -1);
        const int now = readyState.load();
        if (!receivedInPass || now == WebSocket::CLOSING || now == WebSocket::CLOSED)
            break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerSleepMilliseconds));
    return false;
}

void WsWorker::destroyContext()
{
    if (context) {
        lws_context* const ending = context;
        lws_context_destroy(ending);
        context = nullptr;
        connection = nullptr;
        libraryRunning.store(false, std::memory_order_relaxed);
    }
}

void WsWorker::failConnection(const char* cause)
{
    int expected = WebSocket::CONNECTING;
    if (!readyState.compare_exchange_strong(expected, WebSocket::CLOSING)) {
        // An open connection broken by bad data ends the same way.
        expected = WebSocket::OPEN;
        if (!readyState.compare_exchange_strong(expected, WebSocket::CLOSING))
            return;
    }
    if (cause)
        logMessage("WebSocket: connection to %s failed (%s)", printableUrl().c_str(), cause);
    post(WsThreadMessage::ERROR);
}

void WsWorker::failWithoutThread(const char* cause)
{
    const std::string text = std::string("no thread to run it on: ") + cause;
    failConnection(text.c_str());
    postClosed();
    ended = true;
}

std::string WsWorker::printableUrl() const
{
    std::string text = std::string(secure ? "wss://" : "ws://") + host + ":" + std::to_string(port) + path;
    std::string printable;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            printable += escaped;
        } else {
            printable += c;
        }
    }
    return printable;
}

void WsWorker::postClosed()
{
    if (closePosted)
        return;
    closePosted = true;
    post(WsThreadMessage::CLOSED);
}

int WsWorker::onLibraryCallback(lws* wsi, int reason, void* in, size_t length)
{
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        if (readyState != WebSocket::CONNECTING)
            break; // a close from this side while connecting
        failConnection(in ? static_cast<const char*>(in) : "the library gave no reason");
        break;
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
        int expected = WebSocket::CONNECTING;
        if (readyState.compare_exchange_strong(expected, WebSocket::OPEN)) {
            lws_callback_on_writable(wsi);
            post(WsThreadMessage::OPENED);
        }
        break;
    }
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED: {
        quitRequested = true;
        dropMessage();
        int state = readyState.load();
        while (state != WebSocket::CLOSED && !readyState.compare_exchange_weak(state, WebSocket::CLOSED)) { }
        if (state != WebSocket::CLOSED)
            postClosed();
        break;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE:
        receivedInPass = true;
        // A finishing connection reads on (the peer's close answer may
        // follow other data) and keeps nothing.
        if (readyState == WebSocket::OPEN)
            receive(wsi, in, length);
        break;
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return onWritable(wsi);
    case LWS_CALLBACK_PROTOCOL_DESTROY: {
        if (readyState.load() == WebSocket::CONNECTING)
            failConnection("its connection context ended before the connection opened");
        if (readyState.load() == WebSocket::CLOSING)
            postClosed();
        break;
    }
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER:
        requestSent = true;
        break;
    case LWS_CALLBACK_WSI_DESTROY:
        // The library ends a connection that times out or that the peer
        // drops during the opening without a connection error.
        if (readyState == WebSocket::CONNECTING)
            failConnection(requestSent ? "it ended or timed out waiting for the server's answer to the opening request"
                                       : "it ended or timed out before the opening request went out");
        break;
    default:
        break;
    }
    return 0;
}

int WsWorker::onWritable(lws* wsi)
{
    const int state = readyState.load();
    if (state == WebSocket::OPEN) {
        sendPass(wsi);
        return 0;
    }
    if (state != kFinishing || closeFrameAsked || !sendPass(wsi))
        return 0;
    // Everything sent before the close has gone: the library sends the
    // close frame on a callback's failure, then waits for the peer's answer.
    closeFrameAsked = true;
    lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
    return -1;
}

void WsWorker::receive(lws* wsi, const void* in, size_t length)
{
    const size_t remaining = lws_remaining_packet_payload(wsi);
    // An empty frame comes as one empty chunk; an empty chunk inside a
    // frame brings nothing.
    if (!in || length < 1) {
        if (pendingFrameBytes != 0)
            return;
        length = 0;
    }
    // A message's kind is its first frame's. The library ends a connection
    // whose frames come out of that order (a continuation with no message
    // to continue, a message begun inside another).
    if (pendingFrameBytes == 0 && lws_is_first_fragment(wsi))
        messageBinary = lws_frame_is_binary(wsi) != 0;

    const size_t limit = maxMessageSize.load();
    const size_t held = message.length() + length;
    if (held > limit || remaining > limit - held) {
        logMessage(
            "WebSocket: a message from %s:%u is larger than %zu bytes; connection closed", host.c_str(), port, limit);
        dropConnection(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE);
        return;
    }
    // The frame's size is known from its header: room for all of it at once.
    // Further frames double the room, up to the bound.
    if (!message.reserve(held + remaining, std::min(message.capacity() * 2, limit + 1))) {
        logMessage("WebSocket: no memory for a message of %zu bytes from %s:%u; connection closed", held + remaining,
            host.c_str(), port);
        dropConnection(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE);
        return;
    }
    if (length > 0)
        message.append(static_cast<const char*>(in), length);
    countReceiving();
    pendingFrameBytes = remaining;
    const bool complete = remaining == 0 && lws_is_final_fragment(wsi) != 0;
    if (!messageBinary && !checkUtf8(complete)) {
        logMessage("WebSocket: a text message from %s:%u is not valid UTF-8; connection closed", host.c_str(), port);
        dropConnection(wsi, LWS_CLOSE_STATUS_INVALID_PAYLOAD);
        return;
    }
    if (!complete)
        return;

    auto payload = std::make_unique<WebSocket::Payload>();
    payload->length = static_cast<int>(message.length());
    payload->binary = messageBinary;
    payload->bytes = message.take();
    utf8Checked = 0;
    countReceiving();
    post(WsThreadMessage::RECEIVED, std::move(payload));
}

bool WsWorker::checkUtf8(bool complete)
{
    // Each byte is checked once; a character cut between chunks or frames
    // is checked when its last byte has come.
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    const int open = utf8Check(bytes + utf8Checked, message.length() - utf8Checked);
    if (open < 0 || (open > 0 && complete))
        return false;
    utf8Checked = message.length() - static_cast<size_t>(open);
    return true;
}

void WsWorker::dropMessage()
{
    message.clear();
    countReceiving();
    utf8Checked = 0;
    pendingFrameBytes = 0;
}

void WsWorker::dropConnection(lws* wsi, int status)
{
    dropMessage();
    lws_close_reason(wsi, static_cast<lws_close_status>(status), nullptr, 0);
    // The worker destroys the context at its next step, which ends the
    // connection; nothing more is read meanwhile.
    failConnection(nullptr);
}

bool WsWorker::sendPass(lws* wsi)
{
    std::lock_guard<std::mutex> lock(workerMutex);
    sendBuffer.resize(LWS_PRE + WebSocket::kFragmentSize + 4);
    unsigned char* const fragment = sendBuffer.data() + LWS_PRE;
    // Fragments go out for as long as the connection takes them. One
    // fragment a pass made a long message wait a service step and the
    // worker's rest for every 2048 bytes: seconds a megabyte.
    while (!workerList.empty() && !lws_send_pipe_choked(wsi)) {
        WsThreadMessage& message = *workerList.front();
        WebSocket::Payload& payload = *message.payload;
        const int remaining = payload.length - payload.sent;
        const int n = std::min(remaining, WebSocket::kFragmentSize);
        if (n > 0)
            std::memcpy(fragment, payload.bytes + payload.sent, static_cast<size_t>(n));
        int flags;
        if (payload.sent == 0) {
            flags = message.kind == WsThreadMessage::SEND_TEXT ? LWS_WRITE_TEXT : LWS_WRITE_BINARY;
            if (payload.length > WebSocket::kFragmentSize)
                flags |= LWS_WRITE_NO_FIN;
        } else {
            flags = LWS_WRITE_CONTINUATION;
            if (remaining != n)
                flags |= LWS_WRITE_NO_FIN;
        }
        if (lws_write(wsi, fragment, static_cast<size_t>(n), static_cast<lws_write_protocol>(flags)) < 0)
            break;
        payload.sent += n;
        if (payload.sent == payload.length) {
            countQueued(message, -1);
            workerList.pop_front();
        }
    }
    // A write the library holds in part leaves the connection choked.
    const bool written = workerList.empty() && !lws_send_pipe_choked(wsi);
    lws_callback_on_writable(wsi);
    return written;
}

void WebSocket::onUIThreadMessage(WsThreadMessage* message)
{
    if (!_delegate)
        return;
    switch (message->kind) {
    case WsThreadMessage::OPENED:
        _delegate->onOpen(this);
        break;
    case WsThreadMessage::RECEIVED:
        if (message->payload)
            _delegate->onMessage(this, *message->payload);
        break;
    case WsThreadMessage::ERROR: {
        const int code = 1;
        _delegate->onError(this, code);
        break;
    }
    case WsThreadMessage::CLOSED:
        // The connection has ended; the worker only tears down its context,
        // without the main thread waiting for it.
        if (_helper)
            _helper->handOffWorker();
        _delegate->onClose(this);
        break;
    default:
        break;
    }
}

} // namespace calyx::network
