#include "engine/base/Log.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/manual/SpecificsRegistration.h"
#include "script/manual/SpecificsSupport.h"

bool js_console_log(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != 1)
        return jsb_raise(cx, "js_console_log : wrong number of arguments");
    std::string text;
    if (!jsval_to_std_string(cx, args.get(0), &text))
        return JSB_REPORT_FAILURE(cx, "js_console_log", "js_console_log : Error processing arguments");
    calyx::logMessage("%s", text.c_str());
    args.rval().setUndefined();
    return true;
}

void jsb_register_console_natives(JSContext* cx, JS::HandleObject global)
{
    // An existing "console" keeps its other members; its "log" is replaced.
    JS::RootedObject console(cx);
    if (!ensure_namespace_object(cx, global, "console", &console)) {
        calyx::logMessage("jsb_register_console_natives: cannot make the object \"console\"");
        return;
    }
    if (!JS_DefineFunction(cx, console, "log", js_console_log, 1, JSPROP_READONLY | JSPROP_PERMANENT))
        JS_ClearPendingException(cx);
}
