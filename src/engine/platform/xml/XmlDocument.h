#pragma once

#include "engine/base/DocumentDepth.h"

#include <tinyxml2.h>

#include <cstddef>
#include <string>

namespace calyx::platform {

// tinyxml2 refuses elements nested deeper than its fixed bound, which is
// within the engine's document depth.
static_assert(TINYXML2_MAX_ELEMENT_DEPTH <= kMaxDocumentDepth);

// Parses size bytes of XML into `document`. False on any failure (tinyxml2
// then keeps no nodes), with a short reason in *reason when given: "nesting
// deeper than 100 elements" when the depth bound stopped the parse, otherwise
// tinyxml2's own error text. In a document that preserves white space, an
// element whose whole content is blanks (<string> </string>) holds them as
// its one text node, where tinyxml2 alone would leave it empty.
bool parseXmlDocument(tinyxml2::XMLDocument& document, const char* bytes, size_t size, std::string* reason = nullptr);

} // namespace calyx::platform
