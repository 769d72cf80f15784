/*
 * Reads property lists in binary, XML and the old text form into a Value tree. PlistReader::read
 * chooses the form: the "bplist00" magic selects BinaryReader. Otherwise, when XML is accepted and
 * the first byte after an optional BOM and spaces is '<', XmlReader runs, and on its failure
 * TextReader may retry the same bytes. Each reader returns Parsed::Dropped for dates, data and
 * other kinds Value cannot hold, so the enclosing container leaves them out; nesting past
 * PlistReader::kMaxDepth fails. XML and binary integers keep only their low 32 bits, and booleans
 * become 1 or 0.
 */
#include "engine/platform/xml/PlistReader.h"

#include "engine/base/Log.h"
#include "engine/platform/xml/XmlDocument.h"

#include <tinyxml2.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

namespace calyx::platform {

namespace {

// A parse answers "dropped" for objects that have no value kind (dates, data);
// the caller then leaves the entry out.
enum class Parsed { Ok, Dropped, Failed };

// Encodes one code point as one to four UTF-8 bytes. For example 0xE9 gives 0xC0|(233>>6)=0xC3,
// then 0x80|(233&0x3F)=0xA9.
void appendUtf8(std::string& out, uint32_t code)
{
    // Surrogate halves and values past the Unicode range cannot be encoded, so they become U+FFFD.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The low 32 bits, as a platform number's int reading gives them.
int lowInt(uint64_t bits)
{
    // Two's complement truncation: "-1" arrives as ~1+1 = all ones, and its low 32 bits read as
    // int -1. A magnitude of 2^32+5 reads as 5.
    return static_cast<int>(static_cast<uint32_t>(bits));
}

// Creates the "C" locale once and keeps it for the process, so strtod_l reads '.' as the decimal
// point whatever the current locale is.
locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Strips space, tab, CR and LF from both ends. Empty or all-space text gives an empty view.
std::string_view trimmed(std::string_view text)
{
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return std::string_view();
    const size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// ---------------------------------------------------------------- XML form

class XmlReader {
public:
    // Whitespace is preserved so that string values keep their spaces. Both a <plist> wrapper and
    // a bare root element are accepted.
    bool read(const char* bytes, size_t size, Value* root)
    {
        tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        if (!parseXmlDocument(doc, bytes, size, &_error))
            return false;
        const tinyxml2::XMLElement* top = doc.RootElement();
        if (!top) {
            _error = "no root element";
            return false;
        }
        // Only the first child element of <plist> is read, and any later siblings are ignored.
        if (std::strcmp(top->Name(), "plist") == 0) {
            top = top->FirstChildElement();
            // <plist/> holds nothing: a valid, empty list.
            if (!top) {
                *root = Value();
                return true;
            }
        }
        // A top-level date or data is dropped; root then gets the default Value and the read still
        // succeeds.
        Value value;
        Parsed parsed = parse(top, &value, 0);
        if (parsed == Parsed::Failed)
            return false;
        *root = std::move(value);
        return true;
    }

    const std::string& error() const { return _error; }

private:
    // Joins only the element's direct text children and skips comments and nested elements, so
    // <string>a<!--x-->b</string> gives "ab".
    static std::string text(const tinyxml2::XMLElement* element)
    {
        std::string out;
        for (const tinyxml2::XMLNode* node = element->FirstChild(); node; node = node->NextSibling()) {
            if (const tinyxml2::XMLText* piece = node->ToText())
                out += piece->Value();
        }
        return out;
    }

    // Overwrites any earlier message with this one plus the element's source line. Returns false
    // so callers can return its result.
    bool fail(const tinyxml2::XMLElement* element, const char* what)
    {
        _error = std::string(what) + " at line " + std::to_string(element->GetLineNum());
        return false;
    }

    // Copies the view because strtod_l needs a terminated string. The whole text must be consumed:
    // "1.5x" fails because end stops at 'x'.
    static bool parseReal(std::string_view textView, double* out)
    {
        std::string owned(textView);
        if (owned.empty())
            return false;
        char* end = nullptr;
        *out = strtod_l(owned.c_str(), &end, cLocale());
        return end == owned.c_str() + owned.size();
    }

    // Recurses through containers, with depth counting from 0 at the top element.
    Parsed parse(const tinyxml2::XMLElement* element, Value* out, int depth)
    {
        if (depth > PlistReader::kMaxDepth) {
            fail(element, "nesting too deep");
            return Parsed::Failed;
        }
        const char* name = element->Name();
        // Children must alternate <key>, value, <key>, value. Key text is not trimmed, and a
        // repeated key keeps its last value.
        if (std::strcmp(name, "dict") == 0) {
            ValueMap map;
            for (const tinyxml2::XMLElement* key = element->FirstChildElement(); key;) {
                if (std::strcmp(key->Name(), "key") != 0) {
                    fail(key, "expected <key> in <dict>");
                    return Parsed::Failed;
                }
                const tinyxml2::XMLElement* valueElement = key->NextSiblingElement();
                if (!valueElement) {
                    fail(key, "<key> without a value");
                    return Parsed::Failed;
                }
                Value value;
                Parsed parsed = parse(valueElement, &value, depth + 1);
                if (parsed == Parsed::Failed)
                    return Parsed::Failed;
                // A dropped value, such as <data>, leaves its key out of the map.
                if (parsed == Parsed::Ok)
                    map[text(key)] = std::move(value);
                // Steps past the value to the element that must be the next <key>.
                key = valueElement->NextSiblingElement();
            }
            *out = Value(std::move(map));
            return Parsed::Ok;
        }
        if (std::strcmp(name, "array") == 0) {
            ValueVector vector;
            for (const tinyxml2::XMLElement* item = element->FirstChildElement(); item;
                 item = item->NextSiblingElement()) {
                Value value;
                Parsed parsed = parse(item, &value, depth + 1);
                if (parsed == Parsed::Failed)
                    return Parsed::Failed;
                if (parsed == Parsed::Ok)
                    vector.push_back(std::move(value));
            }
            *out = Value(std::move(vector));
            return Parsed::Ok;
        }
        if (std::strcmp(name, "string") == 0) {
            *out = Value(text(element));
            return Parsed::Ok;
        }
        // The text is read as a sign and a 64-bit magnitude, then negated by two's complement and
        // cut to its low 32 bits.
        if (std::strcmp(name, "integer") == 0) {
            bool negative = false;
            uint64_t magnitude = 0;
            if (!PlistReader::readIntegerText(text(element), &negative, &magnitude)) {
                fail(element, "bad <integer>");
                return Parsed::Failed;
            }
            *out = Value(lowInt(negative ? ~magnitude + 1 : magnitude));
            return Parsed::Ok;
        }
        if (std::strcmp(name, "real") == 0) {
            double real = 0;
            // Unlike <string>, the text of a <real> is trimmed before it is parsed.
            if (!parseReal(trimmed(text(element)), &real)) {
                fail(element, "bad <real>");
                return Parsed::Failed;
            }
            *out = Value(real);
            return Parsed::Ok;
        }
        // Both are empty elements, so only the name is looked at.
        if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
            *out = Value(name[0] == 't' ? 1 : 0);
            return Parsed::Ok;
        }
        if (std::strcmp(name, "date") == 0 || std::strcmp(name, "data") == 0)
            return Parsed::Dropped;
        // Any other element name fails the whole read.
        fail(element, "unknown element");
        return Parsed::Failed;
    }

    std::string _error;
};

// ------------------------------------------------------------- binary form

class BinaryReader {
public:
    // Keeps a pointer to the caller's bytes without copying, so the buffer must outlive the
    // reader.
    BinaryReader(const unsigned char* bytes, size_t size)
        : _bytes(bytes)
        , _size(size)
    {
    }

    // The last 32 bytes are the trailer. Byte 6 is the width of each offset-table entry and byte 7
    // the width of each object reference. Then follow three 8-byte big-endian numbers: object
    // count, top object index and offset table start.
    bool read(Value* root)
    {
        constexpr size_t kHeader = 8;
        constexpr size_t kTrailer = 32;
        // The minimum is 8 header bytes, one marker byte and the 32-byte trailer, 41 bytes in all.
        if (_size < kHeader + 1 + kTrailer)
            return fail("too short");
        const unsigned char* trailer = _bytes + _size - kTrailer;
        _offsetSize = trailer[6];
        _refSize = trailer[7];
        const uint64_t objectCount = bigEndian(trailer + 8, 8);
        const uint64_t topObject = bigEndian(trailer + 16, 8);
        const uint64_t tableOffset = bigEndian(trailer + 24, 8);
        if (_offsetSize < 1 || _offsetSize > 8 || _refSize < 1 || _refSize > 8)
            return fail("bad trailer sizes");
        const size_t tableLimit = _size - kTrailer;
        // The offset table must start after the header and before the trailer, and the top object
        // must be one of the counted objects.
        if (objectCount == 0 || topObject >= objectCount || tableOffset < kHeader || tableOffset >= tableLimit)
            return fail("bad trailer");
        // Dividing rather than multiplying avoids overflow. With 40 bytes before the trailer and
        // 2-byte entries, at most 20 objects fit.
        if (objectCount > (tableLimit - tableOffset) / _offsetSize)
            return fail("offset table beyond the end");
        _objectCount = static_cast<size_t>(objectCount);
        _tableOffset = static_cast<size_t>(tableOffset);
        // Objects live between the header and the offset table.
        _objectsEnd = _tableOffset;
        // Marks the containers on the current recursion path so that parseContainer can detect a
        // container that reaches itself.
        _onPath.assign(_objectCount, false);
        // Without shared containers a tree has at most one node per reference,
        // and every reference takes at least one byte: this bounds the work a
        // hostile file can cause by sharing containers many times over.
        _budget = _size;

        Value value;
        // Parsing starts at the top object with depth 0.
        Parsed parsed = parseObject(_objectCount > 0 ? static_cast<size_t>(topObject) : 0, &value, 0);
        if (parsed == Parsed::Failed)
            return false;
        *root = std::move(value);
        return true;
    }

    const std::string& error() const { return _error; }

private:
    bool fail(const char* what)
    {
        if (_error.empty())
            _error = what;
        return false;
    }

    Parsed failed(const char* what)
    {
        fail(what);
        return Parsed::Failed;
    }

    // Reads count bytes (at most 8) most significant first: 01 02 gives 0x0102 = 258.
    static uint64_t bigEndian(const unsigned char* p, size_t count)
    {
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    // The checks in read keep every index below _objectCount inside the table. The offset itself
    // must fall between the header and the table, so at least the marker byte is readable.
    bool objectOffset(size_t index, size_t* offset) const
    {
        const uint64_t value = bigEndian(_bytes + _tableOffset + index * _offsetSize, _offsetSize);
        if (value < 8 || value >= _objectsEnd)
            return false;
        *offset = static_cast<size_t>(value);
        return true;
    }

    // Bytes available from pos up to the offset table.
    size_t available(size_t pos) const { return pos < _objectsEnd ? _objectsEnd - pos : 0; }

    // The element count of a marker's low nibble, or the integer that follows
    // when the nibble is 0xF. *pos moves past the marker and count.
    bool readCount(unsigned nibble, size_t* pos, uint64_t* count)
    {
        // Moves past the marker byte.
        ++*pos;
        if (nibble != 0xF) {
            *count = nibble;
            return true;
        }
        if (available(*pos) < 1)
            return fail("truncated count");
        // An extended count is an integer object of 1, 2, 4 or 8 bytes. For example 0x5F, 0x10,
        // 0x2A is a string of 42 bytes.
        const unsigned marker = _bytes[*pos];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3)
            return fail("bad count marker");
        const size_t width = size_t(1) << (marker & 0xF);
        ++*pos;
        if (available(*pos) < width)
            return fail("truncated count");
        *count = bigEndian(_bytes + *pos, width);
        *pos += width;
        return true;
    }

    // Checks that count items of itemSize bytes fit from pos on.
    bool fits(size_t pos, uint64_t count, size_t itemSize) const { return count <= available(pos) / itemSize; }

    // Every visit spends one unit of budget, so an object shared by several containers is counted
    // each time it is reached.
    Parsed parseObject(size_t index, Value* out, int depth)
    {
        if (index >= _objectCount)
            return failed("object reference out of range");
        if (depth > PlistReader::kMaxDepth)
            return failed("nesting too deep");
        if (_budget == 0)
            return failed("too many shared objects");
        --_budget;
        size_t pos = 0;
        // Each object is located through the offset table and never through a running position, so
        // objects may appear in any order.
        if (!objectOffset(index, &pos))
            return failed("object offset out of range");

        // The high nibble gives the type and the low nibble a width or count.
        const unsigned marker = _bytes[pos];
        const unsigned nibble = marker & 0xF;
        switch (marker >> 4) {
        case 0x0:
            // 0x08 is false and 0x09 is true; 0x00 (null) and 0x0F (fill) are dropped.
            if (marker == 0x08 || marker == 0x09) {
                *out = Value(marker == 0x09 ? 1 : 0);
                return Parsed::Ok;
            }
            if (marker == 0x00 || marker == 0x0F)
                return Parsed::Dropped;
            return failed("unknown marker");
        case 0x1: {
            // Nibbles 0 to 4 give widths of 1, 2, 4, 8 and 16 bytes. Narrow values read unsigned,
            // so FF FF gives 65535, while an 8-byte all-ones value reads as -1.
            if (nibble > 4)
                return failed("bad integer width");
            const size_t width = size_t(1) << nibble;
            if (available(pos + 1) < width)
                return failed("truncated integer");
            // 16-byte integers keep their value in the low 8 bytes.
            const size_t skip = width > 8 ? width - 8 : 0;
            *out = Value(lowInt(bigEndian(_bytes + pos + 1 + skip, width - skip)));
            return Parsed::Ok;
        }
        case 0x2: {
            // Nibble 2 is a 4-byte float and nibble 3 an 8-byte double. The big-endian bits are
            // copied into a host float of the same size.
            if (nibble != 2 && nibble != 3)
                return failed("bad real width");
            const size_t width = size_t(1) << nibble;
            if (available(pos + 1) < width)
                return failed("truncated real");
            const uint64_t bits = bigEndian(_bytes + pos + 1, width);
            if (width == 4) {
                const auto narrow = static_cast<uint32_t>(bits);
                float real;
                std::memcpy(&real, &narrow, sizeof(real));
                *out = Value(real);
            } else {
                double real;
                std::memcpy(&real, &bits, sizeof(real));
                *out = Value(real);
            }
            return Parsed::Ok;
        }
        // A date is marker 0x33 followed by 8 bytes. It is checked for length and then dropped.
        case 0x3:
            if (marker != 0x33 || available(pos + 1) < 8)
                return failed("bad date");
            return Parsed::Dropped;
        // Data is checked for length only and then dropped.
        case 0x4: {
            uint64_t count = 0;
            if (!readCount(nibble, &pos, &count) || !fits(pos, count, 1))
                return failed("truncated data");
            return Parsed::Dropped;
        }
        // One byte per character. Each byte is taken as a code point, so 0xE9 becomes the two
        // UTF-8 bytes C3 A9.
        case 0x5: {
            uint64_t count = 0;
            if (!readCount(nibble, &pos, &count) || !fits(pos, count, 1))
                return failed("truncated string");
            std::string text;
            text.reserve(static_cast<size_t>(count));
            for (size_t i = 0; i < count; ++i)
                appendUtf8(text, _bytes[pos + i]);
            *out = Value(std::move(text));
            return Parsed::Ok;
        }
        // UTF-16 big-endian, where count is the number of 16-bit units. A high/low pair joins:
        // D83D DE00 gives 0x10000+(0x3D<<10)+0x200 = 0x1F600. An unpaired half becomes U+FFFD.
        case 0x6: {
            uint64_t count = 0;
            if (!readCount(nibble, &pos, &count) || !fits(pos, count, 2))
                return failed("truncated string");
            std::string text;
            text.reserve(static_cast<size_t>(count));
            for (size_t i = 0; i < count; ++i) {
                uint32_t unit = static_cast<uint32_t>(bigEndian(_bytes + pos + 2 * i, 2));
                // The bound check keeps the low half inside the counted units.
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
                    const auto low = static_cast<uint32_t>(bigEndian(_bytes + pos + 2 * (i + 1), 2));
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        ++i;
                    }
                }
                appendUtf8(text, unit);
            }
            *out = Value(std::move(text));
            return Parsed::Ok;
        }
        // A uid holds nibble+1 bytes. It is checked and then dropped.
        case 0x8:
            if (available(pos + 1) < nibble + 1u)
                return failed("truncated uid");
            return Parsed::Dropped;
        case 0xA:
        case 0xD:
            // 0xA is an array and 0xD a dictionary; both share the reference-list reader.
            return parseContainer(marker >> 4 == 0xD, index, pos, nibble, out, depth);
        case 0xC: {
            // Sets have no value kind; their members are not visited.
            uint64_t count = 0;
            if (!readCount(nibble, &pos, &count) || !fits(pos, count, _refSize))
                return failed("truncated set");
            return Parsed::Dropped;
        }
        default:
            return failed("unknown marker");
        }
    }

