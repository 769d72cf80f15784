/*
 * Implements MinXmlHttpRequest and the script class "XMLHttpRequest" that drives it. open records
 * the method, URL and async flag, resets the state and advances a send counter. send builds an
 * HttpRequest tagged with the counter, roots the script object and hands the request to the shared
 * HttpClient. handleRequestResponse drops answers whose tag is stale or that arrive after abort,
 * stores the status, headers and body, and then calls the handlers kept in the object's reserved
 * slots. Each script object holds its native in slot 0 and the "onreadystatechange" and "onerror"
 * functions in slots 1 and 2, and its finalizer releases the native. After each change in what the
 * native holds, tellHeld reports its size to the collector.
 */
#include "script/manual/XMLHttpRequestNatives.h"

#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpResponse.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptingCore.h"

#include <js/ArrayBuffer.h>
#include <js/JSON.h>

#include <cstring>

using calyx::network::HttpClient;
using calyx::network::HttpRequest;
using calyx::network::HttpResponse;

// --- the native object ----------------------------------------------------------

namespace {

// Slot 0 holds the native as a private value. It stays undefined if the constructor failed to
// create the native.
constexpr uint32_t kNativeSlot = 0;
constexpr uint32_t kCallbackSlot = 1;
constexpr uint32_t kErrorCallbackSlot = 2;

// The heap block of a string; none for one kept inside the string itself.
size_t heapBytes(const std::string& text)
{
    // A capacity above an empty string's counts as a heap block plus one byte for the terminator.
    // If an empty string's capacity is 15, a 10-character string counts 0 and a 40-character one
    // counts its capacity plus 1.
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

} // namespace

size_t MinXmlHttpRequest::heldBytes() const
{
    // A node of a header map: its two strings and the tree's links.
    constexpr size_t kNodeBytes = sizeof(std::map<std::string, std::string>::value_type) + 4 * sizeof(void*);
    // The body is a vector, so its whole capacity is counted. The strings count only their heap
    // blocks.
    size_t bytes = sizeof(*this) + _body.capacity() + heapBytes(_url) + heapBytes(_method) + heapBytes(_statusText);
    // A transfer in flight: its thread and handle, until the answer lands.
    if (_stopInFlight)
        bytes += HttpClient::kTransferBytes;
    for (const auto* headers : { &_responseHeaders, &_requestHeaders }) {
        for (const auto& [field, value] : *headers)
            bytes += kNodeBytes + heapBytes(field) + heapBytes(value);
    }
    return bytes;
}

void MinXmlHttpRequest::stopTransfer()
{
    // The cancel flag is set once and then dropped, so a second call, or a call with no transfer
    // running, does nothing.
    if (!_stopInFlight)
        return;
    _stopInFlight->store(true);
    _stopInFlight.reset();
}

void MinXmlHttpRequest::open(const std::string& method, const std::string& url, bool async)
{
    _url = url;
    _method = method;
    _async = async;
    // A URL ending in ".json" switches the response type to JSON: "a/data.json" does, but
    // "data.json?v=1" and ".json" alone do not. Any other URL keeps the type set earlier, because
    // nothing resets it here.
    if (url.size() > 5 && url.compare(url.size() - 5, 5, ".json") == 0)
        _responseType = JSON;
    // Only all-lower or all-upper names are recognised, so "Get" gives UNKNOWN. _method still
    // keeps the text as given.
    if (method == "get" || method == "GET")
        _requestType = HttpRequest::Type::GET;
    else if (method == "post" || method == "POST")
        _requestType = HttpRequest::Type::POST;
    else if (method == "put" || method == "PUT")
        _requestType = HttpRequest::Type::PUT;
    else if (method == "delete" || method == "DELETE")
        _requestType = HttpRequest::Type::DELETE;
    else
        _requestType = HttpRequest::Type::UNKNOWN;
    _readyState = OPENED;
    _status = 0;
    _aborted = false;
    // An answer still due for an earlier send no longer concerns this object.
    ++_sendCount;
    stopTransfer();
    _awaiting.reset();
}

// This relies on open having set the URL, method and type. An answer is handled only if no open or
// send comes after it.
void MinXmlHttpRequest::send(JSContext*, JSObject* scriptObject, const std::string& data)
{
    // Old response headers go now, but the old body and status text stay until an answer arrives.
    _responseHeaders.clear();
    _errorFlag = false;

    auto* request = new HttpRequest();
    request->setRequestType(_requestType);
    request->setUrl(_url);
    // A body is attached only for POST or PUT and only when it is non-empty, so a GET with data
    // sends none.
    const bool carriesBody = _method == "post" || _method == "POST" || _method == "put" || _method == "PUT";
    if (carriesBody && !data.empty())
        request->setRequestData(data.data(), data.size());
    if (!_requestHeaders.empty()) {
        std::vector<std::string> lines;
        for (const auto& [field, value] : _requestHeaders)
            lines.push_back(field + ": " + value);
        request->setHeaders(lines);
    }
    request->setUserData(reinterpret_cast<void*>(++_sendCount));
    request->setResponseCallback(
        this, static_cast<calyx::network::SEL_HttpResponse>(&MinXmlHttpRequest::handleRequestResponse));
    // The root keeps the script object alive until the answer is handled, or until open or abort
    // resets it. With a null scriptObject any earlier root stays.
    if (scriptObject)
        _awaiting = std::make_unique<calyx::ScriptValueRoot>(JS::ObjectValue(*scriptObject));
    // A second send before the answer: the first transfer concerns nobody.
    stopTransfer();
    // The earlier transfer is stopped first and this request's flag is taken afterwards, so it is
    // not the flag that gets set.
    _stopInFlight = request->getCancelFlag();
    HttpClient::getInstance()->sendImmediate(request);
    // This object gives up its reference to the request right after handing it to the client.
    request->release();
}

void MinXmlHttpRequest::abort()
{
    // The _aborted flag makes handleRequestResponse ignore any answer until open clears it.
    // Swapping with an empty vector frees the body's capacity too.
    _aborted = true;
    _readyState = UNSENT;
    stopTransfer();
    std::vector<char>().swap(_body);
    _awaiting.reset();
}

void MinXmlHttpRequest::addRequestHeader(const std::string& field, const std::string& value)
{
    // A repeated field is joined with commas: setting "A" to "x" and then to "y" sends "A: x,y".
    // Fields match case-sensitively and are sent in map order, so "Accept" and "accept" stay
    // separate.
    auto it = _requestHeaders.find(field);
    if (it != _requestHeaders.end())
        it->second += "," + value;
    else
        _requestHeaders.emplace(field, value);
}

void MinXmlHttpRequest::parseResponseHeaderLine(const std::string& line)
{
    // A line is split at its first colon, and the value keeps what follows. "Content-Type:
    // text/html\r" stores " text/html\r" under "Content-Type". A later line with the same name
    // replaces the earlier value.
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        _responseHeaders[line.substr(0, colon)] = line.substr(colon + 1);
        return;
    }
    // A line with no colon is split on blanks, with empty tokens from repeated blanks dropped.
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t blank = line.find(' ', start);
        const size_t end = blank == std::string::npos ? line.size() : blank;
        if (end > start)
            tokens.push_back(line.substr(start, end - start));
        if (blank == std::string::npos)
            break;
        start = blank + 1;
    }
    // The status line's own line end is no part of its text.
    if (!tokens.empty() && !tokens.back().empty() && tokens.back().back() == '\r') {
        tokens.back().pop_back();
        if (tokens.back().empty())
            tokens.pop_back();
    }
    // Any token containing "HTTP" takes the next two tokens as the status text: "HTTP/1.1 200 OK"
    // gives "200 OK". "HTTP/1.1 200" alone leaves the text unchanged, and a later match overwrites
    // an earlier one.
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].find("HTTP") == std::string::npos)
            continue;
        if (i + 2 < tokens.size()) {
            _statusText = tokens[i + 1] + " " + tokens[i + 2];
            i += 2;
        }
    }
}

