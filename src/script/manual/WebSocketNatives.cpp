/*
 * Backs the script class "WebSocket" with the engine's network WebSocket. The constructor checks
 * the URL and protocols, makes a script object with fixed "URL" and "protocol" properties, links
 * it to a new native socket and JSB_WebSocketDelegate, records the pair in a process-wide map and
 * starts the connection. Delegate callbacks refresh the memory count told to the collector and
 * call the object's handler with an event object. onClose, close() on an already closing or closed
 * socket, and the context's shutdown step all end in releaseSocket, which removes the map entry,
 * unlinks the object and deletes the socket and its delegate. A socket absent from the map counts
 * as already gone.
 */
#include "script/manual/WebSocketNatives.h"

#include "engine/base/Log.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptingCore.h"

#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/experimental/TypedData.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using calyx::network::WebSocket;
using jsb::Call;
using jsb::Report;
using jsb::Text;

namespace {

// Sockets of scripts and their delegates, for closing them with the context.
std::map<WebSocket*, JSB_WebSocketDelegate*>& liveSockets()
{
    // This is a function-local static, made on first use. It is keyed by socket pointer, and each
    // value is the delegate created together with that socket.
    static std::map<WebSocket*, JSB_WebSocketDelegate*> sockets;
    return sockets;
}

// Tells the collector what the socket holds now, as its script object's
// memory (the object of its link, current across moving collections).
void tellHeld(WebSocket* socket)
{
    // Both the map entry and the link are needed. After a release neither exists, so a late call
    // tells the collector nothing.
    auto found = liveSockets().find(socket);
    js_proxy* link = js_proxy_find_by_native(socket);
    if (found != liveSockets().end() && link)
        found->second->held.tell(link->obj, socket->heldBytes());
}

// Unlinks the socket's script object and deletes the socket and its delegate.
void releaseSocket(WebSocket* socket)
{
    // Repeated releases do nothing: a second call for the same pointer finds no entry and returns
    // without dereferencing the socket.
    auto found = liveSockets().find(socket);
    if (found == liveSockets().end())
        return;
    JSB_WebSocketDelegate* delegate = found->second;
    // The entry is erased before the deletes below, so no lookup made during the teardown finds
    // the pair.
    liveSockets().erase(found);
    js_proxy* nativeRecord = js_proxy_find_by_native(socket);
    // The held count is keyed by the link's object, so it is forgotten only when the link is found
    // through the socket.
    if (nativeRecord)
        delegate->held.forget(nativeRecord->obj);
    // The object field is not kept current across moving collections: the
    // link is found by the socket whenever it can be.
    js_proxy* scriptRecord
        = !nativeRecord && delegate->scriptObject ? js_proxy_find_by_jsobject(delegate->scriptObject) : nullptr;
    // Whichever record was found is passed; the other may be null.
    js_proxy_unlink(nativeRecord, scriptRecord);
    delegate->scriptObject = nullptr;
    delete socket;
    delete delegate;
}

// The context ends: sockets close without calling their handlers.
void closeAllSockets()
{
    // The loop takes begin() afresh on each turn, because releaseSocket erases the entry it is
    // given. It ends when the map is empty.
    while (!liveSockets().empty()) {
        auto first = liveSockets().begin();
        first->second->scriptObject = nullptr; // no handler runs from here on
        releaseSocket(first->first);
    }
}

// Calls the handler `name` of the socket's script object with {type[, data]}.
void callHandler(WebSocket* socket, JSB_WebSocketDelegate* delegate, const char* name, const char* type,
    const WebSocket::Payload* payload = nullptr)
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    js_proxy* link = js_proxy_find_by_native(socket);
    // No handler runs once the link is gone, once scriptObject has been cleared (as at shutdown),
    // or while the host has no context or global.
    if (!link || !delegate->scriptObject || !host || !host->getContext() || !host->getGlobal())
        return;
    JSContext* cx = host->getContext();
    JSAutoRealm realm(cx, host->getGlobal());
    JS::RootedObject event(cx, JS_NewPlainObject(cx));
    // If the event cannot be made, its exception is cleared and the handler is skipped for this
    // event.
    if (!event) {
        JS_ClearPendingException(cx);
        return;
    }
    JS::RootedValue value(cx, JS::StringValue(JS_NewStringCopyZ(cx, type)));
    JS_SetProperty(cx, event, "type", value);
    // Only onMessage passes a payload, so the other events carry just "type".
    if (payload) {
        if (payload->binary) {
            // A binary frame becomes a fresh ArrayBuffer copy: a 3-byte frame gives byteLength 3.
            // An empty frame gives an empty buffer with nothing copied, and a failed allocation
            // gives null as "data".
            JS::RootedObject buffer(cx, JS::NewArrayBuffer(cx, static_cast<size_t>(payload->length)));
            if (buffer && payload->length > 0) {
                // The buffer cannot be collected or moved between reading its data pointer and the
                // memcpy.
                JS::AutoCheckCannotGC nogc;
                bool shared = false;
                uint8_t* data = JS::GetArrayBufferData(buffer, &shared, nogc);
                std::memcpy(data, payload->bytes, static_cast<size_t>(payload->length));
            }
            value = buffer ? JS::ObjectValue(*buffer) : JS::NullValue();
        } else {
            // A text frame is converted from UTF-8 with its explicit length, so the bytes need no
            // terminator.
            value = utf8_to_jsval(cx, payload->bytes, payload->length);
        }
        JS_SetProperty(cx, event, "data", value);
    }
    // The link's object is kept current across moving collections.
    JS::RootedValue owner(cx, JS::ObjectValue(*link->obj));
    JS::RootedValueArray<1> args(cx);
    args[0].setObject(*event);
    // The event object is the handler's only argument. The handler is looked up on the owner by
    // name at call time, so a handler assigned later is still found.
    host->callOwnerMethod(owner, name, args);
}

} // namespace

