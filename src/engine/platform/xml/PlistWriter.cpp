/*
 * Turns value trees into XML property list text. toXml writes a fixed header, then the root
 * through writeMap or writeVector, then a footer. The two container writers and writeValue call
 * one another for nested containers. Values whose kind isWritable rejects are skipped at every
 * level, and a container with nothing writable left becomes a self-closing tag. writeToFile
 * renders a dictionary, refuses any text that holds a NUL, and hands the rest to
 * writeFileAtomically.
 */
#include "engine/platform/xml/PlistWriter.h"

#include "engine/base/Log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace calyx::platform {

namespace {

const char kHeader[]
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
const char kFooter[] = "</plist>\n";

// Each level of depth adds one tab, so a root dict's keys sit one tab in and their nested values
// one tab further.
void indent(std::string& out, int depth)
{
    out.append(static_cast<size_t>(depth), '\t');
}

// Only &, < and > are replaced, because every text goes into element content; quotes need escaping
// only inside attribute values, which are never written.
void appendEscaped(std::string& out, const std::string& text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
}

// NaN and the infinities are written as the words nan, +infinity and -infinity before to_chars is
// reached.
template <typename Real> void appendReal(std::string& out, Real value)
{
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+infinity" : "-infinity";
        return;
    }
    // Shortest text that reads back to the same number, in any locale.
    char buffer[64];
    // The shortest round-trip form of a double fits well within 64 bytes, so the returned end
    // pointer is used without checking the error code.
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

// Bool is accepted alongside Int. Every other kind falls to false, and both container writers then
// leave that entry or element out.
bool isWritable(const Value& value)
{
    switch (value.getKind()) {
    case Value::Kind::Float:
    case Value::Kind::Double:
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::String:
    case Value::Kind::Map:
    case Value::Kind::Vector:
        return true;
    default:
        return false;
    }
}

// These are declared ahead because writeValue calls them and they call writeValue back for nested
// containers.
void writeMap(std::string& out, const ValueMap& map, int depth);
void writeVector(std::string& out, const ValueVector& vector, int depth);

// Writes one element on its own line; the caller has checked isWritable.
void writeValue(std::string& out, const Value& value, int depth)
{
    switch (value.getKind()) {
    case Value::Kind::Float:
        indent(out, depth);
        out += "<real>";
        appendReal(out, value.toFloat());
        out += "</real>\n";
        break;
    case Value::Kind::Double:
        indent(out, depth);
        out += "<real>";
        appendReal(out, value.toDouble());
        out += "</real>\n";
        break;
    case Value::Kind::Bool:
        indent(out, depth);
        out += value.toBool() ? "<true/>\n" : "<false/>\n";
        break;
    case Value::Kind::Int:
        indent(out, depth);
        out += "<integer>";
        out += std::to_string(value.toInt());
        out += "</integer>\n";
        break;
    case Value::Kind::String:
        indent(out, depth);
        out += "<string>";
        appendEscaped(out, value.toString());
        out += "</string>\n";
        break;
    case Value::Kind::Map:
        writeMap(out, value.mapRef(), depth);
        break;
    case Value::Kind::Vector:
        writeVector(out, value.vectorRef(), depth);
        break;
    default:
        break;
    }
}

void writeMap(std::string& out, const ValueMap& map, int depth)
{
    // Only pointers to writable entries are gathered. The sort therefore moves no values, and a
    // map holding nothing writable becomes <dict/>.
    std::vector<const ValueMap::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) {
        if (isWritable(entry.second))
            entries.push_back(&entry);
    }
    indent(out, depth);
    if (entries.empty()) {
        out += "<dict/>\n";
        return;
    }
    // Keys are compared bytewise: "b", "a" and "B" come out as "B", "a", "b", since 'B' (0x42)
    // sorts below 'a' (0x61).
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    out += "<dict>\n";
    for (const auto* entry : entries) {
        indent(out, depth + 1);
        out += "<key>";
        appendEscaped(out, entry->first);
        out += "</key>\n";
        writeValue(out, entry->second, depth + 1);
    }
    indent(out, depth);
    out += "</dict>\n";
}

void writeVector(std::string& out, const ValueVector& vector, int depth)
{
    // An empty vector, or one whose elements are all unwritable, is detected first and written as
    // <array/>, never as an empty open and close pair.
    const bool empty = std::none_of(vector.begin(), vector.end(), isWritable);
    indent(out, depth);
    if (empty) {
        out += "<array/>\n";
        return;
    }
    out += "<array>\n";
    for (const Value& value : vector) {
        if (isWritable(value))
            writeValue(out, value, depth + 1);
    }
    indent(out, depth);
    out += "</array>\n";
}

} // namespace

std::string PlistWriter::toXml(const ValueMap& dict)
{
    std::string out = kHeader;
    writeMap(out, dict, 0);
    out += kFooter;
    return out;
}

std::string PlistWriter::toXml(const ValueVector& array)
{
    std::string out = kHeader;
    writeVector(out, array, 0);
    out += kFooter;
    return out;
}

bool PlistWriter::writeToFile(const ValueMap& dict, const std::string& fullPath)
{
    // The whole document is built in memory before any file is touched, so refusing it here leaves
    // an existing file unchanged.
    const std::string xml = toXml(dict);
    // XML holds U+0000 in no form, and the markup has none: one here came from
    // a key or a text, and would make a file that no reader takes.
    if (xml.find('\0') != std::string::npos) {
        logMessage("PlistWriter: %s not written: a key or text holds a NUL character, which a property list "
                   "cannot hold",
            fullPath.c_str());
        return false;
    }
    // The result of writeFileAtomically is returned unchanged.
    return writeFileAtomically(fullPath, xml);
}

} // namespace calyx::platform
