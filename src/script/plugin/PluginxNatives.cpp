/*
 * Hand-written plug-in natives: the PluginParam class, calls by method name with parameter lists,
 * script listener objects for the ads, share, social and user fronts, and natives that take a
 * script callback per call. jsb_pluginx_manual_register_all adds its natives to prototypes it
 * finds in the registry, so it must run after those classes are registered. It also installs the
 * destruction observers and the teardown step. Fronts that got a script object are recorded in
 * linkedFronts, and installed listeners in installedListeners. releaseFronts empties both before
 * the runtime goes, and forgetFront removes one front when it is destroyed.
 */
#include "script/plugin/PluginxNatives.h"

#include "engine/base/Log.h"
#include "plugins/FacebookAgent.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginParam.h"
#include "plugins/PluginProtocol.h"
#include "plugins/ProtocolAds.h"
#include "plugins/ProtocolAnalytics.h"
#include "plugins/ProtocolShare.h"
#include "plugins/ProtocolSocial.h"
#include "plugins/ProtocolUser.h"
#include "plugins/ServiceLifetime.h"
#include "script/host/Binding.h"
#include "script/host/ScriptingCore.h"
#include "script/plugin/Pluginx.h"
#include "script/plugin/PluginxBinding.h"

#include <js/JSON.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

using namespace calyx::plugin;
using jsb::Report;
using jsb::Text;

