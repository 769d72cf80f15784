#pragma once

// The rapidjson side of ParseUtils: JSON text to and from platform values.
// Kept apart so that the fuzz build can exempt rapidjson's inlined code from
// one sanitizer check without exempting the plug-in layer's own code.

#include "plugins/PlatformRuntime.h"

#include <string>

namespace calyx::plugin {

// Parses the text (any JSON value at the top: fragments are allowed) into
// *value without recursion. null becomes nil, true and false boxed flags,
// strings texts, arrays and objects arrays and dictionaries (a name given
// twice keeps its later member). A number written without fraction or
// exponent that fits 64 bits signed becomes an integer; every other number
// the nearest double. False, with *value untouched and a short reason, for
// text that is not JSON, nesting deeper than kMaxDocumentDepth, or a number
// beyond the range of a double.
bool readPlatformJson(const std::string& text, PlatformValue* value, std::string* reason);

// Writes the value as compact JSON text into *text: integers as integers,
// floats and doubles in a short form that reads back to the same double,
// nil as null. False, with a short reason, for an object or a number that is
// not finite.
bool writePlatformJson(const PlatformValue& value, std::string* text, std::string* reason);

} // namespace calyx::plugin