void MinXmlHttpRequest::handleRequestResponse(HttpClient*, HttpResponse* response)
{
    HttpRequest* request = response->getHttpRequest();
    // An answer is dropped after an abort, and also when its tag no longer equals the counter,
    // because an open or send came after it.
    if (_aborted || !request || reinterpret_cast<uintptr_t>(request->getUserData()) != _sendCount)
        return;
    // The transfer has ended, so there is nothing left for a later stopTransfer to cancel.
    _stopInFlight.reset();
    // Kept for the calls below; the object may be let go meanwhile.
    std::unique_ptr<calyx::ScriptValueRoot> awaiting = std::move(_awaiting);

    const int code = response->getResponseCode();
    // A transfer that failed (rather than a complete answer with an error
    // status, or the answer to an unknown method) is a network error.
    const bool networkError = !response->isSucceed() && code <= 0;
    _readyState = DONE;
    _status = code;
    // Only a code of 0 clears the status text and headers. A negative code with a failure still
    // parses whatever header arrived, although the body is dropped below.
    if (code == 0 && networkError) {
        _errorFlag = true;
        _statusText.clear();
        _responseHeaders.clear();
    } else {
        const std::vector<char>& header = *response->getResponseHeader();
        // The status text is cleared only when a header arrived; otherwise the earlier text stays.
        if (!header.empty())
            _statusText.clear();
        std::string line;
        // Lines end at '\n'. A final line without one is still parsed after the loop.
        for (char c : header) {
            if (c == '\n') {
                parseResponseHeaderLine(line);
                line.clear();
            } else {
                line += c;
            }
        }
        if (!line.empty())
            parseResponseHeaderLine(line);
    }
    // Held once: the answer's buffer becomes this object's.
    if (networkError)
        std::vector<char>().swap(_body);
    else
        _body = std::move(*response->getResponseData());

    // The native state above is updated even when no handler can run.
    ScriptingCore* host = ScriptingCore::peekInstance();
    // Handlers run only if the script object was rooted and is still alive, and the host has a
    // context and global.
    if (!awaiting || !awaiting->isLive() || !host || !host->getContext() || !host->getGlobal())
        return;
    JSContext* cx = host->getContext();
    JSAutoRealm realm(cx, host->getGlobal());
    JS::RootedObject self(cx, awaiting->toObjectOrNull());
    if (!self)
        return;
    // The count is told after the body has been stored, so it includes the new body.
    tellHeld(self);
    ScriptingCore::ScriptCallScope running(host);
    // "onreadystatechange" runs first, and "onerror" follows only for a network error. Each
    // handler is called separately, so a failure in the first does not stop the second.
    callHandler(cx, self, kCallbackSlot);
    if (networkError)
        callHandler(cx, self, kErrorCallbackSlot);
}

