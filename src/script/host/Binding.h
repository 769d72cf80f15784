#pragma once

// The runtime of the generated natives (tools/bindgen writes code against
// it). Every failure text of a generated native is spelled here and nowhere
// else, and every failure crosses to the script at one place: the Call that
// the native opens.
//
// A native is the bridge of one script call: it finds the engine object
// behind `this`, checks the argument count, converts the arguments, calls the
// engine and converts the result. Its failures, by situation:
//  - `this` without an engine object of the native's class: the log lines
//    "jsb: ERROR: File %s: Line: %d, Function: %s" and "<name> : Invalid
//    Native Object", and that text raised;
//  - an object argument without an engine object of the parameter's class:
//    the same first log line, then "Invalid Native Object", raised as such;
//    the call ends at once;
//  - a conversion failed: the first log line, then "<name> : Error processing
//    arguments", raised;
//  - a wrong count (single-signature instance natives): "<name> : wrong
//    number of arguments: %d, was expecting %d", raised without log lines;
//  - a wrong count, or no signature converted (overloaded and static
//    natives): "<name> : wrong number of arguments", raised without log lines.
// A text is raised only when no exception is pending already: an exception a
// script threw during a conversion (a valueOf, a getter) reaches the script
// instead. Every failure answers false and calls no engine operation.
//
// Main thread only, inside the script host's context.

#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/core/Acceleration.h"
#include "engine/math/AffineTransform.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/platform/text/FontDefinition.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptTwins.h"
#include "script/host/SourceLocation.h"

#include <mozilla/Maybe.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace calyx::script {
class LinkTable;
}

