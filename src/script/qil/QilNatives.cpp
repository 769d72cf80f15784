/*
 * Binds the common library object to scripts as the class "Common" on the global "qil". Each
 * native checks its argument count, fetches the engine object behind `this`, converts the
 * arguments and forwards them to the matching method, returning that method's result. Registration
 * first installs the reverse path, callQilFunction, through which the library calls methods of the
 * script "qil" object by name with text arguments; it then finds or creates "qil" and defines the
 * class with its prototype and a static getInstance. Scripts reach the object through getInstance,
 * and `new` is refused. Request callbacks are wrapped so that answers enter the global's realm
 * before reaching script.
 */
#include "script/qil/QilNatives.h"

#include "common/QilCommon.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptingCore.h"

#include <string>
#include <vector>

using calyx::common::QilCallback;
using calyx::common::QilCommon;
using jsb::Call;
using jsb::Report;
using jsb::Text;

namespace {

// The type name scripts' objects of the common object are registered under.
constexpr const char* kTypeName = "9QilCommon";

// The engine object behind `this`, then the exact argument count; null after
// reporting either failure.
QilCommon* openCall(Call& call, unsigned expected)
{
    return call.selfWithCount<QilCommon>(expected, Report::Logged);
}

// The common object behind `this`, then at least `minimum` arguments.
QilCommon* openCallAtLeast(Call& call, unsigned minimum)
{
    QilCommon* common = call.self<QilCommon>(Report::Logged);
    // Only a lower bound is checked, so optional trailing arguments pass: requestServer asks for
    // 3, so calls with 3, 4 or 5 arguments all get through.
    if (common && call.argc() < minimum) {
        // A short argument list is reported with Report::Raised, while a missing engine object is
        // reported with Report::Logged, so the two failures reach the caller differently.
        call.countError(minimum, Report::Raised);
        return nullptr;
    }
    return common;
}

// Argument i as the callback of a request; empty for a missing, undefined or
// null value (no call at all then).
QilCallback callbackArg(Call& call, unsigned i)
{
    // With argc 3 and i 3, the first test holds and the library receives an empty callback.
    if (call.argc() <= i || call.arg(i).isNullOrUndefined())
        return QilCallback();
    // The wrapper below captures this callback by value, so it lives as long as the library keeps
    // the request.
    auto callback = call.callback<void(const calyx::Value&)>(i);
    // Answers arrive from the scheduler, outside any script realm: the
    // answer's script object is made in the global's.
    return [callback](const calyx::Value& answer) {
        ScriptingCore* host = ScriptingCore::peekInstance();
        // Once the host, its context or its global is gone, the answer is dropped silently.
        if (!host || !host->getContext() || !host->getGlobal())
            return;
        // The realm is entered only for the duration of this one callback.
        JSAutoRealm realm(host->getContext(), host->getGlobal());
        callback(answer);
    };
}

bool js_QilCommon_saveInt(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_saveInt");
    QilCommon* common = openCall(call, 2);
    if (!common)
        return false;
    std::string key;
    int value = 0;
    if (!call.arg(0, &key) || !call.arg(1, &value))
        return call.argumentsError(Report::Logged);
    common->saveInt(key, value);
    return call.done();
}

bool js_QilCommon_getInt(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_getInt");
    QilCommon* common = openCall(call, 1);
    if (!common)
        return false;
    std::string key;
    if (!call.arg(0, &key))
        return call.argumentsError(Report::Logged);
    // The library's answer is cast to int before it becomes a script value.
    return call.result(static_cast<int>(common->getInt(key)));
}

// The natives that take one text and hand it on.
template <class R, R (QilCommon::*Method)(const std::string&)>
bool textNative(JSContext* cx, unsigned argc, JS::Value* vp, const char* name)
{
    Call call(cx, argc, vp, name);
    QilCommon* common = openCall(call, 1);
    if (!common)
        return false;
    std::string text;
    if (!call.arg(0, &text))
        return call.argumentsError(Report::Logged);
    // The choice is made at compile time: openUrl and rateUs return nothing and finish with
    // done(), while launchApp and checkIsInstalled hand their bool back.
    if constexpr (std::is_void_v<R>) {
        (common->*Method)(text);
        return call.done();
    } else {
        return call.result((common->*Method)(text));
    }
}

bool js_QilCommon_openUrl(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return textNative<void, &QilCommon::openUrl>(cx, argc, vp, "js_QilCommon_openUrl");
}

bool js_QilCommon_rateUs(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return textNative<void, &QilCommon::rateUs>(cx, argc, vp, "js_QilCommon_rateUs");
}

bool js_QilCommon_launchApp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return textNative<bool, &QilCommon::launchApp>(cx, argc, vp, "js_QilCommon_launchApp");
}

