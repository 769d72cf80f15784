#pragma once

// The script class "WebSocket": a browser-like WebSocket over the engine's
// client. new WebSocket(url[, protocols]), "send", "close", "readyState" and
// the handlers "onopen", "onmessage", "onclose" and "onerror", each called on
// the main thread with an event object {type[, data]}.
//
// A script object stays alive, linked to its native socket, from its
// construction until its connection has closed ("onclose" has run); after
// that its natives fail with "Invalid Native Object". Sockets still alive
// when the script context ends are closed silently with it.
//
// What the socket holds for its messages (WebSocket::heldBytes) is told to
// the collector as its object's memory, again whenever the script hears from
// the socket or sends on it, and taken back when the socket goes.

#include "engine/network/WebSocket.h"
#include "script/host/AssociatedMemory.h"
#include "script/host/ScriptEngineHeaders.h"

// Turns a socket's delegate calls into calls of its script object's handlers.
class JSB_WebSocketDelegate : public calyx::network::WebSocket::Delegate {
public:
    ~JSB_WebSocketDelegate() override { }
    void onOpen(calyx::network::WebSocket* socket) override;
    void onMessage(calyx::network::WebSocket* socket, const calyx::network::WebSocket::Payload& payload) override;
    // After the handler: unlinks the script object, deletes the socket and
    // this delegate.
    void onClose(calyx::network::WebSocket* socket) override;
    void onError(calyx::network::WebSocket* socket, const int& error) override;

    // The socket's script object (kept alive by its link, not by this field).
    JSObject* scriptObject = nullptr;
    // What the collector was told the socket holds.
    calyx::script::AssociatedMemory held { calyx::script::memory_use::kWebSocket };
};

// Defines the class "WebSocket" on `global`.
void jsb_websocket_register_all(JSContext* cx, JS::HandleObject global);
