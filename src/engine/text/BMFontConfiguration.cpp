/*
 * Parses a bitmap-font description, in text form or in the binary "BMF" form, into characters,
 * kerning pairs, a line height, padding and the page image's full path. Parsed configurations are
 * kept in one process-wide map keyed by the file name exactly as given. getCached looks the name
 * up and otherwise goes through create, which reads the file, and createWithData, which runs
 * initWithData. initWithData picks the parser from the first three bytes. Numbers from the text
 * form pass through bounded, which clamps them and counts those out of range so each file gets at
 * most one log line about them.
 */
#include "engine/text/BMFontConfiguration.h"

#include "engine/base/Log.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/text/TextCaches.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

namespace calyx {

namespace {

using ConfigurationCache = std::unordered_map<std::string, BMFontConfiguration*>;

// Returning the pointer by reference lets getCached create the map lazily and lets clearCache
// delete it and reset it to null.
ConfigurationCache*& configurationCache()
{
    static ConfigurationCache* cache = nullptr;
    return cache;
}

// The value of `key` on the line: the text after it up to the next space.
// Empty when the line lacks the key.
std::string_view valueOf(std::string_view line, std::string_view key)
{
    // Matches the first occurrence of the key anywhere in the line, not only at a word start.
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return {};
    const size_t start = at + key.size();
    // The value runs to the next space or to the line's end: for "lineHeight=32 base=26" and key
    // "lineHeight=", the result is "32".
    const size_t end = line.find(' ', start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Reads a leading decimal integer the way the C library's scanf does (blanks,
// a sign, digits), whatever the process locale. False when there is none;
// `rest` is what follows it.
bool readInteger(std::string_view text, long long& out, std::string_view* rest = nullptr)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // from_chars rejects a leading '+', so one is skipped here; a '-' is left in place because
    // from_chars accepts it. For "  +42,3" the result is 42, and rest is ",3".
    if (i < text.size() && text[i] == '+')
        ++i;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data() + i, end, out);
    // On overflow from_chars leaves out untouched, so the value is set from the sign. Rest is then
    // found by skipping digits from the character after the sign or first digit.
    if (result.ec == std::errc::result_out_of_range) {
        // scanf saturates; so does this.
        out = (i < text.size() && text[i] == '-') ? LLONG_MIN : LLONG_MAX;
        const char* p = text.data() + i + 1;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        if (rest)
            *rest = std::string_view(p, size_t(end - p));
        return true;
    }
    // No digits at all, as with an empty view from a missing key, gives false and leaves out
    // unchanged.
    if (result.ec != std::errc())
        return false;
    if (rest)
        *rest = std::string_view(result.ptr, size_t(end - result.ptr));
    return true;
}

long long readNumber(std::string_view line, std::string_view key)
{
    long long value = 0;
    // A missing or unreadable value reads as 0.
    return readInteger(valueOf(line, key), value) ? value : 0;
}

int readInt(std::string_view line, std::string_view key)
{
    const long long value = readNumber(line, key);
    // Clamps before narrowing: 5000000000 becomes INT_MAX rather than wrapping.
    return int(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

float readFloat(std::string_view line, std::string_view key)
{
    std::string_view text = valueOf(line, key);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    float value = 0;
    // from_chars ignores the locale, so "1.5" reads the same whatever the process's decimal
    // separator.
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // A value that is no finite number places nothing sensible: 0.
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0;
    return value;
}

uint16_t readU16(const unsigned char* p)
{
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    return uint16_t(p[0] | (p[1] << 8));
}

int16_t readS16(const unsigned char* p)
{
    // Reinterprets the same bits as two's complement: the bytes 0xFF, 0xFF give -1.
    return int16_t(readU16(p));
}

uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool startsWith(std::string_view line, std::string_view prefix)
{
    return line.substr(0, prefix.size()) == prefix;
}

} // namespace

BMFontConfiguration* BMFontConfiguration::getCached(const std::string& fntFile)
{
    ConfigurationCache*& cache = configurationCache();
    // The first use, and the first use after clearCache, creates the map and calls
    // text::registerCachePurgers.
    if (!cache) {
        cache = new ConfigurationCache();
        text::registerCachePurgers();
    }
    auto found = cache->find(fntFile);
    // A hit is returned without an extra retain; the cache's own reference keeps the object alive.
    if (found != cache->end())
        return found->second;
    BMFontConfiguration* configuration = create(fntFile);
    if (configuration) {
        // create returns an autoreleased object, so the cache adds its own reference. Failures are
        // not stored, so a missing file is read again, and logged again, on every call.
        configuration->retain();
        cache->emplace(fntFile, configuration);
    }
    return configuration;
}

BMFontConfiguration* BMFontConfiguration::create(const std::string& fntFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(fntFile);
    // An empty full path means the file was not found, so no read is attempted.
    const Data data = fullPath.empty() ? Data() : files->getDataFromFile(fullPath);
    if (data.isNull()) {
        logMessage("BMFont: cannot read \"%s\": the file is missing, unreadable or empty", fntFile.c_str());
        return nullptr;
    }
    // The resolved path is passed on, so the page image is resolved next to the file actually
    // read.
    return createWithData(data.getBytes(), size_t(data.getSize()), fullPath);
}

BMFontConfiguration* BMFontConfiguration::createWithData(
    const unsigned char* bytes, size_t size, const std::string& fntFile)
{
    auto* configuration = new (std::nothrow) BMFontConfiguration();
    if (!configuration)
        return nullptr;
    // A failed init releases the object. A successful one is autoreleased, so a caller that keeps
    // it must retain it.
    if (!configuration->initWithData(bytes, size, fntFile)) {
        configuration->release();
        return nullptr;
    }
    configuration->autorelease();
    return configuration;
}

void BMFontConfiguration::clearCache()
{
    ConfigurationCache*& cache = configurationCache();
    if (!cache)
        return;
    // Drops only the cache's reference to each entry; pointers handed out earlier stay valid only
    // while something else retains them.
    for (auto& entry : *cache)
        entry.second->release();
    delete cache;
    cache = nullptr;
}

bool BMFontConfiguration::initWithData(const unsigned char* bytes, size_t size, const std::string& fntFile)
{
    if (!bytes || size == 0)
        return false;
    // The counters are reset, so the log line covers only this parse.
    _clampedCount = 0;
    _firstClamped.clear();
    // A file that is exactly "BMF" goes to parseBinary, which reads nothing because parsing starts
    // at offset 4; it still counts as success.
    if (size >= 3 && std::memcmp(bytes, "BMF", 3) == 0)
        parseBinary(bytes, size, fntFile);
    else
        parseText(reinterpret_cast<const char*>(bytes), size, fntFile);
    if (_clampedCount > 0)
        logMessage("BMFont: \"%s\": %d value(s) out of range clamped (the first: %s)", fntFile.c_str(), _clampedCount,
            _firstClamped.c_str());
    return true;
}

// Every out-of-range value is counted, but only the first is named. For example, bounded(40000,
// -32768, 32767, "advance") returns 32767 and records "advance 40000".
int BMFontConfiguration::bounded(long long value, int lo, int hi, const char* what)
{
    if (value >= lo && value <= hi)
        return int(value);
    if (_clampedCount++ == 0)
        _firstClamped = std::string(what) + " " + std::to_string(value);
    return value < lo ? lo : hi;
}

float BMFontConfiguration::bounded(float value, float lo, float hi, const char* what)
{
    if (value >= lo && value <= hi)
        return value;
    if (_clampedCount++ == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %g", what, double(value));
        _firstClamped = text;
    }
    return value < lo ? lo : hi;
}

const BMFontCharacter* BMFontConfiguration::findCharacter(uint32_t id) const
{
    auto found = _characterIndex.find(id);
    // Returns a pointer into _characters, which addCharacter may move when it grows the vector.
    return found == _characterIndex.end() ? nullptr : &_characters[found->second];
}

void BMFontConfiguration::addCharacter(const BMFontCharacter& character)
{
    auto found = _characterIndex.find(character.id);
    // A repeated id overwrites the stored record in place, keeping its position. The set insert
    // below is then a no-op.
    if (found != _characterIndex.end()) {
        _characters[found->second] = character;
    } else {
        _characterIndex.emplace(character.id, _characters.size());
        _characters.push_back(character);
    }
    _characterSet.insert(character.id);
}

void BMFontConfiguration::addKerning(uint32_t first, uint32_t second, int amount)
{
    // A repeated pair replaces the earlier amount.
    _kernings[kerningKey(first, second)] = amount;
}

void BMFontConfiguration::setPageFile(const std::string& name, const std::string& fntFile)
{
    // Each call replaces the path, so only the last page named is kept.
    _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(name, fntFile);
}

void BMFontConfiguration::parseText(const char* bytes, size_t size, const std::string& fntFile)
{
    const std::string_view text(bytes, size);
    size_t lineStart = 0;
    // Lines are split on '\n' only; a '\r' before it stays at the line's end, where the number
    // readers stop short of it.
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        // For a last line with no newline, lineEnd is the text's size, so this ends the loop.
        lineStart = lineEnd + 1;

        if (startsWith(line, "info face")) {
            // "padding=top,right,bottom,left"; missing values stay 0.
            std::string_view rest = valueOf(line, "padding=");
            // For "padding=1,2,3,4", top is 1, right 2, bottom 3 and left 4; for "padding=5,x",
            // only top is set.
            int* slots[] = { &_padding.top, &_padding.right, &_padding.bottom, &_padding.left };
            for (int* slot : slots) {
                long long value = 0;
                if (!readInteger(rest, value, &rest))
                    break;
                *slot = bounded(value, kMinMetric, kMaxMetric, "padding");
                if (rest.empty() || rest.front() != ',')
                    break;
                rest.remove_prefix(1);
            }
        } else if (startsWith(line, "common lineHeight")) {
            _commonHeight = bounded(readNumber(line, "lineHeight="), 0, kMaxExtent, "line height");
        } else if (startsWith(line, "page id")) {
            // The file name lies between the first two quotes: 'page id=0 file="font.png"' gives
            // "font.png". A line without a closing quote is ignored.
            const size_t open = line.find('"');
            const size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
            if (close != std::string_view::npos)
                setPageFile(std::string(line.substr(open + 1, close - open - 1)), fntFile);
        } else if (startsWith(line, "chars c")) {
            // The character count: nothing to keep.
        } else if (startsWith(line, "char")) {
            BMFontCharacter character;
            long long id = 0;
            // The id is not bounded: it is taken modulo 2^32, so -1 becomes 0xFFFFFFFF.
            readInteger(valueOf(line, "id="), id);
            character.id = uint32_t(id);
            const float extent = float(kMaxExtent);
            // Fractional positions and sizes are kept; only the range is enforced.
            character.rect = Rect(bounded(readFloat(line, "x="), 0.0f, extent, "image x"),
                bounded(readFloat(line, "y="), 0.0f, extent, "image y"),
                bounded(readFloat(line, "width="), 0.0f, extent, "image width"),
                bounded(readFloat(line, "height="), 0.0f, extent, "image height"));
            // Clamping to the int16_t range before the cast means the narrowing never wraps.
            character.xOffset = int16_t(bounded(readNumber(line, "xoffset="), kMinMetric, kMaxMetric, "x offset"));
            character.yOffset = int16_t(bounded(readNumber(line, "yoffset="), kMinMetric, kMaxMetric, "y offset"));
            character.xAdvance = int16_t(bounded(readNumber(line, "xadvance="), kMinMetric, kMaxMetric, "advance"));
            addCharacter(character);
        } else if (startsWith(line, "kerning first")) {
            // The codes go through readInt and then to uint32_t, so negative codes wrap; only the
            // amount is bounded.
            addKerning(uint32_t(readInt(line, "first=")), uint32_t(readInt(line, "second=")),
                bounded(readNumber(line, "amount="), kMinMetric, kMaxMetric, "kerning amount"));
        }
    }
}

void BMFontConfiguration::parseBinary(const unsigned char* bytes, size_t size, const std::string& fntFile)
{
    // "BMF" and a version byte, then blocks of type (1 byte), size (4 bytes)
    // and data. Every field is checked against its block: a block too short
    // for its fields is skipped, a block running past the data ends parsing.
    size_t at = 4;
    // The version byte at offset 3 is never read.
    while (at < size) {
        if (size - at < 5)
            break;
        const unsigned type = bytes[at];
        const size_t blockSize = readU32(bytes + at + 1);
        at += 5;
        // Comparing against size - at avoids overflow in at + blockSize. With size 100, at 95 and
        // blockSize 10, parsing stops.
        if (blockSize > size - at)
            break;
        const unsigned char* data = bytes + at;
        switch (type) {
        case 1: // info: padding at bytes 7 to 10
            if (blockSize >= 11) {
                // Single bytes fit every padding range, so nothing is bounded.
                _padding.top = data[7];
                _padding.right = data[8];
                _padding.bottom = data[9];
                _padding.left = data[10];
            }
            break;
        case 2: // common: line height first
            if (blockSize >= 2)
                _commonHeight = readU16(data);
            break;
        case 3: { // pages: the first zero-terminated name
            // With no zero byte the whole block is the name; an empty name is ignored.
            const void* zero = std::memchr(data, 0, blockSize);
            const size_t length = zero ? size_t(static_cast<const unsigned char*>(zero) - data) : blockSize;
            if (length > 0)
                setPageFile(std::string(reinterpret_cast<const char*>(data), length), fntFile);
            break;
        }
        case 4: // chars: 20-byte records
            // A trailing partial record is ignored: a block of 45 bytes yields two characters.
            for (size_t record = 0; record + 20 <= blockSize; record += 20) {
                const unsigned char* p = data + record;
                BMFontCharacter character;
                character.id = readU32(p);
                // Unsigned and signed 16-bit fields already lie within kMaxExtent and
                // kMinMetric..kMaxMetric, so binary values are never bounded or counted.
                character.rect = Rect(readU16(p + 4), readU16(p + 6), readU16(p + 8), readU16(p + 10));
                character.xOffset = readS16(p + 12);
                character.yOffset = readS16(p + 14);
                character.xAdvance = readS16(p + 16);
                addCharacter(character);
            }
            break;
        case 5: // kerning pairs: 10-byte records
            for (size_t record = 0; record + 10 <= blockSize; record += 10) {
                const unsigned char* p = data + record;
                // Each record holds the first code (4 bytes), the second code (4 bytes) and a
                // signed 16-bit amount.
                addKerning(readU32(p), readU32(p + 4), readS16(p + 8));
            }
            break;
        default:
            // Unknown block types are skipped whole.
            break;
        }
        // Moves past the whole block even when its fields were too short to use.
        at += blockSize;
    }
}

} // namespace calyx
