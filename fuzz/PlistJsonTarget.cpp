// Property-list text as cc.PlistParser converts it to JSON for the script
// engine's JSON parser. Beyond not crashing:
//  - whatever the text, the JSON is made of well-formed tokens: strings with
//    every control character escaped, numbers in JSON's own spelling, the
//    literals true and false (a list whose structure is broken may still
//    arrange them wrongly);
//  - a plain property list (one root; only "plist", "dict", "array", "key",
//    "string", "integer", "real", "true" and "false"; no element inside a
//    value's element) that the engine's own property-list reader reads
//    converts to valid JSON of the same values: the same strings and keys,
//    integers with the same low 32 bits, the same finite reals, true and
//    false for its 1 and 0;
//  - a plain property list without reals that the reader refuses (a bad
//    integer, a dictionary out of order) gives no valid JSON: the script
//    gets null, not a value the engine would not have read. (Reals the
//    reader refuses are written as 0 on purpose.)
#include "FuzzSupport.h"
#include "engine/base/Value.h"
#include "engine/platform/xml/PlistReader.h"
#include "engine/platform/xml/SAXParser.h"
#include "script/manual/PlistJson.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using calyx::fuzz::require;

namespace {

// ------------------------------------------------------------ JSON reading

struct Json {
    enum Kind { Object, Array, String, Number, True, False } kind = Object;
    std::string text; // a string's characters, a number's spelling
    std::vector<Json> items; // an array's items, an object's member values
    std::vector<std::string> names; // an object's member names
};

struct Token {
    char kind; // one of {}[]:, or 's' string, 'n' number, 't' true, 'f' false
    std::string text;
};

// Splits the converter's output into tokens; a malformed token is a finding.
std::vector<Token> tokens(std::string_view json)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (std::strchr("{}[]:,", c)) {
            out.push_back({ c, std::string() });
            ++i;
        } else if (c == '"') {
            std::string text;
            ++i;
            for (;;) {
                require(i < json.size());
                const unsigned char d = static_cast<unsigned char>(json[i++]);
                if (d == '"')
                    break;
                require(d >= 0x20);
                if (d != '\\') {
                    text += static_cast<char>(d);
                    continue;
                }
                require(i < json.size());
                const char e = json[i++];
                const char* plain = std::strchr("\"\\/bfnrt", e);
                require(plain != nullptr || e == 'u');
                if (e != 'u') {
                    text += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
                    continue;
                }
                require(i + 4 <= json.size());
                unsigned code = 0;
                for (int k = 0; k < 4; ++k) {
                    const char h = json[i++];
                    require(std::isxdigit(static_cast<unsigned char>(h)));
                    code = code * 16 + unsigned(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                }
                // The converter escapes only control characters this way.
                require(code < 0x20);
                text += static_cast<char>(code);
            }
            out.push_back({ 's', std::move(text) });
        } else if (json.substr(i).starts_with("true")) {
            out.push_back({ 't', std::string() });
            i += 4;
        } else if (json.substr(i).starts_with("false")) {
            out.push_back({ 'f', std::string() });
            i += 5;
        } else {
            // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
            const size_t start = i;
            auto digits = [&] {
                const size_t from = i;
                while (i < json.size() && json[i] >= '0' && json[i] <= '9')
                    ++i;
                return i - from;
            };
            if (json[i] == '-')
                ++i;
            const size_t first = i;
            const size_t count = digits();
            require(count > 0 && !(json[first] == '0' && count > 1));
            if (i < json.size() && json[i] == '.') {
                ++i;
                require(digits() > 0);
            }
            if (i < json.size() && (json[i] == 'e' || json[i] == 'E')) {
                ++i;
                if (i < json.size() && (json[i] == '+' || json[i] == '-'))
                    ++i;
                require(digits() > 0);
            }
            out.push_back({ 'n', std::string(json.substr(start, i - start)) });
        }
    }
    return out;
}

// Reads one value from the tokens; false when they do not form JSON.
bool parseValue(const std::vector<Token>& list, size_t& at, Json* out)
{
    if (at >= list.size())
        return false;
    const Token& token = list[at++];
    switch (token.kind) {
    case 's':
    case 'n':
        out->kind = token.kind == 's' ? Json::String : Json::Number;
        out->text = token.text;
        return true;
    case 't':
    case 'f':
        out->kind = token.kind == 't' ? Json::True : Json::False;
        return true;
    case '[':
    case '{': {
        const bool object = token.kind == '{';
        const char close = object ? '}' : ']';
        out->kind = object ? Json::Object : Json::Array;
        if (at < list.size() && list[at].kind == close) {
            ++at;
            return true;
        }
        for (;;) {
            Json value;
            std::string name;
            if (object) {
                if (at + 1 >= list.size() || list[at].kind != 's' || list[at + 1].kind != ':')
                    return false;
                name = list[at].text;
                at += 2;
            }
            if (!parseValue(list, at, &value))
                return false;
            if (object)
                out->names.push_back(std::move(name));
            out->items.push_back(std::move(value));
            if (at >= list.size())
                return false;
            const char next = list[at++].kind;
            if (next == close)
                return true;
            if (next != ',')
                return false;
        }
    }
    default:
        return false;
    }
}

