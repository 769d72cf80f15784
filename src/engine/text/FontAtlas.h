#pragma once

#include "engine/base/Ref.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace calyx {

class Font;
class FontFreeType;
class Texture2D;

// Where a character's image lies in an atlas page and how it is placed on a
// line. Copied by value.
struct LetterDefinition {
    // UTF-16 code unit.
    char16_t character = 0;
    // Left and top edge of the image on its page, in points.
    float U = 0;
    float V = 0;
    // Image size in points, the letter padding included.
    float width = 0;
    float height = 0;
    // From the pen position to the image's left edge, and from the line top to
    // its top edge (pixels for TrueType and bitmap fonts).
    float offsetX = 0;
    float offsetY = 0;
    // Index of the page texture.
    int page = 0;
    // The character can be shown: it has an image, or at least an advance.
    bool valid = false;
    // Pen advance after the character.
    int xAdvance = 0;
    // Part of the image below the line box (used by the clip margin).
    int clipBottom = 0;
};

// The glyph images of one font at one size, in one or more page textures, and
// one LetterDefinition per character. Bitmap-font and character-map atlases are
// filled by their font when made; TrueType atlases start with one empty page
// and rasterise characters the first time prepareLetters sees them. Shared
// between labels through FontAtlasRegistry. Main thread only.
class FontAtlas : public Ref {
public:
    // TrueType pages are square textures of this many pixels.
    static constexpr int CacheTextureWidth = 512;
    static constexpr int CacheTextureHeight = 512;
    // The custom event sent by purgePages, with the atlas as user data:
    // "__cc_FontAtlasPurgeTextures".
    static const char* const EVENT_PURGE_TEXTURES;

    // Retains the font. For a FontFreeType the first page is created at once
    // (A8, or AI88 when the font has an outline); other fonts leave the atlas
    // empty for their builder.
    explicit FontAtlas(Font& font);
    // Releases the font and every page texture.
    ~FontAtlas() override;
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // Retains the texture and stores it under the index, releasing a texture
    // stored there before. A null texture is ignored.
    void addPage(Texture2D* texture, int pageIndex);
    // Null when the page does not exist.
    Texture2D* getPage(int pageIndex) const;
    const std::unordered_map<int, Texture2D*>& getPages() const { return _pages; }

    // Stores a copy under its character, replacing an earlier one.
    void storeLetter(const LetterDefinition& letter);
    // Copies the definition out and answers true; false (with outDefinition's
    // valid flag cleared) when the character has none.
    bool findLetter(char16_t character, LetterDefinition& outDefinition) const;
    const std::unordered_map<char16_t, LetterDefinition>& getLetters() const { return _letters; }

    // Rasterises every unit of the text that has no definition yet into the
    // pages (new pages as needed) and uploads the rows it changed. False, with
    // nothing changed, unless the font is a FontFreeType. A glyph too large
    // for an empty page gets an invalid definition.
    bool prepareLetters(const std::u16string& text);

    // Line advance in points (TrueType: the font's line height in pixels).
    float getLineHeight() const { return _lineHeight; }
    void setLineHeight(float lineHeight) { _lineHeight = lineHeight; }
    Font* getFont() const { return _font; }

    // For a TrueType atlas with more than one page: drops every page but the
    // first and every letter, clears the first page's pixels and sends
    // EVENT_PURGE_TEXTURES through the director's event dispatcher before
    // returning. Otherwise does nothing.
    void purgePages();

private:
    // Makes the texture of a new, empty current page; false when it fails.
    bool createPageTexture(int pageIndex);
    void uploadRows(int firstRow, int rowCount);

    std::unordered_map<int, Texture2D*> _pages; // each retained
    std::unordered_map<char16_t, LetterDefinition> _letters;
    float _lineHeight = 0;
    Font* _font = nullptr; // retained
    FontFreeType* _fontFreeType = nullptr; // _font when it is TrueType
    int _currentPage = 0;
    // CPU copy of the current page (TrueType only).
    std::vector<unsigned char> _pagePixels;
    int _bytesPerPixel = 1;
    float _cursorX = 0;
    float _cursorY = 0;
    // The tallest glyph placed on the current row, in pixels.
    float _rowHeight = 0;
    float _letterPadding = 0;
    int _fontAscender = 0;
};

} // namespace calyx