void MinXmlHttpRequest::callHandler(JSContext* cx, JS::HandleObject self, uint32_t slot)
{
    // A missing or non-callable handler is skipped. Handlers get no arguments and an undefined
    // `this`, and a failing call is reported instead of being passed on.
    JS::RootedValue callback(cx, JS::GetReservedSlot(self, slot));
    if (!callback.isObject() || !JS::IsCallable(&callback.toObject()))
        return;
    JS::RootedValue result(cx);
    if (!JS::Call(cx, JS::UndefinedHandleValue, callback, JS::HandleValueArray::empty(), &result))
        ScriptingCore::reportFailedCall(cx);
}

// --- the script class ------------------------------------------------------------

namespace {

void finalizeXhr(JS::GCContext*, JSObject* obj)
{
    // The slot is undefined when the constructor could not create a native, and then there is
    // nothing to release.
    const JS::Value slot = JS::GetReservedSlot(obj, kNativeSlot);
    if (slot.isUndefined())
        return;
    auto* native = static_cast<MinXmlHttpRequest*>(slot.toPrivate());
    // The held count is taken back from the collector before the object's reference to the native
    // is dropped.
    native->forgetHeld(obj);
    native->release();
}

const JSClassOps kXhrClassOps = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    finalizeXhr,
    nullptr,
    nullptr,
    nullptr,
};

const JSClass kXhrClass = {
    "XMLHttpRequest",
    JSCLASS_HAS_RESERVED_SLOTS(3) | JSCLASS_FOREGROUND_FINALIZE,
    &kXhrClassOps,
    nullptr,
    nullptr,
    nullptr,
};

