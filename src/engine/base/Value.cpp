/*
 * Implements a tagged value whose _kind selects the live member of the Field union: scalars sit in
 * the union itself, while strings and containers sit on the heap behind a pointer the value owns.
 * clonePayload makes deep copies, clear frees the owned object and makes the value None, and reset
 * switches kind with a fresh empty payload; the assignments are built on them. Assignments copy or
 * take the source out before anything is freed, because the source may be an element of the value
 * being overwritten. Conversions parse and print numbers in the "C" locale, and the container
 * accessors log a kind mismatch and answer an empty container.
 */
#include "engine/base/Value.h"

#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale.h>
#include <locale>
#include <sstream>

namespace calyx {

// constinit makes this vector and Value::Empty constant-initialized, so they exist before any
// dynamic initializer runs.
constinit const ValueVector EmptyValueVector;
const ValueMap EmptyValueMap;
const ValueMapIntKey EmptyValueMapIntKey;

constinit const Value Value::Empty;

namespace {

// Built once on the first call and kept for the life of the process, so every parse uses the same
// "C" locale whatever the process or thread locale is.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Reads the leading decimal integer of a text the way atoi does (leading
// blanks, an optional sign, digits, the rest ignored), in the "C" locale.
// Out-of-range texts saturate instead of wrapping.
int parseInt(const std::string& text)
{
    errno = 0;
    // Base 10 with no end pointer, so trailing text is ignored and text without digits reads as 0;
    // the long long result is then clamped. Examples: " -12abc" gives -12, "abc" gives 0,
    // "5000000000" gives INT_MAX.
    const long long n = strtoll_l(text.c_str(), nullptr, 10, cLocale());
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

// Truncation toward zero. Values from files can be anything, so NaN reads as
// 0 and values beyond the int range saturate rather than being undefined.
int truncateToInt(double v)
{
    if (std::isnan(v))
        return 0;
    // The bounds are compared as doubles before any cast, so 2147483647.5 saturates to INT_MAX and
    // -3e9 to INT_MIN, while 3.9 gives 3 and -3.9 gives -3.
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(v);
}

// Prints exactly `precision` digits after the point, for example 1.5f with 7 gives "1.5000000".
template <typename T> std::string printFixed(T v, int precision)
{
    std::ostringstream stream;
    // The user's locale must not turn the decimal point into a comma.
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(precision) << v;
    return stream.str();
}

} // namespace

// _field {} zeroes all eight bytes before the narrow member is written, so the whole-union copies
// in clonePayload and the moves never carry indeterminate bytes.
Value::Value(unsigned char v)
    : _field {}
    , _kind(Kind::Byte)
{
    _field.byteVal = v;
}
Value::Value(int v)
    : _field {}
    , _kind(Kind::Int)
{
    _field.intVal = v;
}
Value::Value(float v)
    : _field {}
    , _kind(Kind::Float)
{
    _field.floatVal = v;
}
Value::Value(double v)
    : _field {}
    , _kind(Kind::Double)
{
    _field.doubleVal = v;
}
Value::Value(bool v)
    : _field {}
    , _kind(Kind::Bool)
{
    _field.boolVal = v;
}

Value::Value(const char* v)
    : _field {}
    , _kind(Kind::String)
{
    _field.strVal = v ? new std::string(v) : new std::string();
}

Value::Value(const std::string& v)
    : _field {}
    , _kind(Kind::String)
{
    _field.strVal = new std::string(v);
}
Value::Value(std::string&& v)
    : _field {}
    , _kind(Kind::String)
{
    // The value owns this heap string and frees it only in clear.
    _field.strVal = new std::string(std::move(v));
}
Value::Value(const ValueVector& v)
    : _field {}
    , _kind(Kind::Vector)
{
    _field.vectorVal = new ValueVector(v);
}
Value::Value(ValueVector&& v)
    : _field {}
    , _kind(Kind::Vector)
{
    _field.vectorVal = new ValueVector(std::move(v));
}
Value::Value(const ValueMap& v)
    : _field {}
    , _kind(Kind::Map)
{
    _field.mapVal = new ValueMap(v);
}
Value::Value(ValueMap&& v)
    : _field {}
    , _kind(Kind::Map)
{
    _field.mapVal = new ValueMap(std::move(v));
    // A moved-from map is only "valid"; callers rely on finding it empty.
    v.clear();
}

Value::Value(const ValueMapIntKey& v)
    : _field {}
    , _kind(Kind::IntKeyMap)
{
    _field.intKeyMapVal = new ValueMapIntKey(v);
}

Value::Value(ValueMapIntKey&& v)
    : _field {}
    , _kind(Kind::IntKeyMap)
{
    _field.intKeyMapVal = new ValueMapIntKey(std::move(v));
}

// Builds a fresh payload without touching this value: the string and container kinds get a new
// heap copy, and the scalar kinds copy the union as it is. This lets the copy constructor use it
// in its initializer and lets assignment call it before clear.
Value::Field Value::clonePayload(const Value& other)
{
    Field field {};
    switch (other._kind) {
    case Kind::String:
        field.strVal = new std::string(*other._field.strVal);
        break;
    case Kind::Vector:
        field.vectorVal = new ValueVector(*other._field.vectorVal);
        break;
    case Kind::Map:
        field.mapVal = new ValueMap(*other._field.mapVal);
        break;
    case Kind::IntKeyMap:
        field.intKeyMapVal = new ValueMapIntKey(*other._field.intKeyMapVal);
        break;
    default:
        field = other._field;
        break;
    }
    return field;
}

Value::Value(const Value& other)
    : _field(clonePayload(other))
    , _kind(other._kind)
{
}

Value::Value(Value&& other) noexcept
    : _field(other._field)
    , _kind(other._kind)
{
    // The source keeps no pointer, so its destructor's clear frees nothing that this value now
    // owns.
    other._field = Field {};
    other._kind = Kind::None;
}

Value::~Value()
{
    clear();
}

// The source may live inside this value's own tree (walking down with
// node = node.mapRef()["child"]), so it is copied out before anything of
// this value is freed or overwritten.
Value& Value::operator=(const Value& other)
{
    if (this == &other)
        return *this;
    // Clone before clear: with node = node.mapRef()["child"] where node is a Map and the child is
    // a String, the string is copied out, then clear frees the map and the child with it, and only
    // then is the copy installed.
    if (_kind != other._kind) {
        const Field field = clonePayload(other);
        const Kind kind = other._kind;
        clear();
        _field = field;
        _kind = kind;
        return *this;
    }
    switch (_kind) {
    case Kind::String:
        *_field.strVal = *other._field.strVal;
        break;
    case Kind::Vector: {
        // Copied into a local first: assigning the source directly would let the vector's
        // assignment destroy elements while still reading from them when the source is one of
        // those elements. The target keeps its heap vector object.
        ValueVector copy = *other._field.vectorVal;
        *_field.vectorVal = std::move(copy);
        break;
    }
    case Kind::Map: {
        ValueMap copy = *other._field.mapVal;
        *_field.mapVal = std::move(copy);
        break;
    }
    case Kind::IntKeyMap: {
        ValueMapIntKey copy = *other._field.intKeyMapVal;
        *_field.intKeyMapVal = std::move(copy);
        break;
    }
    default:
        // Scalar kinds copy the whole union, since no payload is owned.
        _field = other._field;
        break;
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this == &other)
        return *this;
    // The source is detached before clear, since it may live inside this value's payload. For
    // example, v = std::move(v.vectorRef()[0]) would otherwise free the element while it is being
    // read.
    const Field field = other._field;
    const Kind kind = other._kind;
    other._field = Field {};
    other._kind = Kind::None;
    clear();
    _field = field;
    _kind = kind;
    return *this;
}

Value& Value::operator=(unsigned char v)
{
    // Switching from another kind frees the old payload. A String "abc" assigned 5 deletes the
    // string and becomes Int 5.
    reset(Kind::Byte);
    _field.byteVal = v;
    return *this;
}

Value& Value::operator=(int v)
{
    reset(Kind::Int);
    _field.intVal = v;
    return *this;
}

Value& Value::operator=(float v)
{
    reset(Kind::Float);
    _field.floatVal = v;
    return *this;
}

Value& Value::operator=(double v)
{
    reset(Kind::Double);
    _field.doubleVal = v;
    return *this;
}

Value& Value::operator=(bool v)
{
    reset(Kind::Bool);
    _field.boolVal = v;
    return *this;
}

Value& Value::operator=(const char* v)
{
    // The text may live inside this value's own string.
    std::string text = v ? std::string(v) : std::string();
    reset(Kind::String);
    *_field.strVal = std::move(text);
    return *this;
}

// The payload is taken into a local first: the source may be (or live inside)
// this value's own payload, which reset would free.
template <typename Payload, typename Source>
Value& Value::assignPayload(Kind kind, Payload* Field::*member, Source&& source)
{
    // Assigning a value its own payload object, such as v = v.mapRef(), returns at once instead of
    // copying or moving the object into itself.
    if (_kind == kind && _field.*member == &source)
        return *this;
    // Copied or moved out of the source according to Source. With the same kind, the next line
    // assigns over the old payload in place, which may destroy the source; `taken` no longer
    // depends on it.
    Payload taken(std::forward<Source>(source));
    reset(kind);
    *(_field.*member) = std::move(taken);
    return *this;
}

Value& Value::operator=(const std::string& v)
{
    return assignPayload(Kind::String, &Field::strVal, v);
}
Value& Value::operator=(std::string&& v)
{
    return assignPayload(Kind::String, &Field::strVal, std::move(v));
}
Value& Value::operator=(const ValueVector& v)
{
    return assignPayload(Kind::Vector, &Field::vectorVal, v);
}
Value& Value::operator=(ValueVector&& v)
{
    return assignPayload(Kind::Vector, &Field::vectorVal, std::move(v));
}
Value& Value::operator=(const ValueMap& v)
{
    return assignPayload(Kind::Map, &Field::mapVal, v);
}
Value& Value::operator=(ValueMap&& v)
{
    return assignPayload(Kind::Map, &Field::mapVal, std::move(v));
}
Value& Value::operator=(const ValueMapIntKey& v)
{
    return assignPayload(Kind::IntKeyMap, &Field::intKeyMapVal, v);
}
Value& Value::operator=(ValueMapIntKey&& v)
{
    return assignPayload(Kind::IntKeyMap, &Field::intKeyMapVal, std::move(v));
}

bool Value::operator==(const Value& other) const
{
    // The identity shortcut makes a value holding NaN equal to itself, while two separate NaN
    // values compare unequal below.
    if (this == &other)
        return true;
    if (_kind != other._kind)
        return false;
    switch (_kind) {
    case Kind::None:
        return true;
    case Kind::Byte:
        return _field.byteVal == other._field.byteVal;
    case Kind::Int:
        return _field.intVal == other._field.intVal;
    case Kind::Float:
        return _field.floatVal == other._field.floatVal;
    case Kind::Double:
        return _field.doubleVal == other._field.doubleVal;
    case Kind::Bool:
        return _field.boolVal == other._field.boolVal;
    case Kind::String:
        return *_field.strVal == *other._field.strVal;
    case Kind::Vector:
        return *_field.vectorVal == *other._field.vectorVal;
    case Kind::Map:
        return *_field.mapVal == *other._field.mapVal;
    case Kind::IntKeyMap:
        return *_field.intKeyMapVal == *other._field.intKeyMapVal;
    }
    // Reached only for a _kind code outside the listed kinds.
    return false;
}

unsigned char Value::toByte() const
{
    switch (_kind) {
    case Kind::Byte:
        return _field.byteVal;
    case Kind::Int:
        // Wraps modulo 256: 300 gives 44 and -1 gives 255, and a Float of 300.7 truncates to 300
        // and also gives 44.
        return static_cast<unsigned char>(_field.intVal);
    case Kind::Float:
        return static_cast<unsigned char>(truncateToInt(_field.floatVal));
    case Kind::Double:
        return static_cast<unsigned char>(truncateToInt(_field.doubleVal));
    case Kind::Bool:
        return _field.boolVal ? 1 : 0;
    case Kind::String:
        // The parsed int wraps the same way, so "300" gives 44.
        return static_cast<unsigned char>(parseInt(*_field.strVal));
    default:
        return 0;
    }
}

int Value::toInt() const
{
    switch (_kind) {
    case Kind::Byte:
        return _field.byteVal;
    case Kind::Int:
        return _field.intVal;
    case Kind::Float:
        return truncateToInt(_field.floatVal);
    case Kind::Double:
        return truncateToInt(_field.doubleVal);
    case Kind::Bool:
        return _field.boolVal ? 1 : 0;
    case Kind::String:
        return parseInt(*_field.strVal);
    default:
        return 0;
    }
}

float Value::toFloat() const
{
    switch (_kind) {
    case Kind::Byte:
        return _field.byteVal;
    case Kind::Int:
        return static_cast<float>(_field.intVal);
    case Kind::Float:
        return _field.floatVal;
    case Kind::Double:
        return static_cast<float>(_field.doubleVal);
    case Kind::Bool:
        return _field.boolVal ? 1.0f : 0.0f;
    case Kind::String:
        // The text is read by atofKeep7Decimals as a double, then narrowed to float.
        return static_cast<float>(atofKeep7Decimals(_field.strVal->c_str()));
    default:
        return 0.0f;
    }
}

double Value::toDouble() const
{
    switch (_kind) {
    case Kind::Byte:
        return _field.byteVal;
    case Kind::Int:
        return _field.intVal;
    case Kind::Float:
        return _field.floatVal;
    case Kind::Double:
        return _field.doubleVal;
    case Kind::Bool:
        return _field.boolVal ? 1.0 : 0.0;
    case Kind::String:
        return atofKeep7Decimals(_field.strVal->c_str());
    default:
        return 0.0;
    }
}

bool Value::toBool() const
{
    switch (_kind) {
    case Kind::Byte:
        return _field.byteVal != 0;
    case Kind::Int:
        return _field.intVal != 0;
    case Kind::Float:
        return _field.floatVal != 0.0f;
    case Kind::Double:
        return _field.doubleVal != 0.0;
    case Kind::Bool:
        return _field.boolVal;
    case Kind::String:
        // Only these two exact texts are false: "", "False" and " 0" all read as true.
        return !(*_field.strVal == "0" || *_field.strVal == "false");
    default:
        return false;
    }
}

std::string Value::toString() const
{
    switch (_kind) {
    case Kind::Byte:
        // The byte becomes a one-character string, not its decimal digits: 65 gives "A", and
        // toByte of that text reads 0, so a Byte does not round-trip through text.
        return std::string(1, static_cast<char>(_field.byteVal));
    case Kind::Int:
        return std::to_string(_field.intVal);
    case Kind::Float:
        // 0.1f prints as "0.1000000", and a double uses 16 decimals.
        return printFixed(_field.floatVal, 7);
    case Kind::Double:
        return printFixed(_field.doubleVal, 16);
    case Kind::Bool:
        return _field.boolVal ? "true" : "false";
    case Kind::String:
        return *_field.strVal;
    default:
        return std::string();
    }
}

namespace {
// What a mutable accessor of the wrong kind answers: an empty container of the
// caller's thread, emptied again at each such call, so writes to it are lost.
template <typename Container> Container& emptyScratch()
{
    // One per thread and kept until the thread ends; clearing it on each call means one misuse's
    // writes are never seen by the next.
    static thread_local Container scratch;
    scratch.clear();
    return scratch;
}
} // namespace

void Value::logWrongKind(const char* wanted) const
{
    // The kind is logged as its numeric code.
    logMessage("Value: %s asked of a value of kind %d; answering an empty one", wanted, static_cast<int>(_kind));
}

ValueVector& Value::vectorRef()
{
    if (_kind == Kind::Vector)
        return *_field.vectorVal;
    logWrongKind("vector");
    return emptyScratch<ValueVector>();
}

const ValueVector& Value::vectorRef() const
{
    if (_kind == Kind::Vector)
        return *_field.vectorVal;
    logWrongKind("vector");
    // The const form hands out the shared empty vector, so nothing of this value is touched.
    return EmptyValueVector;
}

ValueMap& Value::mapRef()
{
    if (_kind == Kind::Map)
        return *_field.mapVal;
    logWrongKind("map");
    return emptyScratch<ValueMap>();
}

const ValueMap& Value::mapRef() const
{
    if (_kind == Kind::Map)
        return *_field.mapVal;
    logWrongKind("map");
    return EmptyValueMap;
}

ValueMapIntKey& Value::intKeyMapRef()
{
    if (_kind == Kind::IntKeyMap)
        return *_field.intKeyMapVal;
    logWrongKind("int-key map");
    return emptyScratch<ValueMapIntKey>();
}

const ValueMapIntKey& Value::intKeyMapRef() const
{
    if (_kind == Kind::IntKeyMap)
        return *_field.intKeyMapVal;
    logWrongKind("int-key map");
    return EmptyValueMapIntKey;
}

std::string Value::getDescription() const
{
    // The description starts with a newline, so a top-level container's opening bracket begins a
    // line of its own.
    std::string out = "\n";
    dump(out, 0);
    return out;
}

void Value::dump(std::string& out, int depth) const
{
    // One tab per nesting level. For example, Map {"a": 1} at depth 0 dumps as "{\n\ta: 1\n}\n".
    const std::string tabs(static_cast<size_t>(depth), '\t');
    switch (_kind) {
    case Kind::Vector: {
        // A nested container follows its "key: " prefix, so it starts on a new line; at depth 0,
        // getDescription has already written the newline.
        if (depth > 0)
            out += '\n';
        out += tabs + "[\n";
        int index = 0;
        for (const Value& element : *_field.vectorVal) {
            out += tabs + '\t' + std::to_string(index++) + ": ";
            element.dump(out, depth + 1);
        }
        out += tabs + "]\n";
        break;
    }
    case Kind::Map:
        if (depth > 0)
            out += '\n';
        out += tabs + "{\n";
        // Unordered-map iteration order is unspecified, so two equal maps may dump their keys in
        // different orders.
        for (const auto& [key, element] : *_field.mapVal) {
            out += tabs + '\t' + key + ": ";
            element.dump(out, depth + 1);
        }
        out += tabs + "}\n";
        break;
    case Kind::IntKeyMap:
        if (depth > 0)
            out += '\n';
        out += tabs + "{\n";
        for (const auto& [key, element] : *_field.intKeyMapVal) {
            out += tabs + '\t' + std::to_string(key) + ": ";
            element.dump(out, depth + 1);
        }
        out += tabs + "}\n";
        break;
    default:
        out += toString();
        out += '\n';
        break;
    }
}

// Deletes the heap object only for the string and container kinds. A second call finds None and
// frees nothing.
void Value::clear()
{
    switch (_kind) {
    case Kind::String:
        delete _field.strVal;
        break;
    case Kind::Vector:
        delete _field.vectorVal;
        break;
    case Kind::Map:
        delete _field.mapVal;
        break;
    case Kind::IntKeyMap:
        delete _field.intKeyMapVal;
        break;
    default:
        break;
    }
    _field = Field {};
    _kind = Kind::None;
}

void Value::reset(Kind kind)
{
    // With a matching kind the existing payload object is kept; assignPayload and operator=(const
    // char*) rely on this and overwrite it in place.
    if (_kind == kind)
        return;
    clear();
    switch (kind) {
    case Kind::String:
        _field.strVal = new std::string();
        break;
    case Kind::Vector:
        _field.vectorVal = new ValueVector();
        break;
    case Kind::Map:
        _field.mapVal = new ValueMap();
        break;
    case Kind::IntKeyMap:
        _field.intKeyMapVal = new ValueMapIntKey();
        break;
    default:
        break;
    }
    // The kind is set last. For scalar kinds the payload stays zeroed from clear, so the value
    // reads as 0 or false.
    _kind = kind;
}

} // namespace calyx