void JSB_WebSocketDelegate::onOpen(WebSocket* socket)
{
    // The count is refreshed before the handler runs, so the collector already knows the socket's
    // current size while script code executes.
    tellHeld(socket);
    callHandler(socket, this, "onopen", "open");
}

void JSB_WebSocketDelegate::onMessage(WebSocket* socket, const WebSocket::Payload& payload)
{
    tellHeld(socket);
    callHandler(socket, this, "onmessage", "message", &payload);
}

void JSB_WebSocketDelegate::onClose(WebSocket* socket)
{
    // The handler runs before the release. In the reverse order callHandler would find no link and
    // skip "onclose", and afterwards the object's natives fail.
    callHandler(socket, this, "onclose", "close");
    releaseSocket(socket);
}

// The error code is not used, and the socket stays in the map. Only a close, close() or shutdown
// releases it.
void JSB_WebSocketDelegate::onError(WebSocket* socket, const int&)
{
    tellHeld(socket);
    callHandler(socket, this, "onerror", "error");
}

// --- the script class -------------------------------------------------------

namespace {

// The finalizer does nothing: the native socket is freed by releaseSocket, not by collection of
// its object.
void finalizeWebSocket(JS::GCContext*, JSObject*) { }

const JSClassOps kWebSocketClassOps = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    finalizeWebSocket,
    nullptr,
    nullptr,
    nullptr,
};

const JSClass kWebSocketClass = {
    "WebSocket",
    JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE,
    &kWebSocketClassOps,
    nullptr,
    nullptr,
    nullptr,
};

