#pragma once

#include <string>

namespace calyx {

// Which characters a TrueType atlas holds from the start. The values travel to
// scripts ("glyphs" of the configuration record): keep them.
enum class GlyphSet : int {
    DYNAMIC = 0, // rasterised when first shown
    NEHE = 1, // "!" to "~", then a space
    ASCII = 2, // the printable ASCII and Latin-1 characters, then a space
    CUSTOM = 3, // the characters of a caller-given UTF-8 string
};

// How a TrueType label asks for its glyphs. Scripts see the same record with
// the keys "fontFilePath", "fontSize", "glyphs", "customGlyphs" and
// "distanceFieldEnable".
struct TTFConfig {
    // Resolved through FileUtils.
    std::string fontFilePath;
    // In points.
    int fontSize;
    GlyphSet glyphs;
    // UTF-8 characters used with GlyphSet::CUSTOM; not owned, may be null.
    const char* customGlyphs;
    bool distanceFieldEnabled;
    // In pixels; 1 or more turns the distance field off.
    int outlineSize;

    TTFConfig(const std::string& filePath = "", int size = 12, GlyphSet glyphSet = GlyphSet::DYNAMIC,
        const char* customGlyphCollection = nullptr, bool useDistanceField = false, int outline = 0)
        : fontFilePath(filePath)
        , fontSize(size)
        , glyphs(glyphSet)
        , customGlyphs(customGlyphCollection)
        , distanceFieldEnabled(useDistanceField)
        , outlineSize(outline)
    {
    }
};

} // namespace calyx
