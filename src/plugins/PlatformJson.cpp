/*
 * Reads JSON by feeding rapidjson's iterative reader into ValueBuilder. ValueBuilder keeps its own
 * stack of open containers, builds each one from the bottom up, and sorts each number, which
 * arrives as text, into an integer or the nearest double. Writes JSON by walking a value
 * recursively into rapidjson's compact writer, which refuses objects and non-finite numbers.
 * readPlatformJson reports builder-specific failures by checking the builder's flags after the
 * reader stops.
 */
#include "plugins/PlatformJson.h"

#include "engine/base/DocumentDepth.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#include <vector>

namespace calyx::plugin {

namespace {

// The number as the nearest double, read in the C locale whatever the
// process's locale is (glibc's strtod rounds correctly; rapidjson's own
// quick reading can be a step off for 17 or more digits). False when it is
// beyond the range of a double.
bool nearestDouble(const char* text, double* out)
{
    // The locale is made once, on the first call, and then shared by every later number.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const double value = strtod_l(text, nullptr, cLocale);
    // An overflowing text such as "1e400" reads as infinity and is refused here. An underflowing
    // one such as "1e-400" stays finite and is accepted.
    if (!std::isfinite(value))
        return false;
    *out = value;
    return true;
}

// Builds the value from the reader's events on a stack of open containers
// of its own, so neither the reading nor the building recurses.
class ValueBuilder {
public:
    bool Null() { return add({}); }
    bool Bool(bool b) { return add(PlatformValue::fromBool(b)); }
    // Numbers come as their text (kParseNumbersAsStringsFlag), never as these.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* s, rapidjson::SizeType length, bool)
    {
        // Integers that fit 64 bits signed stay integers; larger ones, and
        // every number with a fraction or an exponent, are doubles.
        if (std::memchr(s, '.', length) == nullptr && std::memchr(s, 'e', length) == nullptr
            && std::memchr(s, 'E', length) == nullptr) {
            long long integer = 0;
            // The whole text must be consumed, and from_chars fails on overflow. So "12" becomes
            // Int 12, while "9223372036854775808" falls through to the double
            // 9.223372036854776e18. "-0" becomes the integer 0.
            const auto [end, error] = std::from_chars(s, s + length, integer);
            if (error == std::errc() && end == s + length)
                return add(PlatformValue::fromInt(integer));
        }
        double real = 0;
        if (!nearestDouble(s, &real)) {
            // This flag lets readPlatformJson name the cause; otherwise the reader would report
            // only that the handler stopped it.
            _numberTooBig = true;
            return false;
        }
        return add(PlatformValue::fromDouble(real));
    }
    bool String(const char* s, rapidjson::SizeType length, bool)
    {
        return add(PlatformValue::fromString(std::string(s, length)));
    }
    bool Key(const char* s, rapidjson::SizeType length, bool)
    {
        // Names arrive only inside objects, so a container is always open here. The next value
        // added is stored under this name.
        _open.back().key.assign(s, length);
        return true;
    }
    bool StartObject() { return open(true); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    bool tooDeep() const { return _tooDeep; }
    bool numberTooBig() const { return _numberTooBig; }
    PlatformValue& root() { return _root; }

private:
    struct Container {
        bool object = false;
        PlatformValue::Array items;
        PlatformValue::Dictionary entries;
        std::string key;
    };

    bool add(PlatformValue value)
    {
        // An empty stack means the value is the whole document: either a top-level scalar or the
        // outermost container as it closes.
        if (_open.empty()) {
            _root = std::move(value);
        } else if (_open.back().object) {
            Container& top = _open.back();
            top.entries[top.key] = std::move(value);
        } else {
            _open.back().items.push_back(std::move(value));
        }
        return true;
    }
    bool open(bool object)
    {
        // The check runs before the push, so nesting of exactly kMaxDocumentDepth levels is
        // accepted and one more level fails.
        if (_open.size() >= static_cast<size_t>(kMaxDocumentDepth)) {
            _tooDeep = true;
            return false;
        }
        _open.emplace_back();
        _open.back().object = object;
        return true;
    }
    bool close()
    {
        // The top is moved out first because pop_back destroys it. It is then added to its parent,
        // or becomes the root.
        Container top = std::move(_open.back());
        _open.pop_back();
        return add(top.object ? PlatformValue::fromDictionary(std::move(top.entries))
                              : PlatformValue::fromArray(std::move(top.items)));
    }

    std::vector<Container> _open;
    PlatformValue _root;
    bool _tooDeep = false;
    bool _numberTooBig = false;
};

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Recurses once per nested array or dictionary and stops at the first value that cannot be
// written, leaving error set.
bool toJson(const PlatformValue& value, Writer& writer, std::string& error)
{
    using Kind = PlatformValue::Kind;
    switch (value.kind()) {
    case Kind::Nil:
        return writer.Null();
    case Kind::Int:
        return writer.Int64(value.longLongValue());
    case Kind::Bool:
    case Kind::Yes:
        // Yes reads as true, so a flag result is written as true.
        return writer.Bool(value.boolValue());
    case Kind::Float:
    case Kind::Double:
        // Checked here, before rapidjson's writer would refuse it, so the reason can be named.
        // Only the double is tested, so a Float holds its widened value.
        if (!std::isfinite(value.doubleValue())) {
            error = "a number that is not finite";
            return false;
        }
        // A Float is written from its widened double. For example, 0.1f comes out as
        // 0.10000000149011612.
        return writer.Double(value.doubleValue());
    case Kind::String:
        return writer.String(value.text().c_str(), static_cast<rapidjson::SizeType>(value.text().size()));
    case Kind::Array:
        writer.StartArray();
        for (const PlatformValue& item : value.array())
            if (!toJson(item, writer, error))
                return false;
        return writer.EndArray();
    case Kind::Dictionary:
        writer.StartObject();
        // Dictionaries are std::maps, so members are written in sorted key order, not insertion
        // order.
        for (const auto& [key, item] : value.dictionary()) {
            writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
            if (!toJson(item, writer, error))
                return false;
        }
        return writer.EndObject();
    case Kind::Object:
        error = "an object of class " + value.object()->className();
        return false;
    }
    return false;
}

} // namespace

bool readPlatformJson(const std::string& text, PlatformValue* value, std::string* reason)
{
    // Reads the bytes by size, with no terminator needed. The UTF-8 input stream skips a leading
    // byte order mark.
    rapidjson::MemoryStream memory(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    ValueBuilder builder;
    rapidjson::Reader reader;
    const rapidjson::ParseResult result
        = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(input, builder);
    // The root is moved out only on success, so *value is left untouched on failure.
    if (!result.IsError()) {
        *value = std::move(builder.root());
        return true;
    }
    char line[96];
    // The builder flags are checked first because they explain why a handler stopped the reader.
    // Text that does not fit the 96-byte buffer is truncated by snprintf.
    if (builder.tooDeep())
        std::snprintf(
            line, sizeof line, "nesting deeper than %d levels at offset %zu", kMaxDocumentDepth, result.Offset());
    else if (builder.numberTooBig())
        std::snprintf(line, sizeof line, "a number beyond the range of a double at offset %zu", result.Offset());
    else
        std::snprintf(
            line, sizeof line, "%s at offset %zu", rapidjson::GetParseError_En(result.Code()), result.Offset());
    *reason = line;
    return false;
}

bool writePlatformJson(const PlatformValue& value, std::string* text, std::string* reason)
{
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    if (!toJson(value, writer, *reason))
        return false;
    // Sets *text only on success; on failure *text is left as it was and *reason holds the cause.
    text->assign(buffer.GetString(), buffer.GetSize());
    return true;
}

} // namespace calyx::plugin