// The native behind `obj`: only objects of this class carry one (their
// prototype does not).
MinXmlHttpRequest* nativeOf(JSObject* obj)
{
    // The class check keeps slot 0 from being read on foreign objects and on the prototype, whose
    // slot is never set.
    if (!obj || JS::GetClass(obj) != &kXhrClass)
        return nullptr;
    const JS::Value slot = JS::GetReservedSlot(obj, kNativeSlot);
    return slot.isUndefined() ? nullptr : static_cast<MinXmlHttpRequest*>(slot.toPrivate());
}

std::string formatted(const char* format, const char* name)
{
    // The message is cut to 159 characters by snprintf.
    char text[160];
    snprintf(text, sizeof text, format, name);
    return text;
}

// This helper and the two after it look up the native in the same way and differ only in their
// error text.
MinXmlHttpRequest* functionSelf(jsb::Call& call, const char* name)
{
    MinXmlHttpRequest* native = nativeOf(call.thisObject());
    if (!native)
        call.fail(formatted("Invalid object call for function %s", name).c_str(), jsb::Report::Logged);
    return native;
}

MinXmlHttpRequest* getterSelf(jsb::Call& call, const char* name)
{
    MinXmlHttpRequest* native = nativeOf(call.thisObject());
    if (!native)
        call.fail(formatted("Invalid getter call for property %s", name).c_str(), jsb::Report::Logged);
    return native;
}

MinXmlHttpRequest* setterSelf(jsb::Call& call, const char* name)
{
    MinXmlHttpRequest* native = nativeOf(call.thisObject());
    if (!native)
        call.fail(formatted("Invalid setter call for property %s", name).c_str(), jsb::Report::Logged);
    return native;
}

// Header names and values and the status text are byte strings: each byte
// one character (U+0000 to U+00FF), as received.
bool byteStringResult(jsb::Call& call, const std::string& bytes)
{
    // Each byte becomes one character, so a 0xE9 byte reads as U+00E9 and a 0x00 byte as U+0000.
    JSString* text = JS_NewStringCopyN(call.cx(), bytes.data(), bytes.size());
    if (!text) {
        JS_ClearPendingException(call.cx());
        return call.fail("Error trying to create JSString from data", jsb::Report::Logged);
    }
    call.args().rval().setString(text);
    return true;
}

// The whole body as text, NULs included: UTF-8, each maximal part of a
// broken sequence read as U+FFFD. Null (an exception pending) when out of
// memory.
JSString* bodyString(JSContext* cx, const MinXmlHttpRequest& xhr)
{
    return calyx::script::conversions::newStringFromBytes(
        cx, xhr._body.data(), xhr._body.size(), calyx::LoneSurrogates::Replace);
}

bool bodyText(jsb::Call& call, const MinXmlHttpRequest& xhr)
{
    JSString* text = bodyString(call.cx(), xhr);
    if (!text)
        return false;
    call.args().rval().setString(text);
    return true;
}

// A native failure here leaves an object whose slot stays undefined. Its functions and accessors
// then fail through nativeOf, and its finalizer skips it.
bool xhrConstructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "XMLHttpRequest");
    JS::RootedObject obj(cx, JS_NewObjectForConstructor(cx, &kXhrClass, call.args()));
    if (!obj)
        return false;
    auto* native = new (std::nothrow) MinXmlHttpRequest();
    if (!native)
        return call.fail("out of memory", jsb::Report::Logged);
    // The script object owns the creation reference (released by its finalizer).
    JS::SetReservedSlot(obj, kNativeSlot, JS::PrivateValue(native));
    // The collector is told the empty native's size from the start.
    native->tellHeld(obj);
    call.args().rval().setObject(*obj);
    return true;
}

// --- functions ---

bool xhrOpen(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Takes (method, url[, async]). Both strings are converted before anything changes.
    jsb::Call call(cx, argc, vp, "open");
    MinXmlHttpRequest* xhr = functionSelf(call, "open");
    if (!xhr)
        return false;
    if (argc < 2)
        return call.fail("invalid call: open", jsb::Report::Logged);
    std::string method, url;
    if (!jsval_to_std_string(cx, call.arg(0), &method) || !jsval_to_std_string(cx, call.arg(1), &url))
        return call.argumentsError(jsb::Report::Logged);
    // The transfer library reads C strings: a NUL would cut them.
    if (method.find('\0') != std::string::npos || url.find('\0') != std::string::npos)
        return call.fail("open: the method or the URL holds a NUL character", jsb::Report::Raised);
    // The flag defaults to true, and any truthy third argument counts as true.
    const bool async = argc > 2 ? JS::ToBoolean(call.arg(2)) : true;
    xhr->open(method, url, async);
    xhr->tellHeld(call.thisObject());
    return call.done();
}

