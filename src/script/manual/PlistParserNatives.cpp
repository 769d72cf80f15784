#include "script/manual/PlistParserNatives.h"

#include "engine/base/Log.h"
#include "script/host/Binding.h"
#include "script/host/CallbackWrappers.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/manual/SpecificsSupport.h"

#include <js/JSON.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Appends `text` as the body of a JSON string: quotation marks, backslashes
// and control characters escaped, other bytes (UTF-8 included) as they are.
void appendJsonEscaped(std::string& out, const std::string& text)
{
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char digits[] = "0123456789abcdef";
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
}

std::string trimmed(const std::string& text)
{
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// The number of an "integer" or "real" element in JSON form. Valid JSON
// numbers pass unchanged; other spellings the property-list format allows
// (a leading plus sign, hexadecimal, surrounding spaces) become their value,
// so one odd number does not lose the whole list.
std::string jsonNumber(const std::string& raw, bool isInteger)
{
    const std::string text = trimmed(raw);
    if (!text.empty()) {
        // A JSON number: -?digits(.digits)?([eE][+-]?digits)? without
        // superfluous leading zeros.
        size_t i = 0;
        if (text[i] == '-')
            ++i;
        const size_t intStart = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        bool valid = i > intStart && !(text[intStart] == '0' && i - intStart > 1);
        if (valid && i < text.size() && text[i] == '.') {
            const size_t fracStart = ++i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                ++i;
            valid = i > fracStart;
        }
        if (valid && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
            ++i;
            if (i < text.size() && (text[i] == '+' || text[i] == '-'))
                ++i;
            const size_t expStart = i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                ++i;
            valid = i > expStart;
        }
        if (valid && i == text.size())
            return text;
    }
    char buffer[64];
    if (isInteger) {
        // Hexadecimal and a leading plus sign, as strtoll reads them.
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 0);
        if (!text.empty() && end && *end == '\0' && errno == 0) {
            auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
            if (ec == std::errc())
                return std::string(buffer, ptr);
        }
    }
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const double value = cLocale ? strtod_l(text.c_str(), &end, cLocale) : 0.0;
    if (text.empty() || !end || *end != '\0' || !std::isfinite(value))
        return "0";
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

// The script class of the parser when the generated module has none.
const JSClass kPlistParserClass = {
    "PlistParser",
    JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots),
    &jsb_linked_class_ops,
    nullptr,
    nullptr,
    nullptr,
};
const JSPropertySpec kNoProperties[] = { JS_PS_END };
const JSFunctionSpec kNoFunctions[] = { JS_FS_END };
jsb::PrototypeSlot gPlistParserPrototype;

// `new cc.PlistParser()` makes no parser of its own: the one object comes
// from getInstance.
bool plistParserConstructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_PlistParser_constructor");
    return call.fail("PlistParser: use cc.PlistParser.getInstance()", jsb::Report::Raised);
}

} // namespace

__JSPlistDelegator* __JSPlistDelegator::getInstance()
{
    static __JSPlistDelegator* instance = new __JSPlistDelegator();
    return instance;
}

__JSPlistDelegator::~__JSPlistDelegator() = default;

std::string __JSPlistDelegator::textToJson(const std::string& text)
{
    _result.clear();
    _currentValue.clear();
    _isStoringCharacters = false;
    calyx::SAXParser parser;
    if (parser.init("UTF-8")) {
        parser.setDelegator(this);
        parser.parse(text.data(), text.size());
    }
    return _result;
}

void __JSPlistDelegator::startElement(void*, const char* name, const char**)
{
    _isStoringCharacters = true;
    _currentValue.clear();
    const std::string element(name);
    if (!_result.empty()) {
        const char last = _result.back();
        if (last != '{' && last != '[' && last != ':')
            _result += ',';
    }
    if (element == "dict")
        _result += '{';
    else if (element == "array")
        _result += '[';
}

