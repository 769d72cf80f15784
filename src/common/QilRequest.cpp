/*
 * Sends server requests and image downloads through the shared HTTP client, each request carrying
 * its own response lambda that holds the caller's callback. For a server request, requestServer
 * checks the type, optionally signs the body and sends it. onServerResponse then turns a failed
 * transfer into an error object or hands the body to answerReply, which picks the map the callback
 * receives. For an image, downloadImage refuses bad names or answers at once for an existing file.
 * Otherwise onImageDownloaded decodes the bytes, saves them under the writable folder and answers
 * the file name or an empty value.
 */
#include "common/QilRequest.h"

#include "common/JSONConverter.h"
#include "common/RequestSigner.h"
#include "common/WritableName.h"
#include "engine/base/Log.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"

namespace calyx::common {

using network::HttpClient;
using network::HttpRequest;
using network::HttpResponse;

namespace {

// The member of `map` named `key`, null when missing (a JSON null reads the
// same as a missing member).
const Value* member(const ValueMap& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() || it->second.isNull() ? nullptr : &it->second;
}

std::string bodyText(HttpResponse* response)
{
    // Every byte of the response data is copied, so a body with a NUL byte keeps it here;
    // answerReply parses from c_str, which stops at that byte.
    const std::vector<char>* data = response->getResponseData();
    return std::string(data->begin(), data->end());
}

} // namespace

QilRequest* QilRequest::getInstance()
{
    // A function-local static, so the instance is made once on first call and never deleted.
    static QilRequest* instance = new QilRequest();
    return instance;
}

void QilRequest::reportError(const QilCallback& callback, const std::string& message)
{
    callScriptCallback(callback, ValueMap { { "error", Value(true) }, { "message", Value(message) } });
}

void QilRequest::callScriptCallback(const QilCallback& callback, const ValueMap& map)
{
    if (callback)
        callback(Value(map));
}

void QilRequest::requestServer(
    const std::string& url, const std::string& body, int type, const QilCallback& callback, int sign)
{
    // Checked before the cast, so a negative number or one above HttpRequest::Type::UNKNOWN never
    // becomes a request type.
    if (type < 0 || type > static_cast<int>(HttpRequest::Type::UNKNOWN)) {
        logMessage("QilRequest: request type %d for %s is not one of 0 to 4", type, url.c_str());
        reportError(callback, "Response is not succeed.");
        return;
    }
    auto* request = new HttpRequest();
    request->setUrl(url);
    request->setRequestType(static_cast<HttpRequest::Type>(type));
    // The callback and the signing flag ride with the request's own callback,
    // so they go away with the request even when it is never answered.
    request->setResponseCallback(
        [this, callback, sign](HttpClient*, HttpResponse* response) { onServerResponse(response, callback, sign); });
    if (!body.empty()) {
        const std::string sent = sign == 1 ? RequestSigner::getInstance()->sign(body) : body;
        // The sent text ends at its first NUL byte: "ab\0c" sends 2 bytes, while a text with no
        // NUL is sent whole.
        const size_t length = sent.find('\0');
        request->setRequestData(sent.data(), length == std::string::npos ? sent.size() : length);
    }
    HttpClient::getInstance()->send(request);
    // Drops the reference taken by new, after send has been handed the request.
    request->release();
}

void QilRequest::onServerResponse(HttpResponse* response, const QilCallback& callback, int sign)
{
    // A missing response and a failed status give the same error, so the callback cannot tell them
    // apart.
    if (!response || !response->isSucceed()) {
        reportError(callback, "Response is not succeed.");
        return;
    }
    answerReply(bodyText(response), callback, sign);
}

void QilRequest::answerReply(const std::string& body, const QilCallback& callback, int sign)
{
    JSONConverter* converter = JSONConverter::getInstance();
    const ValueMap reply = converter->parseToValueMap(body.c_str());
    // Any body that yields an empty map is answered as not JSON.
    if (reply.empty()) {
        reportError(callback, "Response is not json.");
        return;
    }
    const Value* err = member(reply, "err");
    // A JSON null "err" reads as missing and falls through to the later branches.
    if (err && err->toBool()) {
        const Value* msg = member(reply, "msg");
        reportError(callback, msg ? msg->toString() : std::string("Response error no message."));
        return;
    }
    if (sign) {
        const Value* data = member(reply, "data");
        bool accepted = false;
        // A missing "data" is verified as the empty text; only a verifier that accepts it lets the
        // payload through, and that payload's map is passed on even when empty.
        const std::string payload = RequestSigner::getInstance()->verify(data ? data->toString() : "", &accepted);
        if (!accepted) {
            reportError(callback, "decrypt data error");
            return;
        }
        callScriptCallback(callback, converter->parseToValueMap(payload.c_str()));
        return;
    }
    if (err) {
        // "err" is there and false: the answer is the "data" object (an empty
        // one when there is none).
        const Value* data = member(reply, "data");
        callScriptCallback(callback, data && data->getKind() == Value::Kind::Map ? data->mapRef() : ValueMap());
        return;
    }
    // No "err" member at all: the callback gets the whole reply.
    callScriptCallback(callback, reply);
}

void QilRequest::downloadImage(
    const std::string& url, const std::string& fileName, const QilCallback& callback, bool force)
{
    if (!isWritableName(fileName, "QilRequest::downloadImage")) {
        if (callback)
            callback(Value());
        return;
    }
    FileUtils* files = FileUtils::getInstance();
    // Without force an existing file is reused and answered at once, with no network request.
    if (!force && files->isFileExist(files->getWritablePath() + fileName)) {
        if (callback)
            callback(Value(fileName));
        return;
    }
    auto* request = new HttpRequest();
    request->setUrl(url);
    request->setRequestType(HttpRequest::Type::GET);
    // The file name is copied into the lambda, so it is still there when the answer arrives later.
    request->setResponseCallback([this, callback, fileName](HttpClient*, HttpResponse* response) {
        onImageDownloaded(response, callback, fileName);
    });
    HttpClient::getInstance()->send(request);
    request->release();
}

void QilRequest::onImageDownloaded(HttpResponse* response, const QilCallback& callback, const std::string& fileName)
{
    // The path is built again at answer time from the current writable path.
    const std::string path = FileUtils::getInstance()->getWritablePath() + fileName;
    bool saved = false;
    if (response && response->isSucceed()) {
        const std::vector<char>* data = response->getResponseData();
        auto* image = new Image();
        if (!image->initWithImageData(
                reinterpret_cast<const unsigned char*>(data->data()), static_cast<ssize_t>(data->size()))) {
            logMessage("QilRequest: the image from %s cannot be decoded", response->getHttpRequest()->getUrl().c_str());
        } else if (!image->saveToFile(path, false)) {
            logMessage("QilRequest: cannot save the image as %s", path.c_str());
        } else {
            saved = true;
        }
        // Released on every branch once the image was made, whether decoding or saving failed.
        image->release();
    }
    // Every image outcome calls back exactly once: the name on success, an empty value otherwise.
    if (callback)
        callback(saved ? Value(fileName) : Value());
}

} // namespace calyx::common
