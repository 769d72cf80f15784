#pragma once

// What every script test fixture does with the real host: install it as the
// engine's script engine, run snippets, read back values and thrown errors,
// and tear it down again.

#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "script/host/ScriptingCore.h"

#include <string>
#include <vector>

namespace calyx::test {

// The value as text; "" when it has none.
inline std::string scriptText(JSContext* cx, JS::HandleValue value)
{
    JS::RootedString str(cx, JS::ToString(cx, value));
    if (!str)
        return "";
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
    return chars ? chars.get() : "";
}

// The message of the pending exception (cleared): an error's "message", or
// else the thrown value as text; "" when no exception is pending.
inline std::string takeScriptError(JSContext* cx)
{
    if (!JS_IsExceptionPending(cx))
        return "";
    JS::RootedValue exception(cx);
    JS_GetPendingException(cx, &exception);
    JS_ClearPendingException(cx);
    if (exception.isObject()) {
        JS::RootedObject error(cx, &exception.toObject());
        JS::RootedValue message(cx);
        if (JS_GetProperty(cx, error, "message", &message) && message.isString())
            return scriptText(cx, message);
    }
    return scriptText(cx, exception);
}

// Evaluates a snippet, named `file` line 1, in the current realm. False when
// it threw (the exception stays pending) or stopped without an exception.
inline bool evaluateSnippet(JSContext* cx, const std::string& code, const char* file, JS::MutableHandleValue result)
{
    JS::CompileOptions options(cx);
    options.setFileAndLine(file, 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(cx, code.data(), code.size(), JS::SourceOwnership::Borrowed))
        return false;
    return JS::Evaluate(cx, options, source, result);
}

// Evaluates a snippet in the host's global realm as a script call: its value
// as text, "Error: <message>" for a thrown error (cleared) or "uncatchable"
// for a stop without an exception.
inline std::string runSnippet(ScriptingCore* host, const std::string& code)
{
    JSContext* cx = host->getContext();
    JS::RootedObject global(cx, host->getGlobal());
    JSAutoRealm realm(cx, global);
    JS::RootedValue result(cx);
    ScriptingCore::ScriptCallScope scope(host);
    if (!evaluateSnippet(cx, code, "test.js", &result))
        return JS_IsExceptionPending(cx) ? "Error: " + takeScriptError(cx) : "uncatchable";
    return scriptText(cx, result);
}

// What `new` on an abstract class raises, as runSnippet gives it, for the
// class's script path ("cc.Action").
inline std::string abstractNewError(const std::string& scriptPath)
{
    return "Error: " + scriptPath
        + " is abstract: new cannot make one; use a subclass, or the class's create or get functions";
}

// The host, with `registrations` added, installed as the engine's script
// engine (its context not yet made).
inline ScriptingCore* installScriptHost(const std::vector<ScriptingCore::RegistrationCallback>& registrations)
{
    ScriptingCore* host = ScriptingCore::getInstance();
    for (ScriptingCore::RegistrationCallback callback : registrations)
        host->addRegistrationCallback(callback);
    ScriptEngineManager::getInstance()->setScriptEngine(host);
    return host;
}

// Drains the frame's autorelease pool, then deletes the host, which tears
// its context down.
inline void uninstallScriptHost()
{
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    ScriptEngineManager::destroyInstance();
}

} // namespace calyx::test
