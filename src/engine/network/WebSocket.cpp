#include "engine/network/WebSocket.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"

#include <libwebsockets.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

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

Scheduler* mainScheduler()
{
    return Director::getInstance()->getScheduler();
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

} // namespace

// --- WsThreadHelper ---------------------------------------------------------

WsThreadHelper::WsThreadHelper()
{
    mainScheduler()->scheduleUpdate(this, 0, false);
}

WsThreadHelper::~WsThreadHelper()
{
    mainScheduler()->unscheduleAllForTarget(this);
    joinWorker();
}

bool WsThreadHelper::startWorker(WebSocket* socket)
{
    _socket = socket;
    _worker = std::make_unique<std::thread>(&WsThreadHelper::workerEntry, this);
    return true;
}

void WsThreadHelper::joinWorker()
{
    if (_worker && _worker->joinable() && _worker->get_id() != std::this_thread::get_id())
        _worker->join();
}

void WsThreadHelper::countQueued(const WsThreadMessage& message, int sign)
{
    if (!message.payload)
        return;
    const size_t bytes = static_cast<size_t>(message.payload->length);
    if (sign > 0)
        _queuedBytes.fetch_add(bytes, std::memory_order_relaxed);
    else
        _queuedBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

void WsThreadHelper::postToMainThread(std::unique_ptr<WsThreadMessage> message)
{
    std::lock_guard<std::mutex> lock(_mainThreadMutex);
    countQueued(*message, 1);
    _mainThreadList.push_back(std::move(message));
}

void WsThreadHelper::postToWorker(std::unique_ptr<WsThreadMessage> message)
{
    std::lock_guard<std::mutex> lock(_workerMutex);
    countQueued(*message, 1);
    _workerList.push_back(std::move(message));
}

void WsThreadHelper::update(float)
{
    std::unique_ptr<WsThreadMessage> message;
    {
        std::lock_guard<std::mutex> lock(_mainThreadMutex);
        if (_mainThreadList.empty())
            return;
        message = std::move(_mainThreadList.front());
        _mainThreadList.pop_front();
        countQueued(*message, -1);
    }
    if (!_socket)
        return;
    // The delegate may delete the socket (and so release this helper) while
    // it handles the message: keep the helper until the call is over.
    retain();
    _socket->onUIThreadMessage(message.get());
    release();
}

void WsThreadHelper::workerEntry()
{
    _socket->onWorkerStarted();
    while (!_quitRequested) {
        if (_socket->onWorkerLoop())
            break;
    }
    // A connection the peer ended leaves the library context behind.
    _socket->destroyContext();
}

// --- WebSocket --------------------------------------------------------------

WebSocket::WebSocket() = default;

WebSocket::~WebSocket()
{
    close();
    if (_helper) {
        _helper->joinWorker();
        _helper->_socket = nullptr;
        _helper->release();
    }
}

size_t WebSocket::heldBytes() const
{
    size_t bytes = sizeof(WebSocket) + sizeof(WsThreadHelper) + LWS_PRE + kFragmentSize + 4
        + _receivingBytes.load(std::memory_order_relaxed);
    if (_libraryRunning.load(std::memory_order_relaxed))
        bytes += kLibraryBytes;
    if (_helper)
        bytes += _helper->queuedBytes();
    return bytes;
}

void WebSocket::countReceiving()
{
    _receivingBytes.store(_received.capacity(), std::memory_order_relaxed);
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
    Address address = parseUrl(url);
    _host = std::move(address.host);
    _port = address.port;
    _path = std::move(address.path);
    _secure = address.secure ? 1 : 0;

    _protocolNames.clear();
    if (protocols && !protocols->empty())
        _protocolNames = *protocols;
    else
        _protocolNames.push_back("default-protocol");
    _protocols = std::make_unique<lws_protocols[]>(_protocolNames.size() + 1);
    for (size_t i = 0; i < _protocolNames.size(); ++i) {
        lws_protocols& entry = _protocols[i];
        std::memset(&entry, 0, sizeof entry);
        entry.name = _protocolNames[i].c_str();
        entry.callback = [](lws* connection, lws_callback_reasons reason, void* user, void* in, size_t length) {
            return libraryCallback(connection, static_cast<int>(reason), user, in, length);
        };
    }
    std::memset(&_protocols[_protocolNames.size()], 0, sizeof(lws_protocols));

    _helper = new WsThreadHelper();
    _helper->startWorker(this);
    return true;
}

std::string WebSocket::getProtocolText() const
{
    std::string text;
    for (const std::string& name : _protocolNames) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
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
    if (_readyState != OPEN || !_helper)
        return;
    if (length > static_cast<unsigned int>(INT32_MAX)) {
        logMessage("WebSocket: a message of %u bytes is too long to send; dropped", length);
        return;
    }
    auto message = std::make_unique<WsThreadMessage>();
    message->kind = binary ? WsThreadMessage::SEND_BINARY : WsThreadMessage::SEND_TEXT;
    message->payload = std::make_unique<Payload>();
    message->payload->bytes = new char[length > 0 ? length : 1];
    if (length > 0)
        std::memcpy(message->payload->bytes, data, length);
    message->payload->length = static_cast<int>(length);
    _helper->postToWorker(std::move(message));
}

void WebSocket::close()
{
    if (!_helper)
        return;
    mainScheduler()->unscheduleAllForTarget(_helper);
    int state = _readyState.load();
    if (state == CLOSING || state == CLOSED)
        return;
    // The worker may move the state meanwhile (an error, a close by the
    // peer); only the first change away from connecting or open counts.
    while (!_readyState.compare_exchange_weak(state, CLOSED)) {
        if (state == CLOSING || state == CLOSED)
            return;
    }
    _helper->joinWorker();
    if (_delegate)
        _delegate->onClose(this);
}

void WebSocket::onWorkerStarted()
{
    lws_set_log_level(LLL_ERR, nullptr);
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = _protocols.get();
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    // One connection (and the library's own wake-up pipe): without a limit
    // the library sizes its tables by the process's descriptor limit, a few
    // hundred KiB a socket at 20,000, megabytes where the limit is higher.
    info.fd_limit_per_thread = kContextDescriptors;
    // Plain sockets leave TLS alone: the library's TLS setup and teardown,
    // run by several sockets at once, leaks its certificate store.
    info.options = _secure ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0;
    std::string caFile;
    {
        std::lock_guard<std::mutex> lock(settingsMutex());
        caFile = caFileSetting();
    }
    if (!caFile.empty())
        info.client_ssl_ca_filepath = caFile.c_str();
    _context = lws_create_context(&info);
    _libraryRunning.store(_context != nullptr, std::memory_order_relaxed);
    if (!_context) {
        logMessage("WebSocket: cannot create the connection context for %s", _host.c_str());
        failConnection();
        return;
    }
    int expected = CONNECTING;
    _readyState.compare_exchange_strong(expected, CONNECTING);

    if (_host.empty() || _port == 0) {
        logMessage("WebSocket: the URL names no host or port to connect to");
        failConnection();
        return;
    }

    const std::string protocolText = getProtocolText();
    // The host, the path and the protocol names go into the request as they
    // stand: a line break would add header lines of the caller's (or a
    // server's, through a Socket.IO session id), a blank end the path.
    if (!fitsRequest(_host, false) || !fitsRequest(_path, false) || !fitsRequest(protocolText, true)) {
        logMessage("WebSocket: the URL or a protocol name holds a control character or a blank, which would change "
                   "the request; not connecting");
        failConnection();
        return;
    }
    lws_client_connect_info connect;
    std::memset(&connect, 0, sizeof connect);
    connect.context = _context;
    connect.address = _host.c_str();
    connect.port = static_cast<int>(_port);
    connect.ssl_connection = _secure ? LCCSCF_USE_SSL : 0;
    connect.path = _path.c_str();
    connect.host = _host.c_str();
    connect.origin = _host.c_str();
    connect.protocol = protocolText.c_str();
    connect.ietf_version_or_minus_one = -1;
    _connection = lws_client_connect_via_info(&connect);
    if (!_connection)
        failConnection();
}

bool WebSocket::onWorkerLoop()
{
    const int state = _readyState.load();
    if (state == CLOSING || state == CLOSED) {
        destroyContext();
        // A context that never came to be reports no teardown of its own.
        if (_readyState == CLOSING)
            postClosed();
        return true;
    }
    for (int pass = 0; _context && pass < kServicePassesWhileReceiving; ++pass) {
        _receivedInPass = false;
        lws_service(_context, -1);
        const int now = _readyState.load();
        if (!_receivedInPass || now == CLOSING || now == CLOSED)
            break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerSleepMilliseconds));
    return false;
}

