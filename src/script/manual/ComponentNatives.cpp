#include "script/manual/ComponentNatives.h"

#include "engine/scene/Component.h"
#include "script/host/Binding.h"
#include "script/host/ScriptingCore.h"

bool js_calyx_Component_update(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Listed in the component table beside the generated natives, so it logs
    // under the same source path.
    jsb::Call call(cx, argc, vp, "js_calyx_Component_update", "frameworks/js-bindings/bindings/auto/jsb_calyx_auto");
    auto* component = call.self<calyx::Component>();
    if (!component)
        return false;
    if (argc != 1)
        return call.countError(1);
    float delta = 0.0f;
    if (!call.arg(0, &delta))
        return call.argumentsError();
    ScriptingCore* host = ScriptingCore::getInstance();
    host->setCalledFromScript(true);
    component->update(delta);
    // A component of another script type sends nothing, which leaves the flag set.
    host->setCalledFromScript(false);
    return call.done();
}

void jsb_register_component_natives()
{
    ScriptingCore::lifecycleNatives().componentUpdate = js_calyx_Component_update;
}
