/*
 * The natives' runtime lives here: the host hooks that report exceptions, a Call's failure
 * reporting and argument helpers, class registration, and the paths behind script `new` and a
 * subclass's "ctor". Every failure text goes through Call::report, which picks logging or raising
 * from the Report form and the module's logs flag. Making an object first asks planOf whether to
 * call the class's recorded maker or make the bare object. constructEntry and ctor then either
 * take over the maker's object or link a bare one and run its "_ctor". recordMakers must run after
 * every registerClass, so each entry's maker and counts are fixed before any script runs; kept
 * values sit in reserved slots or under symbol keys made once per context.
 */
#include "script/host/Binding.h"

#include "engine/base/Log.h"
#include "script/host/ScriptLinkTables.h"
#include "script/host/ScriptRoots.h"

#include <cstdio>
#include <string>
#include <unordered_map>

namespace jsb {

namespace {

HostHooks& hooks()
{
    // A function-local static, so the hooks exist before any static initialiser calls
    // setHostHooks; until then both pointers are null and the fallbacks below apply.
    static HostHooks installed;
    return installed;
}

} // namespace

void setHostHooks(const HostHooks& installed)
{
    hooks() = installed;
}

bool reportPendingException(JSContext* cx)
{
    if (hooks().reportPendingException)
        return hooks().reportPendingException(cx);
    // Without an installed hook, the pending exception is dropped without a log line, but the
    // answer still says whether one was pending.
    if (!JS_IsExceptionPending(cx))
        return false;
    JS_ClearPendingException(cx);
    return true;
}

void reportFailedCall(JSContext* cx)
{
    if (hooks().reportFailedCall)
        hooks().reportFailedCall(cx);
    else if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
}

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
    // The Maybe is emplaced even when computeThis fails, so thisObject() then reads a rooted null
    // instead of a missing root.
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
    // Both checks are needed: the table lookup proves the object is linked, and isOfClass proves
    // the class, so the caller's cast from void* matches the type it asked for.
    if (!link || !link->ptr || !_module->isOfClass(obj, typeName))
        return nullptr;
    return link->ptr;
}

bool Call::report(const std::string& text, Report how, unsigned line)
{
    // A module that does not log turns each logged form into its raised one: Prefixed becomes
    // RaisedPrefixed and Logged becomes Raised. Then only the two logged forms call
    // jsb_report_failure and the raised ones call jsb_raise. Example: prefix "setScale" with the
    // arguments text under Prefixed gives "setScale : Error processing arguments".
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
    // Set before reporting, so canConvert() answers false for every later argument of this call,
    // whatever the report did.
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
    // The reason goes only to the log, under the bare native name; the script sees only the shared
    // arguments text in the form `how`.
    calyx::logMessage("%s: %s", _name, reason);
    return argumentsError(how, where);
}

bool Call::countError(unsigned expected)
{
    // The default form of a single-count error is raised with the prefix and never logged.
    return countError(expected, Report::RaisedPrefixed);
}

bool Call::countError(unsigned expected, Report how)
{
    return countError({ expected }, how);
}

bool Call::countError(std::initializer_list<unsigned> expected, Report how)
{
    char counts[96];
    // Builds the count tail in a fixed buffer. For argc 3 and {2, 4} it reads ": 3, was expecting
    // 2 or 4". Once snprintf has filled or truncated the buffer, the bounds check stops further
    // appends, so later counts are dropped rather than written past its end.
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
    // When the module sets countsReplacePending, a pending exception is cleared first, so the
    // count text can be raised in its place.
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
    // After a failed conversion or a stopped call, this answers false without reporting. A
    // non-object also just answers false and leaves the failure to the native.
    if (!canConvert())
        return false;
    if (_args.get(i).isObject())
        return stopWithInvalidObject(where.line());
    return false;
}