void WebSocket::onWorkerEnded() { }

void WebSocket::destroyContext()
{
    if (_context) {
        lws_context* context = _context;
        lws_context_destroy(context);
        _context = nullptr;
        _connection = nullptr;
        _libraryRunning.store(false, std::memory_order_relaxed);
    }
}

void WebSocket::failConnection()
{
    int expected = CONNECTING;
    if (!_readyState.compare_exchange_strong(expected, CLOSING)) {
        // An open connection broken by bad data ends the same way.
        expected = OPEN;
        if (!_readyState.compare_exchange_strong(expected, CLOSING))
            return;
    }
    auto message = std::make_unique<WsThreadMessage>();
    message->kind = WsThreadMessage::ERROR;
    _helper->postToMainThread(std::move(message));
}

void WebSocket::postClosed()
{
    if (_closePosted)
        return;
    _closePosted = true;
    auto message = std::make_unique<WsThreadMessage>();
    message->kind = WsThreadMessage::CLOSED;
    _helper->postToMainThread(std::move(message));
}

int WebSocket::libraryCallback(lws* connection, int reason, void*, void* in, size_t length)
{
    lws_context* context = lws_get_context(connection);
    auto* socket = context ? static_cast<WebSocket*>(lws_context_user(context)) : nullptr;
    if (!socket)
        return 0;
    // A callback that must drop the connection asks for it through the
    // close step of the library.
    socket->onLibraryCallback(connection, reason, in, length);
    return 0;
}