bool xhrSend(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "send");
    MinXmlHttpRequest* xhr = functionSelf(call, "send");
    if (!xhr)
        return false;
    std::string data;
    // Only a call with exactly one argument reads data, so send() and send(a, b) both send an
    // empty body.
    if (argc == 1) {
        if (!jsval_to_std_string(cx, call.arg(0), &data))
            return call.argumentsError(jsb::Report::Logged);
    }
    xhr->send(cx, call.thisObject(), data);
    // The count is told after send, so it includes the new request headers and the transfer in
    // flight.
    xhr->tellHeld(call.thisObject());
    return call.done();
}

bool xhrAbort(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "abort");
    MinXmlHttpRequest* xhr = functionSelf(call, "abort");
    if (!xhr)
        return false;
    xhr->abort();
    // After abort the body has been freed, and the count told drops accordingly.
    xhr->tellHeld(call.thisObject());
    return call.done();
}

bool xhrSetRequestHeader(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "setRequestHeader");
    MinXmlHttpRequest* xhr = functionSelf(call, "setRequestHeader");
    if (!xhr)
        return false;
    if (argc < 2)
        return call.fail("invalid call: setRequestHeader needs a field and a value", jsb::Report::Logged);
    std::string field, value;
    if (!jsval_to_std_string(cx, call.arg(0), &field) || !jsval_to_std_string(cx, call.arg(1), &value))
        return call.argumentsError(jsb::Report::Logged);
    // A header is one line of C text: a NUL would cut it, a line break start
    // another header.
    if ((field + value).find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
        return call.fail(
            "setRequestHeader: the name or the value holds a NUL, CR or LF character", jsb::Report::Raised);
    // Told with the rest at send(): counting every header again here would
    // make a long list of headers cost the square of its length.
    xhr->addRequestHeader(field, value);
    return call.done();
}

bool xhrGetAllResponseHeaders(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "getAllResponseHeaders");
    MinXmlHttpRequest* xhr = functionSelf(call, "getAllResponseHeaders");
    if (!xhr)
        return false;
    // The answer lists every field in name order as "field: value\n", with each value exactly as
    // stored, including any leading blank or trailing CR.
    std::string all;
    for (const auto& [field, value] : xhr->_responseHeaders)
        all += field + ": " + value + "\n";
    return byteStringResult(call, all);
}

bool xhrGetResponseHeader(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "getResponseHeader");
    MinXmlHttpRequest* xhr = functionSelf(call, "getResponseHeader");
    if (!xhr)
        return false;
    // The name is a byte string too; one holding a character past U+00FF
    // names no header.
    JS::RootedString nameText(cx, JS::ToString(cx, call.arg(0)));
    if (!nameText)
        return call.argumentsError(jsb::Report::Logged);
    // The name is built one UTF-16 unit at a time. The lookup is exact and case-sensitive, so
    // "content-type" does not find "Content-Type".
    std::string name(JS_GetStringLength(nameText), '\0');
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t unit = 0;
        if (!JS_GetStringCharAt(cx, nameText, i, &unit))
            return false;
        if (unit > 0xFF)
            return call.nullResult();
        name[i] = static_cast<char>(unit);
    }
    auto it = xhr->_responseHeaders.find(name);
    if (it == xhr->_responseHeaders.end())
        return call.nullResult();
    return byteStringResult(call, it->second);
}

bool xhrOverrideMimeType(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "overrideMimeType");
    if (!functionSelf(call, "overrideMimeType"))
        return false;
    // The call only checks `this` and otherwise does nothing, so the response type is unchanged.
    return call.done();
}

// --- properties ---

// Stores a handler setter's value: an object as it is, null or any other
// value as no handler.
void storeHandler(jsb::Call& call, uint32_t slot)
{
    // For example, setting 5 or null stores undefined, and the getter then answers null.
    JS::SetReservedSlot(call.thisObject(), slot, call.arg(0).isObject() ? call.arg(0) : JS::UndefinedValue());
}