bool Call::toNumber(unsigned i, double* out)
{
    const JS::Value& v = _args.get(i);
    // Numbers are read without rooting. Only other values go through JS::ToNumber, which can run
    // script code (a valueOf) and fail with an exception pending.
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
    // An unset slot answers null, and registerClass treats that as a parent that is not
    // registered.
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
    // On failure the slot keeps its earlier value and nothing enters the type registry.
    if (!proto) {
        calyx::logMessage("%s: the script class %s cannot be made", desc.nativeName, desc.jsclass->name);
        if (JS_IsExceptionPending(cx))
            JS_ClearPendingException(cx);
        return;
    }
    slot.set(proto);
    js_type_class* entry = jsb_register_class(desc.typeName, desc.jsclass, proto, parentProto);
    // jsb_register_class answers the existing entry when the type name was registered before. Only
    // an entry holding this registration's own JSClass takes its Making and namespace, so a second
    // registration under the same type name does not overwrite the first one's.
    if (entry->jsclass == desc.jsclass) {
        entry->making = desc.making;
        entry->scriptNamespace = desc.scriptNamespace;
    }
}

JSObject* namespaceObject(JSContext* cx, JS::HandleObject global, const char* name)
{
    JS::RootedValue value(cx);
    if (!JS_GetProperty(cx, global, name, &value)) {
        calyx::logMessage("jsb: the namespace object \"%s\" cannot be read", name);
        JS_ClearPendingException(cx);
        return nullptr;
    }
    // An existing object is used as it is, so modules that share a namespace name add to one
    // object. A non-object value such as undefined is replaced by a new plain object.
    if (value.isObject())
        return &value.toObject();
    JS::RootedObject ns(cx, JS_NewPlainObject(cx));
    if (!ns) {
        calyx::logMessage("jsb: the namespace object \"%s\" cannot be made", name);
        JS_ClearPendingException(cx);
        return nullptr;
    }
    value.setObject(*ns);
    // When the property cannot be set, the new object is dropped and null answered, with no log
    // line for this case.
    if (!JS_SetProperty(cx, global, name, value)) {
        JS_ClearPendingException(cx);
        return nullptr;
    }
    return ns;
}

bool nativeObjGetter(JSContext*, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Takes no notice of `this`: every object, linked or not, reads true.
    args.rval().setBoolean(true);
    return true;
}

