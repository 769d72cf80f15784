/*
 * Parses a byte buffer into a tinyxml2 document; on failure it answers false and, when asked,
 * fills reason, naming the depth limit for overly nested input and otherwise using tinyxml2's
 * error text.
 */
#include "engine/platform/XmlDocument.h"

namespace calyx::platform {

bool parseXmlDocument(tinyxml2::XMLDocument& document, const char* bytes, size_t size, std::string* reason)
{
    const tinyxml2::XMLError error = document.Parse(bytes, size);
    if (error == tinyxml2::XML_SUCCESS)
        return true;
    if (reason) {
        if (error == tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED)
            *reason = "nesting too deep (the XML reader stops at " + std::to_string(TINYXML2_MAX_ELEMENT_DEPTH)
                + " levels, the document and text included)";
        else
            *reason = document.ErrorStr() ? document.ErrorStr() : "XML error";
    }
    return false;
}

} // namespace calyx::platform
