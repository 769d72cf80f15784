/*
 * Replaces "console.log" with a native that takes exactly one argument, converts it to a string
 * and passes its bytes and length to the engine log; registration makes the "console" object when
 * the global has none.
 */
#include "engine/base/Log.h"
#include "script/host/Binding.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/SpecificsRegistration.h"
#include "script/manual/SpecificsSupport.h"

bool js_console_log(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_console_log");
    if (argc != 1)
        return call.shortCountError();
    std::string text;
    if (!call.arg(0, &text))
        return call.argumentsError();
    calyx::logText(text.data(), text.size());
    return call.done();
}

void jsb_register_console_natives(JSContext* cx, JS::HandleObject global)
{
    // An existing "console" keeps its other members; its "log" is replaced.
    JS::RootedObject console(cx);
    if (!ensure_namespace_object(cx, global, "console", &console)) {
        calyx::logMessage("jsb_register_console_natives: cannot make the object \"console\"");
        return;
    }
    // A failed definition is not reported; its pending exception is cleared so registration leaves
    // none behind.
    if (!JS_DefineFunction(cx, console, "log", js_console_log, 1, kJsbGlobalFunctionFlags))
        JS_ClearPendingException(cx);
}
