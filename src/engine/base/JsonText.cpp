/*
 * Turns values into JSON text: writeJsonText goes through rapidjson's PrettyWriter, and
 * appendJsonStringBody escapes a string byte by byte.
 */
#include "engine/base/JsonText.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace calyx {

bool writeJsonText(const rapidjson::Value& value, unsigned indent, std::string& text)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', indent);
    // Accept answers false when the writer refuses a value; the partial buffer is then discarded.
    if (!value.Accept(writer)) {
        text.clear();
        return false;
    }
    text.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

void appendJsonStringBody(std::string& out, const std::string& text)
{
    // Reading bytes as unsigned char keeps bytes at or above 0x80 from comparing below 0x20 and
    // being escaped.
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

} // namespace calyx
