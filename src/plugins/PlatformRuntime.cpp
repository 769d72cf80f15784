/*
 * Implements the plug-in value type, reference-counted objects whose methods are looked up by
 * selector text, a process-wide table of class factories, and a queue of work handed back to the
 * main thread. Class records are seeded with the built-in plug-ins on first access. Each created
 * object keeps a pointer to its class's protocol set. Queued work runs when the director's
 * scheduler calls runPlatformMainQueue, or when that function is called directly.
 */
#include "plugins/PlatformRuntime.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "plugins/BuiltInPlugins.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace calyx::plugin {

// ---- values ----

void PlatformValue::Release::operator()(PlatformObject* object) const
{
    // One retain taken in fromObject is dropped here, once, when the last copy sharing the
    // shared_ptr goes.
    object->release();
}

PlatformValue PlatformValue::fromInt(long long value)
{
    PlatformValue v;
    v._kind = Kind::Int;
    v._integer = value;
    // _real mirrors the integer for boolValue and equality. Beyond 2^53 it rounds (2^53+1 becomes
    // 9007199254740992.0), but longLongValue reads the exact _integer.
    v._real = static_cast<double>(value);
    return v;
}

PlatformValue PlatformValue::fromFloat(float value)
{
    PlatformValue v;
    v._kind = Kind::Float;
    // _integer stays 0, so longLongValue truncates through doubleValue: 2.7f reads 2.
    v._real = value;
    return v;
}

PlatformValue PlatformValue::fromDouble(double value)
{
    PlatformValue v;
    v._kind = Kind::Double;
    v._real = value;
    return v;
}

PlatformValue PlatformValue::fromBool(bool value)
{
    PlatformValue v;
    v._kind = Kind::Bool;
    v._integer = value ? 1 : 0;
    v._real = v._integer;
    return v;
}

PlatformValue PlatformValue::flagResult(bool value)
{
    PlatformValue v;
    // NO leaves the default Nil; YES sets both fields to 1.
    if (value) {
        v._kind = Kind::Yes;
        v._integer = 1;
        v._real = 1.0;
    }
    return v;
}

PlatformValue PlatformValue::fromString(std::string text)
{
    PlatformValue v;
    v._kind = Kind::String;
    v._text = std::move(text);
    return v;
}

PlatformValue PlatformValue::fromCString(const char* text)
{
    return text ? fromString(text) : PlatformValue();
}

PlatformValue PlatformValue::fromDictionary(Dictionary entries)
{
    PlatformValue v;
    v._kind = Kind::Dictionary;
    // The containers are immutable and shared, so copying a PlatformValue never copies its
    // entries.
    v._dictionary = std::make_shared<const Dictionary>(std::move(entries));
    return v;
}

PlatformValue PlatformValue::fromArray(Array items)
{
    PlatformValue v;
    v._kind = Kind::Array;
    v._array = std::make_shared<const Array>(std::move(items));
    return v;
}

PlatformValue PlatformValue::fromObject(PlatformObject* object)
{
    PlatformValue v;
    if (!object)
        return v;
    // The value takes its own reference; the caller's reference is unchanged.
    object->retain();
    v._kind = Kind::Object;
    v._object = std::shared_ptr<PlatformObject>(object, Release());
    return v;
}

bool PlatformValue::isNumber() const
{
    return _kind == Kind::Int || _kind == Kind::Float || _kind == Kind::Double || _kind == Kind::Bool
        || _kind == Kind::Yes;
}

double PlatformValue::doubleValue() const
{
    if (isNumber())
        return _real;
    if (_kind == Kind::String)
        return std::strtod(_text.c_str(), nullptr);
    return 0.0;
}

long long PlatformValue::longLongValue() const
{
    if (_kind == Kind::Int || _kind == Kind::Bool || _kind == Kind::Yes)
        return _integer;
    if (_kind == Kind::String)
        return std::strtoll(_text.c_str(), nullptr, 10);
    const double real = doubleValue();
    // NaN is the only value unequal to itself. The clamp keeps the cast in range: for example,
    // 1e30 reads 9200000000000000000.
    if (!(real == real))
        return 0;
    return static_cast<long long>(std::clamp(real, -9.2e18, 9.2e18));
}

int PlatformValue::intValue() const
{
    // Values outside 32 bits saturate, so 3e9 reads 2147483647.
    return static_cast<int>(std::clamp<long long>(longLongValue(), INT32_MIN, INT32_MAX));
}

float PlatformValue::floatValue() const
{
    return static_cast<float>(doubleValue());
}

bool PlatformValue::boolValue() const
{
    if (isNumber())
        return _real != 0.0;
    if (_kind != Kind::String)
        return false;
    // Only spaces, tabs and newlines are skipped. So "  yes" is true, " 0" and "no" are false
    // (atoi reads 0), and "-3" is true.
    size_t i = _text.find_first_not_of(" \t\n");
    if (i == std::string::npos)
        return false;
    const char c = _text[i];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
        return true;
    return std::atoi(_text.c_str() + i) != 0;
}

std::string PlatformValue::text() const
{
    switch (_kind) {
    case Kind::String:
        return _text;
    case Kind::Int:
    case Kind::Bool:
    case Kind::Yes:
        return std::to_string(_integer);
    case Kind::Float:
    case Kind::Double: {
        char buffer[64];
        // Seven significant digits for Float and seventeen for Double: 0.1f gives "0.1" and 0.1
        // gives "0.10000000000000001".
        std::snprintf(buffer, sizeof buffer, "%.*g", _kind == Kind::Float ? 7 : 17, _real);
        return buffer;
    }
    default:
        return "";
    }
}