// Takes (url[, protocols]). Every check on the URL and the protocols comes before the script
// object is made, so a refused call leaves neither an object nor a socket behind.
bool js_calyx_extension_WebSocket_constructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_extension_WebSocket_constructor");
    if (argc != 1 && argc != 2)
        return call.countError({ 1, 2 }, Report::Raised);
    std::string url;
    if (!call.arg(0, &url))
        return call.argumentsError(Report::Logged);
    // The network library reads C strings: a NUL would cut the address.
    if (url.find('\0') != std::string::npos)
        return call.fail("the URL holds a NUL character", Report::Raised);
    // The host and path go into the request as they stand.
    if (!WebSocket::fitsRequest(url, false))
        return call.fail("the URL holds a control character or a blank", Report::Raised);

    std::vector<std::string> protocols;
    if (argc == 2) {
        JS::HandleValue given = call.arg(1);
        if (given.isString()) {
            std::string name;
            if (!call.arg(1, &name))
                return call.argumentsError(Report::Logged);
            protocols.push_back(name);
        } else if (given.isObject()) {
            JS::RootedObject list(cx, &given.toObject());
            bool isArray = false;
            if (!JS::IsArrayObject(cx, list, &isArray) || !isArray)
                return call.fail("Object must be an array", Report::Logged);
            uint32_t length = 0;
            if (!JS::GetArrayLength(cx, list, &length))
                return call.argumentsError(Report::Logged);
            JS::RootedValue element(cx);
            for (uint32_t i = 0; i < length; ++i) {
                std::string name;
                if (!JS_GetElement(cx, list, i, &element) || !jsval_to_std_string(cx, element, &name))
                    return call.argumentsError(Report::Logged);
                protocols.push_back(name);
            }
        }
    }

    for (const std::string& name : protocols) {
        if (name.find('\0') != std::string::npos)
            return call.fail("a protocol name holds a NUL character", Report::Raised);
        // Names are checked with fitsRequest's second argument set to true, whereas the URL uses
        // false.
        if (!WebSocket::fitsRequest(name, true))
            return call.fail("a protocol name holds a control character", Report::Raised);
    }

    JS::RootedObject self(cx, JS_NewObjectForConstructor(cx, &kWebSocketClass, call.args()));
    if (!self)
        return false;
    JS::RootedValue urlValue(cx, call.arg(0));
    JS::RootedValue empty(cx, JS_GetEmptyStringValue(cx));
    // "URL" keeps the value exactly as given, and "protocol" is always the empty string. Both are
    // read-only, permanent and enumerable.
    constexpr unsigned kFixed = JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE;
    if (!JS_DefineProperty(cx, self, "URL", urlValue, kFixed)
        || !JS_DefineProperty(cx, self, "protocol", empty, kFixed))
        return false;

    auto* socket = new WebSocket();
    auto* delegate = new JSB_WebSocketDelegate();
    delegate->scriptObject = self;
    // The map entry and the link exist before init, so a delegate call made during or after init
    // finds both. tellHeld also needs both.
    liveSockets()[socket] = delegate;
    js_proxy_link(static_cast<void*>(socket), self);
    socket->init(*delegate, url, argc == 2 ? &protocols : nullptr);
    tellHeld(socket);
    call.args().rval().setObject(*self);
    return true;
}

bool js_calyx_extension_WebSocket_send(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_extension_WebSocket_send");
    // `this` must be a linked socket, so a released socket fails here.
    auto* socket = call.self<WebSocket>(Report::Logged);
    if (!socket)
        return false;
    if (argc != 1)
        return call.countError(1, Report::Raised);
    JS::HandleValue data = call.arg(0);
    // A string is sent as text, even an empty one. Otherwise an ArrayBuffer or any view is copied:
    // a Uint8Array over bytes 4 to 7 of a 16-byte buffer sends those 4 bytes.
    if (data.isString()) {
        std::string text;
        if (!call.arg(0, &text))
            return call.argumentsError(Report::Logged);
        socket->send(text);
        tellHeld(socket);
        return call.done();
    }
    std::vector<unsigned char> bytes;
    bool found = false;
    if (data.isObject()) {
        JSObject* object = &data.toObject();
        // The source buffer cannot be collected or moved while `pointer` is in use.
        JS::AutoCheckCannotGC nogc;
        bool shared = false;
        uint8_t* pointer = nullptr;
        size_t length = 0;
        if (JS::IsArrayBufferObject(object)) {
            JS::GetArrayBufferLengthAndData(object, &length, &shared, &pointer);
            found = true;
        } else if (JS_IsArrayBufferViewObject(object)) {
            length = JS_GetArrayBufferViewByteLength(object);
            pointer = static_cast<uint8_t*>(JS_GetArrayBufferViewData(object, &shared, nogc));
            found = true;
        }
        // An empty buffer or view, a length above UINT32_MAX and any other object all leave
        // `bytes` empty and end in the "unsupported" error. So an empty string is sent, but an
        // empty ArrayBuffer is refused.
        if (found && pointer && length > 0 && length <= UINT32_MAX)
            bytes.assign(pointer, pointer + length);
    }
    if (bytes.empty())
        return call.fail("data type to be sent is unsupported.", Report::Raised);
    // bytes.size() is at most UINT32_MAX here because of the check above.
    socket->send(bytes.data(), static_cast<unsigned int>(bytes.size()));
    tellHeld(socket);
    return call.done();
}

