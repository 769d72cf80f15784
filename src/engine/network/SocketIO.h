#pragma once

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/network/SocketIOPackets.h"
#include "engine/network/WebSocket.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace calyx::network {

class HttpClient;
class HttpResponse;
class SIOClient;
class SIOClientImpl;

// A Socket.IO client of protocol version 1: an HTTP handshake at
// "http://host:port/socket.io/1", then a WebSocket transport carrying text
// packets of the form type:id:endpoint:data. One connection per host and
// port carries any number of endpoint clients ("/" and paths such as
// "/chat").
//
// Everything runs on the main thread: the handshake answer arrives through
// the HTTP client's delivery and the transport's events through its
// per-frame drain.
class SocketIO {
public:
    // What an endpoint client hears. Every call happens on the main thread.
    class SIODelegate {
    public:
        virtual ~SIODelegate() = default;
        // The server confirmed the endpoint.
        virtual void onConnect(SIOClient* client) = 0;
        // A message or JSON message packet's data.
        virtual void onMessage(SIOClient* client, const std::string& data) = 0;
        // The client was disconnected (by its user, the server or the end of
        // the transport). It may be destroyed right after this call.
        virtual void onClose(SIOClient* client) = 0;
        // "Client not yet connected", a failed handshake's error text or the
        // data of an error packet.
        virtual void onError(SIOClient* client, const std::string& data) = 0;
        // An event the server sent: its name and the whole JSON text of the
        // packet's data ({"name":...,"args":...}).
        virtual void fireEventToScript(SIOClient* client, const std::string& eventName, const std::string& data) = 0;
    };

    // Where a URI points: "[scheme://]host[:port][/path]". Without a port
    // the port is 80; a ":" after the first "/" belongs to the path.
    struct Address {
        std::string host;
        int port = 80;
        std::string path = "/";
    };
    static Address parseUri(const std::string& uri);

    static SocketIO* getInstance();

    // The endpoint client for the URI. The connection to the same host and
    // port is reused from the moment it is made, while its handshake or its
    // transport is still under way too (the endpoint's "1::" then goes out
    // when the transport opens); when it already has a client for the path,
    // that client is answered, nothing is sent and `delegate` is not used.
    // Otherwise a new client talks to `delegate`, which must outlive it. The
    // client holds one reference for its user, given up by
    // SIOClient::disconnect or when it is disconnected remotely.
    //
    // A connection whose handshake failed, whose transport closed or whose
    // last endpoint left is no longer reused: the next ask starts a new one.
    SIOClient* connect(const std::string& uri, SIODelegate& delegate);

    // The connection table, keyed by "host:port": every connection from its
    // creation until its handshake fails or it ends.
    void putSocket(const std::string& key, SIOClientImpl* socket);
    void dropSocket(const std::string& key);
    SIOClientImpl* findSocket(const std::string& key) const;

private:
    SocketIO() = default;
    // Each connection held is retained once.
    std::unordered_map<std::string, SIOClientImpl*> _sockets;
};

// One endpoint ("/" or a path such as "/chat") on a connection.
class SIOClient : public Ref {
public:
    using NativeHandler = std::function<void(SIOClient* client, const std::string& data)>;

    SIOClient(const std::string& host, int port, const std::string& path, SIOClientImpl* impl,
        SocketIO::SIODelegate& delegate);
    ~SIOClient() override;

    // A message packet; before the server confirmed the endpoint the
    // delegate hears onError("Client not yet connected") instead.
    void send(const std::string& message);
    // An event packet: the name is written as a JSON string (sioEventData),
    // `args` is placed unchanged and must be JSON (an array, normally).
    // Before the confirmation: onError as for send. A name that is not
    // valid UTF-8 is logged and nothing is sent. True when the packet went
    // to the connection.
    bool emit(const std::string& eventName, const std::string& args);
    // Leaves the endpoint (the last one, or "/", ends the connection), tells
    // the delegate onClose and gives up the user's reference.
    void disconnect();

    // Calls the delegate's fireEventToScript, then the native handler of
    // that name, if any.
    void fireEvent(const std::string& eventName, const std::string& data);
    void on(const std::string& eventName, NativeHandler handler) { _eventRegistry[eventName] = std::move(handler); }