const PlatformValue::Dictionary& PlatformValue::dictionary() const
{
    // Returning a reference needs an object that outlives the call, hence the static empty
    // container.
    static const Dictionary empty;
    return _dictionary ? *_dictionary : empty;
}

PlatformValue PlatformValue::valueForKey(const std::string& key) const
{
    const Dictionary& entries = dictionary();
    auto it = entries.find(key);
    return it == entries.end() ? PlatformValue() : it->second;
}

const PlatformValue::Array& PlatformValue::array() const
{
    static const Array empty;
    return _array ? *_array : empty;
}

bool PlatformValue::operator==(const PlatformValue& other) const
{
    // Kinds must match, so Int 1 differs from Double 1.0 and Bool true differs from Yes. Numbers
    // compare both fields; containers compare recursively; objects compare by identity.
    if (_kind != other._kind)
        return false;
    switch (_kind) {
    case Kind::Nil:
        return true;
    case Kind::String:
        return _text == other._text;
    case Kind::Dictionary:
        return dictionary() == other.dictionary();
    case Kind::Array:
        return array() == other.array();
    case Kind::Object:
        return _object == other._object;
    default:
        return _integer == other._integer && _real == other._real;
    }
}

// ---- objects and classes ----

bool PlatformObject::conformsToProtocol(const std::string& protocol) const
{
    // Objects not made through createInstance have no protocol set and conform to nothing.
    return _protocols && _protocols->count(protocol) != 0;
}

bool PlatformObject::respondsToSelector(const std::string& selector) const
{
    return _methods.count(selector) != 0;
}

PlatformValue PlatformObject::perform(const std::string& selector, const PlatformArgs& args)
{
    auto it = _methods.find(selector);
    if (it == _methods.end()) {
        platformLog("%s: unrecognized selector '%s'", _className.c_str(), selector.c_str());
        return {};
    }
    // Each colon marks one argument: "showAds:position:" takes 2 and "login" takes 0.
    const auto colons = static_cast<size_t>(std::count(selector.begin(), selector.end(), ':'));
    if (colons != args.size()) {
        platformLog(
            "%s: '%s' takes %zu arguments, was given %zu", _className.c_str(), selector.c_str(), colons, args.size());
        return {};
    }
    // The method may release the last outside reference to this object.
    retain();
    // A copy is called so that the method can redefine its own selector without destroying the
    // function while it runs.
    PlatformMethod method = it->second;
    PlatformValue result = method(args);
    release();
    return result;
}

void PlatformObject::defineMethod(const std::string& selector, PlatformMethod method)
{
    _methods[selector] = std::move(method);
}

namespace {

struct ClassRecord {
    std::set<std::string> protocols;
    PlatformClassRegistry::Factory factory;
};

std::map<std::string, ClassRecord>& classes()
{
    static std::map<std::string, ClassRecord> table;
    static bool seeded = false;
    if (!seeded) {
        // The flag is set before seeding because registerClass calls classes() again during
        // seeding; that inner call must return the table, not seed again.
        seeded = true;
        registerBuiltInPluginClasses();
    }
    return table;
}

} // namespace

void PlatformClassRegistry::registerClass(const std::string& name, std::set<std::string> protocols, Factory factory)
{
    // Registering an existing name overwrites the record in place, so instances made earlier see
    // the new protocol set through their pointer.
    classes()[name] = ClassRecord { std::move(protocols), std::move(factory) };
}

void PlatformClassRegistry::unregisterClass(const std::string& name)
{
    classes().erase(name);
}

bool PlatformClassRegistry::hasClass(const std::string& name)
{
    return classes().count(name) != 0;
}

PlatformObject* PlatformClassRegistry::createInstance(const std::string& name)
{
    auto it = classes().find(name);
    if (it == classes().end() || !it->second.factory)
        return nullptr;
    PlatformObject* object = it->second.factory();
    if (!object)
        return nullptr;
    object->_className = name;
    // Points into the map node, which stays at the same address when other classes are added.
    object->_protocols = &it->second.protocols;
    return object;
}

bool PlatformClassRegistry::classConformsToProtocol(const std::string& name, const std::string& protocol)
{
    auto it = classes().find(name);
    return it != classes().end() && it->second.protocols.count(protocol) != 0;
}

// ---- log and main queue ----

void platformLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logMessageV(format, args);
    va_end(args);
}

namespace {

std::deque<std::function<void()>>& mainQueue()
{
    static std::deque<std::function<void()>> queue;
    return queue;
}

} // namespace

void postToPlatformMainQueue(std::function<void()> work)
{
    const bool wasEmpty = mainQueue().empty();
    mainQueue().push_back(std::move(work));
    // Only the first item into an empty queue asks the scheduler, because one run drains
    // everything queued behind it. Without a director or scheduler, the work waits for a direct
    // call.
    if (wasEmpty) {
        if (Director* director = Director::peekInstance(); director && director->getScheduler())
            director->getScheduler()->performFunctionInCalyxThread([] { runPlatformMainQueue(); });
    }
}

int runPlatformMainQueue()
{
    int ran = 0;
    while (!mainQueue().empty()) {
        // Each item is moved out and popped before it runs. Work it posts is then appended and run
        // by this same loop, and a nested call does not rerun the item.
        std::function<void()> work = std::move(mainQueue().front());
        mainQueue().pop_front();
        work();
        ++ran;
    }
    return ran;
}

} // namespace calyx::plugin