std::string functionName(JSContext* cx, JSObject* function, const char* fallback)
{
    // Non-function objects, anonymous functions and a failed UTF-8 encoding all fall back. An
    // exception from the encoding is cleared so the caller's own raise is not blocked.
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

namespace {

// What a script names a class by: "cc.MoveTo", "ccui.Button".
std::string scriptNameOf(const js_type_class* entry)
{
    // A missing namespace reads "cc" and a missing class "?", so an entry registered without
    // scriptNamespace is named like "cc.Sprite".
    std::string name = entry && entry->scriptNamespace ? entry->scriptNamespace : "cc";
    name += '.';
    name += entry && entry->jsclass ? entry->jsclass->name : "?";
    return name;
}

// Whether `obj` (or its prototype chain) has "_ctor", the game's own
// initialiser from the arguments of new.
bool hasScriptCtor(JSContext* cx, JS::HandleObject obj)
{
    bool has = false;
    // JS_HasProperty follows the prototype chain, so a "_ctor" on a script subclass's prototype
    // counts. A failed lookup is reported and read as no "_ctor".
    if (!JS_HasProperty(cx, obj, "_ctor", &has)) {
        reportPendingException(cx);
        return false;
    }
    return has;
}

// Calls "_ctor" on the new object with the arguments of the call that made
// it; what it does (even throwing) does not change the outcome.
void runScriptCtor(Call& call, JS::HandleObject obj)
{
    JSContext* cx = call.cx();
    if (!hasScriptCtor(cx, obj))
        return;
    JS::RootedValue method(cx);
    if (!JS_GetProperty(cx, obj, "_ctor", &method)) {
        reportPendingException(cx);
        return;
    }
    if (method.isUndefined())
        return;
    // The arguments are copied into a rooted vector. If an append fails, the exception is cleared
    // and "_ctor" is skipped without a report.
    JS::RootedVector<JS::Value> arguments(cx);
    for (unsigned i = 0; i < call.argc(); ++i) {
        if (!arguments.append(call.args()[i])) {
            JS_ClearPendingException(cx);
            return;
        }
    }
    JS::RootedValue ignored(cx);
    // A failing or throwing "_ctor" goes to the host's failed-call report only; the object already
    // set as the result stays the answer.
    if (!JS_CallFunctionValue(cx, obj, method, arguments, &ignored))
        reportFailedCall(cx);
}

// How a new object of a class is made from the arguments a call has.
enum class Plan : uint8_t {
    Bare, // the bare object, then "_ctor" when the object has one
    Maker, // what the maker makes of the arguments
    MakerWithout, // what the maker makes of no arguments (the call's go unused)
};

bool makerTakes(const js_type_class* entry, unsigned count)
{
    // Bit n of makerCounts stands for n arguments. Counts of 32 or more fit no bit and are never
    // taken. Example: counts 0b101 take 0 or 2 arguments.
    return count < 32 && (entry->makerCounts & (1u << count)) != 0;
}

// Says once per class that arguments went unused: a game whose boot script
// is older than this engine may still expect a "_ctor" of its own to take
// them.
void sayUnusedArguments(const js_type_class* entry, unsigned count)
{
    // Keyed by script name rather than by entry, and kept for the process, so each name is said at
    // most once even across context restarts.
    static std::unordered_map<std::string, bool> said;
    const std::string name = scriptNameOf(entry);
    if (said[name])
        return;
    said[name] = true;
    if (entry->maker) {
        calyx::logMessage("new %s: %u argument%s given that nothing takes (%s.create takes none and the object has "
                          "no _ctor); made as %s.create() makes it",
            name.c_str(), count, count == 1 ? "" : "s", name.c_str(), name.c_str());
    } else {
        calyx::logMessage("new %s: %u argument%s given that nothing takes (%s has no create and the object has no "
                          "_ctor); made without them",
            name.c_str(), count, count == 1 ? "" : "s", name.c_str());
    }
}

Plan planOf(Call& call, const js_type_class* entry, bool scriptCtor)
{
    // The decisions go in this order: a "_ctor" wins; no maker means Bare; zero arguments call the
    // maker only when bit 0 is set. Example: makerCounts 0b110 with 2 arguments has bits beyond
    // bit 0, so Maker. 0b1 with 2 arguments logs, then MakerWithout. 0 with 2 arguments logs, then
    // Bare.
    if (scriptCtor)
        return Plan::Bare;
    const unsigned count = call.argc();
    if (!entry->maker) {
        if (count > 0)
            sayUnusedArguments(entry, count);
        return Plan::Bare;
    }
    if (count == 0)
        return makerTakes(entry, 0) ? Plan::Maker : Plan::Bare;
    // A maker that takes arguments decides about them: arguments that fit
    // none of its forms are its script error, as they are for create.
    if ((entry->makerCounts & ~1u) != 0)
        return Plan::Maker;
    sayUnusedArguments(entry, count);
    return makerTakes(entry, 0) ? Plan::MakerWithout : Plan::Bare;
}

// Calls the maker of `entry` as a script calls cc.X.create, with the call's
// arguments (or none), and answers the engine object it made for the class:
// its link is in *link. False (an exception pending) when the maker failed or
// made no object of the class.
bool callMaker(Call& call, js_type_class* entry, bool withArguments, JS::MutableHandleObject made, js_proxy** link)
{
    JSContext* cx = call.cx();
    JS::RootedValue fn(cx, JS::ObjectValue(*entry->maker.get()));
    JS::RootedValue self(cx);
    JS::RootedValue constructor(cx);
    JS::RootedObject proto(cx, entry->proto);
    // The maker runs with the class constructor as `this`, as cc.X.create would, when the
    // prototype's "constructor" is an object; otherwise `this` stays undefined.
    if (proto && JS_GetProperty(cx, proto, "constructor", &constructor) && constructor.isObject())
        self = constructor;
    // A failed read of "constructor" leaves an exception pending, and that ends the call before
    // the maker runs.
    if (JS_IsExceptionPending(cx))
        return false;
    JS::RootedValue result(cx);
    const JS::HandleValueArray args = withArguments ? JS::HandleValueArray(call.args()) : JS::HandleValueArray::empty();
    if (!JS::Call(cx, self, fn, args, &result))
        return false;
    const std::string name = scriptNameOf(entry);
    if (!result.isObject()) {
        calyx::logMessage("new %s: %s.create made nothing of these arguments", name.c_str(), name.c_str());
        return jsb_raise(
            cx, "new %s: %s.create made nothing of these arguments (see the log)", name.c_str(), name.c_str());
    }
    made.set(&result.toObject());
    *link = js_proxy_find_by_jsobject(made);
    // The result must be linked, have a native and pass the class's isOfClass. An entry without a
    // Making never passes this check.
    if (!*link || !(*link)->ptr || !entry->making || !entry->making->isOfClass((*link)->ref)) {
        calyx::logMessage("new %s: %s.create made an object of another class", name.c_str(), name.c_str());
        return jsb_raise(cx, "new %s: %s.create made an object of another class; use %s.create", name.c_str(),
            name.c_str(), name.c_str());
    }
    return true;
}

bool cannotBeMadeBare(Call& call, const js_type_class* entry)
{
    const std::string name = scriptNameOf(entry);
    return jsb_raise(
        call.cx(), "new %s: the class cannot be made without the arguments of %s.create", name.c_str(), name.c_str());
}

// `new` of a class: see Making.
bool constructEntry(Call& call, js_type_class* entry, bool bareAllowed)
{
    JSContext* cx = call.cx();
    // The prototype comes from new.target first, so an ES subclass's methods are on the object
    // whichever path makes it.
    JS::RootedObject proto(cx, prototypeForNew(call, entry->proto));
    if (!proto)
        return false;
    // The "_ctor" check reads the prototype, because the object does not exist yet.
    const Plan plan = planOf(call, entry, hasScriptCtor(cx, proto));
    if (plan != Plan::Bare) {
        JS::RootedObject made(cx);
        js_proxy* link = nullptr;
        if (!callMaker(call, entry, plan == Plan::Maker, &made, &link))
            return false;
        JS::RootedObject classProto(cx, entry->proto);
        // The maker's object carries the class prototype; only a new.target of a subclass needs it
        // replaced.
        if (proto != classProto && !JS_SetPrototype(cx, made, proto))
            return false;
        call.args().rval().setObject(*made);
        return true;
    }
    // bareAllowed is false when called from guardedConstructor, so there a request for the bare
    // object ends in this error even when make exists.
    if (!bareAllowed || !entry->making || !entry->making->make)
        return cannotBeMadeBare(call, entry);
    const Made object = entry->making->make();
    if (!object.native)
        return detail::allocationFailed(call);
    // The engine object exists first. If the script object cannot be made, nothing links it and
    // false is answered with the engine's exception.
    JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, entry->jsclass, proto));
    if (!obj)
        return false;
    // The result is set before the link and "_ctor", so a throwing "_ctor" still leaves the linked
    // object as the answer.
    call.args().rval().setObject(*obj);
    js_proxy_link(object.native, obj, object.ref);
    runScriptCtor(call, obj);
    return true;
}

