#include "script/host/Binding.h"

#include "engine/base/Log.h"
#include "script/host/ScriptLinkTables.h"

#include <cstdio>

namespace jsb {

// Every failure text of the natives, spelled once.
const char* textOf(Text text)
{
    switch (text) {
    case Text::InvalidNativeObject:
        return "Invalid Native Object";
    case Text::InvalidNativeObjectStop:
        return "Invalid Native Object.";
    case Text::ErrorProcessingArguments:
        return "Error processing arguments";
    case Text::WrongNumberOfArguments:
        return "wrong number of arguments";
    case Text::InvalidNumberOfArguments:
        return "Invalid number of arguments";
    }
    return "";
}

void Call::boxThis()
{
    _boxedThis.emplace(_cx);
    JS::RootedObject computed(_cx);
    // Boxing can only fail for lack of memory; the native then has no object
    // to work on.
    if (_args.computeThis(_cx, &computed))
        _boxedThis->set(computed);
    else if (JS_IsExceptionPending(_cx))
        JS_ClearPendingException(_cx);
}

void* Call::moduleNative(JSObject* obj, const char* typeName) const
{
    js_proxy* link = _module->links->findByObject(obj);
    if (!link || !link->ptr || !_module->isOfClass(obj, typeName))
        return nullptr;
    return link->ptr;
}

bool Call::report(const std::string& text, Report how, unsigned line)
{
    if (!_module->logs) {
        if (how == Report::Prefixed)
            how = Report::RaisedPrefixed;
        else if (how == Report::Logged)
            how = Report::Raised;
    }
    const bool prefixed = how == Report::Prefixed || how == Report::RaisedPrefixed;
    const std::string message = prefixed ? std::string(_prefix) + " : " + text : text;
    if (how == Report::Prefixed || how == Report::Logged)
        return jsb_report_failure(_cx, _logSource, static_cast<int>(line), _name, message.c_str());
    return jsb_raise(_cx, "%s", message.c_str());
}

bool Call::stopWithInvalidObject(unsigned line)
{
    _stopped = true;
    return report(textOf(Text::InvalidNativeObject), Report::Logged, line);
}

bool Call::fail(Text text, Report how, SourceLocation where)
{
    return report(textOf(text), how, where.line());
}

bool Call::fail(const char* text, Report how, SourceLocation where)
{
    return report(text, how, where.line());
}

bool Call::fail(const std::string& before, Text text, const char* after, Report how, SourceLocation where)
{
    return report(before + textOf(text) + after, how, where.line());
}

bool Call::refuse(const char* reason, Report how, SourceLocation where)
{
    calyx::logMessage("%s: %s", _name, reason);
    return argumentsError(how, where);
}

bool Call::countError(unsigned expected)
{
    return countError(expected, Report::RaisedPrefixed);
}

bool Call::countError(unsigned expected, Report how)
{
    return countError({ expected }, how);
}

bool Call::countError(std::initializer_list<unsigned> expected, Report how)
{
    char counts[96];
    int length = std::snprintf(counts, sizeof counts, ": %u, was expecting", argc());
    const char* separator = " ";
    for (unsigned count : expected) {
        if (length > 0 && static_cast<size_t>(length) < sizeof counts)
            length += std::snprintf(counts + length, sizeof counts - length, "%s%u", separator, count);
        separator = " or ";
    }
    return reportCount(std::string(textOf(Text::WrongNumberOfArguments)) + counts, how);
}

bool Call::shortCountError()
{
    return shortCountError(Report::RaisedPrefixed);
}

bool Call::shortCountError(Report how)
{
    return reportCount(textOf(Text::WrongNumberOfArguments), how);
}

bool Call::reportCount(const std::string& text, Report how)
{
    if (_module->countsReplacePending && JS_IsExceptionPending(_cx))
        JS_ClearPendingException(_cx);
    return report(text, how, 0);
}

bool Call::argumentsError(SourceLocation where)
{
    return argumentsError(Report::Prefixed, where);
}

bool Call::argumentsError(Report how, SourceLocation where)
{
    return fail(Text::ErrorProcessingArguments, how, where);
}

bool Call::unconvertibleObjectArg(unsigned i, SourceLocation where)
{
    if (!canConvert())
        return false;
    if (_args.get(i).isObject())
        return stopWithInvalidObject(where.line());
    return false;
}

bool Call::toNumber(unsigned i, double* out)
{
    const JS::Value& v = _args.get(i);
    if (v.isNumber()) {
        *out = v.toNumber();
        return true;
    }
    JS::RootedValue value(_cx, v);
    return JS::ToNumber(_cx, value, out);
}

// --- classes -----------------------------------------------------------------------

JSObject* PrototypeSlot::get() const
{
    return _root ? _root->toObjectOrNull() : nullptr;
}

void PrototypeSlot::set(JSObject* proto)
{
    // A fresh root per registration: a root made under an earlier context is
    // dead and keeps nothing.
    _root = std::make_unique<calyx::ScriptValueRoot>(proto ? JS::ObjectValue(*proto) : JS::NullValue());
}

void registerClass(
    JSContext* cx, JS::HandleObject ns, const ClassSpec& desc, PrototypeSlot& slot, const PrototypeSlot* parent)
{
    JS::RootedObject parentProto(cx, parent ? parent->get() : nullptr);
    if (parent && !parentProto)
        calyx::logMessage("%s: the parent class of %s is not registered; it derives from Object", desc.nativeName,
            desc.jsclass->name);
    JS::RootedObject proto(cx,
        JS_InitClass(cx, ns, parentProto, desc.jsclass, desc.constructor, 0, desc.properties, desc.functions, nullptr,
            desc.staticFunctions));
    if (!proto) {
        calyx::logMessage("%s: the script class %s cannot be made", desc.nativeName, desc.jsclass->name);
        if (JS_IsExceptionPending(cx))
            JS_ClearPendingException(cx);
        return;
    }
    slot.set(proto);
    jsb_register_class(desc.typeName, desc.jsclass, proto, parentProto);
}

JSObject* namespaceObject(JSContext* cx, JS::HandleObject global, const char* name)
{
    JS::RootedValue value(cx);
    if (!JS_GetProperty(cx, global, name, &value)) {
        calyx::logMessage("jsb: the namespace object \"%s\" cannot be read", name);
        JS_ClearPendingException(cx);
        return nullptr;
    }
    if (value.isObject())
        return &value.toObject();
    JS::RootedObject ns(cx, JS_NewPlainObject(cx));
    if (!ns) {
        calyx::logMessage("jsb: the namespace object \"%s\" cannot be made", name);
        JS_ClearPendingException(cx);
        return nullptr;
    }
    value.setObject(*ns);
    if (!JS_SetProperty(cx, global, name, value)) {
        JS_ClearPendingException(cx);
        return nullptr;
    }
    return ns;
}

bool nativeObjGetter(JSContext*, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setBoolean(true);
    return true;
}

std::string functionName(JSContext* cx, JSObject* function, const char* fallback)
{
    JSFunction* fn = function ? JS_GetObjectFunction(function) : nullptr;
    JS::RootedString id(cx, fn ? JS_GetFunctionId(fn) : nullptr);
    JS::UniqueChars text = id ? JS_EncodeStringToUTF8(cx, id) : nullptr;
    if (!text && JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
    return text ? text.get() : fallback;
}

bool refuseAbstractNew(JSContext* cx, const JS::CallArgs& args, const char* namespaceName)
{
    // JS_InitClass names the constructor after the class.
    const std::string name = functionName(cx, &args.callee(), "(a class)");
    return jsb_raise(cx,
        "%s.%s is abstract: new cannot make one; use a subclass, or the class's create or get functions", namespaceName,
        name.c_str());
}

bool abstractConstructor(JSContext* cx, unsigned argc, JS::Value* vp, const char* namespaceName)
{
    return refuseAbstractNew(cx, JS::CallArgsFromVp(argc, vp), namespaceName);
}

bool guardedConstructor(JSContext* cx, unsigned argc, JS::Value* vp, const char* typeName)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ScriptingCore* host = ScriptingCore::peekInstance();
    JS::RootedObject global(cx, host ? host->getGlobal() : nullptr);
    JS::RootedValue initializing(cx);
    bool allowed = false;
    if (global && JS_GetProperty(cx, global, "initializing", &initializing))
        allowed = initializing.isBoolean() && initializing.toBoolean();
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
    js_type_class* type = allowed ? jsb_find_class(typeName) : nullptr;
    if (!type) {
        JS_ReportErrorUTF8(cx,
            "Constructor for the requested class is not available, please refer to the API "
            "reference.");
        return false;
    }
    JS::RootedObject proto(cx, type->proto);
    JSObject* obj = JS_NewObjectWithGivenProto(cx, type->jsclass, proto);
    if (!obj)
        return false;
    args.rval().setObject(*obj);
    return true;
}

namespace detail {

namespace {

// Calls "_ctor" on the new object with the arguments of the call that made
// it; what it does (even throwing) does not change the outcome.
void runScriptCtor(Call& call, JS::HandleObject obj)
{
    JSContext* cx = call.cx();
    bool has = false;
    if (!JS_HasProperty(cx, obj, "_ctor", &has)) {
        ScriptingCore::reportPendingException(cx);
        return;
    }
    if (!has)
        return;
    ScriptingCore* host = ScriptingCore::peekInstance();
    if (!host)
        return;
    JS::RootedValue owner(cx, JS::ObjectValue(*obj));
    JS::RootedVector<JS::Value> arguments(cx);
    for (unsigned i = 0; i < call.argc(); ++i) {
        if (!arguments.append(call.args()[i])) {
            JS_ClearPendingException(cx);
            return;
        }
    }
    host->callOwnerMethod(owner, "_ctor", arguments);
}

} // namespace

bool finishConstruct(Call& call, void* native, calyx::Ref* ref, const char* typeName)
{
    JSContext* cx = call.cx();
    js_type_class* type = jsb_find_class(typeName);
    if (!type) {
        calyx::logMessage("%s: the script class is not registered", call.name());
        return jsb_raise(cx, "%s : the script class is not registered", call.name());
    }
    JS::RootedObject proto(cx, type->proto);
    JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, type->jsclass, proto));
    if (!obj)
        return false;
    call.args().rval().setObject(*obj);
    js_proxy_link(native, obj, ref);
    runScriptCtor(call, obj);
    return true;
}

bool finishCtor(Call& call, void* native, calyx::Ref* ref)
{
    JS::RootedObject obj(call.cx(), call.thisObject());
    // A second "ctor" on the same object replaces its link: one script object
    // never stands for two engine objects.
    js_proxy_link(native, obj, ref);
    runScriptCtor(call, obj);
    call.args().rval().setUndefined();
    return true;
}

bool allocationFailed(Call& call)
{
    calyx::logMessage("%s: the engine object cannot be made", call.name());
    JS_ReportOutOfMemory(call.cx());
    return false;
}

} // namespace detail

} // namespace jsb

#define JSB_INSTANTIATE_COMMON_CONVERSIONS(T)                                                                          \
    template bool jsb::Call::arg<T>(unsigned, T*, jsb::SourceLocation);                                                \
    template JS::Value jsb::toValue<T>(JSContext*, const T&);                                                          \
    template bool jsb::Call::result<T>(const T&);
JSB_COMMON_VALUE_TYPES(JSB_INSTANTIATE_COMMON_CONVERSIONS)
