/*
 * Exposes socket.io clients to scripts as SocketIO objects. connect makes an SIOClient with a
 * JSB_SocketIODelegate, links it to a new script object, and records the pair in liveClients. The
 * delegate's engine callbacks go through fireEventToScript to the functions registered with on.
 * tellHeld reports each client's memory to the collector after connect, send, emit and every
 * event. forgetClient frees the delegate when the engine destroys a client, and shutdownSocketIO
 * disconnects every client when the context ends. Registration must come first, because connect
 * needs the stored prototype.
 */
#include "script/manual/SocketIONatives.h"

#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptingCore.h"

#include <js/JSON.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

using calyx::network::SIOClient;
using calyx::network::SocketIO;
using jsb::Call;
using jsb::Report;
using jsb::Text;

namespace {

// Clients made by scripts and their delegates.
std::unordered_map<SIOClient*, JSB_SocketIODelegate*>& liveClients()
{
    // A function-local static, made on first use; engine-made clients never enter it.
    static std::unordered_map<SIOClient*, JSB_SocketIODelegate*> clients;
    return clients;
}

// Tells the collector what the client holds now (`gone`: nothing any more),
// as the memory of its script object.
void tellHeld(SIOClient* client, bool gone = false)
{
    // Does nothing for a client that is missing from the map or has no link.
    auto found = liveClients().find(client);
    js_proxy* link = js_proxy_find_by_native(client);
    if (found == liveClients().end() || !link)
        return;
    size_t bytes = 0;
    if (!gone) {
        // Worked case: a transport holding 3000 bytes shared by three clients adds 1000 to each
        // client's two object sizes. The max keeps a count of 0 from dividing by zero.
        bytes = sizeof(SIOClient) + sizeof(JSB_SocketIODelegate);
        calyx::network::SIOClientImpl* connection = client->getConnection();
        if (connection && connection->getTransport())
            bytes += connection->getTransport()->heldBytes() / std::max<size_t>(1, connection->getClientCount());
    }
    found->second->held.tell(link->obj, bytes);
}

// A client made by a script is being destroyed: its delegate goes with it.
// (Its link goes right after, with the engine object.)
void forgetClient(SIOClient* client)
{
    // Clients the engine made for its own delegates are not in the map and are left alone.
    auto found = liveClients().find(client);
    if (found == liveClients().end())
        return;
    // tellHeld runs before the erase, because it looks the client up in the map.
    tellHeld(client, true);
    JSB_SocketIODelegate* delegate = found->second;
    // The entry is erased before the delegate is deleted, so no entry ever points at a freed
    // delegate.
    liveClients().erase(found);
    delete delegate;
}

// The context ends: clients are disconnected without calling their callbacks.
void disconnectAllClients()
{
    // Clients are collected first and disconnected afterwards, so the map is not being walked if a
    // destroyed client erases its own entry through forgetClient.
    std::vector<SIOClient*> clients;
    for (auto& entry : liveClients()) {
        tellHeld(entry.first, true);
        // With scriptObject null, fireEventToScript returns at once, which is what keeps callbacks
        // from running during shutdown.
        entry.second->scriptObject = nullptr;
        // The retain keeps each client alive through its disconnect until the matching release.
        entry.first->retain();
        clients.push_back(entry.first);
    }
    for (SIOClient* client : clients) {
        client->disconnect();
        client->release();
    }
}

} // namespace

JSB_SocketIODelegate::~JSB_SocketIODelegate()
{
    // The delegate holds one retain for each callback it keeps.
    for (auto& entry : eventCallbacks)
        entry.second->release();
}

void JSB_SocketIODelegate::addEvent(const std::string& name, JSB_SIOEvent* callback)
{
    // The new callback is retained before the old one is released, so giving the same callback
    // again under its name cannot free it. Each name keeps only its latest callback.
    callback->retain();
    auto found = eventCallbacks.find(name);
    if (found != eventCallbacks.end()) {
        found->second->release();
        found->second = callback;
    } else {
        eventCallbacks.emplace(name, callback);
    }
}

void JSB_SocketIODelegate::onConnect(SIOClient* client)
{
    fireEventToScript(client, "connect", "");
}

void JSB_SocketIODelegate::onMessage(SIOClient* client, const std::string& data)
{
    fireEventToScript(client, "message", data);
}

void JSB_SocketIODelegate::onClose(SIOClient* client)
{
    // The engine's close is reported to scripts under the name "disconnect".
    fireEventToScript(client, "disconnect", "");
}