// The class whose engine object a "ctor" call on `obj` makes: the nearest
// registered prototype on the object's chain, when the chain passes the
// prototype of the class whose "ctor" it is; else that class.
js_type_class* classForCtor(JSContext* cx, JS::HandleObject obj, js_type_class* own)
{
    // Example: the chain obj → MySprite.prototype → cc.Sprite.prototype → cc.Node.prototype with
    // own = cc.Node. The first registered prototype met is cc.Sprite's; then own's is reached, so
    // cc.Sprite is answered if it has a Making, else cc.Node. When own is never reached within 64
    // steps, own is answered.
    JS::RootedObject proto(cx, obj);
    js_type_class* nearest = nullptr;
    // A chain longer than any class tree is a script's own construction.
    for (int depth = 0; depth < 64; ++depth) {
        if (!JS_GetPrototype(cx, proto, &proto) || !proto) {
            if (JS_IsExceptionPending(cx))
                JS_ClearPendingException(cx);
            break;
        }
        js_type_class* found = jsb_find_class_by_prototype(proto);
        if (!found)
            continue;
        if (!nearest)
            nearest = found;
        if (found == own)
            return nearest->making ? nearest : own;
    }
    return own;
}

} // namespace

JSObject* prototypeForNew(Call& call, JSObject* classPrototype)
{
    JSContext* cx = call.cx();
    JS::RootedObject classProto(cx, classPrototype);
    // A plain call has no new.target. A non-object new.target also keeps the class prototype.
    const JS::Value target = call.args().isConstructing() ? call.args().newTarget() : JS::UndefinedValue();
    if (!target.isObject())
        return classProto;
    JS::RootedObject targetObj(cx, &target.toObject());
    JS::RootedValue proto(cx);
    if (!JS_GetProperty(cx, targetObj, "prototype", &proto))
        return nullptr;
    // A non-object "prototype" on new.target falls back to the class's own.
    return proto.isObject() ? &proto.toObject() : classProto.get();
}

