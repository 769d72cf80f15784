#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace calyx {

class Value;

// An ordered sequence of values.
using ValueVector = std::vector<Value>;
// An unordered map from text keys to values.
using ValueMap = std::unordered_map<std::string, Value>;
// An unordered map from 32-bit signed integer keys to values.
using ValueMapIntKey = std::unordered_map<int, Value>;

// Shared empty containers: the default of readers when an entry is missing.
// Read-only by convention.
extern const ValueVector EmptyValueVector;
extern const ValueMap EmptyValueMap;
extern const ValueMapIntKey EmptyValueMapIntKey;

// The engine's tagged value: one scalar, one string or one container of
// further values. A plain value class (copied and moved like any object) that
// owns its payload. Not thread-safe; a value is used by one thread at a time.
class Value {
public:
    // The kind of payload. The codes are stable (0 to 9).
    enum class Kind : int {
        None = 0,
        Byte = 1,
        Int = 2,
        Float = 3,
        Double = 4,
        Bool = 5,
        String = 6,
        Vector = 7,
        Map = 8,
        IntKeyMap = 9,
    };

    // A value of kind None: the default answer of lookups that take a default.
    static const Value Empty;

    constexpr Value() noexcept
        : _field {}
        , _kind(Kind::None)
    {
    }
    Value(unsigned char v);
    Value(int v);
    Value(float v);
    Value(double v);
    Value(bool v);
    // A null pointer gives the empty string.
    Value(const char* v);
    Value(char* v)
        : Value(static_cast<const char*>(v))
    {
    }
    // Any other pointer would silently become a Bool value.
    template <class T> Value(T*) = delete;
    Value(const std::string& v);
    Value(std::string&& v);
    Value(const ValueVector& v);
    Value(ValueVector&& v);
    Value(const ValueMap& v);
    // Takes over the map's buckets and nodes; the source map is left empty.
    Value(ValueMap&& v);
    Value(const ValueMapIntKey& v);
    Value(ValueMapIntKey&& v);

    Value(const Value& other);
    // The source is left of kind None.
    Value(Value&& other) noexcept;
    ~Value();

    // Deep copy. Keeps the target's container object when the kinds match.
    // Self-assignment changes nothing.
    Value& operator=(const Value& other);
    // Takes the source's payload; the source is left of kind None.
    // Self-assignment changes nothing.
    Value& operator=(Value&& other) noexcept;

    Value& operator=(unsigned char v);
    Value& operator=(int v);
    Value& operator=(float v);
    Value& operator=(double v);
    Value& operator=(bool v);
    Value& operator=(const char* v);
    Value& operator=(char* v) { return *this = static_cast<const char*>(v); }
    template <class T> Value& operator=(T*) = delete;
    Value& operator=(const std::string& v);
    Value& operator=(std::string&& v);
    Value& operator=(const ValueVector& v);
    Value& operator=(ValueVector&& v);
    Value& operator=(const ValueMap& v);
    Value& operator=(ValueMap&& v);
    Value& operator=(const ValueMapIntKey& v);
    Value& operator=(ValueMapIntKey&& v);

    // Same kind and equal payload (containers compared element by element).
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // Conversions; none changes the value. Numbers in texts are read in the
    // "C" locale (decimal point '.'); text that is not a number reads as 0.
    // Floating-point values outside the int range saturate and NaN reads as 0
    // where an integer is asked for.
    unsigned char toByte() const;
    int toInt() const;
    float toFloat() const;
    double toDouble() const;
    // For a text: false only for exactly "0" or "false".
    bool toBool() const;
    // Numbers print the same in every locale: an int in decimal, a float in
    // fixed notation with 7 decimals, a double with 16. Containers and None
    // give the empty string.
    std::string toString() const;

    // The value's own container. Callers test the kind first: on a value of
    // another kind these log a line and answer an empty container (the const
    // forms the shared empties; the mutable forms a per-thread scratch
    // container emptied at every such call, so writes to it are lost).
    ValueVector& vectorRef();
    const ValueVector& vectorRef() const;
    ValueMap& mapRef();
    const ValueMap& mapRef() const;
    ValueMapIntKey& intKeyMapRef();
    const ValueMapIntKey& intKeyMapRef() const;

    bool isNull() const { return _kind == Kind::None; }
    Kind getKind() const { return _kind; }

    // A newline followed by the dump of the value: scalars as toString and a
    // newline, containers one entry a line, nested levels indented by tabs.
    std::string getDescription() const;

    // Frees the payload; the value becomes None.
    void clear();
    // Switches to the kind, with an empty payload object for the string and
    // container kinds and a zero payload for the scalar kinds. No effect when
    // the value already has that kind.
    void reset(Kind kind);

private:
    union Field {
        unsigned long long raw; // first, so that Field{} zeroes all eight bytes
        unsigned char byteVal;
        int intVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
        std::string* strVal;
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    };

    static Field clonePayload(const Value& other);
    // Stores a string or container payload taken from `source`, which may be
    // (or live inside) this value's own payload.
    template <typename Payload, typename Source>
    Value& assignPayload(Kind kind, Payload* Field::*member, Source&& source);
    void dump(std::string& out, int depth) const;
    void logWrongKind(const char* wanted) const;

    Field _field;
    Kind _kind;
};

} // namespace calyx