void JSB_SocketIODelegate::onError(SIOClient* client, const std::string& data)
{
    fireEventToScript(client, "error", data);
}

void JSB_SocketIODelegate::fireEventToScript(SIOClient* client, const std::string& eventName, const std::string& data)
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    js_proxy* link = js_proxy_find_by_native(client);
    // Returns silently when the script object is gone, the client has no link, or the host, its
    // context or its global is missing.
    if (!scriptObject || !link || !host || !host->getContext() || !host->getGlobal())
        return;
    // The memory is reported on every event, even one that has no callback.
    tellHeld(client);
    auto found = eventCallbacks.find(eventName);
    // A callback set to null (or to anything else that cannot be called)
    // turns the event off, as one never given does.
    if (found == eventCallbacks.end() || !found->second->isCallable())
        return;
    // The callback may replace itself (or disconnect the client) while it
    // runs.
    JSB_SIOEvent* event = found->second;
    event->retain();
    JSContext* cx = host->getContext();
    JSAutoRealm realm(cx, host->getGlobal());
    // The link's object is kept current across moving collections.
    JS::RootedValue owner(cx, JS::ObjectValue(*link->obj));
    JS::RootedValueArray<1> args(cx);
    // Empty data reaches the callback as null, not as an empty string; connect and disconnect
    // always get null.
    if (data.empty())
        args[0].setNull();
    else
        args[0].set(std_string_to_jsval(cx, data));
    JS::RootedValue callback(cx, event->callback());
    JS::RootedValue result(cx);
    // The callback runs with the client's script object as this, and its result is discarded.
    host->callFunctionValue(owner, callback, args, &result);
    // This release balances the retain above, after the call has finished.
    event->release();
}

// --- the script class -------------------------------------------------------

namespace {

// Does nothing; the client and its delegate are freed through forgetClient, not here.
void js_calyx_SocketIO_finalize(JS::GCContext*, JSObject*) { }

const JSClassOps kSocketIOClassOps = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    js_calyx_SocketIO_finalize,
    nullptr,
    nullptr,
    nullptr,
};

const JSClass kSocketIOClass = {
    "SocketIO",
    JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE,
    &kSocketIOClassOps,
    nullptr,
    nullptr,
    nullptr,
};

// The class's prototype, kept for "connect".
JS::PersistentRootedObject* socketIOPrototype = nullptr;

bool js_calyx_SocketIO_constructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_SocketIO_constructor");
    // Every construction attempt throws; objects come only from connect.
    return call.fail("SocketIO isn't meant to be instantiated, use SocketIO.connect() instead", Report::Raised);
}

bool js_calyx_SocketIO_connect(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_SocketIO_connect");
    // A second argument is accepted but never read.
    if (argc != 1 && argc != 2)
        return call.fail("JSB SocketIO.connect: Wrong number of arguments", Report::Raised);
    std::string uri;
    if (!call.arg(0, &uri))
        return call.argumentsError(Report::Logged);

    // On every failure path before linking, this delegate is deleted or its client disconnected.
    auto* delegate = new JSB_SocketIODelegate();
    SIOClient* client = SocketIO::getInstance()->connect(uri, *delegate);
    if (!client) {
        delete delegate;
        return call.nullResult();
    }
    // A client that is already linked returns its existing script object, and the fresh delegate
    // is discarded.
    if (js_proxy* link = js_proxy_find_by_native(client)) {
        delete delegate;
        call.args().rval().setObject(*link->obj);
        return true;
    }
    // The engine can return a client that still uses another delegate, and such a client is never
    // given to scripts.
    if (client->getDelegate() != delegate) {
        // A client the engine made for a delegate of its own.
        delete delegate;
        calyx::logMessage("SocketIO.connect: %s belongs to a client scripts cannot reach", uri.c_str());
        return call.nullResult();
    }
    if (!socketIOPrototype) {
        client->disconnect();
        return call.nullResult();
    }
    JS::RootedObject proto(cx, socketIOPrototype->get());
    JS::RootedObject self(cx, JS_NewObjectWithGivenProto(cx, &kSocketIOClass, proto));
    // A failed object creation returns false, with the client already disconnected.
    if (!self) {
        client->disconnect();
        return false;
    }
    // The map entry and the link must both exist before tellHeld, which needs both of them.
    liveClients()[client] = delegate;
    client->setDestroyedCallback(&forgetClient);
    js_proxy_link(client, self);
    delegate->scriptObject = self;
    tellHeld(client);
    call.args().rval().setObject(*self);
    return true;
}

