#pragma once

#include "engine/base/Ref.h"
#include "engine/base/Value.h"

#include <functional>
#include <string>

namespace calyx::network {
class HttpClient;
class HttpResponse;
} // namespace calyx::network

namespace calyx::common {

// Where a request's answer goes: a map for server requests (the reply, or the
// error object {"error": true, "message": text}), the file name or the empty
// value for image downloads. An empty function means no callback. The script
// bindings wrap a script function in one.
using QilCallback = std::function<void(const Value& result)>;

// The two network services the common library offers the game: requests to
// the maker's server, whose JSON reply comes back as a map (optionally with a
// signed body and a signed reply), and image downloads into the writable
// folder. Transfers go through the shared HTTP client's queue; answers arrive
// on the main thread.
class QilRequest : public Ref {
public:
    static QilRequest* getInstance();

    // Sends `body` (signed when `sign` is 1; nothing is sent for an empty
    // body) to `url` with the request type numbered as HttpRequest::Type (0
    // GET, 1 POST, 2 PUT, 3 DELETE). The callback gets the reply's "data"
    // map, the whole reply, the verified payload of a signed reply, or an
    // error object with one of the messages "Response is not succeed.",
    // "Response is not json.", "Response error no message.", the reply's
    // "msg" or "decrypt data error". A type outside 0..4 is refused with a
    // log line and the first of those messages.
    void requestServer(
        const std::string& url, const std::string& body, int type, const QilCallback& callback, int sign);

    // Saves the image at `url` as writable path + fileName (the format from
    // its extension) and calls back with the file name, or with the empty
    // value when the transfer, the decoding or the saving failed. When the
    // file is there and `force` is false, calls back at once with no request.
    // A name that leaves the writable folder (isWritableName) is refused with
    // a log line and the empty value at once, with no request.
    void downloadImage(const std::string& url, const std::string& fileName, const QilCallback& callback, bool force);

    // Answers the callback for the body of a reply that came with a success
    // status, as requestServer describes.
    static void answerReply(const std::string& body, const QilCallback& callback, int sign);

    static void reportError(const QilCallback& callback, const std::string& message);
    static void callScriptCallback(const QilCallback& callback, const ValueMap& map);

private:
    QilRequest() = default;
    void onServerResponse(network::HttpResponse* response, const QilCallback& callback, int sign);
    void onImageDownloaded(network::HttpResponse* response, const QilCallback& callback, const std::string& fileName);
};

} // namespace calyx::common