bool js_QilCommon_checkIsInstalled(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return textNative<bool, &QilCommon::checkIsInstalled>(cx, argc, vp, "js_QilCommon_checkIsInstalled");
}

bool js_QilCommon_requestServer(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_requestServer");
    QilCommon* common = openCallAtLeast(call, 3);
    if (!common)
        return false;
    std::string url;
    std::string body;
    int type = 0;
    // All three leading arguments are required; if any conversion fails, nothing is sent to the
    // library.
    if (!call.arg(0, &url) || !call.arg(1, &body) || !call.arg(2, &type))
        return call.argumentsError(Report::Logged);
    const QilCallback callback = callbackArg(call, 3);
    // Signing stays on unless a fifth argument is given.
    bool sign = true;
    if (argc >= 5)
        call.arg(4, &sign);
    common->requestServer(url, body, type, callback, sign);
    return call.done();
}

bool js_QilCommon_downloadImage(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_downloadImage");
    QilCommon* common = openCallAtLeast(call, 2);
    if (!common)
        return false;
    std::string url;
    std::string fileName;
    if (!call.arg(0, &url) || !call.arg(1, &fileName))
        return call.argumentsError(Report::Logged);
    const QilCallback callback = callbackArg(call, 2);
    // Forcing stays off unless a fourth argument is given.
    bool force = false;
    if (argc >= 4)
        call.arg(3, &force);
    common->downloadImage(url, fileName, callback, force);
    return call.done();
}

bool js_QilCommon_saveToFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_saveToFile");
    QilCommon* common = openCall(call, 2);
    if (!common)
        return false;
    std::string text;
    std::string name;
    if (!call.arg(0, &text) || !call.arg(1, &name))
        return call.argumentsError(Report::Logged);
    // The library takes the length as int32_t, so a longer text is refused rather than cut by the
    // cast; for example, 3,000,000,000 bytes exceeds 2,147,483,647.
    if (text.size() > static_cast<size_t>(INT32_MAX))
        return call.refuse("the text is too long for a file", Report::Logged);
    // Passing the data with an explicit length keeps any NUL bytes inside the text, while the name
    // goes in as a C string.
    common->saveToFile(text.data(), name.c_str(), static_cast<int32_t>(text.size()));
    return call.done();
}

bool js_QilCommon_loadFromFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_loadFromFile");
    QilCommon* common = openCall(call, 1);
    if (!common)
        return false;
    std::string name;
    if (!call.arg(0, &name))
        return call.argumentsError(Report::Logged);
    return call.result(common->loadFromFile(name.c_str()));
}

bool js_QilCommon_isDebugMode(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_isDebugMode");
    if (!openCall(call, 0))
        return false;
    // Once `this` and the zero count pass, the answer is always false; the library is not asked.
    return call.result(false);
}

bool js_QilCommon_saveImage(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_saveImage");
    QilCommon* common = openCall(call, 2);
    if (!common)
        return false;
    // Non-objects are rejected here; an object with no native Node behind it makes the next call
    // yield null.
    if (!call.arg(0).isObject())
        return call.argumentsError(Report::Logged);
    calyx::Node* node = call.object<calyx::Node>(0);
    if (!node)
        return call.fail(Text::InvalidNativeObject, Report::Logged);
    std::string fileName;
    if (!call.arg(1, &fileName))
        return call.argumentsError(Report::Logged);
    return call.result(common->saveImage(node, fileName));
}

