#pragma once

#include "engine/base/Ref.h"
#include "engine/text/TTFConfig.h"

#include <memory>
#include <string>

namespace calyx {

class FontAtlas;

// A source of glyphs a FontAtlas is made from: a TrueType file (FontFreeType),
// a bitmap-font description (FontFNT) or a character-map image (FontCharMap).
// Main thread only.
class Font : public Ref {
public:
    // The built-in character strings (UTF-8, zero-terminated): 95 and 189
    // characters.
    static const char* const GLYPHS_NEHE;
    static const char* const GLYPHS_ASCII;

    // A new atlas with one reference for the caller, or null when the font
    // cannot make one.
    virtual FontAtlas* newFontAtlas() = 0;
    // One horizontal kerning per UTF-16 unit of the text; outNumLetters gets
    // the text's length. Null (and 0 letters) for an empty text.
    virtual std::unique_ptr<int[]> getKerningForText(const std::u16string& text, int& outNumLetters) const = 0;
    // The characters of the glyph set: the custom copy when there is one,
    // else the built-in string of NEHE or ASCII, else null.
    virtual const char* getGlyphCharacters() const;
    // Line advance in pixels; 0 for fonts whose atlas carries it.
    virtual int getLineHeight() const { return 0; }

    // Stores the glyph set. A custom string is copied for DYNAMIC and CUSTOM
    // (null keeps no copy); NEHE and ASCII drop any custom copy.
    void setGlyphSet(GlyphSet glyphs, const char* customGlyphs = nullptr);
    GlyphSet getGlyphSet() const { return _usedGlyphs; }

protected:
    Font() = default;
    ~Font() override;

    GlyphSet _usedGlyphs = GlyphSet::ASCII;
    std::unique_ptr<char[]> _customGlyphs;
};

} // namespace calyx