// ------------------------------------------------------- plain property lists

// Whether the walked document is a plain property list (see the top).
class PlainCheck : public calyx::SAXDelegator {
public:
    bool plain = true;
    bool hasReal = false;

    void startElement(void*, const char* name, const char**) override
    {
        const std::string element(name);
        const bool root = _open.empty();
        if (root && _roots++ > 0)
            plain = false; // the reader takes the first root, the conversion each
        if (!root) {
            Open& parent = _open.back();
            const bool container = parent.name == "dict" || parent.name == "array" || parent.name == "plist";
            if (!container || (parent.name == "plist" && parent.children > 0))
                plain = false;
            ++parent.children;
        }
        static const char* const kValues[] = { "dict", "array", "key", "string", "integer", "real", "true", "false" };
        bool known = root && element == "plist";
        for (const char* value : kValues)
            known = known || element == value;
        if (!known)
            plain = false;
        hasReal = hasReal || element == "real";
        _open.push_back({ element, 0 });
    }
    void endElement(void*, const char*) override
    {
        if (!_open.empty())
            _open.pop_back();
    }
    void textHandler(void*, const char*, int) override { }

private:
    struct Open {
        std::string name;
        int children;
    };
    std::vector<Open> _open;
    int _roots = 0;
};

// The reader takes text as XML when, after a byte-order mark and blanks, it
// starts with '<'.
bool startsLikeXml(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '<';
}

// The low 32 bits of a JSON integer's value, exact for any length.
uint32_t lowBits(const std::string& number)
{
    require(number.find_first_of(".eE") == std::string::npos);
    const bool negative = number[0] == '-';
    uint32_t value = 0;
    for (size_t i = negative ? 1 : 0; i < number.size(); ++i)
        value = value * 10u + uint32_t(number[i] - '0');
    return negative ? ~value + 1u : value;
}

// What the engine read against what the converter wrote.
void requireSame(const calyx::Value& engine, const Json& json)
{
    using Kind = calyx::Value::Kind;
    switch (engine.getKind()) {
    case Kind::Map: {
        require(json.kind == Json::Object);
        const calyx::ValueMap& map = engine.mapRef();
        // A key given twice keeps its last value in both readings.
        for (size_t i = 0; i < json.names.size(); ++i) {
            const auto found = map.find(json.names[i]);
            require(found != map.end());
            bool last = true;
            for (size_t j = i + 1; j < json.names.size(); ++j)
                last = last && json.names[j] != json.names[i];
            if (last)
                requireSame(found->second, json.items[i]);
        }
        for (const auto& entry : map)
            require(std::find(json.names.begin(), json.names.end(), entry.first) != json.names.end());
        break;
    }
    case Kind::Vector: {
        require(json.kind == Json::Array);
        const calyx::ValueVector& items = engine.vectorRef();
        require(items.size() == json.items.size());
        for (size_t i = 0; i < items.size(); ++i)
            requireSame(items[i], json.items[i]);
        break;
    }
    case Kind::String:
        require(json.kind == Json::String && json.text == engine.toString());
        break;
    case Kind::Int:
        if (json.kind == Json::True || json.kind == Json::False)
            require(engine.toInt() == (json.kind == Json::True ? 1 : 0));
        else
            require(json.kind == Json::Number && lowBits(json.text) == static_cast<uint32_t>(engine.toInt()));
        break;
    case Kind::Double: {
        require(json.kind == Json::Number);
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        const double engineValue = engine.toDouble();
        if (std::isfinite(engineValue))
            require(strtod_l(json.text.c_str(), nullptr, cLocale) == engineValue);
        break;
    }
    default:
        require(false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    __JSPlistDelegator* delegate = __JSPlistDelegator::getInstance();
    const std::string json = delegate->textToJson(text);
    require(json.empty() || delegate->refusal().empty());
    const std::vector<Token> list = tokens(json);

    PlainCheck check;
    calyx::SAXParser parser;
    parser.setDelegator(&check);
    if (!parser.parse(text.data(), text.size()) || !check.plain || !startsLikeXml(text))
        return 0;
    calyx::Value engine;
    const bool read = calyx::platform::PlistReader::read(
        text.data(), text.size(), calyx::platform::PlistReader::Xml, &engine, "fuzz");
    Json parsed;
    size_t at = 0;
    const bool valid = parseValue(list, at, &parsed) && at == list.size();
    if (read && !engine.isNull()) {
        require(valid);
        requireSame(engine, parsed);
    } else if (!read && !check.hasReal) {
        require(!valid);
    }
    return 0;
}