    // A dictionary stores count key references followed by count value references. With count 2
    // and 1-byte refs, keys sit at pos and pos+1 and values at pos+2 and pos+3.
    Parsed parseContainer(bool isDict, size_t index, size_t pos, unsigned nibble, Value* out, int depth)
    {
        uint64_t count = 0;
        // A dictionary needs room for 2*count references, an array for count.
        if (!readCount(nibble, &pos, &count) || !fits(pos, count, _refSize)
            || (isDict && !fits(pos, count, 2 * static_cast<size_t>(_refSize))))
            return failed(isDict ? "truncated dictionary" : "truncated array");
        // A container that is already on the path means a cycle, which fails. A container reused
        // in sibling branches is allowed, because its flag is cleared on return.
        if (_onPath[index])
            return failed("object cycle");
        _onPath[index] = true;

        Parsed result = Parsed::Ok;
        if (isDict) {
            ValueMap map;
            map.reserve(static_cast<size_t>(count));
            // The loop stops at the first failed key or value.
            for (size_t i = 0; i < count && result == Parsed::Ok; ++i) {
                const size_t keyRef = static_cast<size_t>(bigEndian(_bytes + pos + i * _refSize, _refSize));
                const size_t valueRef = static_cast<size_t>(bigEndian(_bytes + pos + (count + i) * _refSize, _refSize));
                Value key;
                Parsed keyParsed = parseObject(keyRef, &key, depth + 1);
                if (keyParsed == Parsed::Failed) {
                    result = Parsed::Failed;
                    break;
                }
                Value value;
                Parsed valueParsed = parseObject(valueRef, &value, depth + 1);
                if (valueParsed == Parsed::Failed) {
                    result = Parsed::Failed;
                    break;
                }
                // Keys other than text have no place in a text-keyed map.
                if (keyParsed == Parsed::Ok && key.getKind() == Value::Kind::String && valueParsed == Parsed::Ok)
                    map[key.toString()] = std::move(value);
            }
            // On failure out is left untouched.
            if (result == Parsed::Ok)
                *out = Value(std::move(map));
        } else {
            ValueVector vector;
            vector.reserve(static_cast<size_t>(count));
            for (size_t i = 0; i < count; ++i) {
                const size_t ref = static_cast<size_t>(bigEndian(_bytes + pos + i * _refSize, _refSize));
                Value value;
                Parsed parsed = parseObject(ref, &value, depth + 1);
                if (parsed == Parsed::Failed) {
                    result = Parsed::Failed;
                    break;
                }
                if (parsed == Parsed::Ok)
                    vector.push_back(std::move(value));
            }
            if (result == Parsed::Ok)
                *out = Value(std::move(vector));
        }
        // The flag is cleared on success and on failure alike.
        _onPath[index] = false;
        return result;
    }