bool js_calyx_SocketIO_close(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_SocketIO_close");
    if (argc != 0)
        return call.fail("JSB SocketIO.close: Wrong number of arguments", Report::Raised);
    // Does nothing but return null.
    return call.nullResult();
}

bool js_calyx_SocketIO_send(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_SocketIO_send");
    auto* client = call.self<SIOClient>(Report::Logged);
    if (!client)
        return false;
    // The self check runs before the argument count, so a wrong this is logged even when the count
    // is also wrong.
    if (argc != 1)
        return call.fail("Wrong number of arguments", Report::Raised);
    std::string message;
    if (!call.arg(0, &message))
        return call.argumentsError(Report::Logged);
    client->send(message);
    tellHeld(client);
    return call.done();
}

// Whether `text` is one JSON value, as JSON.parse reads it.
bool isJsonText(JSContext* cx, const std::string& text)
{
    // The text is turned back into a script string and parsed. Any failure, and any exception it
    // leaves, reads as no JSON.
    JS::RootedValue value(cx, std_string_to_jsval(cx, text));
    JS::RootedValue parsed(cx);
    bool json = false;
    if (value.isString()) {
        JS::RootedString string(cx, value.toString());
        json = JS_ParseJSON(cx, string, &parsed);
    }
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
    return json;
}

// Whether `value` is a string holding a surrogate that is not part of a
// pair: its name would reach the server as U+FFFD, another name.
bool hasLoneSurrogate(JSContext* cx, JS::HandleValue value)
{
    std::string kept;
    // Keep preserves lone surrogates in the bytes, so the UTF-8 check below can find them.
    if (!value.isString() || !jsval_to_std_string(cx, value, &kept, calyx::LoneSurrogates::Keep)) {
        if (JS_IsExceptionPending(cx))
            JS_ClearPendingException(cx);
        return false;
    }
    const auto* cursor = reinterpret_cast<const calyx::UTF8*>(kept.data());
    return !calyx::isLegalUTF8String(cursor, cursor + kept.size());
}

// The refusal of data that is no JSON text, with the start of the text.
std::string notJsonMessage(const std::string& name, const std::string& data)
{
    constexpr size_t kShown = 40;
    // Worked case: 50 characters of data are shown as their first 40 followed by "...".
    const std::string shown = data.size() > kShown ? data.substr(0, kShown) + "..." : data;
    return "SocketIO.emit: the data of the event \"" + name + "\" is no JSON text (\"" + shown
        + "\"): pass the value through JSON.stringify(value); nothing was sent";
}

bool js_calyx_SocketIO_emit(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_SocketIO_emit");
    auto* client = call.self<SIOClient>(Report::Logged);
    if (!client)
        return false;
    if (argc != 2)
        return call.fail("JSB SocketIO.emit: Wrong number of arguments", Report::Raised);
    std::string name;
    std::string args;
    // Both arguments are read as strings. For example emit("move", "{\"x\":1}") is sent, while
    // emit("move", "x=1") is refused with nothing sent.
    if (!call.arg(0, &name) || !call.arg(1, &args))
        return call.argumentsError(Report::Logged);
    // The name goes out as a JSON string, escaped, and reaches the server as
    // it was given, but for a lone surrogate, which UTF-8 cannot carry.
    if (hasLoneSurrogate(cx, call.arg(0))) {
        const std::string message = "SocketIO.emit: the event name \"" + name
            + "\" holds a lone surrogate (shown here as U+FFFD), which no UTF-8 text carries; nothing was sent";
        return call.fail(message.c_str(), Report::Raised);
    }
    // The data goes into the event packet as it stands: text that is no JSON
    // would break the packet, and the server drops such a packet unanswered.
    if (!isJsonText(cx, args))
        return call.fail(notJsonMessage(name, args).c_str(), Report::Raised);
    client->emit(name, args);
    tellHeld(client);
    return call.done();
}

bool js_calyx_SocketIO_disconnect(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_SocketIO_disconnect");
    auto* client = call.self<SIOClient>(Report::Logged);
    if (!client)
        return false;
    if (argc != 0)
        return call.fail("JSB SocketIO.disconnect: Wrong number of arguments", Report::Raised);
    // The script object is detached only after the engine disconnect has been called.
    client->disconnect();
    // Disconnected from inside one of its own callbacks, the client lives on
    // until that callback returns: the script object is done with it now.
    auto found = liveClients().find(client);
    if (found != liveClients().end()) {
        tellHeld(client, true);
        found->second->scriptObject = nullptr;
        // Unlinking means later calls on this script object no longer find the client.
        if (js_proxy* link = js_proxy_find_by_native(client))
            js_proxy_unlink(link, nullptr);
    }
    return call.nullResult();
}

