#pragma once

// JSON text to and from platform values, for plug-in classes.

#include "plugins/PlatformRuntime.h"

#include <string>

namespace calyx::plugin {

class ParseUtils {
public:
    // The array or dictionary (or, fragments being allowed, the single value)
    // the text holds, as readPlatformJson reads it (numbers to the nearest
    // double, nesting bounded); nil with a log line when it is not JSON.
    static PlatformValue NSStringToArrayOrNSDictionary(const std::string& json);
    // The JSON text of a dictionary; nil with a log line when the value is
    // not a dictionary or holds something JSON cannot say (an object, a
    // number that is not finite).
    static PlatformValue NSDictionaryToNSString(const PlatformValue& dictionary);
    // The JSON text of { key: object }.
    static PlatformValue MakeJsonStringWithObject(const PlatformValue& object, const std::string& key);
};

} // namespace calyx::plugin