bool js_QilCommon_getConfig(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_getConfig");
    QilCommon* common = openCall(call, 1);
    if (!common)
        return false;
    int kind = 0;
    if (!call.arg(0, &kind))
        return call.argumentsError(Report::Logged);
    return call.result(common->getConfig(kind));
}

bool js_QilCommon_setSoundEnabled(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_setSoundEnabled");
    QilCommon* common = openCall(call, 1);
    if (!common)
        return false;
    // Any value is accepted and judged by script truthiness: 0, "", null and undefined all turn
    // sound off.
    common->setSoundEnabled(JS::ToBoolean(call.arg(0)));
    return call.done();
}

bool js_QilCommon_checkLocalUpdate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_checkLocalUpdate");
    QilCommon* common = openCall(call, 0);
    if (!common)
        return false;
    return call.result(common->checkLocalUpdate());
}

bool js_QilCommon_reloadCache(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_reloadCache");
    QilCommon* common = openCall(call, 0);
    if (!common)
        return false;
    common->reloadCache();
    return call.done();
}

bool js_QilCommon_getInstance(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_QilCommon_getInstance");
    // This is a static method, so no `this` is needed; only the count is checked.
    if (argc != 0)
        return call.fail(Text::WrongNumberOfArguments, Report::Raised);
    QilCommon* common = QilCommon::getInstance();
    // The link made on the first call is reused, so createTwin runs only when no link exists yet
    // for the singleton.
    js_proxy* link = js_proxy_find_by_native(common);
    if (!link)
        link = calyx::script::createTwin(cx, common, common, kTypeName, kTypeName);
    // When no link or object can be made, scripts receive null.
    if (!link || !link->obj)
        return call.nullResult();
    call.args().rval().setObject(*link->obj.get());
    return true;
}

// Scripts never make a Common of their own (qil.Common.getInstance() is the
// one): `new` is refused as for an abstract class.
bool js_QilCommon_constructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return jsb::refuseAbstractNew(cx, JS::CallArgsFromVp(argc, vp), "qil");
}

// The finalizer releases nothing; the object behind Common comes from QilCommon::getInstance.
void finalizeCommon(JS::GCContext*, JSObject*) { }

const JSClassOps kCommonClassOps = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    finalizeCommon,
    nullptr,
    nullptr,
    nullptr,
};

// JSCLASS_FOREGROUND_FINALIZE makes the collector run finalizeCommon on the main thread.
const JSClass kCommonClass = {
    "Common",
    JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE,
    &kCommonClassOps,
    nullptr,
    nullptr,
    nullptr,
};

// JSPROP_PERMANENT makes the members non-configurable, so scripts cannot delete them from the
// prototype or constructor.
constexpr unsigned kMemberFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;

// The middle number only sets each function's length; the natives check counts themselves, so
// requestServer, listed as 5, still accepts 3 or 4 arguments.
const JSFunctionSpec kCommonFunctions[] = {
    JS_FN("saveInt", js_QilCommon_saveInt, 2, kMemberFlags),
    JS_FN("getInt", js_QilCommon_getInt, 2, kMemberFlags),
    JS_FN("openURL", js_QilCommon_openUrl, 1, kMemberFlags),
    JS_FN("rateUs", js_QilCommon_rateUs, 1, kMemberFlags),
    JS_FN("launchApp", js_QilCommon_launchApp, 1, kMemberFlags),
    JS_FN("checkIsInstalled", js_QilCommon_checkIsInstalled, 1, kMemberFlags),
    JS_FN("requestServer", js_QilCommon_requestServer, 5, kMemberFlags),
    JS_FN("downloadImage", js_QilCommon_downloadImage, 4, kMemberFlags),
    JS_FN("saveToFile", js_QilCommon_saveToFile, 2, kMemberFlags),
    JS_FN("loadFromFile", js_QilCommon_loadFromFile, 1, kMemberFlags),
    JS_FN("isDebugMode", js_QilCommon_isDebugMode, 0, kMemberFlags),
    JS_FN("saveImage", js_QilCommon_saveImage, 2, kMemberFlags),
    JS_FN("getConfig", js_QilCommon_getConfig, 1, kMemberFlags),
    JS_FN("setSoundEnabled", js_QilCommon_setSoundEnabled, 1, kMemberFlags),
    JS_FN("checkLocalUpdate", js_QilCommon_checkLocalUpdate, 0, kMemberFlags),
    JS_FN("reloadCache", js_QilCommon_reloadCache, 0, kMemberFlags),
    JS_FS_END,
};

