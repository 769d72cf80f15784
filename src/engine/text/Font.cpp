/*
 * Holds the built-in glyph strings and the glyph-set state shared by every Font. setGlyphSet
 * records the set and, for sets other than NEHE and ASCII, a private copy of the caller's string.
 * getGlyphCharacters returns that copy ahead of any built-in string.
 */
#include "engine/text/Font.h"

#include <cstring>

namespace calyx {

const char* const Font::GLYPHS_NEHE = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                      "abcdefghijklmnopqrstuvwxyz{|}~ ";

// The double quote comes before the exclamation mark: stored atlases and
// scripts see the characters in this order.
const char* const Font::GLYPHS_ASCII
    = "\"!#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
      "abcdefghijklmnopqrstuvwxyz{|}~"
      "\u00A1\u00A2\u00A3\u00A4\u00A5\u00A6\u00A7\u00A8\u00A9\u00AA\u00AB\u00AC\u00AD\u00AE\u00AF\u00B0"
      "\u00B1\u00B2\u00B3\u00B4\u00B5\u00B6\u00B7\u00B8\u00B9\u00BA\u00BB\u00BC\u00BD\u00BE\u00BF\u00C0"
      "\u00C1\u00C2\u00C3\u00C4\u00C5\u00C6\u00C7\u00C8\u00C9\u00CA\u00CB\u00CC\u00CD\u00CE\u00CF\u00D0"
      "\u00D1\u00D2\u00D3\u00D4\u00D5\u00D6\u00D7\u00D8\u00D9\u00DA\u00DB\u00DC\u00DD\u00DE\u00DF\u00E0"
      "\u00E1\u00E2\u00E3\u00E4\u00E5\u00E6\u00E7\u00E8\u00E9\u00EA\u00EB\u00EC\u00ED\u00EE\u00EF\u00F0"
      "\u00F1\u00F2\u00F3\u00F4\u00F5\u00F6\u00F7\u00F8\u00F9\u00FA\u00FB\u00FC\u00FD\u00FE"
      " ";

Font::~Font() = default;

void Font::setGlyphSet(GlyphSet glyphs, const char* customGlyphs)
{
    _customGlyphs.reset();
    // NEHE and ASCII never take a copy; any other set given null keeps none, so getGlyphCharacters
    // returns null for it.
    if (glyphs != GlyphSet::NEHE && glyphs != GlyphSet::ASCII && customGlyphs) {
        const size_t length = std::strlen(customGlyphs);
        // Two terminating zeros, so the copy also ends a UTF-16 reading.
        _customGlyphs = std::make_unique<char[]>(length + 2);
        std::memcpy(_customGlyphs.get(), customGlyphs, length);
    }
    _usedGlyphs = glyphs;
}

const char* Font::getGlyphCharacters() const
{
    // Checked first, since the copy exists only for sets that have no built-in string.
    if (_customGlyphs)
        return _customGlyphs.get();
    switch (_usedGlyphs) {
    case GlyphSet::ASCII:
        return GLYPHS_ASCII;
    case GlyphSet::NEHE:
        return GLYPHS_NEHE;
    default:
        return nullptr;
    }
}

} // namespace calyx
