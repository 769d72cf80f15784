#include "engine/network/SocketIO.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace calyx::network {

namespace {

Scheduler* mainScheduler()
{
    return Director::getInstance()->getScheduler();
}

// Keeps a Ref alive for a scope: callbacks may give up the last reference
// of the object whose member is running.
class KeepAlive {
public:
    // A null object is allowed and kept by nobody.
    explicit KeepAlive(Ref* object)
        : _object(object)
    {
        if (_object)
            _object->retain();
    }
    ~KeepAlive()
    {
        if (_object)
            _object->release();
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    Ref* _object;
};

// The endpoint part of a packet: empty for "/".
std::string endpointPart(const std::string& path)
{
    return path == "/" ? std::string() : path;
}

// The clients of a table, retained, so that callbacks may change the table
// while they are told something.
std::vector<SIOClient*> retainedClients(const Map<std::string, SIOClient*>& table)
{
    std::vector<SIOClient*> clients;
    clients.reserve(table.size());
    for (const auto& entry : table) {
        entry.second->retain();
        clients.push_back(entry.second);
    }
    return clients;
}

void releaseAll(const std::vector<SIOClient*>& clients)
{
    for (SIOClient* client : clients)
        client->release();
}

// A server's text for a log line: quoted, at most 64 bytes of it, each byte
// outside printable ASCII (a line break among them) written as \xNN.
std::string quotedForLog(const std::string& text)
{
    constexpr size_t kShown = 64;
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    quoted += text.size() > kShown ? "\"..." : "\"";
    return quoted;
}

} // namespace

// --- SocketIO ---------------------------------------------------------------

SocketIO* SocketIO::getInstance()
{
    static SocketIO* instance = new SocketIO();
    return instance;
}

SocketIO::Address SocketIO::parseUri(const std::string& uri)
{
    Address address;
    std::string text = uri;
    const size_t scheme = text.find("//");
    if (scheme != std::string::npos)
        text.erase(0, scheme + 2);
    const size_t slash = text.find('/');
    std::string authority = text.substr(0, slash);
    if (slash != std::string::npos)
        address.path = text.substr(slash);
    const size_t colon = authority.find(':');
    if (colon != std::string::npos) {
        const int port = sioLeadingNumber(authority, colon + 1);
        address.port = port > 0 && port <= 65535 ? port : 0;
        if (address.port == 0)
            logMessage("SocketIO: the URI %s names no usable port", uri.c_str());
        authority.erase(colon);
    }
    address.host = authority;
    return address;
}

SIOClient* SocketIO::connect(const std::string& uri, SIODelegate& delegate)
{
    const Address address = parseUri(uri);
    const std::string key = address.host + ":" + std::to_string(address.port);

    // The connection is in the table from its creation: an endpoint asked
    // for while its handshake or transport is still under way joins it, and
    // its "1::" goes out when the transport opens.
    SIOClientImpl* socket = findSocket(key);
    const bool fresh = !socket;
    if (fresh) {
        socket = SIOClientImpl::init(address.host, address.port);
        putSocket(key, socket);
    } else if (SIOClient* existing = socket->findClient(address.path)) {
        return existing;
    }
    auto* client = new SIOClient(address.host, address.port, address.path, socket, delegate);
    socket->putClient(address.path, client);
    if (fresh)
        socket->handshake();
    else if (socket->isConnected())
        socket->connectToEndpoint(address.path);
    return client;
}

void SocketIO::putSocket(const std::string& key, SIOClientImpl* socket)
{
    if (!socket)
        return;
    socket->retain();
    SIOClientImpl*& slot = _sockets[key];
    SIOClientImpl* old = slot;
    slot = socket;
    if (old)
        old->release();
}

void SocketIO::dropSocket(const std::string& key)
{
    auto found = _sockets.find(key);
    if (found == _sockets.end())
        return;
    SIOClientImpl* socket = found->second;
    _sockets.erase(found);
    socket->release();
}

SIOClientImpl* SocketIO::findSocket(const std::string& key) const
{
    auto found = _sockets.find(key);
    return found == _sockets.end() ? nullptr : found->second;
}

// --- SIOClientImpl ----------------------------------------------------------

SIOClientImpl::SIOClientImpl(const std::string& host, int port)
    : _port(port)
    , _host(host)
    , _address(host + ":" + std::to_string(port))
{
}

SIOClientImpl* SIOClientImpl::init(const std::string& host, int port)
{
    auto* socket = new SIOClientImpl(host, port);
    logMessage("SIOClientImpl::init() successful");
    return socket;
}

SIOClientImpl::~SIOClientImpl()
{
    // Alive connections hold a reference on themselves, so the transport is
    // closed or failed by now, and its close cannot call back.
    mainScheduler()->unscheduleAllForTarget(this);
    for (auto& entry : _clients)
        entry.second->detachFromConnection();
    _clients.clear();
    delete _socket;
}

void SIOClientImpl::handshake()
{
    logMessage("SIOClientImpl::handshake() called");
    auto* request = new HttpRequest();
    request->setUrl("http://" + _address + "/socket.io/1");
    request->setRequestType(HttpRequest::Type::GET);
    // The request keeps the connection until its answer has been handled
    // (or dropped unanswered).
    retain();
    std::shared_ptr<SIOClientImpl> holder(this, [](SIOClientImpl* socket) {
        // A request dropped unanswered (the HTTP client or the scheduler
        // ended) never opens this connection: later asks must not join it.
        if (!socket->_handshakeAnswered)
            socket->leaveTable();
        socket->release();
    });
    request->setResponseCallback(
        [holder](HttpClient* client, HttpResponse* response) { holder->handshakeResponse(client, response); });
    request->setTag("handshake");
    logMessage("SIOClientImpl::handshake() waiting");
    HttpClient::getInstance()->send(request);
    request->release();
}

void SIOClientImpl::handshakeResponse(HttpClient*, HttpResponse* response)
{
    logMessage("SIOClientImpl::handshakeResponse() called");
    if (!response)
        return;
    _handshakeAnswered = true;
    HttpRequest* request = response->getHttpRequest();
    if (request && !request->getTag().empty())
        logMessage("%s completed", request->getTag().c_str());
    logMessage("response code: %ld", static_cast<long>(response->getResponseCode()));
    if (!_alive) {
        logMessage("SIOClientImpl::handshakeResponse() the connection was ended meanwhile");
        return;
    }

    if (!response->isSucceed()) {
        logMessage("SIOClientImpl::handshake() failed");
        logMessage("error buffer: %s", response->getErrorBuffer().c_str());
        tellHandshakeFailed(response->getErrorBuffer());
        return;
    }

    logMessage("SIOClientImpl::handshake() succeeded");
    const std::vector<char>* data = response->getResponseData();
    // Text up to the first NUL, as the server's answer is text.
    std::string body(data->begin(), data->end());
    body = body.substr(0, std::strlen(body.c_str()));
    logMessage("SIOClientImpl::handshake() dump data: %s", body.c_str());

    const SIOHandshake answer = parseHandshake(body);
    // The id goes into the transport's request line as it stands. No id at
    // all asks for the bare transport path, which changes nothing else.
    if (!answer.sessionId.empty() && !sioIsPlainToken(answer.sessionId)) {
        logMessage("SocketIO: the handshake of %s names the session id %s, which is no plain token; not connecting",
            _address.c_str(), quotedForLog(answer.sessionId).c_str());
        tellHandshakeFailed("the handshake named a session id that is no plain token");
        return;
    }
    _sessionId = answer.sessionId;
    _heartbeat = answer.heartbeatTimeout;
    _closeTimeout = answer.closeTimeout;
    openSocket();
}

void SIOClientImpl::tellHandshakeFailed(const std::string& text)
{
    KeepAlive keep(this);
    // The connection will never open: a later ask, also one from inside an
    // error callback, starts a new one. The clients here stay on this one
    // until they are disconnected.
    leaveTable();
    const std::vector<SIOClient*> clients = retainedClients(_clients);
    for (SIOClient* client : clients) {
        if (client->getDelegate())
            client->getDelegate()->onError(client, text);
    }
    releaseAll(clients);
}

void SIOClientImpl::openSocket()
{
    logMessage("SIOClientImpl::openSocket() called");
    delete _socket;
    _socket = new WebSocket();
    if (!_socket->init(*this, _address + "/socket.io/1/websocket/" + _sessionId)) {
        delete _socket;
        _socket = nullptr;
    }
}

void SIOClientImpl::heartbeat(float)
{
    sendPacket("2::");
    logMessage("Heartbeat sent");
}

void SIOClientImpl::onOpen(WebSocket*)
{
    KeepAlive keep(this);
    _connected = true;

    const std::vector<SIOClient*> clients = retainedClients(_clients);
    for (SIOClient* client : clients)
        client->onTransportOpen();
    releaseAll(clients);

    // A handshake without a heartbeat timeout asks for no heartbeat (every
    // frame would be far too often).
    if (_heartbeat > 0 && _connected) {
        const float interval = static_cast<float>(_heartbeat) * 0.9f;
        mainScheduler()->schedule(static_cast<SEL_SCHEDULE>(&SIOClientImpl::heartbeat), this, interval, false);
    }
    logMessage("SIOClientImpl::onOpen socket connected!");
}

void SIOClientImpl::onMessage(WebSocket*, const WebSocket::Payload& payload)
{
    // A delegate may end this connection while it handles the packet.
    KeepAlive keep(this);
    // The whole message: a NUL in it is a character of its data.
    const std::string text(payload.bytes ? payload.bytes : "",
        payload.bytes && payload.length > 0 ? static_cast<size_t>(payload.length) : 0);
    logMessage("SIOClientImpl::onMessage received: %s", text.c_str());
    const SIOPacket packet = parseSIOPacket(text.data(), text.size());
    const int type = packet.type;
    if (type < 0) {
        logMessage("SocketIO: a packet without a type from %s dropped", _address.c_str());
        return;
    }
    const std::string& endpoint = packet.endpoint;
    const std::string& data = packet.data;

    SIOClient* client = findClient(endpoint);
    if (!client)
        logMessage("SIOClientImpl::onMessage client lookup returned nullptr");
    SocketIO::SIODelegate* delegate = client ? client->getDelegate() : nullptr;
    // Its delegate may disconnect the client (and end it) while it handles
    // the packet.
    KeepAlive keepClient(client);

    switch (type) {
    case 0:
        logMessage("Received Disconnect Signal for Endpoint: %s\n", endpoint.c_str());
        if (client)
            client->onRemoteDisconnect();
        disconnectFromEndpoint(endpoint);
        break;
    case 1:
        logMessage("Connected to endpoint: %s \n", endpoint.c_str());
        if (client)
            client->onConnectConfirmed();
        break;
    case 2:
        logMessage("Heartbeat received\n");
        break;
    case 3:
    case 4:
        logMessage(type == 3 ? "Message received: %s \n" : "JSON Message Received: %s \n", data.c_str());
        if (delegate)
            delegate->onMessage(client, data);
        break;
    case 5:
        logMessage("Event Received with data: %s \n", data.c_str());
        if (client)
            client->fireEvent(sioEventName(data), data);
        break;
    case 6:
        logMessage("Message Ack\n");
        break;
    case 7:
        logMessage("Error\n");
        if (delegate)
            delegate->onError(client, data);
        break;
    case 8:
        logMessage("Noop\n");
        break;
    default:
        logMessage("SocketIO: a packet of unknown type %d from %s dropped", type, _address.c_str());
        break;
    }
}

void SIOClientImpl::onClose(WebSocket*)
{
    KeepAlive keep(this);
    // The server or the network ended the transport: this connection is
    // over, and a later connect to the same host and port starts anew.
    mainScheduler()->unscheduleAllForTarget(this);
    _connected = false;
    leaveTable();

    const std::vector<SIOClient*> clients = retainedClients(_clients);
    for (SIOClient* client : clients)
        client->onRemoteDisconnect();
    releaseAll(clients);
    endLife();
}

void SIOClientImpl::onError(WebSocket*, const int&) { }

void SIOClientImpl::leaveTable()
{
    if (SocketIO::getInstance()->findSocket(_address) == this)
        SocketIO::getInstance()->dropSocket(_address);
}

void SIOClientImpl::endLife()
{
    if (!_alive)
        return;
    _alive = false;
    release();
}

void SIOClientImpl::connectToEndpoint(const std::string& path)
{
    sendPacket("1::" + endpointPart(path));
}

void SIOClientImpl::disconnectFromEndpoint(const std::string& path)
{
    KeepAlive keep(this);
    auto found = _clients.find(path);
    if (found != _clients.end()) {
        found->second->detachFromConnection();
        _clients.erase(found);
    }
    if (!_clients.empty() && path != "/") {
        sendPacket("0::" + path);
        return;
    }
    logMessage("SIOClientImpl::disconnectFromEndpoint out of endpoints, checking for disconnect");
    // Also a connection that never opened ends here: its handshake may have
    // failed or its transport may still be connecting.
    disconnect();
}

void SIOClientImpl::disconnect()
{
    KeepAlive keep(this);
    if (_socket && _socket->getReadyState() == WebSocket::OPEN) {
        sendPacket("0::");
        logMessage("Disconnect sent");
    }
    // Closing a connecting or open transport reaches onClose at once; one
    // the peer has already ended reports its close later, by which time
    // this connection may be gone, so the clients still here hear it now.
    if (_socket)
        _socket->close();
    mainScheduler()->unscheduleAllForTarget(this);
    _connected = false;
    leaveTable();
    const std::vector<SIOClient*> clients = retainedClients(_clients);
    for (SIOClient* client : clients)
        client->onRemoteDisconnect();
    releaseAll(clients);
    endLife();
}

void SIOClientImpl::sendPacket(const std::string& packet)
{
    if (_socket)
        _socket->send(packet);
}

void SIOClientImpl::send(const std::string& path, const std::string& message)
{
    const std::string packet = "3::" + endpointPart(path) + ":" + message;
    logMessage("sending message: %s", packet.c_str());
    sendPacket(packet);
}

bool SIOClientImpl::emit(const std::string& path, const std::string& name, const std::string& args)
{
    const std::optional<std::string> data = sioEventData(name, args);
    if (!data) {
        logMessage(
            "SocketIO: the event name %s is not valid UTF-8; the event was not sent", quotedForLog(name).c_str());
        return false;
    }
    const std::string packet = "5::" + endpointPart(path) + ":" + *data;
    logMessage("emitting event with data: %s", packet.c_str());
    sendPacket(packet);
    return true;
}

void SIOClientImpl::putClient(const std::string& path, SIOClient* client)
{
    _clients.insert(path, client);
}

SIOClient* SIOClientImpl::findClient(const std::string& path) const
{
    auto found = _clients.find(path);
    return found == _clients.end() ? nullptr : found->second;
}

// --- SIOClient --------------------------------------------------------------

SIOClient::SIOClient(
    const std::string& host, int port, const std::string& path, SIOClientImpl* impl, SocketIO::SIODelegate& delegate)
    : _port(port)
    , _host(host)
    , _path(path)
    , _socket(impl)
    , _delegate(&delegate)
{
}

SIOClient::~SIOClient()
{
    // A client in its connection's table is kept alive by it: nothing is
    // left to leave here.
    if (_destroyed)
        _destroyed(this);
}

void SIOClient::send(const std::string& message)
{
    if (_connected && _socket)
        _socket->send(_path, message);
    else
        _delegate->onError(this, "Client not yet connected");
}

bool SIOClient::emit(const std::string& eventName, const std::string& args)
{
    if (_connected && _socket)
        return _socket->emit(_path, eventName, args);
    _delegate->onError(this, "Client not yet connected");
    return false;
}

void SIOClient::disconnect()
{
    KeepAlive keep(this);
    const bool wasOpen = _userReferenceHeld;
    _connected = false;
    if (_socket)
        _socket->disconnectFromEndpoint(_path);
    if (wasOpen)
        _delegate->onClose(this);
    releaseUserReference();
}

void SIOClient::fireEvent(const std::string& eventName, const std::string& data)
{
    logMessage("SIOClient::fireEvent called with event name: %s and data: %s", eventName.c_str(), data.c_str());
    // The delegate may disconnect this client (and end it).
    KeepAlive keep(this);
    _delegate->fireEventToScript(this, eventName, data);
    auto found = _eventRegistry.find(eventName);
    if (found != _eventRegistry.end() && found->second)
        found->second(this, data);
    else
        logMessage("SIOClient::fireEvent no native event with name %s found", eventName.c_str());
}

void SIOClient::onTransportOpen()
{
    if (_path != "/" && _socket)
        _socket->connectToEndpoint(_path);
}

void SIOClient::onConnectConfirmed()
{
    _connected = true;
    _delegate->onConnect(this);
}

void SIOClient::onRemoteDisconnect()
{
    if (!_userReferenceHeld)
        return;
    KeepAlive keep(this);
    _connected = false;
    _delegate->onClose(this);
    releaseUserReference();
}

void SIOClient::releaseUserReference()
{
    if (!_userReferenceHeld)
        return;
    _userReferenceHeld = false;
    release();
}

} // namespace calyx::network