bool js_calyx_SocketIO_on(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_SocketIO_on");
    auto* client = call.self<SIOClient>(Report::Logged);
    if (!client)
        return false;
    if (argc != 2)
        return call.fail("JSB SocketIO.on: Wrong number of arguments", Report::Raised);
    std::string name;
    if (!call.arg(0, &name))
        return call.argumentsError(Report::Logged);
    auto found = liveClients().find(client);
    if (found == liveClients().end())
        return call.fail(Text::InvalidNativeObject, Report::Logged);
    // The event starts owned here; addEvent takes its own retain, and the release below gives this
    // one up.
    auto* event = new JSB_SIOEvent(call.arg(1));
    found->second->addEvent(name, event);
    event->release();
    JS::RootedObject self(cx, call.thisObject());
    JS::RootedValue callback(cx, call.arg(1));
    // Slot 0 holds the callback most recently passed to on, whatever its event name.
    ScriptingCore::getInstance()->setReservedSlot(0, self, callback);
    // Returns this, so calls to on can be chained.
    call.args().rval().setObject(*self);
    return true;
}

bool js_get_SIOClient_tag(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "_js_get_SIOClient_tag");
    auto* client = call.self<SIOClient>(Report::Logged);
    if (!client)
        return false;
    const std::string& tag = client->getTag();
    return call.result(tag);
}

bool js_set_SIOClient_tag(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "_js_set_SIOClient_tag");
    auto* client = call.self<SIOClient>(Report::Logged);
    if (!client)
        return false;
    std::string tag;
    JS::RootedValue value(cx, call.arg(0));
    // A value that cannot become a string clears its exception and sets an empty tag.
    if (!jsval_to_std_string(cx, value, &tag)) {
        JS_ClearPendingException(cx);
        tag.clear();
    }
    client->setTag(tag);
    return call.done();
}

// Every member is enumerable and permanent.
constexpr unsigned kMemberFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;

const JSFunctionSpec kSocketIOFunctions[] = {
    JS_FN("send", js_calyx_SocketIO_send, 1, kMemberFlags),
    JS_FN("emit", js_calyx_SocketIO_emit, 2, kMemberFlags),
    JS_FN("disconnect", js_calyx_SocketIO_disconnect, 0, kMemberFlags),
    JS_FN("on", js_calyx_SocketIO_on, 2, kMemberFlags),
    JS_FS_END,
};

const JSFunctionSpec kSocketIOStaticFunctions[] = {
    JS_FN("connect", js_calyx_SocketIO_connect, 1, kMemberFlags),
    JS_FN("close", js_calyx_SocketIO_close, 0, kMemberFlags),
    JS_FS_END,
};

const JSPropertySpec kSocketIOProperties[] = {
    JS_PSGS("tag", js_get_SIOClient_tag, js_set_SIOClient_tag, kMemberFlags),
    JS_PS_END,
};

void dropPrototype()
{
    // Deleting null does nothing, so this may run more than once.
    delete socketIOPrototype;
    socketIOPrototype = nullptr;
}

void shutdownSocketIO()
{
    // Clients are disconnected while the prototype is still held.
    disconnectAllClients();
    dropPrototype();
}

} // namespace

void jsb_socketio_register_all(JSContext* cx, JS::HandleObject global)
{
    // The shutdown step is added even when the class cannot be made.
    ScriptingCore::addShutdownStep(&shutdownSocketIO);
    JS::RootedObject proto(cx,
        JS_InitClass(cx, global, nullptr, &kSocketIOClass, js_calyx_SocketIO_constructor, 0, kSocketIOProperties,
            kSocketIOFunctions, nullptr, kSocketIOStaticFunctions));
    if (!proto) {
        calyx::logMessage("jsb_socketio_register_all: the class cannot be made");
        JS_ClearPendingException(cx);
        return;
    }
    jsb_register_class<SIOClient>(&kSocketIOClass, proto, nullptr);
    // Any earlier prototype is deleted before the new one is stored, so registering twice replaces
    // it.
    dropPrototype();
    socketIOPrototype = new JS::PersistentRootedObject(cx, proto);
}