namespace {

// --- classes ------------------------------------------------------------------

// A parameter lives as long as its script object: its link is untraced and
// deletes it when the object dies (or the runtime goes first).
const JSClass kPluginParamClass = {
    "PluginParam",
    JSCLASS_HAS_RESERVED_SLOTS(2),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The mangled typeid name, the same key that registerClass and js_get_or_create_proxy use for the
// registry.
template <class T> std::string typeKey()
{
    return typeid(T).name();
}

JSObject* prototypeOf(const std::string& key)
{
    // Null when the class was never registered, or when the registry was cleared with its runtime.
    pluginx::js_type_class* entry = pluginx::js_type_find(key);
    return entry ? entry->proto.get() : nullptr;
}

// The fronts that have a script object: their script-bound listeners and
// callbacks go with the runtime.
std::unordered_map<PluginProtocol*, bool>& linkedFronts()
{
    // Allocated on first use and never deleted, so the table stays usable however late forgetFront
    // runs.
    static auto* fronts = new std::unordered_map<PluginProtocol*, bool>();
    return *fronts;
}

// Drops the link of a front before the front is deleted, and what the
// script put on it.
void forgetFront(PluginProtocol* plugin);

// --- PluginParam ----------------------------------------------------------------

bool js_pluginx_protocols_PluginParam_constructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    pluginx::Call call(cx, argc, vp, "js_pluginx_protocols_PluginParam_constructor", pluginx::natives());
    JS::CallArgs& args = call.args();
    // Every refusal raises the count error, whatever failed: a wrong count, a kind that does not
    // convert, an unknown kind, or a value that does not convert.
    auto refuse = [&call] { return call.shortCountError(Report::Raised); };
    int32_t kind = 0;
    // Exactly two arguments, (kind, value); the kind must convert to an int32 that matches one of
    // the PluginParam kinds.
    if (argc != 2 || !pluginx::jsval_to_int32(cx, args[0], &kind))
        return refuse();
    // The parameter is held in a unique_ptr until it is linked, so every refusal path below
    // deletes it.
    std::unique_ptr<PluginParam> param;
    switch (kind) {
    case PluginParam::kParamTypeInt: {
        int32_t value = 0;
        if (!pluginx::jsval_to_int32(cx, args[1], &value))
            return refuse();
        param = std::make_unique<PluginParam>(static_cast<int>(value));
        break;
    }
    case PluginParam::kParamTypeFloat: {
        double value = 0;
        // A number is taken as it is; anything else goes through ToNumber, where "1.5" gives 1.5.
        // The result is then narrowed to float.
        if (args[1].isNumber())
            value = args[1].toNumber();
        else if (!JS::ToNumber(cx, args[1], &value))
            return refuse();
        param = std::make_unique<PluginParam>(static_cast<float>(value));
        break;
    }
    case PluginParam::kParamTypeBool:
        // Any value is accepted for a boolean, since ToBoolean cannot fail.
        param = std::make_unique<PluginParam>(JS::ToBoolean(args[1]));
        break;
    case PluginParam::kParamTypeString: {
        std::string value;
        if (!pluginx::jsval_to_std_string(cx, args[1], &value))
            return refuse();
        // The string is handed over as a C string, so only the text before its first NUL reaches
        // the parameter.
        param = std::make_unique<PluginParam>(value.c_str());
        break;
    }
    case PluginParam::kParamTypeStringMap: {
        pluginx::StringMap value;
        // The value must be an object whose properties are strings; undefined and null are refused
        // here.
        if (!pluginx::jsval_to_info_map(cx, args[1], &value))
            return refuse();
        param = std::make_unique<PluginParam>(std::move(value));
        break;
    }
    default:
        return refuse();
    }
    // When PluginParam is not registered, for example after the registry was cleared, the
    // constructor answers null rather than failing.
    pluginx::js_type_class* entry = pluginx::js_type_find(typeKey<PluginParam>());
    JS::RootedObject proto(cx, entry ? entry->proto.get() : nullptr);
    JS::RootedObject obj(cx, entry ? JS_NewObjectWithGivenProto(cx, entry->jsclass, proto) : nullptr);
    if (!obj) {
        args.rval().setNull();
        return true;
    }
    // Ownership passes to the untraced link here; from now on, only its release function deletes
    // the parameter.
    pluginx::js_proxy_link(param.release(), obj, false, [](void* native) { delete static_cast<PluginParam*>(native); });
    args.rval().setObject(*obj);
    return true;
}

// --- calls by name ---------------------------------------------------------------

// The method name and the parameters of a call by name; false after
// reporting a parameter that is not a "PluginParam".
bool collectCall(pluginx::Call& call, std::string* method, std::vector<PluginParam*>* params)
{
    JSContext* cx = call.cx();
    // A method name that does not convert becomes the empty name. Its exception is cleared, so the
    // parameter checks below start with nothing pending.
    if (!pluginx::jsval_to_std_string(cx, call.arg(0), method)) {
        JS_ClearPendingException(cx);
        method->clear();
    }
    for (unsigned i = 1; i < call.argc(); ++i) {
        const JS::Value& v = call.arg(i);
        // The list ends at the first undefined, null, false or 0. Example: (name, p1, p2, null,
        // p3) passes only p1 and p2. NaN is not equal to 0, so it is checked as an object and
        // refused.
        if (v.isNullOrUndefined() || (v.isBoolean() && !v.toBoolean()) || (v.isNumber() && v.toNumber() == 0))
            break;
        // Nothing is pending here: a failed method name was cleared above.
        PluginParam* param = call.object<PluginParam>(i);
        // Any other value, a string included, is refused as an invalid native object.
        if (!param)
            return call.fail(Text::InvalidNativeObject, Report::Raised);
        // The vector holds borrowed pointers; each parameter stays owned by its script object's
        // link.
        params->push_back(param);
    }
    return true;
}

bool js_pluginx_protocols_PluginProtocol_callFuncWithParam(JSContext* cx, unsigned argc, JS::Value* vp)
{
    pluginx::Call call(cx, argc, vp, "js_pluginx_protocols_PluginProtocol_callFuncWithParam", pluginx::natives());
    // Unlike typedCall, this native checks `this` before the count. On an object of another class,
    // the error is an invalid native object even when no arguments are given.
    auto* plugin = call.self<PluginProtocol>();
    if (!plugin)
        return false;
    if (argc == 0)
        return call.shortCountError(Report::Raised);
    std::string method;
    std::vector<PluginParam*> params;
    if (!collectCall(call, &method, &params))
        return false;
    plugin->callFuncWithParam(method.c_str(), params);
    return call.done();
}

// Picks, at compile time, which typed call by name typedCall makes.
enum class Result { String, Int, Float, Bool };

template <Result R> bool typedCall(JSContext* cx, unsigned argc, JS::Value* vp, const char* name)
{
    pluginx::Call call(cx, argc, vp, name, pluginx::natives());
    // Here the count and the parameter list are checked before `this`, so a bad argument list is
    // reported ahead of a wrong `this`.
    if (argc == 0)
        return call.shortCountError(Report::Raised);
    std::string method;
    std::vector<PluginParam*> params;
    if (!collectCall(call, &method, &params))
        return false;
    auto* plugin = call.self<PluginProtocol>();
    if (!plugin)
        return false;
    if constexpr (R == Result::String)
        return pluginx::result(call, plugin->callStringFuncWithParam(method.c_str(), params));
    else if constexpr (R == Result::Int)
        return pluginx::result(call, plugin->callIntFuncWithParam(method.c_str(), params));
    else if constexpr (R == Result::Float)
        call.args().rval().setDouble(static_cast<double>(plugin->callFloatFuncWithParam(method.c_str(), params)));
    else
        return pluginx::result(call, plugin->callBoolFuncWithParam(method.c_str(), params));
    // Reached only by the float branch; the other branches return their result call.
    return true;
}

bool js_pluginx_protocols_PluginProtocol_callStringFuncWithParam(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return typedCall<Result::String>(cx, argc, vp, "js_pluginx_protocols_PluginProtocol_callStringFuncWithParam");
}

bool js_pluginx_protocols_PluginProtocol_callIntFuncWithParam(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return typedCall<Result::Int>(cx, argc, vp, "js_pluginx_protocols_PluginProtocol_callIntFuncWithParam");
}

bool js_pluginx_protocols_PluginProtocol_callFloatFuncWithParam(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return typedCall<Result::Float>(cx, argc, vp, "js_pluginx_protocols_PluginProtocol_callFloatFuncWithParam");
}

bool js_pluginx_protocols_PluginProtocol_callBoolFuncWithParam(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return typedCall<Result::Bool>(cx, argc, vp, "js_pluginx_protocols_PluginProtocol_callBoolFuncWithParam");
}

// --- listener objects ---------------------------------------------------------------

// The context the latest listener setter ran in.
JSContext* js_pluginx_listener_context = nullptr;

// A script listener object, rooted while it is installed.
class ScriptListener {
public:
    // Roots the object for as long as the listener exists; the object passed must not be null.
    explicit ScriptListener(JSObject* obj)
        : _object(JS::ObjectValue(*obj))
    {
    }
    // Virtual, so installedListeners can delete each concrete listener through its ScriptListener
    // pointer.
    virtual ~ScriptListener() = default;
    JSObject* object() const { return _object.toObjectOrNull(); }

protected:
    // Calls the object's method `name` with the arguments; a missing method
    // or one that holds anything but a function (undefined, null) ends
    // quietly, and so does one that throws.
    void call(const char* name, JS::HandleValueArray argv) const
    {
        // Uses the context of the latest listener setter, because plug-in events arrive with no
        // context of their own. After releaseFronts clears it, or once the root is no longer live,
        // nothing is called.
        JSContext* cx = js_pluginx_listener_context;
        if (!cx || !_object.isLive())
            return;
        JS::RootedObject obj(cx, _object.toObjectOrNull());
        if (!obj)
            return;
        // Enters the object's realm, so the lookup and the call run where the object was made.
        JSAutoRealm realm(cx, obj);
        bool has = false;
        // The has-check comes first, so a missing method ends the call before any property read; a
        // getter can still run on the read below.
        if (!JS_HasProperty(cx, obj, name, &has) || !has)
            return;
        JS::RootedValue method(cx);
        if (!JS_GetProperty(cx, obj, name, &method) || !method.isObject() || !JS::IsCallable(&method.toObject()))
            return;
        JS::RootedValue ignored(cx);
        ScriptingCore* host = ScriptingCore::peekInstance();
        // The host's call scope is opened only when the host's own context is the one in use.
        std::optional<ScriptingCore::ScriptCallScope> running;
        if (host && host->getContext() == cx)
            running.emplace(host);
        // Quietly: the error goes with the call.
        if (!JS_CallFunctionValue(cx, obj, method, argv, &ignored))
            JS_ClearPendingException(cx);
    }