bool getOnReadyStateChange(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "onreadystatechange");
    if (!getterSelf(call, "onreadystatechange"))
        return false;
    JS::RootedObject self(cx, call.thisObject());
    JS::RootedValue callback(cx, JS::GetReservedSlot(self, kCallbackSlot));
    if (!callback.isObject())
        return call.nullResult();
    JS::RootedObject function(cx, &callback.toObject());
    // Each read writes the string "1" to the function's "readyState" property, and a failed write
    // fails the getter.
    JS::RootedValue one(cx, std_string_to_jsval(cx, "1"));
    if (!JS_SetProperty(cx, function, "readyState", one))
        return false;
    call.args().rval().set(callback);
    return true;
}

bool setOnReadyStateChange(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "onreadystatechange");
    if (!setterSelf(call, "onreadystatechange"))
        return false;
    // Kept in the object's own slot: the collector sees the function through
    // its object, so a callback that refers back to its request is no cycle
    // that outlives both. Null or anything but an object turns it off.
    storeHandler(call, kCallbackSlot);
    return call.done();
}

bool getOnError(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "onerror");
    if (!getterSelf(call, "onerror"))
        return false;
    const JS::Value callback = JS::GetReservedSlot(call.thisObject(), kErrorCallbackSlot);
    if (!callback.isObject())
        return call.nullResult();
    call.args().rval().set(callback);
    return true;
}

bool setOnError(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "onerror");
    if (!setterSelf(call, "onerror"))
        return false;
    // Kept in the object's own slot, as "onreadystatechange" is.
    storeHandler(call, kErrorCallbackSlot);
    return call.done();
}

bool getResponseType(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "responseType");
    if (!getterSelf(call, "responseType"))
        return false;
    // The getter always answers "" whatever the setter stored.
    return call.result(std::string());
}

bool setResponseType(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "responseType");
    MinXmlHttpRequest* xhr = setterSelf(call, "responseType");
    if (!xhr)
        return false;
    // A non-string fails. An unknown string such as "blob" is accepted but leaves the previous
    // type unchanged.
    if (!call.arg(0).isString())
        return call.fail("Invalid response type", jsb::Report::Logged);
    std::string type;
    if (!jsval_to_std_string(cx, call.arg(0), &type))
        return false;
    if (type == "text")
        xhr->_responseType = MinXmlHttpRequest::TEXT;
    else if (type == "arraybuffer")
        xhr->_responseType = MinXmlHttpRequest::ARRAY_BUFFER;
    else if (type == "json")
        xhr->_responseType = MinXmlHttpRequest::JSON;
    return call.done();
}

bool getWithCredentials(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "withCredentials");
    MinXmlHttpRequest* xhr = getterSelf(call, "withCredentials");
    if (!xhr)
        return false;
    return call.result(xhr->_withCredentials);
}

bool setWithCredentials(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "withCredentials");
    MinXmlHttpRequest* xhr = setterSelf(call, "withCredentials");
    if (!xhr)
        return false;
    const JS::Value value = call.arg(0);
    // A boolean is taken as given and a number by being nonzero: 0 gives false, 0.5 gives true.
    // Any other type leaves the flag unchanged.
    if (value.isBoolean())
        xhr->_withCredentials = value.toBoolean();
    else if (value.isNumber())
        xhr->_withCredentials = value.toNumber() != 0;
    return call.done();
}

bool getReadyState(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "readyState");
    MinXmlHttpRequest* xhr = getterSelf(call, "readyState");
    return xhr ? call.result(xhr->_readyState) : false;
}

bool getStatus(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "status");
    MinXmlHttpRequest* xhr = getterSelf(call, "status");
    // The status is 0 after open and until an answer, and 0 again after a network error that
    // reported code 0.
    return xhr ? call.result(xhr->_status) : false;
}

bool getStatusText(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "statusText");
    MinXmlHttpRequest* xhr = getterSelf(call, "statusText");
    return xhr ? byteStringResult(call, xhr->_statusText) : false;
}

