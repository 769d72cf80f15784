#pragma once

#include "engine/base/Ref.h"

#include <cstdint>
#include <string>
#include <vector>

namespace calyx::network {

class HttpRequest;

// The answer to one HttpRequest, built and filled by HttpClient and handed
// to the request's callback on the main thread.
class HttpResponse : public Ref {
public:
    // Retains `request` when not null.
    explicit HttpResponse(HttpRequest* request);
    // Releases the request.
    ~HttpResponse() override;
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    HttpRequest* getHttpRequest() const { return _request; }

    // True for a status from 200 to 299, and for a request of type UNKNOWN,
    // which is answered without a transfer.
    bool isSucceed() const { return _succeed; }
    void setSucceed(bool succeed) { _succeed = succeed; }

    // The body bytes in arrival order; empty when the transfer itself failed
    // (no partial body is kept; an HTTP error status keeps its body). The
    // callback may move them out.
    std::vector<char>* getResponseData() { return &_responseData; }
    // Every header byte received, unparsed: status lines, header lines and
    // their CR LF endings, for each response of a followed redirect chain;
    // empty when the transfer itself failed.
    std::vector<char>* getResponseHeader() { return &_responseHeader; }

    // The status of the last response; -1 when none was obtained, 0 when the
    // transfer broke off after a status line (a body cut short of its
    // length, a limit reached, an invalid length, a redirect loop stopped,
    // a cancel): a status that came with no complete answer is none.
    int32_t getResponseCode() const { return _responseCode; }
    void setResponseCode(int32_t code) { _responseCode = code; }

    // The transfer library's error text when the transfer did not succeed.
    const std::string& getErrorBuffer() const { return _errorBuffer; }
    void setErrorBuffer(const std::string& text) { _errorBuffer = text; }

private:
    HttpRequest* _request = nullptr;
    bool _succeed = false;
    std::vector<char> _responseData;
    std::vector<char> _responseHeader;
    int32_t _responseCode = -1;
    std::string _errorBuffer;
};

} // namespace calyx::network