    const unsigned char* _bytes;
    size_t _size;
    unsigned _offsetSize = 0;
    unsigned _refSize = 0;
    size_t _objectCount = 0;
    size_t _tableOffset = 0;
    // Offsets must fall below this; it equals the start of the offset table.
    size_t _objectsEnd = 0;
    // Starts at the file size and drops by one per object visited.
    size_t _budget = 0;
    std::vector<bool> _onPath;
    std::string _error;
};

// ----------------------------------------------------------- old text form

class TextReader {
public:
    // Views the caller's bytes without copying them, and skips a UTF-8 BOM.
    TextReader(const char* bytes, size_t size)
        : _text(bytes, size)
    {
        if (_text.size() >= 3 && std::memcmp(_text.data(), "\xEF\xBB\xBF", 3) == 0)
            _pos = 3;
    }

    // A single value is tried first, and after it only spaces and comments may remain.
    bool read(Value* root)
    {
        const size_t start = _pos;
        Value value;
        Parsed parsed = parseValue(&value, 0);
        if (parsed != Parsed::Failed) {
            skipSpace();
            if (_pos == _text.size()) {
                *root = parsed == Parsed::Ok ? std::move(value) : Value();
                return true;
            }
        }
        // A top level that is not a single object may be the strings-file
        // form: key = value; pairs without the enclosing braces.
        _pos = start;
        _error.clear();
        ValueMap map;
        if (!parseEntries(&map, 0, false))
            return false;
        *root = Value(std::move(map));
        return true;
    }

