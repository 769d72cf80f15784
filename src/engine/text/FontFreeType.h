#pragma once

#include "engine/base/Data.h"
#include "engine/math/Geometry.h"
#include "engine/text/Font.h"

#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;
struct FT_StrokerRec_;

namespace calyx {

// A TrueType (or other FreeType-readable) font at one size: plain glyphs,
// outlined glyphs (two bytes per pixel: outline coverage, glyph coverage) or
// distance-field glyphs. Every face of one file reads the same cached copy of
// its bytes. Main thread only.
class FontFreeType : public Font {
public:
    // Pixels a distance-field image extends past the glyph on every side.
    static constexpr int DistanceMapSpread = 3;

    // Opens the file's face at fontSize points (times the content scale
    // factor). Answers a font carrying one reference that is not autoreleased:
    // newFontAtlas hands it over to the atlas. Null when the file is missing
    // or empty, or FreeType cannot open it, find a Unicode map in it, or set
    // the size.
    static FontFreeType* create(const std::string& fontName, int fontSize, GlyphSet glyphs, const char* customGlyphs,
        bool distanceFieldEnabled = false, int outline = 0);
    // Closes the FreeType library once no face or stroker is left (at once
    // when none is); a later font opens it again.
    static void shutdownFreeType();

    // A new atlas made from this font, preloaded with the glyph set's
    // characters unless the set is DYNAMIC. Gives up the reference create
    // handed out, so call it once per font made by create.
    FontAtlas* newFontAtlas() override;
    // Entry i is the pair kerning of units i-1 and i; entry 0 is 0. Null
    // without a face or for an empty text.
    std::unique_ptr<int[]> getKerningForText(const std::u16string& text, int& outNumLetters) const override;
    // The size's line height in pixels.
    int getLineHeight() const override;
    // The size's ascender in pixels.
    int getFontAscender() const;
    // The kerning of the pair in pixels; 0 when either has no glyph or the
    // face has none.
    int getPairKerning(char16_t first, char16_t second) const;

    // Rasterises a character. Answers its pixels (8-bit coverage; with an
    // outline, two bytes per pixel) and sets the bitmap size, the glyph
    // rectangle (pixels; y downwards from the base line) and the advance. The
    // pixels belong to the font and stay valid until the next call. Null with
    // a zero rectangle and advance when the character has no glyph or
    // FreeType fails.
    unsigned char* getGlyphBitmap(char16_t character, long& outWidth, long& outHeight, Rect& outRect, int& xAdvance);
    // Writes a bitmap from getGlyphBitmap into a page buffer of
    // FontAtlas::CacheTextureWidth x CacheTextureHeight pixels (one byte per
    // pixel, two with an outline) with its top-left corner at (x, y). A
    // distance-field font writes the glyph's distance map, DistanceMapSpread
    // pixels larger on every side. Whatever lies outside the page is dropped.
    void renderGlyphAt(
        unsigned char* dest, int x, int y, const unsigned char* bitmap, long bitmapWidth, long bitmapHeight);

    // The distance map of an 8-bit coverage bitmap: (width + 6) x (height + 6)
    // bytes, 128 on the glyph's edge, growing inwards by 16 per pixel of
    // distance and shrinking outwards, clamped to 0..255.
    static std::vector<unsigned char> makeDistanceMap(const unsigned char* bitmap, long width, long height);

    bool isDistanceFieldEnabled() const { return _distanceFieldEnabled; }
    // In pixels (the content scale factor applied).
    float getOutlineSize() const { return _outlineSize; }
    const std::string& getFontName() const { return _fontName; }

    // The cached bytes of each open font file: file name and number of fonts
    // using it. For tests and diagnostics.
    static int getCachedFileUseCount(const std::string& fontName);

protected:
    FontFreeType(bool distanceFieldEnabled, int outline);
    ~FontFreeType() override;

    bool openFace(const std::string& fontName, int fontSize);

private:
    // Strokes the glyph's outline into _outlineBitmap; false when the glyph
    // cannot be stroked.
    bool renderOutline(unsigned glyphIndex, long& outWidth, long& outHeight, long& outMinX, long& outMaxY);

    FT_FaceRec_* _face = nullptr;
    FT_StrokerRec_* _stroker = nullptr;
    std::string _fontName;
    bool _fontNameCached = false; // the file's cache entry counts this font
    bool _distanceFieldEnabled;
    float _outlineSize;
    // Scratch images, reused from glyph to glyph.
    std::vector<unsigned char> _glyphCopy;
    std::vector<unsigned char> _outlineBitmap;
    std::vector<unsigned char> _blendImage;
};

} // namespace calyx