namespace jsb {

namespace detail {

template <class T> struct IsCalyxVector : std::false_type {
};
template <class T> struct IsCalyxVector<calyx::Vector<T>> : std::true_type {
};
template <class T> struct IsStdFunction : std::false_type {
};
template <class S> struct IsStdFunction<std::function<S>> : std::true_type {
};
template <class T> inline constexpr bool kAlwaysFalse = false;

} // namespace detail

// What the natives' runtime needs of the script host, which stands above it:
// the host hands these over when it is made, so nothing here names it. Until
// then (a test without a host) a failure's exception is dropped unreported.
struct HostHooks {
    // Logs and clears the pending exception; false when none was pending.
    bool (*reportPendingException)(JSContext* cx) = nullptr;
    // Reports a script call that failed, with or without an exception.
    void (*reportFailedCall)(JSContext* cx) = nullptr;
};
void setHostHooks(const HostHooks& hooks);
bool reportPendingException(JSContext* cx);
void reportFailedCall(JSContext* cx);

// How a native reports a failure. The generated natives always use
// `Prefixed`; hand-written ones use the form their script interface has
// always had for that failure.
enum class Report : uint8_t {
    // Logged ("jsb: ERROR: File %s: Line: %d, Function: %s", then the text)
    // and raised as "<prefix> : <text>".
    Prefixed,
    // Logged and raised as the bare text.
    Logged,
    // Raised as "<prefix> : <text>", nothing logged.
    RaisedPrefixed,
    // Raised as the bare text, nothing logged.
    Raised,
};

// The failure texts natives share; each is spelled once, in Binding.cpp.
enum class Text : uint8_t {
    InvalidNativeObject, // "Invalid Native Object"
    InvalidNativeObjectStop, // "Invalid Native Object." (with the full stop)
    ErrorProcessingArguments, // "Error processing arguments"
    WrongNumberOfArguments, // "wrong number of arguments" (no counts)
    InvalidNumberOfArguments, // "Invalid number of arguments"
};

// The text itself, for conversions that raise it on their own (the plug-in
// module's).
const char* textOf(Text text);

// The module a native belongs to: the link table and class registry that find
// the natives behind `this` and object arguments, and how its failures reach
// the script.
struct NativeModule {
    // The module's own link table; null for the engine bindings' (found
    // through ScriptLink.h, link slots first).
    calyx::script::LinkTable* links;
    // For a module with its own table: whether `obj` is of the class the
    // module registered under `typeName` or of one of its subclasses.
    bool (*isOfClass)(JSObject* obj, const char* typeName);
    // Whether failures write their log lines; without, every form is only
    // raised (Prefixed as RaisedPrefixed, Logged as Raised).
    bool logs;
    // Whether a count error replaces an exception already pending rather
    // than leaving it to reach the script.
    bool countsReplacePending;
};

// The engine bindings: the engine's table and registry, failures logged as
// their form says, a pending exception kept.
inline constexpr NativeModule kEngineNatives = { nullptr, nullptr, true, false };

// The class by whose address a module links the natives of class T (and
// stores them in its table): T itself unless a module links a class family
// by a common base (it then specialises this for the family's members).
template <class T, class = void> struct LinkedBy {
    using type = T;
};

// One call of a native, generated or hand-written. Lives on the native's
// stack, and is the only way a native reaches `this`, its arguments and its
// failure texts.
class Call {
public:
    // `name` is the native's own name: it is written in the first log line
    // of a failure and prefixes the failure texts (see prefix()).
    // `logSource` is the source path written in that log line: the module's
    // path for generated natives, the native's own file by default.
    // Inline: every native makes one, and most never box `this`.
    Call(JSContext* cx, unsigned argc, JS::Value* vp, const char* name, const char* logSource)
        : _cx(cx)
        , _args(JS::CallArgsFromVp(argc, vp))
        , _name(name)
        , _prefix(name)
        , _logSource(logSource)
    {
        // Rooted here, before any root of the native's own: roots go in the
        // order they were made. A constructing call has no `this` yet.
        if (!_args.thisv().isObject() && !_args.isConstructing())
            boxThis();
    }
    Call(
        JSContext* cx, unsigned argc, JS::Value* vp, const char* name, SourceLocation where = SourceLocation::current())
        : Call(cx, argc, vp, name, where.file_name())
    {
    }
    // A native of another module than the engine bindings'.
    Call(JSContext* cx, unsigned argc, JS::Value* vp, const char* name, const NativeModule& module)
        : Call(cx, argc, vp, name, "")
    {
        _module = &module;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    JSContext* cx() const { return _cx; }
    unsigned argc() const { return _args.length(); }
    JS::CallArgs& args() { return _args; }
    JS::HandleValue arg(unsigned i) const { return _args.get(i); }
    const char* name() const { return _name; }

    // The prefix of the prefixed failure texts, when it is not the native's
    // name (natives that keep an older name in their texts).
    Call& prefix(const char* textPrefix)
    {
        _prefix = textPrefix;
        return *this;
    }

    // The engine object behind `this` as a T. Null after reporting "Invalid
    // Native Object" in the form `how` (`text` picks the full-stop form) when
    // `this` has no engine object or one of another class, whatever that
    // object is (a plain object, a file-lookup object, a destroyed node).
    template <class T>
    T* self(Report how = Report::Prefixed, Text text = Text::InvalidNativeObject,
        SourceLocation where = SourceLocation::current())
    {
        JSObject* obj = thisObject();
        T* native = obj ? nativeOf<T>(obj) : nullptr;
        if (!native)
            fail(text, how, where);
        return native;
    }

    // self(), then the bare count error (raised, never logged; prefixed with
    // `countHow` RaisedPrefixed) unless exactly `expected` arguments came.
    template <class T>
    T* selfWithCount(unsigned expected, Report selfHow, Report countHow = Report::Raised,
        SourceLocation where = SourceLocation::current())
    {
        T* native = self<T>(selfHow, Text::InvalidNativeObject, where);
        if (native && argc() != expected) {
            countError(expected, countHow);
            return nullptr;
        }
        return native;
    }

    // The link of `this`; null when `this` has none (after self() succeeded
    // it has one).
    js_proxy* thisLink() { return js_proxy_find_by_jsobject(thisObject()); }

    // The engine object behind argument i as a T; null for a non-object, an
    // object without an engine object, or one of another class. Reports
    // nothing: the native chooses its failure.
    template <class T> T* object(unsigned i) const
    {
        const JS::Value& v = _args.get(i);
        return v.isObject() ? nativeOf<T>(&v.toObject()) : nullptr;
    }

    // The object `this` stands for (primitives boxed); null when it cannot
    // be computed. Kept rooted for the call.
    JSObject* thisObject()
    {
        // Read again on every use: the call's own value slots are traced, so
        // the object stays current across a moving collection.
        const JS::Value& thisv = _args.thisv();
        return thisv.isObject() ? &thisv.toObject() : _boxedThis ? _boxedThis->get() : nullptr;
    }

    // --- failures (each answers false) ---------------------------------------
    // "<name> : wrong number of arguments: %d, was expecting %d".
    bool countError(unsigned expected);
    // The same text in the form `how` (natives raise it without logging it,
    // but for a few).
    bool countError(unsigned expected, Report how);
    // "... was expecting %d or %d [or %d]": natives that take several counts.
    bool countError(std::initializer_list<unsigned> expected, Report how);
    // "<name> : wrong number of arguments".
    bool shortCountError();
    // "wrong number of arguments" in the form `how`.
    bool shortCountError(Report how);
    // The log lines and "<name> : Error processing arguments".
    bool argumentsError(SourceLocation where = SourceLocation::current());
    // "Error processing arguments" in the form `how`.
    bool argumentsError(Report how, SourceLocation where = SourceLocation::current());
    // One of the shared texts in the form `how`.
    bool fail(Text text, Report how, SourceLocation where = SourceLocation::current());
    // A text of the native's own ("Speed must not be negative") in the form
    // `how`.
    bool fail(const char* text, Report how, SourceLocation where = SourceLocation::current());
    // A shared text inside a text of the native's own: `before`, the text,
    // `after` ("Invalid number of arguments. Expecting: 2 <= args <= 5").
    bool fail(const std::string& before, Text text, const char* after, Report how,
        SourceLocation where = SourceLocation::current());
    // Arguments that converted but cannot be used: logs "<name>: <reason>",
    // then fails with "Error processing arguments" in the form `how`.
    bool refuse(const char* reason, Report how = Report::Prefixed, SourceLocation where = SourceLocation::current());

    // Whether an object argument ended the call (already reported).
    bool stopped() const { return _stopped; }

    // --- arguments -----------------------------------------------------------
    // Converts argument i (undefined past the count) by the parameter's type:
    //  - integers, enumerations: jsval_to_int32 narrowed to the width (8 and
    //    16 bits keep the low bits); unsigned 32 bits jsval_to_uint32;
    //    unsigned 16 bits jsval_to_ushort; unsigned 8 bits jsval_to_uint16
    //    then the low 8 bits (300 gives 44); 64 bits jsval_to_ssize;
    //  - float, double: ToNumber (NaN accepted; fails only when script code
    //    throws); bool: truthiness, never fails;
    //  - strings, geometry, colours, text styles, value trees, string lists
    //    and engine vectors: the host's conversions;
    //  - T* (an engine class): the value must be an object (else false); an
    //    object without an engine object of T's class (or a subclass) reports
    //    "Invalid Native Object" and ends the call (stopped()).
    // Answers whether the argument converted; *out is written only then.
    // Once a conversion failed with an exception pending, or the call was
    // stopped, later conversions run no script code and answer false.
    template <class V> bool arg(unsigned i, V* out, SourceLocation where = SourceLocation::current())
    {
        // The common case inline and without rooting: a number runs no
        // script code.
        if constexpr (std::is_floating_point_v<V>) {
            const JS::Value& raw = _args.get(i);
            if (raw.isNumber() && canConvert()) {
                *out = static_cast<V>(raw.toNumber());
                return true;
            }
        }
        return convertArg(i, out, where);
    }

    // A parameter no script value converts to (engine objects whose class has
    // no script class, pointers to plain values): an object reports "Invalid
    // Native Object" and ends the call; anything else answers false.
    bool unconvertibleObjectArg(unsigned i, SourceLocation where = SourceLocation::current());
    // A parameter without any conversion: always false.
    bool noConversionArg(unsigned) { return false; }

    // A script function argument as an engine callback: any value is
    // accepted. The callback calls the value on this call's `this` object and
    // keeps both alive until its last copy goes.
    template <class Sig> std::function<Sig> callback(unsigned i);

    // --- results (each answers true) -----------------------------------------
    bool done()
    {
        _args.rval().setUndefined();
        return true;
    }
    bool nullResult()
    {
        _args.rval().setNull();
        return true;
    }
    template <class V> bool result(const V& value);
    // An engine object made for the script, which holds its creation
    // reference: its script object is the result, and its link counts that
    // reference as the script's own, for one "release". Null when the object
    // is null or has no script object.
    template <class T> bool resultOwned(T* object)
    {
        js_proxy* link = object ? js_get_or_create_proxy<T>(_cx, object) : nullptr;
        if (!link || !link->obj)
            return nullResult();
        link->scriptRetains = 1;
        _args.rval().setObject(*link->obj.get());
        return true;
    }

private:
    // The native behind `obj` as a T, through the call's module.
    template <class T> T* nativeOf(JSObject* obj) const
    {
        if (!_module->links)
            return linkedAs<T>(obj);
        void* native = moduleNative(obj, typeid(T).name());
        return static_cast<T*>(static_cast<typename LinkedBy<T>::type*>(native));
    }
    // The native linked to `obj` in the module's table when the object is of
    // the class registered under `typeName` (or a subclass); else null.
    void* moduleNative(JSObject* obj, const char* typeName) const;

    bool canConvert() const { return !_stopped && !JS_IsExceptionPending(_cx); }
    template <class V> bool convertArg(unsigned i, V* out, SourceLocation where);
    bool stopWithInvalidObject(unsigned line);
    bool toNumber(unsigned i, double* out);
    bool report(const std::string& text, Report how, unsigned line);
    bool reportCount(const std::string& text, Report how);

    JSContext* _cx;
    JS::CallArgs _args;
    const char* _name;
    const char* _prefix;
    const char* _logSource;
    const NativeModule* _module = &kEngineNatives;
    void boxThis();

    // `this` as an object when the script passed a primitive.
    mozilla::Maybe<JS::Rooted<JSObject*>> _boxedThis;
    bool _stopped = false;
};

// A script value of an engine value, by the engine type: booleans, numbers
// (64-bit integers outside the 32-bit range become plain numbers), strings,
// geometry and colours, value trees and string lists, engine vectors (arrays
// of script objects) and engine objects (their script object, made on first
// use; null for null or when no script class is registered). Callbacks have
// no script form: null.
template <class V> JS::Value toValue(JSContext* cx, const V& value);

// --- callbacks -----------------------------------------------------------------

namespace detail {

template <class Sig> struct CallbackMaker;

template <class R, class... A> struct CallbackMaker<R(A...)> {
    static std::function<R(A...)> make(JSContext* cx, JSObject* thisObj, JS::HandleValue fn)
    {
        auto wrapper = std::make_shared<JSFunctionWrapper>(cx, thisObj, fn);
        return [wrapper, cx](A... values) -> R {
            // Copies held for the call: the script may replace the callback
            // (destroying the engine's copy, this closure included) while it
            // runs, so nothing captured is read after the invoke.
            std::shared_ptr<JSFunctionWrapper> keep = wrapper;
            JSContext* const context = cx;
            if (!keep->isLive()) {
                if constexpr (std::is_void_v<R>)
                    return;
                else
                    return R {};
            }
            JS::RootedVector<JS::Value> argv(context);
            bool built = true;
            ((built = built && argv.append(toValue(context, values))), ...);
            JS::RootedValue rval(context);
            const bool ok = built && keep->invoke(argv.length(), argv.begin(), rval.address());
            if (!ok)
                reportFailedCall(context);
            if constexpr (std::is_same_v<R, bool>)
                return ok && JS::ToBoolean(rval);
            else if constexpr (!std::is_void_v<R>)
                return R {};
        };
    }
};

} // namespace detail

template <class Sig> std::function<Sig> Call::callback(unsigned i)
{
    JS::RootedValue fn(_cx, _args.get(i));
    JS::RootedObject thisObj(_cx, thisObject());
    return detail::CallbackMaker<Sig>::make(_cx, thisObj, fn);
}

// --- classes ---------------------------------------------------------------------

// Where a registered class keeps its prototype for the registrations of its
// subclasses: current across moving collections, emptied when the host's
// context goes (a restart registers again).
class PrototypeSlot {
public:
    PrototypeSlot() = default;
    // Slots are globals: at process exit the script engine may be gone, so
    // the root is left as it is rather than written to.
    ~PrototypeSlot() { (void)_root.release(); }
    PrototypeSlot(const PrototypeSlot&) = delete;
    PrototypeSlot& operator=(const PrototypeSlot&) = delete;

