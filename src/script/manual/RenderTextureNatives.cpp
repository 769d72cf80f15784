#include "script/manual/RenderTextureNatives.h"

#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/rendering/Image.h"
#include "engine/scene/RenderTexture.h"
#include "script/host/Binding.h"
#include "script/manual/SpecificsSupport.h"

#include <memory>
#include <string>
#include <utility>

using calyx::Image;
using calyx::RenderTexture;

namespace {

// The engine calls a save's callback while the renderer runs the frame's
// commands. Script code must not run there: a render texture it begins,
// clears or saves would add commands the renderer drops, or render queues
// that move the one being walked. The script function therefore runs at the
// end of the next scheduler tick, the render texture held until then.
RenderTexture::SaveCallback afterTheFrame(RenderTexture::SaveCallback scriptCallback)
{
    return [scriptCallback = std::move(scriptCallback)](RenderTexture* texture, const std::string& path) {
        if (texture)
            texture->retain();
        std::shared_ptr<RenderTexture> held(texture, [](RenderTexture* t) {
            if (t)
                t->release();
        });
        calyx::Director::getInstance()->getScheduler()->performFunctionInCalyxThread(
            [scriptCallback, held, path] { scriptCallback(held.get(), path); });
    };
}

} // namespace

bool js_calyx_RenderTexture_saveToFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_RenderTexture_saveToFile");
    RenderTexture* self = call.self<RenderTexture>();
    if (!self)
        return false;

    std::string name;
    int32_t format = 0;
    bool isRGBA = true;
    // With a format: (name, format[, isRGBA[, callback]]).
    if (argc >= 2 && argc <= 4 && call.arg(0, &name) && call.arg(1, &format)) {
        if (argc >= 3)
            (void)call.arg(2, &isRGBA);
        RenderTexture::SaveCallback callback;
        if (argc == 4)
            callback = afterTheFrame(call.callback<void(RenderTexture*, const std::string&)>(3));
        return call.result(self->saveToFile(name, static_cast<Image::Format>(format), isRGBA, std::move(callback)));
    }
    // Without one: (name[, isRGBA[, callback]]).
    if (argc >= 1 && argc <= 3 && call.arg(0, &name)) {
        if (argc >= 2)
            (void)call.arg(1, &isRGBA);
        RenderTexture::SaveCallback callback;
        if (argc == 3)
            callback = afterTheFrame(call.callback<void(RenderTexture*, const std::string&)>(2));
        return call.result(self->saveToFile(name, isRGBA, std::move(callback)));
    }
    return call.shortCountError();
}

void jsb_register_render_texture_natives(JSContext* cx, JS::HandleObject global)
{
    JS::RootedObject prototype(
        cx, jsb_specifics_prototype(cx, global, "RenderTexture", "jsb_register_render_texture_natives"));
    static const JsbNativeRow rows[] = {
        { "saveToFile", js_calyx_RenderTexture_saveToFile, 4 },
    };
    jsb_define_natives(cx, prototype, rows, kJsbPrototypeFunctionFlags);
}
