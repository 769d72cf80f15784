#pragma once

#include "engine/base/Ref.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calyx::network {

class HttpClient;
class HttpResponse;

// A member function of the callback's target, called with the client and
// the response.
using SEL_HttpResponse = void (Ref::*)(HttpClient* client, HttpResponse* response);
using HttpRequestCallback = std::function<void(HttpClient* client, HttpResponse* response)>;

// One HTTP transfer to make: filled in by its caller and handed to
// HttpClient::send or sendImmediate, which answer it with an HttpResponse on
// the main thread. A plain record; it is read by a worker thread while its
// transfer runs, so callers leave it alone from the send until the callback.
class HttpRequest : public Ref {
public:
    enum class Type : int32_t { GET = 0, POST = 1, PUT = 2, DELETE = 3, UNKNOWN = 4 };

    HttpRequest() = default;
    // Releases the callback's target.
    ~HttpRequest() override;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void setRequestType(Type type) { _requestType = type; }
    Type getRequestType() const { return _requestType; }

    // Passed to the transfer library as it stands, scheme included.
    void setUrl(const std::string& url) { _url = url; }
    const std::string& getUrl() const { return _url; }

    // The body of POST and PUT (ignored by the other types): copies `size`
    // bytes and replaces what was there.
    void setRequestData(const char* data, size_t size);
    char* getRequestData() { return _requestData.empty() ? nullptr : _requestData.data(); }
    size_t getRequestDataSize() const { return _requestData.size(); }

    // A label for the caller; never sent.
    void setTag(const std::string& tag) { _tag = tag; }
    const std::string& getTag() const { return _tag; }

    // Answer through `selector` on `target`. The target is retained until
    // this request is destroyed. A function callback, when set, wins.
    void setResponseCallback(Ref* target, SEL_HttpResponse selector);
    // Answer through a function object.
    void setResponseCallback(const HttpRequestCallback& callback) { _callback = callback; }
    Ref* getTarget() const { return _target; }
    SEL_HttpResponse getSelector() const { return _selector; }
    const HttpRequestCallback& getCallback() const { return _callback; }

    // Opaque to the client and never freed by the request.
    void setUserData(void* userData) { _userData = userData; }
    void* getUserData() const { return _userData; }

    // Whole header lines ("Name: value"), sent in this order. A line holding
    // a carriage return or a line feed makes the transfer fail unsent.
    void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
    const std::vector<std::string>& getHeaders() const { return _headers; }

    // Stops the transfer of this request, sent or still queued: it ends as a
    // failure at its next step (within about a second when the server is
    // silent), its connection closed and what it buffered freed; the answer
    // still comes, once. Any thread; it cannot be undone.
    void cancel() { _cancelled->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return _cancelled->load(std::memory_order_relaxed); }
    // The flag cancel() sets, for callers that must not keep the request
    // itself (its target, which the request retains): setting it cancels.
    std::shared_ptr<std::atomic<bool>> getCancelFlag() const { return _cancelled; }

private:
    Type _requestType = Type::UNKNOWN;
    std::string _url;
    std::vector<char> _requestData;
    std::string _tag;
    Ref* _target = nullptr;
    SEL_HttpResponse _selector = nullptr;
    HttpRequestCallback _callback;
    void* _userData = nullptr;
    std::vector<std::string> _headers;
    std::shared_ptr<std::atomic<bool>> _cancelled = std::make_shared<std::atomic<bool>>(false);
};

} // namespace calyx::network