void __JSPlistDelegator::endElement(void*, const char* name)
{
    _isStoringCharacters = false;
    const std::string element(name);
    if (element == "dict") {
        _result += '}';
    } else if (element == "array") {
        _result += ']';
    } else if (element == "key") {
        _result += '"';
        appendJsonEscaped(_result, _currentValue);
        _result += "\":";
    } else if (element == "string" || element == "date" || element == "data") {
        // Dates and data come back as their text, so they keep their place
        // in the list instead of breaking it.
        _result += '"';
        appendJsonEscaped(_result, element == "data" ? trimmed(_currentValue) : _currentValue);
        _result += '"';
    } else if (element == "true" || element == "false") {
        _result += element;
    } else if (element == "integer" || element == "real") {
        _result += jsonNumber(_currentValue, element == "integer");
    }
}

void __JSPlistDelegator::textHandler(void*, const char* s, int len)
{
    if (_isStoringCharacters && s && len > 0)
        _currentValue.append(s, static_cast<size_t>(len));
}

bool js_PlistParser_getInstance(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_PlistParser_getInstance");
    call.args().rval().set(getJSObject(cx, __JSPlistDelegator::getInstance()->getParser()));
    return true;
}

bool js_PlistParser_parse(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_PlistParser_parse");
    if (argc != 1)
        return call.countError(1);
    std::string text;
    if (!call.arg(0, &text))
        return call.argumentsError(jsb::Report::Logged);
    const std::string json = __JSPlistDelegator::getInstance()->textToJson(text);
    JS::RootedValue jsonText(cx, std_string_to_jsval(cx, json));
    JS::RootedValue parsed(cx);
    bool ok = false;
    if (jsonText.isString()) {
        JS::RootedString str(cx, jsonText.toString());
        ok = JS_ParseJSON(cx, str, &parsed);
    }
    if (!ok) {
        // A failed conversion is an answer (null), not an error: the caller
        // tests for null, and no exception may stay pending after success.
        JS_ClearPendingException(cx);
        calyx::logMessage("js_PlistParser_parse : parse error");
        return call.nullResult();
    }
    call.args().rval().set(parsed);
    return true;
}

void jsb_register_plist_parser_natives(JSContext* cx, JS::HandleObject global)
{
    JS::RootedObject cc(cx);
    if (!ensure_namespace_object(cx, global, "cc", &cc))
        return;
    JS::RootedValue existing(cx);
    if (!JS_GetProperty(cx, cc, "PlistParser", &existing))
        JS_ClearPendingException(cx);
    if (!existing.isObject()) {
        static const jsb::ClassSpec desc = {
            &kPlistParserClass,
            plistParserConstructor,
            kNoProperties,
            kNoFunctions,
            nullptr,
            typeid(calyx::SAXParser).name(),
            "jsb_register_plist_parser_natives",
        };
        jsb::registerClass(cx, cc, desc, gPlistParserPrototype, nullptr);
    }
    JS::RootedObject ctor(
        cx, jsb_specifics_constructor(cx, global, "PlistParser", "jsb_register_plist_parser_natives"));
    static const JsbNativeRow getInstance[] = { { "getInstance", js_PlistParser_getInstance, 0 } };
    jsb_define_natives(cx, ctor, getInstance, kJsbStaticFunctionFlags);

    // "parse" lives on the one parser object only, not on the class.
    JS::RootedValue instance(
        cx, js_evaluate_string(cx, global, "(function () { return cc.PlistParser.getInstance(); })()"));
    if (!instance.isObject()) {
        calyx::logMessage("jsb_register_plist_parser_natives: the parser object cannot be made");
        return;
    }
    JS::RootedObject parserObject(cx, &instance.toObject());
    static const JsbNativeRow parse[] = { { "parse", js_PlistParser_parse, 1 } };
    jsb_define_natives(cx, parserObject, parse, kJsbStaticFunctionFlags);
}
