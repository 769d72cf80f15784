#include "script/manual/PlistJson.h"

#include "engine/base/JsonText.h"
#include "engine/platform/xml/PlistReader.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <locale.h>
#include <string_view>

namespace {

std::string trimmed(const std::string& text)
{
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Whether `text` is a JSON number: -?digits(.digits)?([eE][+-]?digits)?
// without superfluous leading zeros.
bool isJsonNumber(const std::string& text)
{
    size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    auto digits = [&]() {
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    const size_t intStart = i;
    const size_t intDigits = digits();
    if (intDigits == 0 || (text[intStart] == '0' && intDigits > 1))
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.size();
}

// The JSON form of a "real" element: valid JSON numbers pass unchanged; other
// spellings the property-list format allows (a leading plus sign,
// surrounding spaces) become their value, so one odd number does not lose
// the whole list; text that is no finite number becomes 0.
std::string jsonReal(const std::string& raw)
{
    const std::string text = trimmed(raw);
    if (isJsonNumber(text))
        return text;
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const double value = cLocale ? strtod_l(text.c_str(), &end, cLocale) : 0.0;
    if (text.empty() || !end || *end != '\0' || !std::isfinite(value))
        return "0";
    char buffer[64];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

// The elements whose end writes a value (a member name for "key").
bool isValueElement(const std::string& element)
{
    static const char* const kValues[] = { "key", "string", "date", "data", "true", "false", "integer", "real" };
    return std::find(std::begin(kValues), std::end(kValues), element) != std::end(kValues);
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
    _refusal.clear();
    _isStoringCharacters = false;
    calyx::SAXParser parser;
    if (parser.init("UTF-8")) {
        parser.setDelegator(this);
        parser.parse(text.data(), text.size());
    }
    if (!_refusal.empty())
        _result.clear();
    return _result;
}

void __JSPlistDelegator::startElement(void*, const char* name, const char**)
{
    _isStoringCharacters = true;
    _currentValue.clear();
    const std::string element(name);
    // A comma even after one: an element that wrote nothing (no property-list
    // element) between two values leaves two commas, and the list fails as
    // JSON rather than lose that element silently.
    if (!_result.empty() && std::string_view("{[:").find(_result.back()) == std::string_view::npos)
        _result += ',';
    if (element == "dict")
        _result += '{';
    else if (element == "array")
        _result += '[';
}

void __JSPlistDelegator::endElement(void*, const char* name)
{
    _isStoringCharacters = false;
    const std::string element(name);
    // Taken by the element that ends: an element around it gets no text of it.
    const std::string value = std::move(_currentValue);
    _currentValue.clear();
    if (element == "dict") {
        _result += '}';
        return;
    }
    if (element == "array") {
        _result += ']';
        return;
    }
    // A value element inside another one (no property list, but the parser
    // reports it) ends first: the outer value is kept apart from it rather
    // than run into it, as "1" and "2" would into 12.
    if (isValueElement(element))
        separateValue();
    if (element == "key") {
        _result += '"';
        calyx::appendJsonStringBody(_result, value);
        _result += "\":";
    } else if (element == "string" || element == "date" || element == "data") {
        // Dates and data come back as their text, so they keep their place
        // in the list instead of breaking it.
        _result += '"';
        calyx::appendJsonStringBody(_result, element == "data" ? trimmed(value) : value);
        _result += '"';
    } else if (element == "true" || element == "false") {
        _result += element;
    } else if (element == "integer") {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!calyx::platform::PlistReader::readIntegerText(value, &negative, &magnitude)) {
            if (_refusal.empty()) {
                _refusal = "<integer> \"";
                calyx::appendJsonStringBody(_refusal, value.substr(0, 40));
                _refusal += "\" is not an integer";
            }
            return;
        }
        if (negative && magnitude != 0)
            _result += '-';
        char digits[24];
        _result.append(digits, std::to_chars(digits, digits + sizeof digits, magnitude).ptr);
    } else if (element == "real") {
        _result += jsonReal(value);
    }
}

void __JSPlistDelegator::separateValue()
{
    if (!_result.empty() && std::string_view("{[:,").find(_result.back()) == std::string_view::npos)
        _result += ',';
}

void __JSPlistDelegator::textHandler(void*, const char* s, int len)
{
    if (_isStoringCharacters && s && len > 0)
        _currentValue.append(s, static_cast<size_t>(len));
}