    const std::string& error() const { return _error; }

private:
    // Keeps only the first error, with the byte offset reached at that moment.
    Parsed failed(const char* what)
    {
        if (_error.empty())
            _error = std::string(what) + " at byte " + std::to_string(_pos);
        return Parsed::Failed;
    }

    bool refuse(const char* what)
    {
        failed(what);
        return false;
    }

    void skipSpace()
    {
        while (_pos < _text.size()) {
            const char c = _text[_pos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++_pos;
            } else if (c == '/' && _pos + 1 < _text.size() && _text[_pos + 1] == '/') {
                const size_t end = _text.find('\n', _pos);
                _pos = end == std::string_view::npos ? _text.size() : end + 1;
            } else if (c == '/' && _pos + 1 < _text.size() && _text[_pos + 1] == '*') {
                const size_t end = _text.find("*/", _pos + 2);
                // An unterminated comment runs to the end; the caller then
                // finds nothing where it expects a value.
                _pos = end == std::string_view::npos ? _text.size() : end + 2;
            } else {
                break;
            }
        }
    }

    // Characters allowed in unquoted strings. Numbers such as 1.5 and paths such as a/b:c are read
    // as strings.
    static bool isUnquotedChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
            || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Quotes may be " or '; the other kind of quote inside is literal. An unquoted string ends at
    // the first character not allowed in it.
    Parsed parseString(std::string* out)
    {
        skipSpace();
        if (_pos >= _text.size())
            return failed("expected a string");
        const char quote = _text[_pos];
        if (quote != '"' && quote != '\'') {
            const size_t start = _pos;
            while (_pos < _text.size() && isUnquotedChar(_text[_pos]))
                ++_pos;
            if (_pos == start)
                return failed("expected a string");
            out->assign(_text.substr(start, _pos - start));
            return Parsed::Ok;
        }
        ++_pos;
        out->clear();
        while (_pos < _text.size()) {
            const char c = _text[_pos++];
            if (c == quote)
                return Parsed::Ok;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            // A backslash at the end of the text ends the loop as an unterminated string.
            if (_pos >= _text.size())
                break;
            const char e = _text[_pos++];
            switch (e) {
            case 'a':
                out->push_back('\a');
                break;
            case 'b':
                out->push_back('\b');
                break;
            case 'f':
                out->push_back('\f');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'v':
                out->push_back('\v');
                break;
            case 'U':
            case 'u': {
                uint32_t code = 0;
                int digits = 0;
                while (digits < 4 && _pos < _text.size() && hexValue(_text[_pos]) >= 0) {
                    code = code * 16 + static_cast<uint32_t>(hexValue(_text[_pos++]));
                    ++digits;
                }
                appendUtf8(*out, code);
                break;
            }
            default:
                // Takes up to three octal digits: \101 is 'A', and \377 is 255, which becomes C3
                // BF.
                if (e >= '0' && e <= '7') {
                    uint32_t code = static_cast<uint32_t>(e - '0');
                    for (int digits = 1; digits < 3 && _pos < _text.size() && _text[_pos] >= '0' && _text[_pos] <= '7';
                         ++digits)
                        code = code * 8 + static_cast<uint32_t>(_text[_pos++] - '0');
                    appendUtf8(*out, code);
                } else {
                    out->push_back(e);
                }
            }
        }
        return failed("unterminated string");
    }

