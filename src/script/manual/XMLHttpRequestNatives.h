#pragma once

// The script class "XMLHttpRequest": a reduced browser XMLHttpRequest over
// the engine's HTTP client. Each request runs on a thread of its own and is
// answered on the main thread; the ready states are UNSENT (0), OPENED (1)
// and DONE (4), and "onreadystatechange" is called once per answered request.
//
// A transfer that fails is a network error, as in browsers: DONE, no body,
// "onreadystatechange" and then "onerror". One that broke off after its
// status line (a body cut short, a limit of the HTTP client reached, a
// Content-Length that is no length, a redirect loop stopped) reads status 0
// with an empty status text; one that never got a status reads -1.
//
// Header names and values and the status text are byte strings (each byte
// one character); the body reads as UTF-8 with U+FFFD for each invalid
// sequence. "abort" (and a new "open") stops the transfer and frees what it
// buffered.
//
// Each script object owns its native MinXmlHttpRequest (released when the
// object is collected), and a request in flight keeps both alive until its
// answer has been handled, so an object may be made in one frame and used in
// later ones, and opened and sent again after an answer.
//
// What a native holds (the answer's body and headers above all) is told to
// the collector as the object's own memory, so that a game which drops its
// answered requests gets them collected as their memory grows, without
// calling forceGC().

#include "engine/base/Ref.h"
#include "engine/network/HttpRequest.h"
#include "script/host/AssociatedMemory.h"
#include "script/host/ScriptEngineHeaders.h"
#include "script/host/ScriptRoots.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace calyx::network {
class HttpClient;
class HttpResponse;
} // namespace calyx::network

class MinXmlHttpRequest : public calyx::Ref {
public:
    enum ReadyState { UNSENT = 0, OPENED = 1, DONE = 4 };
    enum ResponseType { TEXT = 0, ARRAY_BUFFER = 1, JSON = 4 };

    MinXmlHttpRequest() = default;
    ~MinXmlHttpRequest() override = default;

    // "open": stores the method and url (the request type follows the method;
    // an unknown spelling is answered without a transfer), state OPENED. A
    // transfer still running for an earlier send is stopped.
    void open(const std::string& method, const std::string& url, bool async);
    // "send": a fresh HTTP request with the stored method, url, headers and
    // `data` (used for post and put only), sent at once. `scriptObject` is
    // kept alive until the answer has been handled.
    void send(JSContext* cx, JSObject* scriptObject, const std::string& data);
    // State UNSENT, no answer; the transfer is stopped and the body freed.
    void abort();
    // Joins a repeated field's values with ",".
    void addRequestHeader(const std::string& field, const std::string& value);

    // Main thread: the HTTP client's answer.
    void handleRequestResponse(calyx::network::HttpClient* client, calyx::network::HttpResponse* response);
    // One line of the answer's header block, its "\n" removed.
    void parseResponseHeaderLine(const std::string& line);

    // Tells the collector what this native holds now, as the memory of
    // `owner`, its script object: when made, at open, send and abort and when
    // an answer lands (request headers are counted at send). forgetHeld takes
    // it all back (the finalizer).
    void tellHeld(JSObject* owner) { _held.tell(owner, heldBytes()); }
    void forgetHeld(JSObject* owner) { _held.forget(owner); }
    // This object, its strings, its headers and the body's buffer, and while
    // a transfer is in flight what it takes (HttpClient::kTransferBytes).
    size_t heldBytes() const;

    std::string _url;
    std::string _method;
    std::vector<char> _body; // the last answer's body (raw bytes)
    int _readyState = UNSENT;
    int _status = 0;
    std::string _statusText;
    int _responseType = TEXT;
    bool _async = false;
    bool _withCredentials = true;
    bool _errorFlag = false;
    std::map<std::string, std::string> _responseHeaders;
    std::map<std::string, std::string> _requestHeaders;
    bool _aborted = false;

private:
    // Stops the transfer of the request in flight, if any, and forgets it.
    void stopTransfer();
    // Calls the script function in the reserved slot `slot` of the awaited
    // object, if there is one.
    static void callHandler(JSContext* cx, JS::HandleObject self, uint32_t slot);

    calyx::network::HttpRequest::Type _requestType = calyx::network::HttpRequest::Type::UNKNOWN;
    // Stops the transfer whose answer is awaited, when set. The request
    // itself is not kept: it retains this object.
    std::shared_ptr<std::atomic<bool>> _stopInFlight;
    // Numbers each send; an answer to an earlier send is dropped.
    uintptr_t _sendCount = 0;
    // The script object while an answer is awaited.
    std::unique_ptr<calyx::ScriptValueRoot> _awaiting;
    // What the collector was told this native holds.
    calyx::script::AssociatedMemory _held { calyx::script::memory_use::kXmlHttpRequest };
};

// Defines the class "XMLHttpRequest" on `global`.
void js_xmlhttprequest_register_all(JSContext* cx, JS::HandleObject global);
