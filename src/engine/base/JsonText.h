#pragma once

#include <rapidjson/fwd.h>

#include <string>

namespace calyx {

// Writes value as JSON text into text (replacing what it held), each level
// indented by `indent` spaces and members one to a line. Answers false, with
// text emptied, when the value cannot be written (a number that is not
// finite).
bool writeJsonText(const rapidjson::Value& value, unsigned indent, std::string& text);

// Appends `text` as the body of a JSON string (without the quotation marks
// around it): quotation marks, backslashes and control characters escaped
// ("\n", "\r", "\t", the others as "\u00xx"), other bytes (UTF-8 included)
// as they are. Checks nothing: bytes that are no UTF-8 stay as they are.
void appendJsonStringBody(std::string& out, const std::string& text);

} // namespace calyx