const JSFunctionSpec kCommonStaticFunctions[] = {
    JS_FN("getInstance", js_QilCommon_getInstance, 0, kMemberFlags),
    JS_FS_END,
};

// The common library's way into the scripts (QilCommon::setScriptCaller).
bool callQilFunction(std::string* result, const char* name, const std::vector<std::string>& args)
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    // Without a running host, the answer is false and no script is called.
    if (!host || !host->getContext() || !host->getGlobal())
        return false;
    JSContext* cx = host->getContext();
    JS::RootedObject global(cx, host->getGlobal());
    JSAutoRealm realm(cx, global);
    JS::RootedValue qil(cx);
    // A failed read leaves a pending exception, which is reported through the host.
    if (!JS_GetProperty(cx, global, "qil", &qil)) {
        ScriptingCore::reportPendingException(cx);
        return false;
    }
    // When there is no "qil" global, there is nothing to call, and the answer is false with no
    // error.
    if (qil.isUndefined())
        return false;
    JS::RootedVector<JS::Value> argv(cx);
    for (const std::string& text : args) {
        // Each text becomes a script string, in order; a failed append stops the call.
        if (!argv.append(std_string_to_jsval(cx, text)))
            return false;
    }
    JS::RootedValue rval(cx);
    // The host calls the method `name` on the qil object; if that call fails, the answer is false.
    if (!host->callOwnerMethod(qil, name, argv, &rval))
        return false;
    std::string text;
    // The return value must convert to text; a conversion error is reported and counts as failure.
    if (!jsval_to_std_string(cx, rval, &text)) {
        ScriptingCore::reportPendingException(cx);
        return false;
    }
    // A null result means the caller wants only the success flag; the text is copied out only on
    // success.
    if (result)
        *result = text;
    return true;
}

} // namespace

void js_qil_Common_register(JSContext* cx, JS::HandleObject qil)
{
    // Because the class is defined on qil rather than the global, scripts see it as qil.Common.
    // The instance methods go on the prototype and getInstance goes on the constructor.
    JS::RootedObject proto(cx,
        JS_InitClass(cx, qil, nullptr, &kCommonClass, js_QilCommon_constructor, 0, nullptr, kCommonFunctions, nullptr,
            kCommonStaticFunctions));
    if (!proto) {
        calyx::logMessage("js_qil_Common_register: the class cannot be made");
        JS_ClearPendingException(cx);
        return;
    }
    // The class is registered under the same name that getInstance hands to createTwin.
    jsb_register_class(kTypeName, &kCommonClass, proto, nullptr);
}

void jsb_qil_common_register_all(JSContext* cx, JS::HandleObject global)
{
    // The script caller is set before any early return, so the library's path into scripts exists
    // even when Common cannot be defined.
    QilCommon::setScriptCaller(callQilFunction);
    JS::RootedValue existing(cx);
    // If reading "qil" fails, the exception is cleared and nothing is defined.
    if (!JS_GetProperty(cx, global, "qil", &existing)) {
        JS_ClearPendingException(cx);
        return;
    }
    JS::RootedObject qil(cx);
    // An existing "qil" object is reused, so members that other code placed on it are kept; a
    // value that is not an object is left as it is, and Common is not defined.
    if (!existing.isUndefined()) {
        if (!existing.isObject()) {
            calyx::logMessage("jsb_qil_common_register_all: the global \"qil\" is not an object; \"Common\" is "
                              "not defined");
            return;
        }
        qil = &existing.toObject();
    } else {
        // When "qil" is missing, a plain object is made and stored on the global; if storing it
        // fails, the exception is cleared and registration stops.
        qil = JS_NewPlainObject(cx);
        JS::RootedValue value(cx, JS::ObjectValue(*qil));
        if (!qil || !JS_SetProperty(cx, global, "qil", value)) {
            JS_ClearPendingException(cx);
            return;
        }
    }
    js_qil_Common_register(cx, qil);
}