    // key = value; pairs up to '}' (braced) or the end of the text.
    bool parseEntries(ValueMap* map, int depth, bool braced)
    {
        for (;;) {
            skipSpace();
            if (_pos >= _text.size()) {
                if (braced)
                    return refuse("unterminated dictionary");
                return true;
            }
            if (braced && _text[_pos] == '}') {
                ++_pos;
                return true;
            }
            std::string key;
            if (parseString(&key) == Parsed::Failed)
                return false;
            skipSpace();
            if (_pos >= _text.size() || _text[_pos] != '=')
                return refuse("expected '='");
            ++_pos;
            Value value;
            Parsed parsed = parseValue(&value, depth + 1);
            if (parsed == Parsed::Failed)
                return false;
            skipSpace();
            if (_pos >= _text.size() || _text[_pos] != ';')
                return refuse("expected ';'");
            ++_pos;
            // A dropped value, such as <hex> data, leaves its key out.
            if (parsed == Parsed::Ok)
                (*map)[std::move(key)] = std::move(value);
        }
    }

    Parsed parseValue(Value* out, int depth)
    {
        if (depth > PlistReader::kMaxDepth)
            return failed("nesting too deep");
        skipSpace();
        if (_pos >= _text.size())
            return failed("expected a value");
        const char c = _text[_pos];
        if (c == '{') {
            ++_pos;
            ValueMap map;
            if (!parseEntries(&map, depth, true))
                return Parsed::Failed;
            *out = Value(std::move(map));
            return Parsed::Ok;
        }
        // "()" is an empty array; otherwise items are separated by commas.
        if (c == '(') {
            ++_pos;
            ValueVector vector;
            skipSpace();
            if (_pos < _text.size() && _text[_pos] == ')') {
                ++_pos;
                *out = Value(std::move(vector));
                return Parsed::Ok;
            }
            for (;;) {
                Value item;
                Parsed parsed = parseValue(&item, depth + 1);
                if (parsed == Parsed::Failed)
                    return Parsed::Failed;
                if (parsed == Parsed::Ok)
                    vector.push_back(std::move(item));
                skipSpace();
                if (_pos >= _text.size())
                    return failed("unterminated array");
                if (_text[_pos] == ',') {
                    ++_pos;
                    skipSpace();
                    // A trailing comma before the closing parenthesis is allowed.
                    if (_pos < _text.size() && _text[_pos] == ')') {
                        ++_pos;
                        break;
                    }
                    continue;
                }
                if (_text[_pos] == ')') {
                    ++_pos;
                    break;
                }
                return failed("expected ',' or ')'");
            }
            *out = Value(std::move(vector));
            return Parsed::Ok;
        }
        // Data is hex digits with whitespace allowed between them, and the count must be even.
        // <0fa1 b2> passes with six digits, <abc> fails. It is then dropped.
        if (c == '<') {
            ++_pos;
            int digits = 0;
            while (_pos < _text.size() && _text[_pos] != '>') {
                const char d = _text[_pos++];
                if (hexValue(d) >= 0)
                    ++digits;
                else if (d != ' ' && d != '\t' && d != '\r' && d != '\n')
                    return failed("bad data");
            }
            if (_pos >= _text.size() || digits % 2 != 0)
                return failed("bad data");
            ++_pos;
            return Parsed::Dropped;
        }
        // Anything else must be a quoted or unquoted string.
        std::string text;
        if (parseString(&text) == Parsed::Failed)
            return Parsed::Failed;
        *out = Value(std::move(text));
        return Parsed::Ok;
    }