bool js_calyx_extension_WebSocket_close(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_extension_WebSocket_close");
    auto* socket = call.self<WebSocket>(Report::Logged);
    if (!socket)
        return false;
    if (argc != 0)
        return call.countError(0, Report::Raised);
    // The state is read before close() so that the release decision uses the state this call
    // found.
    const int state = socket->getReadyState();
    socket->close();
    // After an error the socket has nothing more to deliver: without this its
    // script object and native socket would stay until the context ends.
    if (state == WebSocket::CLOSING || state == WebSocket::CLOSED)
        releaseSocket(socket);
    return call.done();
}

bool js_calyx_extension_WebSocket_get_readyState(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_extension_WebSocket_get_readyState");
    auto* socket = call.self<WebSocket>(Report::Logged);
    if (!socket)
        return false;
    // The answer is the numeric state, which matches the constants defined on the constructor
    // below.
    return call.result(socket->getReadyState());
}

constexpr unsigned kMemberFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;

const JSFunctionSpec kWebSocketFunctions[] = {
    JS_FN("send", js_calyx_extension_WebSocket_send, 1, kMemberFlags),
    JS_FN("close", js_calyx_extension_WebSocket_close, 0, kMemberFlags),
    JS_FS_END,
};

const JSPropertySpec kWebSocketProperties[] = {
    JS_PSG("readyState", js_calyx_extension_WebSocket_get_readyState, kMemberFlags),
    JS_PS_END,
};

} // namespace

void jsb_websocket_register_all(JSContext* cx, JS::HandleObject global)
{
    // closeAllSockets is added as a shutdown step whether or not the class is made below.
    ScriptingCore::addShutdownStep(&closeAllSockets);
    JS::RootedObject proto(cx,
        JS_InitClass(cx, global, nullptr, &kWebSocketClass, js_calyx_extension_WebSocket_constructor, 0,
            kWebSocketProperties, kWebSocketFunctions, nullptr, nullptr));
    if (!proto) {
        calyx::logMessage("jsb_websocket_register_all: the class cannot be made");
        JS_ClearPendingException(cx);
        return;
    }
    jsb_register_class<WebSocket>(&kWebSocketClass, proto, nullptr);
    JS::RootedObject constructor(cx, JS_GetConstructor(cx, proto));
    if (!constructor) {
        JS_ClearPendingException(cx);
        return;
    }
    // These values are what "readyState" answers, so a script can compare ws.readyState with
    // WebSocket.OPEN.
    const struct {
        const char* name;
        int value;
    } constants[] = {
        { "CONNECTING", WebSocket::CONNECTING },
        { "OPEN", WebSocket::OPEN },
        { "CLOSING", WebSocket::CLOSING },
        { "CLOSED", WebSocket::CLOSED },
    };
    for (const auto& constant : constants) {
        JS::RootedValue value(cx, JS::Int32Value(constant.value));
        // The result is not checked, so a failed define leaves just that constant missing.
        JS_DefineProperty(cx, constructor, constant.name, value, JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE);
    }
}
