#include "script/manual/RenderTextureNatives.h"

#include "engine/rendering/Image.h"
#include "engine/scene/RenderTexture.h"
#include "script/host/Binding.h"
#include "script/manual/SpecificsSupport.h"

#include <string>

using calyx::Image;
using calyx::RenderTexture;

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
            callback = call.callback<void(RenderTexture*, const std::string&)>(3);
        return call.result(self->saveToFile(name, static_cast<Image::Format>(format), isRGBA, std::move(callback)));
    }
    // Without one: (name[, isRGBA[, callback]]).
    if (argc >= 1 && argc <= 3 && call.arg(0, &name)) {
        if (argc >= 2)
            (void)call.arg(1, &isRGBA);
        RenderTexture::SaveCallback callback;
        if (argc == 3)
            callback = call.callback<void(RenderTexture*, const std::string&)>(2);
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