bool getResponseText(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "responseText");
    MinXmlHttpRequest* xhr = getterSelf(call, "responseText");
    // The whole current body is decoded whatever the state or type, so it can hold an earlier
    // answer's text before a new one arrives.
    return xhr ? bodyText(call, *xhr) : false;
}

bool getResponseXML(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "responseXML");
    if (!getterSelf(call, "responseXML"))
        return false;
    return call.nullResult();
}

bool getResponse(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "response");
    MinXmlHttpRequest* xhr = getterSelf(call, "response");
    if (!xhr)
        return false;
    // TEXT answers the body even before DONE. The other types answer null until a response that is
    // not a network error has been stored.
    if (xhr->_responseType == MinXmlHttpRequest::TEXT)
        return bodyText(call, *xhr);
    if (xhr->_readyState != MinXmlHttpRequest::DONE || xhr->_errorFlag)
        return call.nullResult();
    if (xhr->_responseType == MinXmlHttpRequest::ARRAY_BUFFER) {
        // Each read makes a fresh copy, so two reads give two distinct buffers.
        JS::RootedObject buffer(cx, JS::NewArrayBuffer(cx, xhr->_body.size()));
        if (!buffer)
            return false;
        if (!xhr->_body.empty()) {
            JS::AutoCheckCannotGC nogc;
            bool shared = false;
            uint8_t* bytes = JS::GetArrayBufferData(buffer, &shared, nogc);
            std::memcpy(bytes, xhr->_body.data(), xhr->_body.size());
        }
        call.args().rval().setObject(*buffer);
        return true;
    }
    JS::RootedString text(cx, bodyString(cx, *xhr));
    if (!text)
        return false;
    // The JSON is parsed again on each read. Any type other than JSON, ARRAY_BUFFER or TEXT falls
    // through to the plain text.
    if (xhr->_responseType == MinXmlHttpRequest::JSON) {
        JS::RootedValue parsed(cx);
        if (JS_ParseJSON(cx, text, &parsed)) {
            call.args().rval().set(parsed);
            return true;
        }
        // Invalid JSON reads as text; the parse error is not the script's.
        JS_ClearPendingException(cx);
    }
    call.args().rval().setString(text);
    return true;
}

constexpr unsigned kFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;

// Each function spec gives the function's length property: 2 for "open", 0 for "send".
const JSFunctionSpec kXhrFunctions[] = {
    JS_FN("open", xhrOpen, 2, kFlags),
    JS_FN("send", xhrSend, 0, kFlags),
    JS_FN("abort", xhrAbort, 0, kFlags),
    JS_FN("setRequestHeader", xhrSetRequestHeader, 2, kFlags),
    JS_FN("getAllResponseHeaders", xhrGetAllResponseHeaders, 0, kFlags),
    JS_FN("getResponseHeader", xhrGetResponseHeader, 1, kFlags),
    JS_FN("overrideMimeType", xhrOverrideMimeType, 1, kFlags),
    JS_FS_END,
};

const JSPropertySpec kXhrProperties[] = {
    JS_PSGS("onreadystatechange", getOnReadyStateChange, setOnReadyStateChange, kFlags),
    JS_PSGS("onerror", getOnError, setOnError, kFlags),
    JS_PSGS("responseType", getResponseType, setResponseType, kFlags),
    JS_PSGS("withCredentials", getWithCredentials, setWithCredentials, kFlags),
    JS_PSG("readyState", getReadyState, kFlags),
    JS_PSG("status", getStatus, kFlags),
    JS_PSG("statusText", getStatusText, kFlags),
    JS_PSG("responseText", getResponseText, kFlags),
    JS_PSG("responseXML", getResponseXML, kFlags),
    JS_PSG("response", getResponse, kFlags),
    JS_PS_END,
};

} // namespace

void js_xmlhttprequest_register_all(JSContext* cx, JS::HandleObject global)
{
    JS::RootedObject proto(cx,
        JS_InitClass(
            cx, global, nullptr, &kXhrClass, xhrConstructor, 0, kXhrProperties, kXhrFunctions, nullptr, nullptr));
    // When the class cannot be made the failure is logged and cleared, and the global has no
    // "XMLHttpRequest".
    if (!proto) {
        calyx::logMessage("js_xmlhttprequest_register_all: the class cannot be made");
        JS_ClearPendingException(cx);
    }
}
