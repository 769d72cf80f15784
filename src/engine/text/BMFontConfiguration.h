#pragma once

#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace calyx {

// One character of a bitmap-font description.
struct BMFontCharacter {
    uint32_t id = 0;
    // The image on the page, in pixels.
    Rect rect;
    int16_t xOffset = 0;
    int16_t yOffset = 0;
    int16_t xAdvance = 0;
};

// Padding read from the description (kept, not used by the layout).
struct BMFontPadding {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A parsed bitmap-font description file, text form or binary "BMF" form.
// Configurations are cached by file name (exactly as given) until
// FontFNT::clearConfigurationCache. Main thread only.
class BMFontConfiguration : public Ref {
public:
    // The cached configuration for the name (no extra reference), else a new
    // one parsed from the file and cached. Null (with a log line) when the
    // file cannot be read or is empty.
    static BMFontConfiguration* getCached(const std::string& fntFile);
    // A new, autoreleased configuration parsed from the file; null when the
    // file cannot be read or is empty.
    static BMFontConfiguration* create(const std::string& fntFile);
    // A new, autoreleased configuration parsed from bytes held in memory (the
    // page image resolved relative to fntFile); null for empty bytes.
    static BMFontConfiguration* createWithData(const unsigned char* bytes, size_t size, const std::string& fntFile);
    // Releases every cached configuration.
    static void clearCache();

    // Parses the description bytes (text or binary form); the page image name
    // is resolved relative to fntFile. False for empty bytes. A malformed file
    // keeps what was read before the fault. Metrics are brought into the
    // ranges the layout sums without overflow: offsets, advances, kerning
    // amounts and padding to kMinMetric..kMaxMetric, the line height and the
    // image rectangles to 0..kMaxExtent; a file with values outside gets one
    // log line.
    bool initWithData(const unsigned char* bytes, size_t size, const std::string& fntFile);

    static constexpr int kMinMetric = -32768;
    static constexpr int kMaxMetric = 32767;
    static constexpr int kMaxExtent = 65535;

    // The characters in file order (a later record of the same id replaces the
    // earlier one in place).
    const std::vector<BMFontCharacter>& getCharacters() const { return _characters; }
    // Null when the id has no character.
    const BMFontCharacter* findCharacter(uint32_t id) const;
    const std::set<uint32_t>& getCharacterSet() const { return _characterSet; }
    // The key of a kerning pair: both character codes whole, so that codes
    // above 0xFFFF name their own pairs.
    static uint64_t kerningKey(uint32_t first, uint32_t second) { return uint64_t(first) << 32 | second; }
    // kerningKey(first, second) to amount.
    const std::unordered_map<uint64_t, int>& getKernings() const { return _kernings; }
    // The line height in pixels.
    int getCommonHeight() const { return _commonHeight; }
    const BMFontPadding& getPadding() const { return _padding; }
    // Full path of the page image; empty when the file names none.
    const std::string& getAtlasName() const { return _atlasName; }

private:
    BMFontConfiguration() = default;

    void parseText(const char* bytes, size_t size, const std::string& fntFile);
    void parseBinary(const unsigned char* bytes, size_t size, const std::string& fntFile);
    void addCharacter(const BMFontCharacter& character);
    void addKerning(uint32_t first, uint32_t second, int amount);
    void setPageFile(const std::string& name, const std::string& fntFile);
    // `value` brought into lo..hi; a value outside is counted (and the first
    // one named) for the file's single log line.
    int bounded(long long value, int lo, int hi, const char* what);
    float bounded(float value, float lo, float hi, const char* what);

    std::vector<BMFontCharacter> _characters;
    std::unordered_map<uint32_t, size_t> _characterIndex;
    int _commonHeight = 0;
    BMFontPadding _padding;
    std::string _atlasName;
    std::unordered_map<uint64_t, int> _kernings;
    std::set<uint32_t> _characterSet;
    // Values out of range met by the parse, and the first of them.
    int _clampedCount = 0;
    std::string _firstClamped;
};

} // namespace calyx
