#pragma once

// The script class "SocketIO": SocketIO.connect(uri) answers one script
// object per endpoint client, on which scripts "send" messages, "emit"
// events, "disconnect" and register one callback per event name with "on".
// Connection events reach the callbacks as "connect", "message",
// "disconnect" and "error"; the server's events arrive under their own names
// with the packet's whole JSON text. "tag" is a free label.
//
// A script object stays alive, linked to its client, until the client is
// destroyed: after "disconnect", after the server's disconnect of its
// endpoint, or when its connection ends. Its natives fail with "Invalid
// Native Object" from then on. Clients still alive when the script context
// ends are disconnected silently with it.
//
// What a client holds (itself, and an equal share of the transport its
// connection shares with the other endpoints of its host and port) is told
// to the collector as its object's memory, again at each of its events and
// messages, and taken back when the client goes.

#include "engine/base/Ref.h"
#include "engine/network/SocketIO.h"
#include "script/host/AssociatedMemory.h"
#include "script/host/ScriptEngineHeaders.h"
#include "script/host/ScriptRoots.h"

#include <string>
#include <unordered_map>

// One callback registered with "on", kept alive while registered.
class JSB_SIOEvent : public calyx::Ref {
public:
    explicit JSB_SIOEvent(const JS::Value& callback)
        : _callback(callback)
    {
    }
    JS::HandleValue callback() const { return _callback.handle(); }
    bool isCallable() const
    {
        JSObject* callback = _callback.toObjectOrNull();
        return callback && JS::IsCallable(callback);
    }

private:
    calyx::ScriptValueRoot _callback;
};

// Turns a client's delegate calls into calls of its script callbacks. One per
// client, deleted when its client is destroyed.
class JSB_SocketIODelegate : public calyx::network::SocketIO::SIODelegate {
public:
    ~JSB_SocketIODelegate() override;
    void onConnect(calyx::network::SIOClient* client) override;
    void onMessage(calyx::network::SIOClient* client, const std::string& data) override;
    void onClose(calyx::network::SIOClient* client) override;
    void onError(calyx::network::SIOClient* client, const std::string& data) override;
    void fireEventToScript(
        calyx::network::SIOClient* client, const std::string& eventName, const std::string& data) override;

    // Registers `callback` under `name`, replacing an earlier one.
    void addEvent(const std::string& name, JSB_SIOEvent* callback);

    // The client's script object (kept alive and current by its link, not by
    // this field); null once callbacks must no longer run.
    JSObject* scriptObject = nullptr;
    std::unordered_map<std::string, JSB_SIOEvent*> eventCallbacks;
    // What the collector was told the client holds.
    calyx::script::AssociatedMemory held { calyx::script::memory_use::kSocketIO };
};

// Defines the class "SocketIO" on `global`.
void jsb_socketio_register_all(JSContext* cx, JS::HandleObject global);
