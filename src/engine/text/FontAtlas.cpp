/*
 * Packs glyph bitmaps from a FontFreeType into fixed-size texture pages on demand and records, for
 * each UTF-16 unit, where its letter lies. prepareLetters renders missing glyphs into one CPU
 * pixel buffer, moving a cursor along rows and starting a new page when the current one is full,
 * then uploads the rows it touched. _pages owns one reference to each texture. purgePages keeps
 * page 0, forgets all letters and dispatches EVENT_PURGE_TEXTURES. For other fonts the atlas makes
 * no buffer or page, and prepareLetters returns false.
 */
#include "engine/text/FontAtlas.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/rendering/Texture2D.h"
#include "engine/text/FontFreeType.h"
#include "engine/text/TextCaches.h"

#include <algorithm>
#include <new>

namespace calyx {

const char* const FontAtlas::EVENT_PURGE_TEXTURES = "__cc_FontAtlasPurgeTextures";

namespace {

constexpr int kPageWidth = FontAtlas::CacheTextureWidth;
constexpr int kPageHeight = FontAtlas::CacheTextureHeight;

} // namespace

FontAtlas::FontAtlas(Font& font)
    : _font(&font)
{
    // Released in the destructor.
    _font->retain();
    _fontFreeType = dynamic_cast<FontFreeType*>(_font);
    if (!_fontFreeType)
        return;

    _lineHeight = float(_fontFreeType->getLineHeight());
    _fontAscender = _fontFreeType->getFontAscender();
    // A distance field pads each letter by the spread on every side.
    _letterPadding = _fontFreeType->isDistanceFieldEnabled() ? 2.0f * FontFreeType::DistanceMapSpread : 0.0f;
    // An outline adds its width above and below the line and needs a second byte per pixel (AI88).
    if (_fontFreeType->getOutlineSize() > 0) {
        _lineHeight += 2 * _fontFreeType->getOutlineSize() * text::contentScaleFactor();
        _bytesPerPixel = 2;
    }
    _pagePixels.assign(size_t(kPageWidth) * kPageHeight * _bytesPerPixel, 0);
    createPageTexture(0);
}

FontAtlas::~FontAtlas()
{
    for (auto& page : _pages)
        page.second->release();
    _font->release();
}

bool FontAtlas::createPageTexture(int pageIndex)
{
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return false;
    const auto format = _bytesPerPixel == 2 ? Texture2D::PixelFormat::AI88 : Texture2D::PixelFormat::A8;
    // Only pages after the first get anti-aliased parameters.
    if (pageIndex > 0)
        texture->setAntiAliasTexParameters();
    const bool ok = texture->initWithData(_pagePixels.data(), ssize_t(_pagePixels.size()), format, kPageWidth,
        kPageHeight, Size(kPageWidth, kPageHeight));
    // The page is kept even without a GL texture so that page indexes stay
    // whole; it draws nothing.
    if (!ok)
        logMessage("FontAtlas: cannot create the texture of glyph page %d", pageIndex);
    // addPage takes its own reference, so the release below leaves _pages as the sole owner.
    addPage(texture, pageIndex);
    texture->release();
    return ok;
}

void FontAtlas::addPage(Texture2D* texture, int pageIndex)
{
    if (!texture)
        return;
    texture->retain();
    auto found = _pages.find(pageIndex);
    // Replacing a page releases the one it displaces.
    if (found != _pages.end()) {
        found->second->release();
        found->second = texture;
    } else {
        _pages.emplace(pageIndex, texture);
    }
}

Texture2D* FontAtlas::getPage(int pageIndex) const
{
    auto found = _pages.find(pageIndex);
    return found == _pages.end() ? nullptr : found->second;
}

void FontAtlas::storeLetter(const LetterDefinition& letter)
{
    _letters[letter.character] = letter;
}

bool FontAtlas::findLetter(char16_t character, LetterDefinition& outDefinition) const
{
    auto found = _letters.find(character);
    if (found == _letters.end()) {
        // On a miss only valid is written; the other fields keep the caller's values.
        outDefinition.valid = false;
        return false;
    }
    outDefinition = found->second;
    return true;
}

void FontAtlas::uploadRows(int firstRow, int rowCount)
{
    // Limits the range to the page, so firstRow + rowCount never exceeds kPageHeight.
    firstRow = std::clamp(firstRow, 0, kPageHeight);
    rowCount = std::min(rowCount, kPageHeight - firstRow);
    if (rowCount <= 0)
        return;
    if (Texture2D* page = getPage(_currentPage)) {
        page->updateWithData(
            _pagePixels.data() + size_t(firstRow) * kPageWidth * _bytesPerPixel, 0, firstRow, kPageWidth, rowCount);
    }
}

bool FontAtlas::prepareLetters(const std::u16string& text)
{
    if (!_fontFreeType)
        return false;

    const float offsetAdjust = _letterPadding / 2;
    // The depth below the baseline, used for clipBottom.
    const int bottom = int(_lineHeight - float(_fontAscender));
    const float scale = text::contentScaleFactor();
    const int spread = _fontFreeType->isDistanceFieldEnabled() ? FontFreeType::DistanceMapSpread : 0;
    // The first row touched in this call, uploaded at the end.
    int startY = int(_cursorY);
    bool added = false;

    for (const char16_t unit : text) {
        // A known unit is skipped, including one stored as invalid, so a repeated unit is rendered
        // once.
        if (_letters.count(unit))
            continue;
        added = true;
        long bitmapWidth = 0;
        long bitmapHeight = 0;
        Rect rect;
        int xAdvance = 0;
        unsigned char* bitmap = _fontFreeType->getGlyphBitmap(unit, bitmapWidth, bitmapHeight, rect, xAdvance);

        LetterDefinition letter;
        letter.character = unit;
        letter.xAdvance = xAdvance;
        if (!bitmap) {
            // With no bitmap the letter is valid only if it advances, as a space does; nothing is
            // drawn.
            letter.valid = xAdvance != 0;
            _cursorX += 1;
            storeLetter(letter);
            continue;
        }

        const float width = rect.size.width + _letterPadding;
        const float height = rect.size.height + _letterPadding;
        // What the glyph writes may exceed its rectangle by FreeType's
        // rounding (unhinted distance-field glyphs): room is made for the
        // larger of the two, so no glyph overwrites its neighbour.
        const float footprintWidth = std::max(width, float(bitmapWidth + 2 * spread));
        const float footprintHeight = std::max(height, float(bitmapHeight + 2 * spread));
        if (footprintWidth > kPageWidth || footprintHeight > kPageHeight) {
            // No page can hold it: the character is not drawn.
            letter.valid = false;
            storeLetter(letter);
            continue;
        }

        bool newPage = false;
        if (_cursorX + footprintWidth > kPageWidth) {
            // The next row starts below the taller of the line height and the row's tallest glyph;
            // a new page is needed when no full line fits below.
            _cursorY += std::max(_lineHeight, _rowHeight);
            _cursorX = 0;
            _rowHeight = 0;
            newPage = _cursorY + _lineHeight >= kPageHeight;
        }
        if (_cursorY + footprintHeight > kPageHeight)
            newPage = true;
        if (newPage) {
            // The old page gets its pending rows before the buffer is cleared; the new texture is
            // created from the cleared buffer.
            uploadRows(startY, kPageHeight - startY);
            startY = 0;
            _cursorX = 0;
            _cursorY = 0;
            _rowHeight = 0;
            std::fill(_pagePixels.begin(), _pagePixels.end(), 0);
            ++_currentPage;
            createPageTexture(_currentPage);
        }

        _fontFreeType->renderGlyphAt(
            _pagePixels.data(), int(_cursorX), int(_cursorY), bitmap, bitmapWidth, bitmapHeight);

        letter.valid = true;
        letter.offsetX = rect.origin.x + offsetAdjust;
        letter.offsetY = float(_fontAscender) + rect.origin.y - offsetAdjust;
        letter.clipBottom = int(float(bottom) - (height + rect.origin.y + offsetAdjust));
        // Texture coordinates and sizes are in points, so they are divided by the content scale;
        // the offsets are not.
        letter.U = _cursorX / scale;
        letter.V = _cursorY / scale;
        letter.page = _currentPage;
        letter.width = width / scale;
        letter.height = height / scale;
        // Leaves one empty pixel between glyphs.
        _cursorX += footprintWidth + 1;
        _rowHeight = std::max(_rowHeight, footprintHeight);
        storeLetter(letter);
    }

    if (added)
        uploadRows(startY, int(_cursorY - float(startY) + std::max(_lineHeight, _rowHeight)));
    return true;
}

void FontAtlas::purgePages()
{
    if (!_fontFreeType || _pages.size() <= 1)
        return;
    Texture2D* first = getPage(0);
    for (auto& page : _pages) {
        // Page 0 keeps its reference in the map rebuilt below.
        if (page.first != 0)
            page.second->release();
    }
    _pages.clear();
    if (first)
        _pages.emplace(0, first);
    // With the letters forgotten, every glyph is prepared again from the top of page 0.
    _letters.clear();
    std::fill(_pagePixels.begin(), _pagePixels.end(), 0);
    _currentPage = 0;
    _cursorX = 0;
    _cursorY = 0;
    _rowHeight = 0;

    if (Director* director = Director::peekInstance()) {
        if (EventDispatcher* dispatcher = director->getEventDispatcher()) {
            // A listener may give back the last reference to this atlas.
            retain();
            dispatcher->dispatchCustomEvent(EVENT_PURGE_TEXTURES, this);
            release();
        }
    }
}

} // namespace calyx
