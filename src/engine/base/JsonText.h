#pragma once

#include <rapidjson/fwd.h>

#include <string>

namespace calyx {

// Writes value as JSON text into text (replacing what it held), each level
// indented by `indent` spaces and members one to a line. Answers false, with
// text emptied, when the value cannot be written (a number that is not
// finite).
bool writeJsonText(const rapidjson::Value& value, unsigned indent, std::string& text);

} // namespace calyx