    static JS::Value message(JSContext* cx, const char* text)
    {
        // A null text becomes "", which std_string_to_jsval turns into null, the same as an empty
        // message.
        return pluginx::std_string_to_jsval(cx, std::string(text ? text : ""));
    }

    // The front's script object; null when it never got one.
    static JSObject* frontObject(void* front)
    {
        pluginx::js_proxy* record = pluginx::js_proxy_find_by_native(front);
        return record ? record->obj.get() : nullptr;
    }

    void callTwo(const char* name, int code, const char* text) const
    {
        // Checked before the arguments are built, so no values are made with a cleared context.
        JSContext* cx = js_pluginx_listener_context;
        if (!cx || !_object.isLive())
            return;
        // Arguments are (code, message): onShareResult(0, "done") reaches the script as
        // listener.onShareResult(0, "done").
        JS::RootedValueArray<2> argv(cx);
        argv[0].setInt32(code);
        argv[1].set(message(cx, text));
        call(name, argv);
    }

    void callThree(const char* name, PluginProtocol* front, int value, const char* text) const
    {
        JSContext* cx = js_pluginx_listener_context;
        if (!cx || !_object.isLive())
            return;
        // The front arrives as a PluginProtocol pointer, which matches the key fronts are linked
        // by. A front with no script object skips the call entirely.
        pluginx::js_proxy* record = pluginx::js_proxy_find_by_native(front);
        if (!record)
            return;
        JS::RootedValueArray<3> argv(cx);
        argv[0].setObjectOrNull(record->obj.get());
        argv[1].setInt32(value);
        argv[2].set(message(cx, text));
        call(name, argv);
    }

private:
    calyx::ScriptValueRoot _object;
};

// Each listener class pairs ScriptListener's rooting and calling with one plug-in listener
// interface, and forwards each event to the script method of the same name.
class Pluginx_AdsListener final : public ScriptListener, public AdsListener {
public:
    using ScriptListener::ScriptListener;
    void onAdsResult(int code, const char* msg) override { callTwo("onAdsResult", code, msg); }
    void onPlayerGetPoints(ProtocolAds* plugin, int points, const char* msg) override
    {
        callThree("onPlayerGetPoints", plugin, points, msg);
    }
};

class Pluginx_ShareResult final : public ScriptListener, public ShareResultListener {
public:
    using ScriptListener::ScriptListener;
    void onShareResult(int code, const char* msg) override { callTwo("onShareResult", code, msg); }
};

class Pluginx_SocialResult final : public ScriptListener, public SocialListener {
public:
    using ScriptListener::ScriptListener;
    void onSocialResult(int code, const char* msg) override { callTwo("onSocialResult", code, msg); }
};

class Pluginx_UserActionListener final : public ScriptListener, public UserActionListener {
public:
    using ScriptListener::ScriptListener;
    void onActionResult(ProtocolUser* plugin, int code, const char* msg) override
    {
        callThree("onActionResult", plugin, code, msg);
    }
};

// The listener installed on each front by a setter; replacing one deletes
// the old one after it is uninstalled.
std::unordered_map<PluginProtocol*, std::unique_ptr<ScriptListener>>& installedListeners()
{
    // Owns the listeners, while each front holds only a raw pointer to its installed one. An entry
    // must therefore stay until its listener is uninstalled.
    static auto* listeners = new std::unordered_map<PluginProtocol*, std::unique_ptr<ScriptListener>>();
    return *listeners;
}

// Puts the script's listener (null: none) on the front.
void installOn(PluginProtocol* front, ScriptListener* listener)
{
    // The front's dynamic class picks the setter, and the listener is cast to the matching class.
    // A listener of another class is installed as null, and a front of none of these classes is
    // left unchanged.
    if (auto* ads = dynamic_cast<ProtocolAds*>(front))
        ads->setAdsListener(dynamic_cast<Pluginx_AdsListener*>(listener));
    else if (auto* share = dynamic_cast<ProtocolShare*>(front))
        share->setResultListener(dynamic_cast<Pluginx_ShareResult*>(listener));
    else if (auto* social = dynamic_cast<ProtocolSocial*>(front))
        social->setListener(dynamic_cast<Pluginx_SocialResult*>(listener));
    else if (auto* user = dynamic_cast<ProtocolUser*>(front))
        user->setActionListener(dynamic_cast<Pluginx_UserActionListener*>(listener));
}

// The script object of the front's listener, when the script installed it.
JSObject* installedObject(PluginProtocol* front, const void* current)
{
    // Answers the stored object only when the script installed a listener and the front still
    // reports one (`current` is not null).
    auto it = installedListeners().find(front);
    if (it == installedListeners().end() || !current)
        return nullptr;
    return it->second->object();
}

template <class Front, class Listener>
bool setListenerNative(JSContext* cx, unsigned argc, JS::Value* vp, const char* name)
{
    // Recorded before any check, so even a refused call changes the context that later listener
    // events use.
    js_pluginx_listener_context = cx;
    pluginx::Call call(cx, argc, vp, name, pluginx::natives());
    if (argc != 1)
        return call.countError(1, Report::Raised);
    auto* front = call.self<Front>();
    if (!front)
        return false;
    // A value that is not an object removes the listener.
    std::unique_ptr<ScriptListener> listener;
    // A function is an object too; passed here, it becomes the listener object, and its properties
    // are looked up for each event.
    if (call.arg(0).isObject())
        listener = std::make_unique<Listener>(&call.arg(0).toObject());
    // The new listener is installed before the map entry is replaced, so the front stops pointing
    // at the old one before the assignment deletes it.
    installOn(front, listener.get());
    if (listener)
        installedListeners()[front] = std::move(listener);
    else
        installedListeners().erase(front);
    return call.done();
}

template <class Front, const void* (*Current)(Front*)>
bool getListenerNative(JSContext* cx, unsigned argc, JS::Value* vp, const char* name)
{
    pluginx::Call call(cx, argc, vp, name, pluginx::natives());
    auto* front = call.self<Front>();
    if (!front)
        return false;
    // In the getters, the count is checked only after `this`.
    if (argc != 0)
        return call.countError(0);
    call.args().rval().setObjectOrNull(installedObject(front, Current(front)));
    return true;
}

// Each reader gives the front's current listener as an untyped pointer, used only to tell whether
// one is set.
const void* adsListenerOf(ProtocolAds* f)
{
    return f->getAdsListener();
}
const void* shareListenerOf(ProtocolShare* f)
{
    return f->getResultListener();
}
const void* socialListenerOf(ProtocolSocial* f)
{
    return f->getListener();
}
const void* userListenerOf(ProtocolUser* f)
{
    return f->getActionListener();
}

// Each setter and getter fixes the front class, the listener class and the reader for the shared
// templates.
bool js_pluginx_ProtocolAds_setAdsListener(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return setListenerNative<ProtocolAds, Pluginx_AdsListener>(cx, argc, vp, "js_pluginx_ProtocolAds_setAdsListener");
}
bool js_pluginx_ProtocolAds_getAdsListener(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return getListenerNative<ProtocolAds, adsListenerOf>(cx, argc, vp, "js_pluginx_ProtocolAds_getAdsListener");
}
bool js_pluginx_ProtocolShare_setResultListener(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return setListenerNative<ProtocolShare, Pluginx_ShareResult>(
        cx, argc, vp, "js_pluginx_ProtocolShare_setResultListener");
}
bool js_pluginx_ProtocolShare_getResultListener(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return getListenerNative<ProtocolShare, shareListenerOf>(
        cx, argc, vp, "js_pluginx_ProtocolShare_getResultListener");
}
bool js_pluginx_ProtocolSocial_setListener(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return setListenerNative<ProtocolSocial, Pluginx_SocialResult>(
        cx, argc, vp, "js_pluginx_ProtocolSocial_setListener");
}
bool js_pluginx_ProtocolSocial_getListener(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return getListenerNative<ProtocolSocial, socialListenerOf>(cx, argc, vp, "js_pluginx_ProtocolSocial_getListener");
}
bool js_pluginx_ProtocolUser_setActionListener(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return setListenerNative<ProtocolUser, Pluginx_UserActionListener>(
        cx, argc, vp, "js_pluginx_ProtocolUser_setActionListener");
}
bool js_pluginx_ProtocolUser_getActionListener(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return getListenerNative<ProtocolUser, userListenerOf>(cx, argc, vp, "js_pluginx_ProtocolUser_getActionListener");
}

// --- natives with a per-call callback ------------------------------------------------

enum class Delivery { Plain, Json };

// A callback calling the script function of argument `fn` with (code,
// message), this being the object the native was called on. Copies share the
// function's roots.
ProtocolCallback makeCallback(pluginx::Call& call, unsigned fn, Delivery delivery)
{
    JSContext* cx = call.cx();
    // Shared, so every copy of the callback keeps the same roots on `this` and the function; they
    // go when the last copy is destroyed.
    auto wrapper = std::make_shared<pluginx::JSFunctionWrapper>(cx, call.thisObject(), call.arg(fn));
    // The context is captured by value, so the callback later runs with the context of the native
    // that made it.
    return [cx, wrapper, delivery](int code, std::string& message) {
        // A callback fired after its runtime is gone does nothing.
        if (!wrapper->isLive())
            return;
        JS::RootedObject self(cx, wrapper->thisObject());
        if (!self)
            return;
        JSAutoRealm realm(cx, self);
        JS::RootedValueArray<2> argv(cx);
        argv[0].setInt32(code);
        // The message is converted first, so an empty message gives null.
        argv[1].set(pluginx::std_string_to_jsval(cx, message));
        // With Json delivery the text is parsed, and "{\"a\":1}" reaches the script as an object.
        // Text that is not JSON gives undefined plus a log line. An empty message, null at this
        // point, gives undefined without parsing.
        if (delivery == Delivery::Json) {
            JS::RootedValue parsed(cx);
            if (argv[1].isString()) {
                JS::RootedString text(cx, argv[1].toString());
                if (!JS_ParseJSON(cx, text, &parsed)) {
                    JS_ClearPendingException(cx);
                    calyx::logMessage("a plug-in result is not JSON text; the callback receives undefined");
                    parsed.setUndefined();
                }
            }
            argv[1].set(parsed);
        }
        JS::RootedValue ignored(cx);
        // A callback that throws is reported by the host rather than cleared, unlike the listener
        // calls.
        if (!wrapper->invoke(2, argv.begin(), &ignored))
            ScriptingCore::reportFailedCall(cx);
    };
}

// The native behind `this` for a callback native, called with one of the
// argument counts its lists accept; null after reporting "Invalid Native
// Object" or the count.
template <class T> T* callbackSelf(pluginx::Call& call, std::initializer_list<unsigned> counts)
{
    // `this` is checked before the count.
    T* native = call.self<T>();
    if (!native)
        return nullptr;
    for (unsigned count : counts) {
        if (call.argc() == count)
            return native;
    }
    // No listed count matched, so the count error is raised.
    call.shortCountError();
    return nullptr;
}

// (information) calls the plain operation, (information, function) the one
// with a callback.
template <class Front, void (Front::*Plain)(const pluginx::StringMap&),
    void (Front::*WithCallback)(const pluginx::StringMap&, const ProtocolCallback&)>
bool infoNative(JSContext* cx, unsigned argc, JS::Value* vp, const char* name)
{
    pluginx::Call call(cx, argc, vp, name, pluginx::natives());
    Front* front = callbackSelf<Front>(call, { 1, 2 });
    if (!front)
        return false;
    pluginx::StringMap info;
    // The information is argument 0 in both forms; it must be an object whose properties are
    // strings.
    if (!pluginx::jsval_to_info_map(cx, call.arg(0), &info))
        return call.argumentsError();
    if (argc == 1)
        (front->*Plain)(info);
    else
        (front->*WithCallback)(info, makeCallback(call, 1, Delivery::Plain));
    return call.done();
}

bool js_pluginx_ProtocolShare_share(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Both template arguments name the same overloaded member; the pointer types pick the form
    // without a callback and the form with one.
    return infoNative<ProtocolShare, &ProtocolShare::share, &ProtocolShare::share>(
        cx, argc, vp, "js_pluginx_protocols_ProtocolShare_share");
}

bool js_pluginx_ProtocolSocial_submitScore(JSContext* cx, unsigned argc, JS::Value* vp)
{
    pluginx::Call call(cx, argc, vp, "js_pluginx_protocols_ProtocolSocial_submitScore", pluginx::natives());
    auto* social = callbackSelf<ProtocolSocial>(call, { 2, 3 });
    if (!social)
        return false;
    std::string leaderboard;
    long score = 0;
    // Both conversions run, even when the first fails, before either result is checked.
    const bool idOk = pluginx::jsval_to_std_string(cx, call.arg(0), &leaderboard);
    const bool scoreOk = pluginx::jsval_to_long(cx, call.arg(1), &score);
    if (!idOk || !scoreOk)
        return call.argumentsError();
    if (argc == 2)
        social->submitScore(leaderboard.c_str(), static_cast<double>(score));
    else
        social->submitScore(leaderboard.c_str(), score, makeCallback(call, 2, Delivery::Plain));
    return call.done();
}

bool js_pluginx_ProtocolSocial_unlockAchievement(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return infoNative<ProtocolSocial, &ProtocolSocial::unlockAchievement, &ProtocolSocial::unlockAchievement>(
        cx, argc, vp, "js_pluginx_protocols_ProtocolSocial_unlockAchievement");
}

template <void (ProtocolUser::*Plain)(), void (ProtocolUser::*WithCallback)(const ProtocolCallback&)>
bool userNative(JSContext* cx, unsigned argc, JS::Value* vp, const char* name)
{
    pluginx::Call call(cx, argc, vp, name, pluginx::natives());
    auto* user = callbackSelf<ProtocolUser>(call, { 0, 1 });
    if (!user)
        return false;
    if (argc == 0)
        (user->*Plain)();
    else
        (user->*WithCallback)(makeCallback(call, 0, Delivery::Plain));
    return call.done();
}

bool js_pluginx_ProtocolUser_login(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return userNative<&ProtocolUser::login, &ProtocolUser::login>(
        cx, argc, vp, "js_pluginx_protocols_ProtocolUser_login");
}

bool js_pluginx_ProtocolUser_logout(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return userNative<&ProtocolUser::logout, &ProtocolUser::logout>(
        cx, argc, vp, "js_pluginx_protocols_ProtocolUser_logout");
}

bool js_pluginx_FacebookAgent_login(JSContext* cx, unsigned argc, JS::Value* vp)
{
    pluginx::Call call(cx, argc, vp, "js_pluginx_protocols_FacebookAgent_login", pluginx::natives());
    auto* agent = callbackSelf<FacebookAgent>(call, { 1, 2 });
    if (!agent)
        return false;
    // With one argument, that argument is the callback. With two, the permissions come first and
    // are joined with ","; ["a","b"] passes "a,b".
    if (argc == 1) {
        agent->login(makeCallback(call, 0, Delivery::Json));
    } else {
        std::string permissions;
        if (!pluginx::jsval_to_comma_list(cx, call.arg(0), &permissions))
            return call.argumentsError();
        agent->login(permissions, makeCallback(call, 1, Delivery::Json));
    }
    return call.done();
}

bool js_pluginx_FacebookAgent_api(JSContext* cx, unsigned argc, JS::Value* vp)
{
    pluginx::Call call(cx, argc, vp, "js_pluginx_protocols_FacebookAgent_api", pluginx::natives());
    auto* agent = callbackSelf<FacebookAgent>(call, { 4 });
    if (!agent)
        return false;
    std::string path;
    int32_t method = 0;
    // A path or method that does not convert is refused as a count error.
    if (!pluginx::jsval_to_std_string(cx, call.arg(0), &path) || !pluginx::jsval_to_int32(cx, call.arg(1), &method))
        return call.shortCountError();
    pluginx::StringMap params;
    // The parameters may hold numbers and booleans, which are passed on as text.
    if (!pluginx::jsval_to_text_map(cx, call.arg(2), &params))
        return call.argumentsError();
    // Unlike the agent's other natives, this one hands the result to the callback as plain text,
    // not parsed JSON.
    agent->api(path, method, params, makeCallback(call, 3, Delivery::Plain));
    return call.done();
}

template <void (FacebookAgent::*Operation)(FacebookAgent::FBInfo&, FacebookAgent::FBCallback)>
bool agentInfoNative(JSContext* cx, unsigned argc, JS::Value* vp, const char* name)
{
    pluginx::Call call(cx, argc, vp, name, pluginx::natives());
    // Exactly (information, callback).
    auto* agent = callbackSelf<FacebookAgent>(call, { 2 });
    if (!agent)
        return false;
    pluginx::StringMap info;
    if (!pluginx::jsval_to_info_map(cx, call.arg(0), &info))
        return call.argumentsError();
    (agent->*Operation)(info, makeCallback(call, 1, Delivery::Json));
    return call.done();
}

bool js_pluginx_FacebookAgent_appRequest(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return agentInfoNative<&FacebookAgent::appRequest>(cx, argc, vp, "js_pluginx_protocols_FacebookAgent_appRequest");
}

bool js_pluginx_FacebookAgent_dialog(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return agentInfoNative<&FacebookAgent::dialog>(cx, argc, vp, "js_pluginx_protocols_FacebookAgent_dialog");
}

// --- fronts and teardown ----------------------------------------------------------------

void forgetFront(PluginProtocol* plugin)
{
    // Called from the front's destructor: the listener slot goes with the
    // front, only the script's listener object is left to delete.
    installedListeners().erase(plugin);
    // Removed from linkedFronts, so releaseFronts never touches a deleted front.
    linkedFronts().erase(plugin);
    // Then its link goes, so the script object no longer resolves to the freed front.
    pluginx::js_proxy_unlink_native(plugin);
}

// Before the runtime goes: the script's listeners and callbacks leave the
// fronts (the fronts live on, the runtime does not).
void releaseFronts()
{
    // Every front recorded by frontLinked loses its script listener and its callback, whether or
    // not the script set them, since both can hold script roots.
    for (auto& [front, unused] : linkedFronts()) {
        // Installing null empties whichever listener slot the front's class has.
        installOn(front, nullptr);
        if (auto* ads = dynamic_cast<ProtocolAds*>(front))
            ads->setCallback(nullptr);
        else if (auto* share = dynamic_cast<ProtocolShare*>(front))
            share->setCallback(nullptr);
        else if (auto* social = dynamic_cast<ProtocolSocial*>(front))
            social->setCallback(nullptr);
        else if (auto* user = dynamic_cast<ProtocolUser*>(front))
            user->setCallback(nullptr);
    }
    // Cleared after the loop, so listeners are deleted only once no front points at them.
    installedListeners().clear();
    linkedFronts().clear();
    // Later listener events find no context and do nothing.
    js_pluginx_listener_context = nullptr;
}

// Scripts can neither reassign nor delete the added natives.
constexpr unsigned kNativeFlags = JSPROP_READONLY | JSPROP_PERMANENT;

// An empty function list, since PluginParam has no methods of its own.
const JSFunctionSpec kEmpty[] = { JS_FS_END };

// Scripts make parameters with or without `new`.
pluginx::PrototypeSlot paramPrototype;

} // namespace

