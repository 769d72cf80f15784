#include "script/manual/RenderTextureNatives.h"

#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/rendering/Image.h"
#include "engine/scene/RenderTexture.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptRoots.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/SpecificsSupport.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

using calyx::Image;
using calyx::RenderTexture;

namespace {

// The engine calls a save's callback while the renderer runs the frame's
// commands. Script code must not run there: a render texture it begins,
// clears or saves would add commands the renderer drops, or render queues
// that move the one being walked. So the arguments become script values at
// once and the function runs at the end of the next scheduler tick. Nothing
// holds the render texture meanwhile (every node holds its scheduler: the
// queued call would keep both alive for ever); a render texture gone by then
// is passed as its script object, whose natives fail cleanly.
RenderTexture::SaveCallback afterTheFrame(jsb::Call& call, unsigned i)
{
    JSContext* cx = call.cx();
    auto function = std::make_shared<JSFunctionWrapper>(cx, call.thisObject(), call.arg(i));
    return [function, cx](RenderTexture* texture, const std::string& path) {
        if (!function->isLive())
            return;
        auto args = std::make_shared<std::array<calyx::ScriptValueRoot, 2>>();
        (*args)[0].set(jsb::toValue(cx, texture));
        (*args)[1].set(jsb::toValue(cx, path));
        calyx::Director::getInstance()->getScheduler()->performFunctionInCalyxThread([function, cx, args] {
            if (!function->isLive() || !(*args)[0].isLive())
                return;
            JS::RootedVector<JS::Value> argv(cx);
            JS::RootedValue rval(cx);
            if (!argv.append((*args)[0].get()) || !argv.append((*args)[1].get())
                || !function->invoke(argv.length(), argv.begin(), rval.address()))
                ScriptingCore::reportFailedCall(cx);
        });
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
            callback = afterTheFrame(call, 3);
        return call.result(self->saveToFile(name, static_cast<Image::Format>(format), isRGBA, std::move(callback)));
    }
    // Without one: (name[, isRGBA[, callback]]).
    if (argc >= 1 && argc <= 3 && call.arg(0, &name)) {
        if (argc >= 2)
            (void)call.arg(1, &isRGBA);
        RenderTexture::SaveCallback callback;
        if (argc == 3)
            callback = afterTheFrame(call, 2);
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
