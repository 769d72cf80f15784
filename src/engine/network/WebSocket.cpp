#include "engine/network/WebSocket.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/SocketFailureLog.h"
#include "engine/network/TrustStore.h"

#include <libwebsockets.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <system_error>

namespace calyx::network {
namespace {

// The worker waits on its connection (and on a wake-up from the main thread)
// at most this long at a time, or until its next deadline: an idle socket
// costs a wake-up a second.
constexpr auto kLongestWait = std::chrono::seconds(1);
// The server has this long to answer the opening request.
constexpr auto kOpeningTimeout = std::chrono::seconds(20);
// The longest opening answer (status line and headers) read.
constexpr size_t kLongestOpeningAnswer = 16 * 1024;
// Bytes taken out of TLS at a time.
constexpr size_t kTlsReadBytes = 4096;
// Pongs waiting to be written, at most: each holds up to 125 bytes.
constexpr size_t kPendingPongs = 64;
// The name of the library-level protocol the connection runs under: the
// library carries bytes, the WebSocket protocol is this file's.
constexpr char kTransportName[] = "calyx-websocket";
constexpr char kAcceptSuffix[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Frame opcodes and close statuses.
enum Opcode : unsigned { kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA };
enum CloseStatus : unsigned {
    kNormalClosure = 1000,
    kProtocolError = 1002,
    kInvalidPayload = 1007,
    kMessageTooBig = 1009,
};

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

// The library's logging and OpenSSL's error texts, set up once for the
// process before the first context. The library carries bytes only: TLS is
// this file's, over OpenSSL (see WsWorker), so no context asks the library
// for its TLS setup.
void prepareLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        lws_set_log_level(LLL_ERR, nullptr);
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    });
}

void noteTlsEvent(const SSL* ssl, int where, int value);
int checkCertificate(int passed, X509_STORE_CTX* check);

// The client TLS settings every secure socket shares: the trust store of
// every secure surface (the system's bundle and folder, SSL_CERT_FILE and
// SSL_CERT_DIR in their place), or a test's authority file in its place.
// Nothing else is trusted: the library's built-in default, a folder relative
// to the working folder, is never loaded. Made once per authority file and
// kept for the process.
SSL_CTX* clientTlsContext(const std::string& caFile, std::string& problem)
{
    static std::mutex mutex;
    // Never destroyed: a worker may still start a connection while the
    // process exits.
    static auto& contexts = *new std::map<std::string, SSL_CTX*>();
    std::lock_guard<std::mutex> lock(mutex);
    if (auto found = contexts.find(caFile); found != contexts.end())
        return found->second;
    SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        problem = "OpenSSL could not make a TLS client context";
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    bool loaded;
    if (caFile.empty()) {
        const TrustStore& store = trustStore();
        // Either half alone is a store, as it is for the transfers.
        const bool file
            = !store.file.empty() && SSL_CTX_load_verify_locations(context, store.file.c_str(), nullptr) == 1;
        const bool folder
            = !store.folder.empty() && SSL_CTX_load_verify_locations(context, nullptr, store.folder.c_str()) == 1;
        loaded = file || folder;
    } else {
        loaded = SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) == 1;
    }
    if (!loaded) {
        ERR_clear_error();
        SSL_CTX_free(context);
        problem = caFile.empty() ? "the system's trusted authorities could not be loaded"
                                 : "the trusted authority file " + caFile + " could not be loaded";
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, checkCertificate);
    SSL_CTX_set_info_callback(context, noteTlsEvent);
    contexts.emplace(caFile, context);
    return context;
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

// Whether a close status may come from the peer: 1000 to 1003, 1007 to 1014
// and 3000 to 4999. The others are reserved, or only for an endpoint to
// report to its own side (1005, 1006, 1015).
bool isValidPeerCloseStatus(unsigned status)
{
    return (status >= 1000 && status <= 1003) || (status >= 1007 && status <= 1014)
        || (status >= 3000 && status <= 4999);
}

std::string base64(const unsigned char* bytes, size_t length)
{
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(length));
    text.resize(static_cast<size_t>(std::max(written, 0)));
    return text;
}