    std::string_view _text;
    size_t _pos = 0;
    std::string _error;
};

// Only the first significant byte is checked. Text-form data such as <0a> also starts with '<',
// fails as XML and then falls back to the text reader when that form is allowed.
bool looksLikeXml(const char* bytes, size_t size)
{
    size_t pos = 0;
    if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
        pos = 3;
    while (pos < size && (bytes[pos] == ' ' || bytes[pos] == '\t' || bytes[pos] == '\r' || bytes[pos] == '\n'))
        ++pos;
    return pos < size && bytes[pos] == '<';
}

} // namespace

// Accepts an optional sign and a 0x prefix for hex. "-0x10" gives negative with magnitude 16. A
// bare "0x" stays base 10 and fails at 'x'.
bool PlistReader::readIntegerText(std::string_view text, bool* negative, uint64_t* magnitude)
{
    std::string_view digits = trimmed(text);
    *negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        *negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    unsigned base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty())
        return false;
    uint64_t value = 0;
    for (char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Rejects digits that would push value*base+digit past UINT64_MAX.
        if (value > (UINT64_MAX - digit) / base)
            return false;
        value = value * base + digit;
    }
    *magnitude = value;
    return true;
}

// root is reset first, so every failure leaves it at the default Value. A null source is logged as
// "data".
bool PlistReader::read(const char* bytes, size_t size, unsigned syntaxes, Value* root, const char* source)
{
    *root = Value();
    if (!source)
        source = "data";
    if (!bytes || size == 0) {
        logMessage("property list %s: empty", source);
        return false;
    }

    // The binary magic decides the form on its own. When binary is not accepted, the other forms
    // are not tried.
    if (size >= 8 && std::memcmp(bytes, "bplist00", 8) == 0) {
        if (!(syntaxes & Binary)) {
            logMessage("property list %s: binary form not accepted here", source);
            return false;
        }
        BinaryReader reader(reinterpret_cast<const unsigned char*>(bytes), size);
        if (reader.read(root))
            return true;
        logMessage("property list %s: malformed binary form (%s)", source, reader.error().c_str());
        return false;
    }

    std::string xmlError;
    // XML is only tried when the first significant byte is '<'.
    if ((syntaxes & Xml) && looksLikeXml(bytes, size)) {
        XmlReader reader;
        if (reader.read(bytes, size, root))
            return true;
        xmlError = reader.error();
        *root = Value();
        if (!(syntaxes & Text)) {
            logMessage("property list %s: malformed XML (%s)", source, xmlError.c_str());
            return false;
        }
    }

    if (syntaxes & Text) {
        TextReader reader(bytes, size);
        if (reader.read(root))
            return true;
        *root = Value();
        // When both XML and text were tried, both errors are logged.
        if (!xmlError.empty())
            logMessage(
                "property list %s: malformed (XML: %s; text: %s)", source, xmlError.c_str(), reader.error().c_str());
        else
            logMessage("property list %s: malformed text form (%s)", source, reader.error().c_str());
        return false;
    }
    // Reached when no accepted form applies, for example when only XML is accepted and the first
    // byte is not '<'.
    logMessage("property list %s: not a property list", source);
    return false;
}

} // namespace calyx::platform