void WebSocket::onLibraryCallback(lws* connection, int reason, void* in, size_t length)
{
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        if (_readyState != CONNECTING)
            break; // a close from this side while connecting
        logMessage("WebSocket: connection to %s:%u failed (%s)", _host.c_str(), _port,
            in ? static_cast<const char*>(in) : "no reason");
        failConnection();
        break;
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
        int expected = CONNECTING;
        if (_readyState.compare_exchange_strong(expected, OPEN)) {
            lws_callback_on_writable(connection);
            auto message = std::make_unique<WsThreadMessage>();
            message->kind = WsThreadMessage::OPENED;
            _helper->postToMainThread(std::move(message));
        }
        break;
    }
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED: {
        _helper->requestQuit();
        int state = _readyState.load();
        while (state != CLOSED && !_readyState.compare_exchange_weak(state, CLOSED)) { }
        if (state != CLOSED)
            postClosed();
        break;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE:
        if (_readyState == OPEN)
            receive(connection, in, length);
        break;
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        if (_readyState == OPEN)
            sendPass(connection);
        break;
    case LWS_CALLBACK_PROTOCOL_DESTROY: {
        const int state = _readyState.load();
        if (state == CONNECTING)
            failConnection();
        if (_readyState.load() == CLOSING)
            postClosed();
        break;
    }
    case LWS_CALLBACK_WSI_DESTROY:
        if (_readyState == CONNECTING)
            failConnection();
        break;
    default:
        break;
    }
}