bool guardedConstructor(Call& call, const char* typeName)
{
    JSContext* cx = call.cx();
    // A constructor runs in the realm of the global it was defined on.
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    JS::RootedValue initializing(cx);
    bool allowed = false;
    // Only the boolean true allows the bare object. A truthy non-boolean, a missing property or a
    // missing global stays refused, and an exception from the read is dropped.
    if (global && JS_GetProperty(cx, global, "initializing", &initializing))
        allowed = initializing.isBoolean() && initializing.toBoolean();
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
    js_type_class* type = jsb_find_class(typeName);
    // Outside the boot script's subclassing, the arguments of create make
    // the object as create does; the bare object stays refused.
    if (!allowed && type && type->maker && call.argc() > 0)
        return constructEntry(call, type, false);
    if (!allowed || !type) {
        JS_ReportErrorUTF8(cx,
            "Constructor for the requested class is not available, please refer to the API "
            "reference.");
        return false;
    }
    // The allowed path uses the class prototype, not new.target's, and gives the object no engine
    // object and no link.
    JS::RootedObject proto(cx, type->proto);
    JSObject* obj = JS_NewObjectWithGivenProto(cx, type->jsclass, proto);
    if (!obj)
        return false;
    call.args().rval().setObject(*obj);
    return true;
}

bool construct(Call& call, const char* typeName)
{
    js_type_class* entry = jsb_find_class(typeName);
    if (!entry) {
        calyx::logMessage("%s: the script class is not registered", call.name());
        return jsb_raise(call.cx(), "%s : the script class is not registered", call.name());
    }
    // Unlike guardedConstructor, this lets a call without a usable maker make the bare object.
    return constructEntry(call, entry, true);
}

bool ctor(Call& call, const char* typeName)
{
    JSContext* cx = call.cx();
    JS::RootedObject self(cx, call.thisObject());
    js_type_class* own = jsb_find_class(typeName);
    // Without a `this` object or a registered class, this answers false and raises no text of its
    // own.
    if (!self || !own)
        return false;
    js_type_class* entry = classForCtor(cx, self, own);
    // The "_ctor" check reads the object itself, which already carries the subclass prototype.
    const Plan plan = planOf(call, entry, hasScriptCtor(cx, self));
    if (plan != Plan::Bare) {
        // The last object id before the maker runs. An answered object whose id is not above it
        // was made before this call and is refused below.
        const unsigned before = calyx::Ref::lastObjectId();
        JS::RootedObject made(cx);
        js_proxy* link = nullptr;
        if (!callMaker(call, entry, plan == Plan::Maker, &made, &link))
            return false;
        // The maker's object becomes this object's: its link (with the
        // references scripts hold through it) and what natives keep for it
        // move over, and the maker's own script object is left unlinked.
        if (link->ref && link->ref->_objectId <= before) {
            const std::string name = scriptNameOf(entry);
            return jsb_raise(cx, "%s: %s.create answered an object made earlier, which a subclass cannot take over",
                call.name(), name.c_str());
        }
        js_proxy_relink(link->ptr, self, link->ref);
        // Kept values are copied only when defined, so slots the maker's object never filled leave
        // this object's values as they were.
        for (unsigned slot = 0; slot < kKeptSlots; ++slot) {
            JS::RootedValue value(cx, keptValue(cx, made, slot));
            if (!value.isUndefined() && !setKeptValue(cx, self, slot, value))
                return false;
        }
        return call.done();
    }
    if (!entry->making || !entry->making->make)
        return cannotBeMadeBare(call, entry);
    const Made object = entry->making->make();
    if (!object.native)
        return detail::allocationFailed(call);
    // A second "ctor" on the same object replaces its link: one script object
    // never stands for two engine objects.
    js_proxy_relink(object.native, self, object.ref);
    // "_ctor" runs after the link, so the script's initialiser sees a `this` that already has its
    // engine object.
    runScriptCtor(call, self);
    return call.done();
}