// The script object of a front, made on first use; null for a null front or for one whose class is
// not registered.
JSObject* js_pluginx_get_or_create_proxy(JSContext* cx, PluginProtocol* plugin)
{
    pluginx::js_proxy* link = plugin ? pluginx::js_get_or_create_proxy(cx, plugin) : nullptr;
    return link ? link->obj.get() : nullptr;
}

void pluginx::detail::frontLinked(PluginProtocol* front)
{
    // The value is always true; only the keys are read.
    linkedFronts()[front] = true;
}

void jsb_pluginx_manual_register_all(JSContext* cx, JS::HandleObject global)
{
    // The teardown step empties this file's front tables before the module's own clearing runs.
    pluginx::installRuntimeHooks();
    pluginx::addTeardownStep(releaseFronts);
    // The bindings own no plug-in object: whoever deletes one, its link goes.
    PluginProtocol::setDestructionObserver(forgetFront);
    // Services are forgotten through their link alone; this file holds no listeners for them.
    setServiceDestructionObserver(pluginx::js_proxy_unlink_native);
    // Everything is defined under the global's "plugin" object. When it cannot be had, no native
    // is added and PluginParam is not registered.
    JS::RootedObject ns(cx, pluginx::namespaceObject(cx, global, "plugin"));
    if (!ns)
        return;
    struct Native {
        const char* typeKey;
        const char* name;
        JSNative fn;
        unsigned length;
    };
    // The keys are held in named strings, so the c_str pointers in the table stay valid through
    // the loop.
    const std::string ads = typeKey<ProtocolAds>(), share = typeKey<ProtocolShare>(),
                      social = typeKey<ProtocolSocial>(), user = typeKey<ProtocolUser>(),
                      protocol = typeKey<PluginProtocol>(), agent = typeKey<FacebookAgent>();
    // The last field is the length scripts see. The callback natives give 0 and check their counts
    // themselves; the same name on different prototypes is a different native.
    const Native natives[] = {
        { ads.c_str(), "setListener", js_pluginx_ProtocolAds_setAdsListener, 1 },
        { ads.c_str(), "getListener", js_pluginx_ProtocolAds_getAdsListener, 0 },
        { share.c_str(), "setListener", js_pluginx_ProtocolShare_setResultListener, 1 },
        { share.c_str(), "getListener", js_pluginx_ProtocolShare_getResultListener, 0 },
        { social.c_str(), "setListener", js_pluginx_ProtocolSocial_setListener, 1 },
        { social.c_str(), "getListener", js_pluginx_ProtocolSocial_getListener, 0 },
        { user.c_str(), "setActionListener", js_pluginx_ProtocolUser_setActionListener, 1 },
        { share.c_str(), "share", js_pluginx_ProtocolShare_share, 0 },
        { social.c_str(), "submitScore", js_pluginx_ProtocolSocial_submitScore, 0 },
        { social.c_str(), "unlockAchievement", js_pluginx_ProtocolSocial_unlockAchievement, 0 },
        { user.c_str(), "getActionListener", js_pluginx_ProtocolUser_getActionListener, 0 },
        { user.c_str(), "login", js_pluginx_ProtocolUser_login, 0 },
        { user.c_str(), "logout", js_pluginx_ProtocolUser_logout, 0 },
        { protocol.c_str(), "callFuncWithParam", js_pluginx_protocols_PluginProtocol_callFuncWithParam, 1 },
        { protocol.c_str(), "callStringFuncWithParam", js_pluginx_protocols_PluginProtocol_callStringFuncWithParam, 1 },
        { protocol.c_str(), "callIntFuncWithParam", js_pluginx_protocols_PluginProtocol_callIntFuncWithParam, 1 },
        { protocol.c_str(), "callFloatFuncWithParam", js_pluginx_protocols_PluginProtocol_callFloatFuncWithParam, 1 },
        { protocol.c_str(), "callBoolFuncWithParam", js_pluginx_protocols_PluginProtocol_callBoolFuncWithParam, 1 },
        { agent.c_str(), "login", js_pluginx_FacebookAgent_login, 0 },
        { agent.c_str(), "_api", js_pluginx_FacebookAgent_api, 0 },
        { agent.c_str(), "appRequest", js_pluginx_FacebookAgent_appRequest, 0 },
        { agent.c_str(), "dialog", js_pluginx_FacebookAgent_dialog, 0 },
    };
    for (const Native& native : natives) {
        JS::RootedObject proto(cx, prototypeOf(native.typeKey));
        // A class whose prototype is missing gets none of its natives here; each failure is
        // logged, and the loop goes on.
        if (!proto || !JS_DefineFunction(cx, proto, native.name, native.fn, native.length, kNativeFlags)) {
            calyx::logMessage("the plug-in native %s cannot be defined", native.name);
            JS_ClearPendingException(cx);
        }
    }
    // No parent is given, so PluginParam objects get the default prototype chain. The last field
    // is the name used in registerClass's log lines.
    static const pluginx::ClassSpec param = {
        &kPluginParamClass,
        js_pluginx_protocols_PluginParam_constructor,
        nullptr,
        kEmpty,
        nullptr,
        typeid(PluginParam).name(),
        "jsb_pluginx_manual_register_all",
    };
    // Registered last, so the natives above never depend on it; plugin.PluginParam exists only
    // when the namespace was found.
    pluginx::registerClass(cx, ns, param, paramPrototype, nullptr);
}
