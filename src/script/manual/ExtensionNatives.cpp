#include "script/manual/ExtensionNatives.h"

#include "script/host/Binding.h"
#include "script/manual/CoreNatives.h"
#include "script/manual/SpecificsSupport.h"

bool js_calyx_extension_retain(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_extension_retain");
    return jsb_script_retain(call);
}

bool js_calyx_extension_release(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_extension_release");
    return jsb_script_release(call);
}

void jsb_calyx_extension_manual_register_all(JSContext* cx, JS::HandleObject global)
{
    const char* const caller = "jsb_calyx_extension_manual_register_all";
    static const JsbNativeRow refCounting[] = {
        { "retain", js_calyx_extension_retain, 0 },
        { "release", js_calyx_extension_release, 0 },
    };
    for (const char* name : { "AssetsManager", "Manifest" }) {
        JS::RootedObject proto(cx, jsb_specifics_prototype(cx, global, name, caller));
        if (proto)
            jsb_define_natives(cx, proto, refCounting, kJsbPrototypeFunctionFlags);
    }
}