namespace {

bool hasKeptSlots(JSObject* obj)
{
    // Objects whose class reserves at least kKeptSlots slots use them directly; any other object
    // falls back to symbol-keyed properties.
    return JSCLASS_RESERVED_SLOTS(JS::GetClass(obj)) >= kKeptSlots;
}

// The host's private key of slot `slot` for objects without reserved slots:
// a symbol no script holds, made anew for each context.
bool keptKey(JSContext* cx, unsigned slot, JS::MutableHandleId id)
{
    // One key per slot, held in process-wide roots. A root found dead or holding no symbol is made
    // again, so each context gets symbols of its own; the property is keyed by the symbol's
    // identity, not its description.
    static std::unique_ptr<calyx::ScriptValueRoot> keys[kKeptSlots];
    std::unique_ptr<calyx::ScriptValueRoot>& key = keys[slot];
    if (!key || !key->isLive() || !key->get().isSymbol()) {
        JS::RootedString description(cx, JS_NewStringCopyZ(cx, slot == 0 ? "calyx kept 0" : "calyx kept 1"));
        JS::Symbol* symbol = description ? JS::NewSymbol(cx, description) : nullptr;
        if (!symbol)
            return false;
        key = std::make_unique<calyx::ScriptValueRoot>(JS::SymbolValue(symbol));
    }
    id.set(JS::PropertyKey::Symbol(key->get().toSymbol()));
    return true;
}

} // namespace

bool setKeptValue(JSContext* cx, JS::HandleObject obj, unsigned slot, JS::HandleValue value)
{
    if (!obj || slot >= kKeptSlots)
        return false;
    if (hasKeptSlots(obj)) {
        JS::SetReservedSlot(obj, slot, value);
        return true;
    }
    JS::RootedId id(cx);
    // Attributes 0 make the property non-enumerable but leave it writable and configurable, so a
    // later set for the same slot replaces the value.
    return keptKey(cx, slot, &id) && JS_DefinePropertyById(cx, obj, id, value, 0);
}

JS::Value keptValue(JSContext* cx, JS::HandleObject obj, unsigned slot)
{
    // A null object or a slot out of range answers undefined rather than failing.
    if (!obj || slot >= kKeptSlots)
        return JS::UndefinedValue();
    if (hasKeptSlots(obj))
        return JS::GetReservedSlot(obj, slot);
    JS::RootedId id(cx);
    bool has = false;
    JS::RootedValue value(cx);
    // Only an own property: a prototype's kept value is another object's.
    if (!keptKey(cx, slot, &id) || !JS_HasOwnPropertyById(cx, obj, id, &has) || !has
        || !JS_GetPropertyById(cx, obj, id, &value)) {
        // Any failure, including a key that cannot be made, reads as undefined, with the exception
        // cleared.
        if (JS_IsExceptionPending(cx))
            JS_ClearPendingException(cx);
        return JS::UndefinedValue();
    }
    return value;
}

