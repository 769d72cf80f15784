#include "script/manual/RemoteImageNatives.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/network/Downloader.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptRoots.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/SpecificsSupport.h"

#include <memory>

using calyx::extension::Downloader;

namespace {

// The most bytes an image download may bring.
constexpr long kMaxImageBytes = 32L << 20;

// One image download. It owns itself from start to report: the transfer goes
// into a file of the writable folder (no length needs to be known or
// trusted beforehand, and nothing blocks the main thread), which is read,
// decoded and removed when it is complete. The transfer itself stops at the
// bound, so an endless answer takes no more of the disk than that.
class RemoteImageLoad : public calyx::Ref {
public:
    RemoteImageLoad(std::string url, JS::HandleValue callback)
        : _url(std::move(url))
        , _callback(callback)
    {
    }

    void start()
    {
        static unsigned serial = 0;
        _path = calyx::FileUtils::getInstance()->getWritablePath() + "remote-image-" + std::to_string(++serial)
            + ".download";
        _downloader = std::make_shared<Downloader>();
        _downloader->setConnectionTimeout(8);
        _downloader->setMaxFileSize(kMaxImageBytes);
        _downloader->setErrorCallback([this](const Downloader::Error& error) {
            calyx::logMessage("loadRemoteImg: %s failed (%s)", _url.c_str(), error.message.c_str());
            failed();
        });
        _downloader->setSuccessCallback(
            [this](const std::string&, const std::string&, const std::string&) { succeeded(); });
        retain(); // until the report
        _downloader->downloadAsync(_url, _path, "");
    }

private:
    void failed()
    {
        calyx::FileUtils::getInstance()->removeFile(_path);
        report(false, nullptr, false);
    }

    void succeeded()
    {
        calyx::FileUtils* files = calyx::FileUtils::getInstance();
        calyx::Texture2D* texture = nullptr;
        const long size = files->getFileSize(_path);
        if (size > 0 && size <= kMaxImageBytes) {
            const calyx::Data data = files->getDataFromFile(_path);
            auto* image = new calyx::Image();
            if (image->initWithImageData(data.getBytes(), data.getSize()))
                texture = calyx::Director::getInstance()->getTextureCache()->addImage(image, _url);
            image->release();
        } else {
            calyx::logMessage("loadRemoteImg: %s brought %ld bytes; refused", _url.c_str(), size);
        }
        files->removeFile(_path);
        report(texture != nullptr, texture, true);
    }

    // Calls the callback with (ok[, texture or null]), then lets go of the
    // load at the end of the frame (the downloader is inside its report).
    void report(bool ok, calyx::Texture2D* texture, bool withTexture)
    {
        ScriptingCore* host = ScriptingCore::peekInstance();
        JSContext* cx = host ? host->getContext() : nullptr;
        if (cx && host->getGlobal() && _callback.isLive() && !_callback.get().isNullOrUndefined()) {
            JSAutoRealm realm(cx, host->getGlobal());
            JS::RootedValueArray<2> args(cx);
            args[0].setBoolean(ok);
            args[1].set(texture ? getJSObject(cx, texture) : JS::NullValue());
            JS::RootedValue global(cx, JS::ObjectValue(*host->getGlobal()));
            JS::RootedValue result(cx);
            host->callFunctionValue(
                global, _callback.handle(), JS::HandleValueArray::subarray(args, 0, withTexture ? 2 : 1), &result);
        }
        autorelease();
    }

    std::string _url;
    std::string _path;
    calyx::ScriptValueRoot _callback;
    std::shared_ptr<Downloader> _downloader;
};

} // namespace

bool js_load_remote_image(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_load_remote_image");
    if (argc != 2)
        return call.shortCountError();
    std::string url;
    // The URL is checked before anything starts.
    if (!jsval_to_std_string(cx, call.arg(0), &url) || url.empty())
        return call.argumentsError(jsb::Report::Logged);
    auto* load = new RemoteImageLoad(url, call.arg(1));
    load->start();
    load->release();
    return call.done();
}

void jsb_register_remote_image_natives(JSContext* cx, JS::HandleObject global)
{
    JS::RootedObject jsb(cx);
    if (!ensure_namespace_object(cx, global, "jsb", &jsb)) {
        calyx::logMessage("jsb_register_remote_image_natives: no \"jsb\" object; loadRemoteImg is left out");
        return;
    }
    static const JsbNativeRow natives[] = {
        { "loadRemoteImg", js_load_remote_image, 2 },
    };
    jsb_define_natives(cx, jsb, natives, kJsbStaticFunctionFlags);
}