// What the server must answer to the opening request's key.
std::string expectedAccept(const std::string& key)
{
    const std::string text = key + kAcceptSuffix;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        return std::string();
    return base64(digest, length);
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether a comma-separated header value holds `token` (lower case).
bool hasToken(const std::string& value, const std::string& token)
{
    size_t start = 0;
    while (start <= value.size()) {
        const size_t comma = value.find(',', start);
        const std::string each
            = trimmed(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (lowered(each) == token)
            return true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return false;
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
//
// The library makes the connection (TCP, and TLS with the peer's certificate
// checked), waits on it and carries its bytes; the worker speaks the
// WebSocket protocol over them: the opening handshake, frames both ways,
// pings and the closing handshake. A connection that breaks the protocol is
// failed with the close status that says why (1002, 1007 or 1009), as is one
// whose close frame is malformed; the peer gets the close frame and a short
// while to answer it.
struct WsWorker {
    // Fixed before the worker starts.
    std::string host;
    unsigned int port = 80;
    std::string path;
    bool secure = false;
    // The authority to trust in place of the system store (empty: the store).
    std::string caFile;
    std::vector<std::string> protocolNames;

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

    // The library context, for the main thread's wake-ups: made and
    // destroyed by the worker under this mutex.
    std::mutex contextMutex;
    lws_context* context = nullptr;
    // A wake-up is on its way to the worker.
    std::atomic<bool> wakeAsked { false };

    // Worker thread only from here on.
    lws* connection = nullptr;
    // Wakes the library's wait by the next deadline.
    lws_sorted_usec_list_t timer {};

    enum class Link {
        Connecting, // TCP and TLS
        Opening, // the opening request is sent, its answer awaited
        Open,
        Closing, // this side's close frame is out, the peer's awaited
        Closed, // both close frames are out: the connection ends
    };
    Link link = Link::Connecting;
    std::chrono::steady_clock::time_point openingDeadline;
    // This side's close frame, once asked for: its status (0: none, an
    // empty close frame) and whether it has been written.
    bool closeFrameWanted = false;
    unsigned closeStatus = 0;
    bool closeFrameWritten = false;
    // When the closing handshake begun by a failure gives up.
    std::chrono::steady_clock::time_point failDeadline {};
    bool failing = false;
    // The close was already posted to the main thread.
    bool closePosted = false;
    // The connection was ended by the library (the peer left, or it broke).
    bool connectionGone = false;

    // The opening handshake.
    std::string openingKey;
    bool requestSent = false;
    std::string answer;

    // The frame being read: its header, then its payload.
    unsigned char header[14] {};
    size_t headerHave = 0;
    bool frameFinal = false;
    unsigned frameOpcode = 0;
    uint64_t frameLeft = 0;
    bool inPayload = false;
    // A control frame's payload (at most 125 bytes).
    std::string controlPayload;
    // A data message was begun and not yet finished.
    bool messageOpen = false;
    // The message being received, from its first frame to its final one.
    MessageBuffer message;
    bool messageBinary = false;
    // How much of a text message is known to be UTF-8; the bytes after it
    // start a character the next bytes finish.
    size_t utf8Checked = 0;

    // Control frames to write before the next data fragment: the pongs, in
    // the order of their pings.
    std::list<std::string> pongs;
    // TLS, for a secure socket: OpenSSL speaks it through two memory BIOs,
    // the bytes the library reads going in and those it writes coming out.
    SSL* tls = nullptr;
    BIO* tlsIn = nullptr;
    BIO* tlsOut = nullptr;
    bool tlsReady = false;
    // Why TLS refused the peer, as OpenSSL said it.
    std::string tlsProblem;
    // One outgoing frame: its header and masked payload.
    std::vector<unsigned char> sendBuffer;
    // Random bytes for keys and masks, from the kernel a pool at a time.
    unsigned char randomPool[256] {};
    size_t randomLeft = 0;

    void run();
    void start();
    // Unpredictable bytes (the kernel's); false when there are none.
    bool randomBytes(unsigned char* bytes, size_t length);
    // Starts TLS on the connection made; false when it cannot.
    bool startTls(lws* wsi);
    // Takes the handshake on; false when it failed.
    bool continueTls(lws* wsi);
    // Writes what OpenSSL has for the connection; false when that failed.
    bool flushTls(lws* wsi);
    // Bytes from the connection: through TLS first for a secure socket.
    int onConnectionBytes(lws* wsi, const unsigned char* bytes, size_t length);
    // Reads what TLS holds; the library callback's answer.
    int readTls(lws* wsi);
    // Bytes for the peer, through TLS for a secure socket.
    bool sendBytes(lws* wsi, const unsigned char* bytes, size_t length);
    // Tells the peer the TLS session ends (close_notify).
    void endTlsSession(lws* wsi);
    void endTls();
    // One loop step; true when the worker must end.
    bool step();
    void destroyContext();
    // Any thread: makes the worker look at its queues and state now.
    void wake();
    int onLibraryCallback(lws* wsi, int reason, void* user, void* in, size_t length);
    int onWritable(lws* wsi);
    // Writes a frame; false when the connection failed.
    bool writeFrame(lws* wsi, unsigned opcode, bool final, const unsigned char* payload, size_t length);
    // Writes queued fragments while the connection takes them; true when
    // nothing is left to write.
    bool sendPass(lws* wsi);
    // Bytes from the connection; false when it must end at once.
    bool onReceived(const unsigned char* bytes, size_t length);
    void readAnswer(const unsigned char* bytes, size_t length, size_t& used);
    // The answer's status line and headers; empty when they open the
    // connection, else why not.
    std::string checkAnswer(const std::string& head) const;
    void readFrames(const unsigned char* bytes, size_t length);
    // The frame header is whole: checks it against the protocol.
    void onFrameHeader();
    void onPayload(const unsigned char* bytes, size_t length);
    void onFrameEnd();
    void onControlFrame();
    void onPeerClose();
    // Checks a text message's new bytes (all of them once it is `complete`);
    // false when they are not UTF-8.
    bool checkUtf8(bool complete);
    void dropMessage();
    // Reports a failed connection once (error, then CLOSING), with a log
    // line naming the address and `cause` unless the cause is null (the
    // caller logged it).
    void failConnection(const char* cause);
    // Fails an open connection: the log line ("WHAT from URL WRONG"), the
    // error, and a close frame with `status`; then the connection ends when
    // the peer's close frame answers it (the frames before it are read
    // through), when the peer ends it, or after kCloseGrace.
    void failOpen(unsigned status, const std::string& what, const std::string& wrong);
    // Main thread: the worker thread could not be started; reports the
    // failure and the end as the worker would have.
    void failWithoutThread(const char* cause);
    // The URL, with control characters written as \xNN, for log lines.
    std::string printableUrl() const;
    // Reports the end of the connection once.
    void postClosed();
    void post(int kind, std::unique_ptr<WebSocket::Payload> payload = nullptr);
    // Asks the library to call back when the connection can be written.
    void wantWritable()
    {
        if (connection)
            lws_callback_on_writable(connection);
    }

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

WsWorker* workerOf(lws* connection)
{
    lws_context* context = connection ? lws_get_context(connection) : nullptr;
    return context ? static_cast<WsWorker*>(lws_context_user(context)) : nullptr;
}

int libraryCallback(lws* connection, lws_callback_reasons reason, void* user, void* in, size_t length)
{
    WsWorker* const worker = workerOf(connection);
    return worker ? worker->onLibraryCallback(connection, static_cast<int>(reason), user, in, length) : 0;
}

// TLS alerts from the peer and handshake failures, kept for the log line
// that says why a secure connection failed. An SSL's application data is
// its worker.
void noteTlsEvent(const SSL* ssl, int where, int value)
{
    auto* const worker = static_cast<WsWorker*>(SSL_get_app_data(ssl));
    if (!worker || !worker->tlsProblem.empty())
        return;
    if ((where & SSL_CB_ALERT) && (where & SSL_CB_READ)) {
        worker->tlsProblem = std::string("the server sent the TLS alert \"") + SSL_alert_desc_string_long(value) + "\"";
    } else if ((where & SSL_CB_EXIT) && value <= 0) {
        if (const unsigned long error = ERR_peek_last_error(); error != 0) {
            const char* const reason = ERR_reason_error_string(error);
            worker->tlsProblem = std::string("the TLS handshake failed: ") + (reason ? reason : "an OpenSSL error");
        }
    }
}

// The peer's certificate chain checked: the first problem is kept.
int checkCertificate(int passed, X509_STORE_CTX* check)
{
    auto* const ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(check, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* const worker = ssl ? static_cast<WsWorker*>(SSL_get_app_data(ssl)) : nullptr;
    if (!passed && worker && worker->tlsProblem.empty()) {
        const int error = X509_STORE_CTX_get_error(check);
        worker->tlsProblem
            = std::string("the server's certificate was refused: ") + X509_verify_cert_error_string(error);
    }
    return passed;
}

void wakeTimerFired(lws_sorted_usec_list_t*) { }

const lws_protocols* transportProtocols()
{
    static const lws_protocols protocols[] = {
        { kTransportName, libraryCallback, 0, 0, 0, nullptr, 0 },
        { nullptr, nullptr, 0, 0, 0, nullptr, 0 },
    };
    return protocols;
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
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
                running = runningOnes();
            }
            for (const std::shared_ptr<WsWorker>& worker : running) {
                worker->quitRequested = true;
                // Out of its wait on the connection at once.
                worker->wake();
            }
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
            // Named, so that what the sockets cost can be told apart.
            pthread_setname_np(pthread_self(), "calyx-ws");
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
    {
        std::lock_guard<std::mutex> lock(_state->workerMutex);
        _state->countQueued(*message, 1);
        _state->workerList.push_back(std::move(message));
    }
    _state->wake();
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
    if (state == kFinishing)
        return CLOSED;
    // The worker may have opened the connection before the owner could
    // look; the owner sees it open when onOpen comes. (A failure shows at
    // once: CLOSING, what the owner's close() then finds.)
    if (!_heard && state == OPEN)
        return CONNECTING;
    return state;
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
    if (getReadyState() != OPEN || !_helper)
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
    _worker->wake();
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

void WsWorker::wake()
{
    if (wakeAsked.exchange(true))
        return;
    std::lock_guard<std::mutex> lock(contextMutex);
    if (context)
        lws_cancel_service(context);
}

void WsWorker::run()
{
    start();
    while (!quitRequested && !step()) { }
    // A connection the peer ended leaves the library context behind.
    destroyContext();
    postClosed();
    ended = true;
}

void WsWorker::start()
{
    // Closed before the worker came to run: nothing to connect.
    if (readyState.load() != WebSocket::CONNECTING)
        return;
    prepareLibraryOnce();
    SSL_CTX* tlsContext = nullptr;
    if (secure) {
        std::string problem;
        tlsContext = clientTlsContext(caFile, problem);
        if (!tlsContext) {
            failConnection(problem.c_str());
            return;
        }
    }
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = transportProtocols();
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    // One connection (and the library's own wake-up pipe): without a limit
    // the library sizes its tables by the process's descriptor limit, a few
    // hundred KiB a socket at 20,000, megabytes where the limit is higher.
    info.fd_limit_per_thread = WebSocket::kContextDescriptors;
    // The context without the library's TLS global setup (see
    // prepareLibraryOnce), and its one vhost made apart with the option,
    // which there only takes the shared client TLS context.
    info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    errno = 0;
    {
        std::lock_guard<std::mutex> lock(contextMutex);
        context = lws_create_context(&info);
    }
    libraryRunning.store(context != nullptr, std::memory_order_relaxed);
    if (!context) {
        const std::string cause = std::string("the library could not make its connection context")
            + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        failConnection(cause.c_str());
        return;
    }
    info.options = 0;
    lws_vhost* const vhost = lws_create_vhost(context, &info);
    if (!vhost) {
        failConnection("the library could not make its client settings");
        return;
    }
    if (secure) {
        tls = SSL_new(tlsContext);
        tlsIn = BIO_new(BIO_s_mem());
        tlsOut = BIO_new(BIO_s_mem());
        if (!tls || !tlsIn || !tlsOut) {
            BIO_free(tlsIn);
            BIO_free(tlsOut);
            tlsIn = tlsOut = nullptr;
            failConnection("OpenSSL could not start a TLS connection");
            return;
        }
        SSL_set_bio(tls, tlsIn, tlsOut);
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
    unsigned char nonce[16];
    if (!randomBytes(nonce, sizeof nonce)) {
        failConnection("no random bytes for the opening request's key");
        return;
    }
    openingKey = base64(nonce, sizeof nonce);
    openingDeadline = std::chrono::steady_clock::now() + kOpeningTimeout;

    lws_client_connect_info connect;
    std::memset(&connect, 0, sizeof connect);
    connect.context = context;
    connect.vhost = vhost;
    connect.address = host.c_str();
    connect.port = static_cast<int>(port);
    connect.path = path.c_str();
    connect.host = host.c_str();
    connect.method = "RAW";
    connect.protocol = kTransportName;
    connect.local_protocol_name = kTransportName;
    connection = lws_client_connect_via_info(&connect);
    // The library reports most failures through the connection error
    // callback before it answers null; this covers the others.
    if (!connection)
        failConnection("the library could not start it");
}

bool WsWorker::step()
{
    const auto now = std::chrono::steady_clock::now();
    const int state = readyState.load();
    // Closed by its owner while connecting, or failed before a connection
    // came to be: nothing more to do.
    if (!context || !connection || connectionGone)
        return true;
    if (state == WebSocket::CLOSED && link < Link::Open)
        return true;
    if (state == WebSocket::CLOSING && !failing)
        return true;
    if (link < Link::Open && now >= openingDeadline) {
        failConnection(requestSent ? "the server did not answer the opening request in time"
                : tls && !tlsReady ? "the TLS handshake did not finish in time"
                                   : "it timed out before the opening request went out");
        return true;
    }
    if (state == kFinishing && now.time_since_epoch().count() >= deadline.load()) {
        logMessage("WebSocket: the connection to %s:%u did not finish its close within %lld ms; cut", host.c_str(),
            port, static_cast<long long>(WebSocket::kCloseGrace.count()));
        return true;
    }
    if (failing && now >= failDeadline)
        return true;
    // A close asked of an open connection: what was sent before it goes
    // out first, then the close frame (onWritable).
    if (state == kFinishing && link == Link::Open && !closeFrameWanted) {
        closeFrameWanted = true;
        closeStatus = kNormalClosure;
    }
    wakeAsked = false;
    bool writing = !pongs.empty() || (closeFrameWanted && !closeFrameWritten);
    if (!writing && link == Link::Open) {
        std::lock_guard<std::mutex> lock(workerMutex);
        writing = !workerList.empty();
    }
    if (writing)
        wantWritable();
    // Waits for the connection, a wake-up or the next deadline.
    auto until = now + kLongestWait;
    if (link < Link::Open)
        until = std::min(until, openingDeadline);
    if (state == kFinishing)
        until = std::min(
            until, std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(deadline.load())));
    if (failing)
        until = std::min(until, failDeadline);
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count() + 1000;
    lws_sul_schedule(context, 0, &timer, wakeTimerFired, std::max<lws_usec_t>(wait, 1000));
    lws_service(context, 0);
    return connectionGone;
}

void WsWorker::destroyContext()
{
    endTls();
    std::lock_guard<std::mutex> lock(contextMutex);
    if (context) {
        lws_sul_cancel(&timer);
        lws_context_destroy(context);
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
        reportFailure("connection to " + printableUrl() + " failed (" + cause + ")");
    post(WsThreadMessage::ERROR);
}

void WsWorker::failOpen(unsigned status, const std::string& what, const std::string& wrong)
{
    dropMessage();
    if (link == Link::Closing || link == Link::Closed || failing)
        return;
    // The owner closed meanwhile: its close frame (1000) gives way to the
    // one that says what was wrong; the owner hears nothing more.
    const bool ownerClosed = readyState.load() == kFinishing;
    if (!ownerClosed) {
        int expected = WebSocket::OPEN;
        if (!readyState.compare_exchange_strong(expected, WebSocket::CLOSING))
            return;
    }
    reportFailure(
        what + " from " + printableUrl() + wrong + "; connection closed with status " + std::to_string(status));
    if (!ownerClosed)
        post(WsThreadMessage::ERROR);
    failing = true;
    failDeadline = std::chrono::steady_clock::now() + WebSocket::kCloseGrace;
    closeFrameWanted = true;
    closeStatus = status;
    pongs.clear();
    wantWritable();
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
    // A connection that could not be made stays CLOSING; one that failed
    // once open has ended now. An owner that closed the socket has heard
    // its close already.
    int state = readyState.load();
    while ((state == WebSocket::CONNECTING || state == WebSocket::OPEN || (state == WebSocket::CLOSING && failing))
        && !readyState.compare_exchange_weak(state, WebSocket::CLOSED)) { }
    post(WsThreadMessage::CLOSED);
}

int WsWorker::onLibraryCallback(lws* wsi, int reason, void*, void* in, size_t length)
{
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        connectionGone = true;
        if (readyState != WebSocket::CONNECTING)
            break; // a close from this side while connecting
        std::string cause = tlsProblem;
        if (cause.empty())
            cause = in && length > 0
                ? std::string(static_cast<const char*>(in), strnlen(static_cast<const char*>(in), length))
                : in ? static_cast<const char*>(in)
                     : "the library gave no reason";
        failConnection(cause.c_str());
        break;
    }
    case LWS_CALLBACK_RAW_CONNECTED:
        if (tls)
            return startTls(wsi) ? 0 : -1;
        link = Link::Opening;
        lws_callback_on_writable(wsi);
        break;
    case LWS_CALLBACK_RAW_RX:
        if (!in || length == 0)
            break;
        return onConnectionBytes(wsi, static_cast<const unsigned char*>(in), length);
    case LWS_CALLBACK_RAW_WRITEABLE:
        return onWritable(wsi);
    case LWS_CALLBACK_RAW_CLOSE:
        connectionGone = true;
        connection = nullptr;
        dropMessage();
        if (link < Link::Open && readyState == WebSocket::CONNECTING)
            failConnection(requestSent ? "it ended waiting for the server's answer to the opening request"
                                       : "it ended before the opening request went out");
        break;
    case LWS_CALLBACK_WSI_DESTROY:
        if (wsi == connection) {
            connectionGone = true;
            connection = nullptr;
        }
        // The library ends a connection that times out while connecting
        // without a connection error.
        if (readyState == WebSocket::CONNECTING)
            failConnection(
                tlsProblem.empty() ? "it ended or timed out before the connection was made" : tlsProblem.c_str());
        break;
    default:
        break;
    }
    return 0;
}

bool WsWorker::randomBytes(unsigned char* bytes, size_t length)
{
    // The kernel's generator, a pool at a time. (OpenSSL's keeps a state of
    // its own on every thread that asks it: megabytes for many sockets.)
    while (length > 0) {
        if (randomLeft == 0) {
            // At most 256 bytes come whole, or not at all.
            if (getrandom(randomPool, sizeof randomPool, 0) != static_cast<ssize_t>(sizeof randomPool))
                return false;
            randomLeft = sizeof randomPool;
        }
        const size_t take = std::min(length, randomLeft);
        std::memcpy(bytes, randomPool + sizeof randomPool - randomLeft, take);
        randomLeft -= take;
        bytes += take;
        length -= take;
    }
    return true;
}

bool WsWorker::startTls(lws* wsi)
{
    SSL_set_app_data(tls, this);
    SSL_set_connect_state(tls);
    // The name the peer's certificate must hold: the host's, or its address.
    X509_VERIFY_PARAM* const check = SSL_get0_param(tls);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) != 1) {
        X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size());
        SSL_set_tlsext_host_name(tls, host.c_str());
    }
    static const unsigned char http11[] = "\x08http/1.1";
    SSL_set_alpn_protos(tls, http11, sizeof http11 - 1);
    return continueTls(wsi);
}

bool WsWorker::continueTls(lws* wsi)
{
    ERR_clear_error();
    int result;
    {
        // The peer's chain is built from the shared context's certificates,
        // and OpenSSL fills their cached fields (key identifiers, flags) on
        // first use: two handshakes on two workers would fill the same
        // certificate together. A step never waits on the network (the
        // connection's bytes come through memory), so one at a time costs
        // only the steps' own work.
        static std::mutex handshakeMutex;
        std::lock_guard<std::mutex> lock(handshakeMutex);
        result = SSL_do_handshake(tls);
    }
    if (!flushTls(wsi))
        return false;
    if (result == 1) {
        tlsReady = true;
        link = Link::Opening;
        lws_callback_on_writable(wsi);
        return true;
    }
    const int error = SSL_get_error(tls, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return true;
    if (tlsProblem.empty()) {
        const unsigned long code = ERR_peek_last_error();
        const char* const reason = code ? ERR_reason_error_string(code) : nullptr;
        tlsProblem = std::string("the TLS handshake failed: ") + (reason ? reason : "the server ended it");
    }
    ERR_clear_error();
    failConnection(tlsProblem.c_str());
    return false;
}

bool WsWorker::flushTls(lws* wsi)
{
    char* pending = nullptr;
    const long length = BIO_get_mem_data(tlsOut, &pending);
    if (length <= 0)
        return true;
    // The library keeps what the connection does not take at once and
    // writes it before anything else.
    const bool written
        = lws_write(wsi, reinterpret_cast<unsigned char*>(pending), static_cast<size_t>(length), LWS_WRITE_RAW) >= 0;
    (void)BIO_reset(tlsOut);
    return written;
}

int WsWorker::onConnectionBytes(lws* wsi, const unsigned char* bytes, size_t length)
{
    if (!tls)
        return onReceived(bytes, length) ? 0 : -1;
    if (BIO_write(tlsIn, bytes, static_cast<int>(length)) != static_cast<int>(length))
        return -1;
    if (!tlsReady)
        return continueTls(wsi) ? 0 : -1;
    return readTls(wsi);
}

int WsWorker::readTls(lws* wsi)
{
    // Everything that came is read: every record, however small. (A frame
    // of its own keeps this buffer off the stacks of plain sockets' workers.)
    unsigned char plain[kTlsReadBytes];
    for (;;) {
        ERR_clear_error();
        const int read = SSL_read(tls, plain, sizeof plain);
        if (read > 0) {
            if (!onReceived(plain, static_cast<size_t>(read)))
                return -1;
            continue;
        }
        const int error = SSL_get_error(tls, read);
        if (!flushTls(wsi))
            return -1;
        if (error == SSL_ERROR_WANT_READ)
            return 0;
        // The peer's close_notify, or a broken record: the connection ends.
        ERR_clear_error();
        return -1;
    }
}

bool WsWorker::sendBytes(lws* wsi, const unsigned char* bytes, size_t length)
{
    if (!tls)
        return lws_write(wsi, const_cast<unsigned char*>(bytes), length, LWS_WRITE_RAW) >= 0;
    ERR_clear_error();
    if (length > 0 && SSL_write(tls, bytes, static_cast<int>(length)) <= 0) {
        ERR_clear_error();
        return false;
    }
    return flushTls(wsi);
}

void WsWorker::endTlsSession(lws* wsi)
{
    if (tls && tlsReady && wsi) {
        SSL_shutdown(tls);
        flushTls(wsi);
    }
}

void WsWorker::endTls()
{
    if (tls) {
        SSL_free(tls); // and its BIOs
        tls = nullptr;
        tlsIn = tlsOut = nullptr;
    }
}

bool WsWorker::writeFrame(lws* wsi, unsigned opcode, bool final, const unsigned char* payload, size_t length)
{
    unsigned char mask[4];
    if (!randomBytes(mask, sizeof mask))
        return false;
    sendBuffer.resize(14 + length);
    unsigned char* out = sendBuffer.data();
    size_t at = 0;
    out[at++] = static_cast<unsigned char>((final ? 0x80 : 0) | opcode);
    if (length < 126) {
        out[at++] = static_cast<unsigned char>(0x80 | length);
    } else if (length <= 0xFFFF) {
        out[at++] = 0x80 | 126;
        out[at++] = static_cast<unsigned char>(length >> 8);
        out[at++] = static_cast<unsigned char>(length);
    } else {
        out[at++] = 0x80 | 127;
        for (int shift = 56; shift >= 0; shift -= 8)
            out[at++] = static_cast<unsigned char>(static_cast<uint64_t>(length) >> shift);
    }
    std::memcpy(out + at, mask, 4);
    at += 4;
    for (size_t i = 0; i < length; ++i)
        out[at + i] = payload[i] ^ mask[i & 3];
    at += length;
    return sendBytes(wsi, out, at);
}

int WsWorker::onWritable(lws* wsi)
{
    // Both close frames are out and written: the connection ends.
    if (link == Link::Closed && closeFrameWritten) {
        endTlsSession(wsi);
        return -1;
    }
    if (link == Link::Opening && !requestSent) {
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host;
        if (port != (secure ? 443u : 80u))
            request += ":" + std::to_string(port);
        request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + openingKey
            + "\r\nOrigin: " + host + "\r\nSec-WebSocket-Protocol: " + joinedNames(protocolNames)
            + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
        requestSent = true;
        auto* const bytes = reinterpret_cast<unsigned char*>(request.data());
        return sendBytes(wsi, bytes, request.size()) ? 0 : -1;
    }
    if (link < Link::Open)
        return 0;
    // The pongs first, each for its ping, then the messages; a control
    // frame may go between the fragments of a message.
    while (!pongs.empty() && !lws_send_pipe_choked(wsi)) {
        const std::string& pong = pongs.front();
        if (!writeFrame(wsi, kPong, true, reinterpret_cast<const unsigned char*>(pong.data()), pong.size()))
            return -1;
        pongs.pop_front();
    }
    const bool owner = !failing && (link == Link::Open);
    if (owner && !sendPass(wsi))
        return 0;
    if (!closeFrameWanted || closeFrameWritten || !pongs.empty() || lws_send_pipe_choked(wsi)) {
        if (!pongs.empty() || (closeFrameWanted && !closeFrameWritten))
            lws_callback_on_writable(wsi);
        return 0;
    }
    unsigned char status[2] = { static_cast<unsigned char>(closeStatus >> 8), static_cast<unsigned char>(closeStatus) };
    if (!writeFrame(wsi, kClose, true, status, closeStatus == 0 ? 0 : 2))
        return -1;
    closeFrameWritten = true;
    if (link == Link::Open)
        link = Link::Closing;
    else if (link == Link::Closed)
        // The answer to the peer's close: once it has gone, the connection
        // ends.
        lws_callback_on_writable(wsi);
    return 0;
}

bool WsWorker::sendPass(lws* wsi)
{
    std::lock_guard<std::mutex> lock(workerMutex);
    // Fragments go out for as long as the connection takes them.
    while (!workerList.empty() && !lws_send_pipe_choked(wsi)) {
        WsThreadMessage& message = *workerList.front();
        WebSocket::Payload& payload = *message.payload;
        const int remaining = payload.length - payload.sent;
        const int n = std::min(remaining, WebSocket::kFragmentSize);
        const unsigned opcode = payload.sent != 0        ? kContinuation
            : message.kind == WsThreadMessage::SEND_TEXT ? kText
                                                         : kBinary;
        if (!writeFrame(wsi, opcode, remaining == n,
                reinterpret_cast<const unsigned char*>(payload.bytes) + payload.sent, static_cast<size_t>(n)))
            break;
        payload.sent += n;
        if (payload.sent == payload.length) {
            countQueued(message, -1);
            workerList.pop_front();
        }
    }
    // A write the library holds in part leaves the connection choked.
    const bool written = workerList.empty() && !lws_send_pipe_choked(wsi);
    if (!written)
        lws_callback_on_writable(wsi);
    return written;
}

bool WsWorker::onReceived(const unsigned char* bytes, size_t length)
{
    size_t used = 0;
    if (link == Link::Opening) {
        readAnswer(bytes, length, used);
        if (link != Link::Open)
            return readyState.load() == WebSocket::CONNECTING;
    }
    if (link == Link::Closed)
        return true;
    readFrames(bytes + used, length - used);
    return true;
}

void WsWorker::readAnswer(const unsigned char* bytes, size_t length, size_t& used)
{
    // The answer's head ends with an empty line; the frames may follow it
    // in the same read.
    const size_t before = answer.size();
    answer.append(reinterpret_cast<const char*>(bytes), std::min(length, kLongestOpeningAnswer + 4 - before));
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) {
        used = length;
        if (answer.size() > kLongestOpeningAnswer)
            failConnection("the server's answer to the opening request is too long");
        return;
    }
    used = end + 4 - before;
    const std::string problem = checkAnswer(answer.substr(0, end));
    answer.clear();
    answer.shrink_to_fit();
    if (!problem.empty()) {
        failConnection(problem.c_str());
        return;
    }
    int expected = WebSocket::CONNECTING;
    if (!readyState.compare_exchange_strong(expected, WebSocket::OPEN)) {
        // Closed by its owner while the answer was on its way.
        return;
    }
    link = Link::Open;
    post(WsThreadMessage::OPENED);
    wantWritable();
}

std::string WsWorker::checkAnswer(const std::string& head) const
{
    const size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    if (statusLine.compare(0, 5, "HTTP/") != 0)
        return "the server's answer to the opening request is not HTTP";
    const size_t space = statusLine.find(' ');
    const std::string status = space == std::string::npos ? std::string() : trimmed(statusLine.substr(space + 1));
    if (status.compare(0, 3, "101") != 0) {
        std::string shown;
        for (const char c : status.substr(0, 80))
            shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        return "the server answered the opening request with HTTP " + shown + " rather than switching protocols";
    }
    std::map<std::string, std::string> headers;
    size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        size_t next = head.find("\r\n", at);
        if (next == std::string::npos)
            next = head.size();
        const std::string line = head.substr(at, next - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string& value = headers[lowered(trimmed(line.substr(0, colon)))];
            value += (value.empty() ? "" : ", ") + trimmed(line.substr(colon + 1));
        }
        at = next + 2;
    }
    if (lowered(headers["upgrade"]) != "websocket")
        return "the server's answer does not upgrade the connection to a WebSocket";
    if (!hasToken(headers["connection"], "upgrade"))
        return "the server's answer has no \"Connection: Upgrade\"";
    if (headers["sec-websocket-accept"] != expectedAccept(openingKey))
        return "the server's answer holds the wrong Sec-WebSocket-Accept";
    if (!headers["sec-websocket-extensions"].empty())
        return "the server's answer names an extension that was not offered";
    if (const std::string chosen = headers["sec-websocket-protocol"];
        !chosen.empty() && std::find(protocolNames.begin(), protocolNames.end(), chosen) == protocolNames.end())
        return "the server chose the sub-protocol \"" + chosen + "\", which was not offered";
    return std::string();
}

void WsWorker::readFrames(const unsigned char* bytes, size_t length)
{
    size_t at = 0;
    while (at < length && link != Link::Closed) {
        if (!inPayload) {
            // The header: two bytes, then the extended length.
            header[headerHave++] = bytes[at++];
            size_t need = 2;
            if (headerHave >= 2) {
                const unsigned shortLength = header[1] & 0x7F;
                need += shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
                need += (header[1] & 0x80) ? 4 : 0;
            }
            if (headerHave < need)
                continue;
            onFrameHeader();
            if (link == Link::Closed)
                return;
            if (frameLeft == 0)
                onFrameEnd();
            continue;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(frameLeft, length - at));
        onPayload(bytes + at, take);
        at += take;
        if (frameLeft == 0)
            onFrameEnd();
    }
}

void WsWorker::onFrameHeader()
{
    headerHave = 0;
    frameFinal = (header[0] & 0x80) != 0;
    frameOpcode = header[0] & 0x0F;
    const unsigned shortLength = header[1] & 0x7F;
    uint64_t length = shortLength;
    if (shortLength == 126) {
        length = (uint64_t(header[2]) << 8) | header[3];
    } else if (shortLength == 127) {
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | header[2 + i];
    }
    frameLeft = length;
    inPayload = true;
    // While its own close frame waits for the peer's, this side reads on
    // for that close and keeps nothing else.
    const bool control = (frameOpcode & 0x8) != 0;
    if (control)
        controlPayload.clear();
    // Once this side has closed or failed the connection, frames are only
    // read through, for the peer's close frame that answers.
    if (link == Link::Closing || failing)
        return;
    char what[96];
    if (header[0] & 0x70) {
        std::snprintf(what, sizeof what, " has reserved bits set (0x%02X)", header[0] & 0x70);
        return failOpen(kProtocolError, "a frame", what);
    }
    if ((frameOpcode > kBinary && frameOpcode < kClose) || frameOpcode > kPong) {
        std::snprintf(what, sizeof what, " has the reserved opcode %u", frameOpcode);
        return failOpen(kProtocolError, "a frame", what);
    }
    if (header[1] & 0x80)
        return failOpen(kProtocolError, "a frame", " is masked (a server's frames never are)");
    if (shortLength == 127 && (header[2] & 0x80))
        return failOpen(kProtocolError, "a frame", "'s length has its highest bit set");
    if (control) {
        if (!frameFinal)
            return failOpen(kProtocolError, "a control frame", " is fragmented");
        if (length > 125) {
            std::snprintf(
                what, sizeof what, " is %llu bytes long (at most 125)", static_cast<unsigned long long>(length));
            return failOpen(kProtocolError, "a control frame", what);
        }
        return;
    }
    if (frameOpcode == kContinuation && !messageOpen)
        return failOpen(kProtocolError, "a continuation frame", " has no message to continue");
    if (frameOpcode != kContinuation && messageOpen)
        return failOpen(kProtocolError, "a new message", " begins inside an unfinished one");
    if (frameOpcode != kContinuation) {
        messageOpen = true;
        messageBinary = frameOpcode == kBinary;
        utf8Checked = 0;
    }
    const size_t limit = maxMessageSize.load();
    const size_t held = message.length();
    if (length > limit - held) {
        std::snprintf(what, sizeof what, " is larger than %zu bytes", limit);
        return failOpen(kMessageTooBig, "a message", what);
    }
    // The frame's size is known from its header: room for all of it at once.
    // Further frames double the room, up to the bound.
    if (!message.reserve(held + static_cast<size_t>(length), std::min(message.capacity() * 2, limit + 1))) {
        std::snprintf(what, sizeof what, " needs %llu bytes, and there is no memory for them",
            static_cast<unsigned long long>(held + length));
        return failOpen(kMessageTooBig, "a message", what);
    }
    countReceiving();
}

void WsWorker::onPayload(const unsigned char* bytes, size_t length)
{
    frameLeft -= length;
    if ((frameOpcode & 0x8) != 0) {
        // A close frame read through after a failure may be of any length:
        // its status is all that counts.
        if (controlPayload.size() < 125)
            controlPayload.append(
                reinterpret_cast<const char*>(bytes), std::min<size_t>(length, 125 - controlPayload.size()));
        return;
    }
    if (failing || link != Link::Open)
        return;
    message.append(reinterpret_cast<const char*>(bytes), length);
    if (!messageBinary && !checkUtf8(false))
        failOpen(kInvalidPayload, "a text message", " is not valid UTF-8");
}

void WsWorker::onFrameEnd()
{
    inPayload = false;
    if ((frameOpcode & 0x8) != 0) {
        onControlFrame();
        return;
    }
    if (failing || link != Link::Open || !frameFinal)
        return;
    messageOpen = false;
    if (!messageBinary && !checkUtf8(true)) {
        failOpen(kInvalidPayload, "a text message", " is not valid UTF-8");
        return;
    }
    auto payload = std::make_unique<WebSocket::Payload>();
    payload->length = static_cast<int>(message.length());
    payload->binary = messageBinary;
    if (message.capacity() == 0)
        message.reserve(0, 1);
    payload->bytes = message.take();
    utf8Checked = 0;
    countReceiving();
    post(WsThreadMessage::RECEIVED, std::move(payload));
}

void WsWorker::onControlFrame()
{
    switch (frameOpcode) {
    case kPing:
        // Every ping gets its pong, however many come in one read. A peer
        // that pings faster than it reads holds at most kPendingPongs of
        // them: the oldest go, the latest is always answered.
        if (link == Link::Open && !failing) {
            if (pongs.size() == kPendingPongs)
                pongs.pop_front();
            pongs.push_back(controlPayload);
            wantWritable();
        }
        break;
    case kClose:
        onPeerClose();
        break;
    default:
        break; // a pong: nothing to do
    }
    controlPayload.clear();
}

void WsWorker::onPeerClose()
{
    // The answer to this side's close (or to its failure): the closing
    // handshake is over.
    if (link == Link::Closing || failing) {
        link = Link::Closed;
        if (closeFrameWritten) {
            endTlsSession(connection);
            connectionGone = true;
        } else {
            // This side's close frame still goes out first.
            wantWritable();
        }
        return;
    }
    const size_t length = controlPayload.size();
    const auto* const bytes = reinterpret_cast<const unsigned char*>(controlPayload.data());
    unsigned status = 0;
    // A malformed close is answered with the status that says why; the
    // peer has closed already, so the connection ends once that has gone.
    const auto refuse = [this](unsigned why, const char* wrong) {
        failOpen(why, "a close frame", wrong);
        link = Link::Closed;
    };
    if (length == 1)
        return refuse(kProtocolError, " has a 1-byte payload");
    if (length >= 2) {
        status = (unsigned(bytes[0]) << 8) | bytes[1];
        if (!isValidPeerCloseStatus(status)) {
            char what[80];
            std::snprintf(what, sizeof what, " carries the status %u, which no endpoint may send", status);
            return refuse(kProtocolError, what);
        }
        if (utf8Check(bytes + 2, length - 2) != 0)
            return refuse(kInvalidPayload, "'s reason is not valid UTF-8");
    }
    // A sound close: answered with its status, and the owner hears the
    // close at once; the connection ends once the answer has gone.
    // The pongs of the pings that came before it still go out first.
    dropMessage();
    closeFrameWanted = true;
    closeStatus = status;
    link = Link::Closed;
    postClosed();
    wantWritable();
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
}

void WebSocket::onUIThreadMessage(WsThreadMessage* message)
{
    _heard = true;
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