namespace {

std::unordered_map<JSNative, uint32_t>& declaredMakers()
{
    // Never freed, so the map stays usable whatever the order of static destruction. Being
    // function-local, it exists on first use from any caller.
    static auto* makers = new std::unordered_map<JSNative, uint32_t>();
    return *makers;
}

// The counts a maker takes: the generated maker's from its table, a
// hand-written one's as declared, else every count but none.
uint32_t makerCountsOf(JSObject* fn, const Making& making)
{
    // The generated maker is recognised by native identity with the Making's create, and its table
    // counts are used.
    if (making.create && JS_IsNativeFunction(fn, making.create))
        return making.createCounts;
    for (const auto& [native, counts] : declaredMakers()) {
        if (JS_IsNativeFunction(fn, native))
            return counts;
    }
    // Example: an undeclared hand-written maker gets countsFrom(1), every bit but bit 0. So `new`
    // with arguments calls it, and `new` without them makes the bare object.
    return countsFrom(1);
}

} // namespace

void declareMaker(JSNative maker, uint32_t counts)
{
    // A second declaration for the same native replaces the first.
    declaredMakers()[maker] = counts;
}

void recordMakers(JSContext* cx)
{
    for (auto& [typeName, entry] : js_type_registry) {
        // Classes without a Making are skipped, and so are those whose maker is already recorded,
        // so a second run changes nothing for them.
        if (!entry->making || entry->maker)
            continue;
        JS::RootedObject proto(cx, entry->proto);
        JS::RootedValue constructor(cx);
        if (!proto || !JS_GetProperty(cx, proto, "constructor", &constructor) || !constructor.isObject()) {
            JS_ClearPendingException(cx);
            continue;
        }
        JS::RootedObject ctorObj(cx, &constructor.toObject());
        // Own properties only, since an inherited create would make the parent's objects. "create"
        // is taken first; "_create" is used only when create is missing or is not a function.
        for (const char* name : { "create", "_create" }) {
            bool own = false;
            JS::RootedValue fn(cx);
            if (!JS_HasOwnProperty(cx, ctorObj, name, &own) || !own || !JS_GetProperty(cx, ctorObj, name, &fn)
                || !fn.isObject() || !JS_ObjectIsFunction(&fn.toObject())) {
                JS_ClearPendingException(cx);
                continue;
            }
            entry->maker = &fn.toObject();
            entry->makerCounts = makerCountsOf(&fn.toObject(), *entry->making);
            break;
        }
    }
}

namespace detail {

bool finishConstruct(Call& call, void* native, calyx::Ref* ref, const char* typeName)
{
    JSContext* cx = call.cx();
    // Looked up by the run-time type name; constructWith passes typeid(T).name(), so T must have
    // been registered under that name.
    js_type_class* type = jsb_find_class(typeName);
    if (!type) {
        calyx::logMessage("%s: the script class is not registered", call.name());
        return jsb_raise(cx, "%s : the script class is not registered", call.name());
    }
    JS::RootedObject proto(cx, prototypeForNew(call, type->proto));
    if (!proto)
        return false;
    JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, type->jsclass, proto));
    if (!obj)
        return false;
    call.args().rval().setObject(*obj);
    // Linked after the result is set and before "_ctor", in the same order as constructEntry's
    // bare path.
    js_proxy_link(native, obj, ref);
    runScriptCtor(call, obj);
    return true;
}

bool allocationFailed(Call& call)
{
    // Logs under the native's name, then raises the engine's out-of-memory error instead of a text
    // of its own.
    calyx::logMessage("%s: the engine object cannot be made", call.name());
    JS_ReportOutOfMemory(call.cx());
    return false;
}

} // namespace detail

} // namespace jsb

// Explicit instantiations matching the extern declarations in Binding.h, one set per type in
// JSB_COMMON_VALUE_TYPES, so a type added to that list is compiled here.
#define JSB_INSTANTIATE_COMMON_CONVERSIONS(T)                                                                          \
    template bool jsb::Call::arg<T>(unsigned, T*, jsb::SourceLocation);                                                \
    template JS::Value jsb::toValue<T>(JSContext*, const T&);                                                          \
    template bool jsb::Call::result<T>(const T&);
JSB_COMMON_VALUE_TYPES(JSB_INSTANTIATE_COMMON_CONVERSIONS)
