/*
 * Converts JSON text to platform values and back by calling readPlatformJson and
 * writePlatformJson. On failure it logs the reason and returns nil, so callers only ever see a
 * value or nil.
 */
#include "plugins/ParseUtils.h"

#include "plugins/PlatformJson.h"

namespace calyx::plugin {

PlatformValue ParseUtils::NSStringToArrayOrNSDictionary(const std::string& json)
{
    PlatformValue value;
    std::string reason;
    if (!readPlatformJson(json, &value, &reason)) {
        platformLog("ParseUtils: not JSON: %s", reason.c_str());
        return {};
    }
    return value;
}

PlatformValue ParseUtils::NSDictionaryToNSString(const PlatformValue& dictionary)
{
    if (!dictionary.isDictionary()) {
        platformLog("Got an error: JSON text is made from a dictionary only");
        return {};
    }
    std::string text;
    std::string error;
    if (!writePlatformJson(dictionary, &text, &error)) {
        platformLog("Got an error: %s cannot be written as JSON", error.c_str());
        return {};
    }
    return PlatformValue::fromString(std::move(text));
}

PlatformValue ParseUtils::MakeJsonStringWithObject(const PlatformValue& object, const std::string& key)
{
    // Wraps the object in a one-entry dictionary before writing it out. For example, key "n" with
    // the integer 5 gives the text {"n":5}, and a nil object gives {"n":null}.
    return NSDictionaryToNSString(PlatformValue::fromDictionary({ { key, object } }));
}

} // namespace calyx::plugin