    // From the connection.
    void onTransportOpen();
    void onRemoteDisconnect();
    void onConnectConfirmed();
    // The connection is going away: forget it.
    void detachFromConnection() { _socket = nullptr; }
    // The connection carrying this endpoint; null once it went.
    SIOClientImpl* getConnection() const { return _socket; }

    const std::string& getTag() const { return _tag; }
    void setTag(const std::string& tag) { _tag = tag; }
    const std::string& getPath() const { return _path; }
    const std::string& getHost() const { return _host; }
    int getPort() const { return _port; }
    bool isConnected() const { return _connected; }
    SocketIO::SIODelegate* getDelegate() const { return _delegate; }

    // For the binding: called from the destructor.
    void setDestroyedCallback(std::function<void(SIOClient*)> callback) { _destroyed = std::move(callback); }

private:
    // Gives up the user's reference, once.
    void releaseUserReference();

    int _port = 0;
    std::string _host;
    std::string _path;
    std::string _tag;
    bool _connected = false;
    SIOClientImpl* _socket = nullptr;
    SocketIO::SIODelegate* _delegate = nullptr;
    std::unordered_map<std::string, NativeHandler> _eventRegistry;
    bool _userReferenceHeld = true;
    std::function<void(SIOClient*)> _destroyed;
};

// One connection to one host and port: the handshake, the transport, the
// heartbeat, and the packets to and from its endpoint clients.
//
// It lives from its creation until its connection ends: the transport
// closes (from either side, or fails), or its last endpoint leaves.
class SIOClientImpl : public Ref, public WebSocket::Delegate {
public:
    // A new connection (count 1) that has not yet started its handshake.
    static SIOClientImpl* init(const std::string& host, int port);
    ~SIOClientImpl() override;

    // Reads a handshake answer (parseSIOHandshake).
    static SIOHandshake parseHandshake(const std::string& body) { return parseSIOHandshake(body); }

    // Asks the server for a session; the answer opens the transport.
    void handshake();
    void handshakeResponse(HttpClient* client, HttpResponse* response);
    // Takes the connection out of the table (it will never open) and tells
    // every client's delegate onError with `text`.
    void tellHandshakeFailed(const std::string& text);
    void openSocket();
    void heartbeat(float delta);

    void onOpen(WebSocket* socket) override;
    void onMessage(WebSocket* socket, const WebSocket::Payload& payload) override;
    void onClose(WebSocket* socket) override;
    void onError(WebSocket* socket, const int& error) override;

    void connectToEndpoint(const std::string& path);
    void disconnectFromEndpoint(const std::string& path);
    // Ends the connection: "0::" when the transport is open, then the
    // transport closed, the heartbeat stopped and the table entry dropped.
    void disconnect();

    void send(const std::string& path, const std::string& message);
    // False, with a log line, when the name is not valid UTF-8.
    bool emit(const std::string& path, const std::string& eventName, const std::string& args);

    void putClient(const std::string& path, SIOClient* client);
    SIOClient* findClient(const std::string& path) const;

    const std::string& getAddress() const { return _address; }
    const std::string& getSessionId() const { return _sessionId; }
    int getHeartbeatTimeout() const { return _heartbeat; }
    int getCloseTimeout() const { return _closeTimeout; }
    bool isConnected() const { return _connected; }
    // The transport, null before the handshake's answer.
    WebSocket* getTransport() const { return _socket; }
    // The endpoint clients the connection carries.
    size_t getClientCount() const { return static_cast<size_t>(_clients.size()); }

private:
    SIOClientImpl(const std::string& host, int port);
    void sendPacket(const std::string& packet);
    // Gives up the reference the connection holds on itself, once.
    void endLife();
    // Takes the connection out of the table when it is there: later asks
    // start a new one.
    void leaveTable();

    int _port = 0;
    int _heartbeat = 0;
    int _closeTimeout = 0;
    std::string _host;
    std::string _sessionId;
    std::string _address;
    bool _connected = false;
    WebSocket* _socket = nullptr;
    Map<std::string, SIOClient*> _clients;
    // Whether the reference from the creation is still held.
    bool _alive = true;
    // Whether the handshake's answer arrived (a success or a failure).
    bool _handshakeAnswered = false;
};

} // namespace calyx::network
