#pragma once

#include <rapidjson/fwd.h>

#include <cstddef>
#include <string>

namespace calyx {

// The deepest nesting (arrays, objects, dictionaries, elements) any document
// reader of the engine accepts. A deeper document is a parse failure, never a
// walk down the stack: hostile files ("[[[[..." of a few hundred kilobytes)
// must not overflow it. XML stops earlier, at tinyxml2's own fixed element
// depth (TINYXML2_MAX_ELEMENT_DEPTH: 98 nested elements pass, 99 do not).
constexpr int kMaxDocumentDepth = 512;

// Parses `length` bytes of JSON text into `document` without recursion,
// refusing nesting deeper than kMaxDocumentDepth. On failure answers false,
// leaves `document` null and stores a short reason ("nesting deeper than 512
// levels at offset 513", "Invalid value. at offset 0") in *reason when given.
bool parseJsonDocument(rapidjson::Document& document, const char* text, size_t length, std::string* reason = nullptr);

} // namespace calyx