void WebSocket::receive(lws* connection, const void* in, size_t length)
{
    _receivedInPass = true;
    const size_t remaining = lws_remaining_packet_payload(connection);
    // An empty frame is an empty message; an empty chunk of a longer frame
    // brings nothing.
    if (!in || length < 1) {
        if (!_received.empty() || remaining != 0)
            return;
        length = 0;
    }
    const size_t limit = maxMessageSize.load();
    if (_received.size() + length > limit || remaining > limit - (_received.size() + length)) {
        logMessage(
            "WebSocket: a frame from %s:%u is larger than %zu bytes; connection closed", _host.c_str(), _port, limit);
        dropConnection(connection, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE);
        return;
    }
    const char* bytes = static_cast<const char*>(in);
    if (length > 0) {
        _received.insert(_received.end(), bytes, bytes + length);
        countReceiving();
    }
    _pendingFrameBytes = remaining;
    if (_pendingFrameBytes != 0)
        return;

    const bool binary = lws_frame_is_binary(connection) != 0;
    if (!binary) {
        // A frame may end inside a character only when more frames of
        // the message follow; that start is checked with the next frame.
        std::string checked = _utf8Tail;
        checked.append(_received.begin(), _received.end());
        const int open = utf8Check(reinterpret_cast<const unsigned char*>(checked.data()), checked.size());
        const bool final = lws_is_final_fragment(connection) != 0;
        if (open < 0 || (open > 0 && final)) {
            logMessage(
                "WebSocket: a text frame from %s:%u is not valid UTF-8; connection closed", _host.c_str(), _port);
            dropConnection(connection, LWS_CLOSE_STATUS_INVALID_PAYLOAD);
            return;
        }
        _utf8Tail = open > 0 ? checked.substr(checked.size() - static_cast<size_t>(open)) : std::string();
    }

    auto message = std::make_unique<WsThreadMessage>();
    message->kind = WsThreadMessage::RECEIVED;
    message->payload = std::make_unique<Payload>();
    Payload& payload = *message->payload;
    payload.length = static_cast<int>(_received.size());
    payload.binary = binary;
    payload.bytes = new char[_received.size() + 1];
    if (!_received.empty())
        std::memcpy(payload.bytes, _received.data(), _received.size());
    if (!binary)
        payload.bytes[_received.size()] = '\0';
    _helper->postToMainThread(std::move(message));
    _received.clear();
    _received.shrink_to_fit();
    countReceiving();
    _pendingFrameBytes = 0;
}

void WebSocket::dropConnection(lws* connection, int status)
{
    _received.clear();
    _received.shrink_to_fit();
    countReceiving();
    _pendingFrameBytes = 0;
    _utf8Tail.clear();
    lws_close_reason(connection, static_cast<lws_close_status>(status), nullptr, 0);
    // The worker destroys the context at its next step, which ends the
    // connection; nothing more is read meanwhile.
    failConnection();
}

void WebSocket::sendPass(lws* connection)
{
    std::lock_guard<std::mutex> lock(_helper->_workerMutex);
    auto& list = _helper->_workerList;
    _sendBuffer.resize(LWS_PRE + kFragmentSize + 4);
    unsigned char* const fragment = _sendBuffer.data() + LWS_PRE;
    // Fragments go out for as long as the connection takes them. One
    // fragment a pass made a long message wait a service step and the
    // worker's rest for every 2048 bytes: seconds a megabyte.
    while (!list.empty() && !lws_send_pipe_choked(connection)) {
        WsThreadMessage& message = *list.front();
        Payload& payload = *message.payload;
        const int remaining = payload.length - payload.sent;
        const int n = std::min(remaining, kFragmentSize);
        if (n > 0)
            std::memcpy(fragment, payload.bytes + payload.sent, static_cast<size_t>(n));
        int flags;
        if (payload.sent == 0) {
            flags = message.kind == WsThreadMessage::SEND_TEXT ? LWS_WRITE_TEXT : LWS_WRITE_BINARY;
            if (payload.length > kFragmentSize)
                flags |= LWS_WRITE_NO_FIN;
        } else {
            flags = LWS_WRITE_CONTINUATION;
            if (remaining != n)
                flags |= LWS_WRITE_NO_FIN;
        }
        if (lws_write(connection, fragment, static_cast<size_t>(n), static_cast<lws_write_protocol>(flags)) < 0)
            break;
        payload.sent += n;
        if (payload.sent == payload.length) {
            _helper->countQueued(message, -1);
            list.pop_front();
        }
    }
    lws_callback_on_writable(connection);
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
        if (_helper)
            _helper->joinWorker();
        _delegate->onClose(this);
        break;
    default:
        break;
    }
}

} // namespace calyx::network
