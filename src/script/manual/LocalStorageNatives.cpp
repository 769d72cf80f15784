#include "script/manual/LocalStorageNatives.h"

#include "engine/base/Log.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/storage/LocalStorage.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/SourceLocation.h"
#include "script/manual/SpecificsSupport.h"

#include <string>

using jsb::Call;
using jsb::Report;
using jsb::Text;

namespace {

// The log line names the native's own line (the caller's).
bool hasCount(Call& call, unsigned expected, jsb::SourceLocation where = jsb::SourceLocation::current())
{
    if (call.argc() == expected)
        return true;
    call.fail(Text::InvalidNumberOfArguments, Report::Logged, where);
    return false;
}

// Keys and values are stored as a browser keeps them: every character, NULs
// and lone surrogates included. A string is stored as its UTF-8 bytes, with a
// lone surrogate as its own three bytes, so text that is valid UTF-16 is
// stored exactly as it always was and older stores read the same.
bool readText(Call& call, unsigned i, std::string* text)
{
    return jsval_to_std_string(call.cx(), call.arg(i), text, calyx::LoneSurrogates::Keep);
}

// The one argument of getItem and removeItem as a string; false after
// reporting.
bool readKey(Call& call, std::string* key, jsb::SourceLocation where = jsb::SourceLocation::current())
{
    if (!hasCount(call, 1, where))
        return false;
    if (!readText(call, 0, key))
        return call.argumentsError(Report::Logged, where);
    return true;
}

// A new plain object set as `name` of `parent`; null (logged) when it cannot
// be made or set.
JSObject* newPropertyObject(JSContext* cx, JS::HandleObject parent, const char* name)
{
    JS::RootedObject object(cx, JS_NewPlainObject(cx));
    JS::RootedValue value(cx, object ? JS::ObjectValue(*object) : JS::UndefinedValue());
    if (!object || !JS_SetProperty(cx, parent, name, value)) {
        JS_ClearPendingException(cx);
        calyx::logMessage("jsb: the object \"%s\" for localStorage cannot be made", name);
        return nullptr;
    }
    return object;
}

} // namespace

bool JSB_localStorageGetItem(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "JSB_localStorageGetItem");
    std::string key;
    if (!readKey(call, &key))
        return false;
    JS::RootedValue value(cx, std_string_to_jsval(cx, localStorageGetItem(key), calyx::LoneSurrogates::Keep));
    if (value.isNull())
        return call.fail("Error in localStorage.getItem()", Report::Raised);
    call.args().rval().set(value);
    return true;
}

bool JSB_localStorageSetItem(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "JSB_localStorageSetItem");
    if (!hasCount(call, 2))
        return false;
    std::string key;
    std::string value;
    const bool keyRead = readText(call, 0, &key);
    const bool valueRead = readText(call, 1, &value);
    if (!keyRead || !valueRead)
        return call.argumentsError(Report::Logged);
    if (!localStorageSetItem(key, value))
        return call.fail("Error in localStorage.setItem()", Report::Raised);
    return call.done();
}

bool JSB_localStorageRemoveItem(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "JSB_localStorageRemoveItem");
    std::string key;
    if (!readKey(call, &key))
        return false;
    if (!localStorageRemoveItem(key))
        return call.fail("Error in localStorage.removeItem()", Report::Raised);
    return call.done();
}

void js_bindings_system_functions_register_all(JSContext* cx, JS::HandleObject global)
{
    static const JsbNativeRow natives[] = {
        { "getItem", JSB_localStorageGetItem, 1 },
        { "removeItem", JSB_localStorageRemoveItem, 1 },
        { "setItem", JSB_localStorageSetItem, 2 },
    };
    JS::RootedObject sys(cx, newPropertyObject(cx, global, "sys"));
    JS::RootedObject storage(cx, sys ? newPropertyObject(cx, sys, "localStorage") : nullptr);
    if (storage)
        jsb_define_natives(cx, storage, natives, JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE);

    std::string path = calyx::FileUtils::getInstance()->getWritablePath();
    if (!path.empty() && path.back() != '/')
        path += '/';
    localStorageInit(path + "jsb.sqlite");
}