    JSObject* get() const;
    void set(JSObject* proto);

private:
    std::unique_ptr<calyx::ScriptValueRoot> _root;
};

// An engine object as a link takes it: its address as its own class and as
// a Ref.
struct Made {
    void* native = nullptr;
    calyx::Ref* ref = nullptr;
};

// How script code makes the objects of one class: what `new cc.X(...)` and
// the "ctor" of a script subclass of cc.X do. One per generated class, in
// static storage.
//
// `new` and "ctor" make what the class's maker (its static "create", as the
// registrations defined it) makes from the same arguments, so
// `new cc.MoveTo(1, p)` is `cc.MoveTo.create(1, p)` and a script subclass whose
// ctor calls this._super(args) gets that object too. Without arguments they
// call the maker when it takes none, else make the bare object of `make`
// (for the init methods a script calls next, `new cc.MoveTo()` then
// initWithDuration). A "_ctor" the game's scripts define on the object takes
// the arguments instead: the bare object is made and "_ctor" runs with them.
struct Making {
    // The engine object without an init beyond its constructor's,
    // autoreleased; null for a class whose objects cannot be made bare.
    Made (*make)();
    // Answers whether `ref` is an object of the class (or a subclass).
    bool (*isOfClass)(calyx::Ref* ref);
    // The generated maker, when the class has one: its native and the
    // argument counts its forms take (bit n for n arguments).
    JSNative create;
    uint32_t createCounts;
};

// What a generated registration hands to registerClass.
struct ClassSpec {
    const JSClass* jsclass; // the script name is its name
    JSNative constructor; // the class's constructor or the module's abstract one
    const JSPropertySpec* properties;
    const JSFunctionSpec* functions; // never null (the terminator alone at least)
    const JSFunctionSpec* staticFunctions; // null when the class has none
    const char* typeName; // the engine type's run-time type name
    const char* nativeName; // the registration's name, for its log lines
    const Making* making = nullptr; // null: objects are made another way
    const char* scriptNamespace = nullptr; // "cc", "ccui"
};

// Defines the class on the namespace object with the parent's prototype
// (null parent: a root class), keeps the new prototype in `slot` and records
// the class in the type registry unless its type name is there already.
// Logs and leaves the namespace unchanged when the class cannot be made; a
// subclass whose parent has no prototype is logged and made a root class.
void registerClass(
    JSContext* cx, JS::HandleObject ns, const ClassSpec& desc, PrototypeSlot& slot, const PrototypeSlot* parent);

// The module's namespace object on the global ("cc"), made when absent; null
// when it cannot be read or made (logged).
JSObject* namespaceObject(JSContext* cx, JS::HandleObject global, const char* name);

// Getter of "__nativeObj": true, whatever the object.
bool nativeObjGetter(JSContext* cx, unsigned argc, JS::Value* vp);
// Constructor of abstract classes: raises "<namespace>.<class> is abstract:
// ..." (the class named by the constructor called) and answers false, with
// no log line; the script may catch it.
bool abstractConstructor(JSContext* cx, unsigned argc, JS::Value* vp, const char* namespaceName);

// "<namespace>.<class> is abstract: ..." raised for the constructor of this
// call; false. Shared with the modules whose natives keep their own runtime.
// Read before the call's result is set: the result takes the callee's slot.
bool refuseAbstractNew(JSContext* cx, const JS::CallArgs& args, const char* namespaceName);

// The name a function object was defined under (a class constructor's is the
// class's script name), or `fallback` when it has none.
std::string functionName(JSContext* cx, JSObject* function, const char* fallback);

// Constructor of classes whose bare objects scripts may only make while the
// global "initializing" holds the boolean true: then a bare object of the
// class (no engine object, no link). Otherwise arguments make what the class's
// maker makes of them (as construct does), and without them the error
// "Constructor for the requested class is not available, please refer to the
// API reference.".
bool guardedConstructor(Call& call, const char* typeName);

// What natives keep alive for a script object, in slots 0 and 1 (a menu
// item's callback and its this, a callback action's function and its this):
// reserved slots of objects of the engine classes, and for other objects (a
// script subclass's) properties under keys of the host's own that scripts do
// not see.
inline constexpr unsigned kKeptSlots = 2;
bool setKeptValue(JSContext* cx, JS::HandleObject obj, unsigned slot, JS::HandleValue value);
JS::Value keptValue(JSContext* cx, JS::HandleObject obj, unsigned slot);

// An autoreleased default-constructed engine object, null when it cannot be
// allocated. For classes whose constructor is public.
template <class T> T* newAutoreleased()
{
    T* object = new (std::nothrow) T();
    if (object)
        object->autorelease();
    return object;
}

// The Making parts of class T: its object as a link takes it, and its class
// check.
template <class T> Made madeOf(T* object)
{
    if constexpr (std::is_base_of_v<calyx::Ref, T>)
        return object ? Made { static_cast<void*>(object), object } : Made {};
    else
        return Made { static_cast<void*>(object), nullptr };
}
template <class T> bool refIsOf(calyx::Ref* ref)
{
    if constexpr (std::is_base_of_v<calyx::Ref, T>)
        return refAs<T>(ref) != nullptr;
    else
        return false;
}

// Says which argument counts a hand-written maker takes (bit n for n
// arguments), so that `new` follows it there too: a maker declared nowhere is
// given the arguments of `new` when there are some, and is not called
// without (the bare object is made). Declare before the script host starts.
void declareMaker(JSNative maker, uint32_t counts);
// Every count from `fewest` on.
constexpr uint32_t countsFrom(unsigned fewest)
{
    return fewest >= 32 ? 0 : ~0u << fewest;
}

// Records each registered class's maker (its own static "create", else
// "_create") as the registrations left it: run once they are all done and
// before any script, so a game that replaces cc.X.create with its own
// function (one that calls new cc.X, say) changes nothing for `new`.
void recordMakers(JSContext* cx);

namespace detail {
// The script constructor's steps after the engine object exists: a new
// object of the registered class as the result, linked to `native`, then
// its "_ctor" (when it has one) with the constructor's arguments. False
// (raised under `name`) when the object cannot be made.
bool finishConstruct(Call& call, void* native, calyx::Ref* ref, const char* typeName);
// Reports an engine object that could not be made.
bool allocationFailed(Call& call);
} // namespace detail

// The prototype a script `new` gives its object: that of new.target, so an
// ES class that extends an engine class gets its own methods; the class's own
// when the call is no `new`. Null (an exception pending) when new.target's
// "prototype" cannot be read.
JSObject* prototypeForNew(Call& call, JSObject* classPrototype);

// Script `new` of a class made as `making` says (see Making).
bool construct(Call& call, const char* typeName);

// Script `new` of a class whose constructor takes the arguments itself: the
// engine object `make` answers (autoreleased), linked to a new script object
// of the class registered for T, then "_ctor" as for any class.
template <class T, class Make> bool constructWith(Call& call, Make&& make)
{
    T* native = make();
    if (!native)
        return detail::allocationFailed(call);
    return detail::finishConstruct(call, static_cast<void*>(native), native, typeid(T).name());
}

// "ctor" of script subclasses: gives `this` a new engine object of the engine
// class `this` derives from (the nearest registered prototype on its chain),
// made as that class's Making says; `typeName` names the class whose "ctor"
// this is, for a `this` that derives from no registered class.
bool ctor(Call& call, const char* typeName);

} // namespace jsb

#include "script/host/BindingValues.h"

// The conversions of the common value types are compiled once, in
// Binding.cpp, rather than in every batch of generated natives (numbers stay
// inline: their common case is a few instructions).
// clang-format off
#define JSB_COMMON_VALUE_TYPES(X) \
    X(bool) \
    X(int) \
    X(unsigned int) \
    X(unsigned short) \
    X(unsigned char) \
    X(long) \
    X(std::string) \
    X(calyx::Vec2) \
    X(calyx::Vec3) \
    X(calyx::Size) \
    X(calyx::Rect) \
    X(calyx::Color3B) \
    X(calyx::Color4B) \
    X(calyx::Color4F) \
    X(calyx::BlendFunc) \
    X(calyx::Mat4) \
    X(calyx::AffineTransform) \
    X(calyx::Value) \
    X(calyx::ValueMap) \
    X(calyx::ValueVector)
// clang-format on

#define JSB_DECLARE_COMMON_CONVERSIONS(T)                                                                              \
    extern template bool jsb::Call::arg<T>(unsigned, T*, jsb::SourceLocation);                                         \
    extern template JS::Value jsb::toValue<T>(JSContext*, const T&);                                                   \
    extern template bool jsb::Call::result<T>(const T&);
JSB_COMMON_VALUE_TYPES(JSB_DECLARE_COMMON_CONVERSIONS)
#undef JSB_DECLARE_COMMON_CONVERSIONS
