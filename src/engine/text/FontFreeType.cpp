/*
 * Wraps a FreeType face as a Font that renders glyph bitmaps on demand for a TrueType atlas. A
 * process-wide library handle opens lazily and counts the faces and strokers alive, so
 * shutdownFreeType only marks it, and the handle closes when the last of them is freed. Font file
 * bytes are cached by name with a use count, since a memory face reads from its buffer for as long
 * as the face lives. getGlyphBitmap loads and renders a glyph into a packed coverage copy; with an
 * outline it also strokes the glyph and blends both into a two-channel image. renderGlyphAt then
 * writes a result, distance-mapped when that is enabled, into a page buffer.
 */
#include "engine/text/FontFreeType.h"

#include "engine/base/TextEncoding.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/text/DistanceMap.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/TextCaches.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

namespace calyx {

namespace {

struct FreeTypeState {
    FT_Library library = nullptr;
    // Faces and strokers alive: the library cannot close under them.
    int liveObjects = 0;
    // Set by shutdownFreeType; cleared when the library is asked for again or once it closes.
    bool shutdownPending = false;
};

FreeTypeState& freeType()
{
    static FreeTypeState state;
    return state;
}

FT_Library freeTypeLibrary()
{
    FreeTypeState& state = freeType();
    // A new request cancels a pending shutdown, so the library stays open for the face or stroker
    // about to be made.
    state.shutdownPending = false;
    if (!state.library) {
        if (FT_Init_FreeType(&state.library) != 0) {
            state.library = nullptr;
            return nullptr;
        }
        // Runs each time the library is opened, including a reopen after a close.
        text::registerCachePurgers();
    }
    return state.library;
}

void closeLibraryWhenIdle()
{
    FreeTypeState& state = freeType();
    // The library closes only when a shutdown was asked for, no face or stroker is alive, and it
    // is open.
    if (state.shutdownPending && state.liveObjects == 0 && state.library) {
        FT_Done_FreeType(state.library);
        state.library = nullptr;
        state.shutdownPending = false;
    }
}

void releaseFreeTypeObject()
{
    // Every face or stroker that is freed calls this once, undoing the increment made when it was
    // created.
    --freeType().liveObjects;
    closeLibraryWhenIdle();
}

// The file bytes plus the number of fonts currently reading from them.
struct CachedFontData {
    Data data;
    int useCount = 0;
};

std::unordered_map<std::string, CachedFontData>& fontDataCache()
{
    static std::unordered_map<std::string, CachedFontData> cache;
    return cache;
}

// Bitmaps past this edge cannot be placed on any page; refusing them keeps a
// hostile outline size from allocating without bound.
constexpr long kMaxBitmapEdge = 8192;

// Copies a FreeType bitmap into a tightly packed 8-bit image; false for pixel
// modes that carry no plain coverage.
bool copyCoverage(const FT_Bitmap& bitmap, std::vector<unsigned char>& out)
{
    const size_t width = bitmap.width;
    const size_t rows = bitmap.rows;
    // The buffer is zero-filled first, so a bitmap with no buffer or no area still gives width
    // times rows zeros.
    out.assign(width * rows, 0);
    if (!bitmap.buffer || width == 0 || rows == 0)
        return true;
    const int pitch = bitmap.pitch;
    // With a negative pitch the rows run bottom-up in memory. base starts at the last stored row,
    // and each step of row moves back by one pitch: with pitch -4 and 3 rows, the rows read from
    // buffer+8, buffer+4 and buffer+0.
    const unsigned char* base = pitch >= 0 ? bitmap.buffer : bitmap.buffer - pitch * int(rows - 1);
    for (size_t row = 0; row < rows; ++row) {
        const unsigned char* src = base + long(row) * pitch;
        unsigned char* dst = out.data() + row * width;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::memcpy(dst, src, width);
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (size_t x = 0; x < width; ++x)
                dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
            // Any other mode, such as LCD or colour bitmaps, is refused, and the glyph then gets
            // no image.
            return false;
        }
    }
    return true;
}

} // namespace

FontFreeType* FontFreeType::create(const std::string& fontName, int fontSize, GlyphSet glyphs, const char* customGlyphs,
    bool distanceFieldEnabled, int outline)
{
    // The constructor makes the stroker when an outline is asked for and leaves it null when that
    // fails, which the check below catches.
    auto* font = new (std::nothrow) FontFreeType(distanceFieldEnabled, outline);
    if (!font)
        return nullptr;
    font->setGlyphSet(glyphs, customGlyphs);
    if (outline > 0 && !font->_stroker) {
        font->release();
        return nullptr;
    }
    if (!font->openFace(fontName, fontSize)) {
        font->release();
        return nullptr;
    }
    // The font is not autoreleased: newFontAtlas takes over this reference and gives it up once
    // the atlas holds the font.
    return font;
}

void FontFreeType::shutdownFreeType()
{
    FreeTypeState& state = freeType();
    if (!state.library)
        return;
    // Labels still alive keep their faces; the library goes with the last.
    state.shutdownPending = true;
    // Closes the library at once when no face or stroker is alive.
    closeLibraryWhenIdle();
}

int FontFreeType::getCachedFileUseCount(const std::string& fontName)
{
    auto found = fontDataCache().find(fontName);
    return found == fontDataCache().end() ? 0 : found->second.useCount;
}

FontFreeType::FontFreeType(bool distanceFieldEnabled, int outline)
    // An outlined glyph has no distance field: its two channels are drawn as
    // they are.
    : _distanceFieldEnabled(distanceFieldEnabled && outline <= 0)
    , _outlineSize(float(outline))
{
    if (outline <= 0)
        return;
    // The outline is scaled to pixels: 2 at scale 2 becomes 4.
    _outlineSize *= text::contentScaleFactor();
    FT_Library library = freeTypeLibrary();
    if (!library || FT_Stroker_New(library, &_stroker) != 0) {
        _stroker = nullptr;
        return;
    }
    ++freeType().liveObjects;
    // Stroke radius in 26.6 fixed point: 4 pixels becomes 256.
    FT_Stroker_Set(_stroker, FT_Fixed(_outlineSize * 64), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
}

FontFreeType::~FontFreeType()
{
    if (_stroker) {
        FT_Stroker_Done(_stroker);
        _stroker = nullptr;
        // Each count is given back only after its FreeType object is done, so the library never
        // closes under a live object.
        releaseFreeTypeObject();
    }
    if (_face) {
        FT_Done_Face(_face);
        _face = nullptr;
        releaseFreeTypeObject();
    }
    // The flag is set only after the use count went up, so a font whose file was never read does
    // not lower another font's count.
    if (_fontNameCached) {
        auto& cache = fontDataCache();
        auto found = cache.find(_fontName);
        // The bytes go when the last font using them is destroyed.
        if (found != cache.end() && --found->second.useCount <= 0)
            cache.erase(found);
    }
}

bool FontFreeType::openFace(const std::string& fontName, int fontSize)
{
    _fontName = fontName;
    auto& cache = fontDataCache();
    auto found = cache.find(fontName);
    if (found == cache.end()) {
        Data data = FileUtils::getInstance()->getDataFromFile(fontName);
        // Nothing is cached for a file that cannot be read, so the font can
        // open once the file appears.
        if (data.isNull())
            return false;
        found = cache.emplace(fontName, CachedFontData()).first;
        found->second.data = std::move(data);
    }
    // The count is taken before the face opens. The failures below leave it counted, and the
    // destructor gives it back.
    ++found->second.useCount;
    _fontNameCached = true;

    // Char size in 26.6 fixed point: 24 points at scale 2 gives 24 × 64 × 2 = 3072, which is 48
    // pixels. The check also refuses negative sizes, values past INT_MAX and NaN, since NaN fails
    // both comparisons.
    const double charSize = double(fontSize) * 64.0 * text::contentScaleFactor();
    if (!(charSize >= 0 && charSize <= double(INT_MAX)))
        return false;

    FT_Library library = freeTypeLibrary();
    if (!library)
        return false;
    FT_Face face = nullptr;
    const Data& bytes = found->second.data;
    // The face reads straight from the cached bytes, which stay in the cache while their use count
    // is above zero.
    if (FT_New_Memory_Face(library, bytes.getBytes(), FT_Long(bytes.getSize()), 0, &face) != 0)
        return false;
    ++freeType().liveObjects;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0
        || FT_Set_Char_Size(face, FT_F26Dot6(int(charSize)), FT_F26Dot6(int(charSize)), 72, 72) != 0) {
        FT_Done_Face(face);
        releaseFreeTypeObject();
        return false;
    }
    _face = face;
    return true;
}

FontAtlas* FontFreeType::newFontAtlas()
{
    auto* atlas = new (std::nothrow) FontAtlas(*this);
    // Fixed glyph sets are rasterised into the atlas when it is made; a dynamic atlas fills as
    // text arrives.
    if (atlas && _usedGlyphs != GlyphSet::DYNAMIC) {
        if (const char* glyphs = getGlyphCharacters()) {
            std::u16string utf16;
            if (utf8ToUtf16(glyphs, utf16))
                atlas->prepareLetters(utf16);
        }
    }
    // The atlas holds the font now; the reference create handed out goes.
    release();
    return atlas;
}

int FontFreeType::getLineHeight() const
{
    // Metrics are 26.6 fixed point, and the shift drops the fraction: a height of 1536 gives 24
    // pixels.
    return _face ? int(_face->size->metrics.height >> 6) : 0;
}

int FontFreeType::getFontAscender() const
{
    return _face ? int(_face->size->metrics.ascender >> 6) : 0;
}

std::unique_ptr<int[]> FontFreeType::getKerningForText(const std::u16string& text, int& outNumLetters) const
{
    outNumLetters = 0;
    if (!_face)
        return nullptr;
    outNumLetters = int(text.size());
    if (text.empty())
        return nullptr;
    auto kernings = std::make_unique<int[]>(text.size());
    if (FT_HAS_KERNING(_face) && text.size() > 1) {
        // Entry i holds the kerning between units i-1 and i, so entry 0 stays 0.
        for (size_t i = 1; i < text.size(); ++i)
            kernings[i] = getPairKerning(text[i - 1], text[i]);
    }
    return kernings;
}

int FontFreeType::getPairKerning(char16_t first, char16_t second) const
{
    if (!_face)
        return 0;
    const FT_UInt firstIndex = FT_Get_Char_Index(_face, first);
    const FT_UInt secondIndex = FT_Get_Char_Index(_face, second);
    // A character missing from the face gets no kerning.
    if (!firstIndex || !secondIndex)
        return 0;
    FT_Vector kerning;
    if (FT_Get_Kerning(_face, firstIndex, secondIndex, FT_KERNING_DEFAULT, &kerning) != 0)
        return 0;
    // The x kerning is in 26.6, so -128 becomes -2 pixels.
    return int(kerning.x >> 6);
}

unsigned char* FontFreeType::getGlyphBitmap(
    char16_t character, long& outWidth, long& outHeight, Rect& outRect, int& xAdvance)
{
    outWidth = 0;
    outHeight = 0;
    outRect = Rect(0, 0, 0, 0);
    xAdvance = 0;
    if (!_face)
        return nullptr;
    // Index 0 is the face's "missing glyph" box: the character has no glyph.
    const FT_UInt glyphIndex = FT_Get_Char_Index(_face, character);
    if (glyphIndex == 0)
        return nullptr;
    FT_Int32 flags = FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT;
    if (_distanceFieldEnabled)
        flags |= FT_LOAD_NO_HINTING;
    if (FT_Load_Glyph(_face, glyphIndex, flags) != 0)
        return nullptr;

    const FT_GlyphSlot slot = _face->glyph;
    const FT_Glyph_Metrics& metrics = slot->metrics;
    // The rectangle is in whole pixels, with y negated so the top lies above the baseline: a
    // bearing of 18 gives y -18.
    const Rect glyphRect(float(metrics.horiBearingX >> 6), float(-(metrics.horiBearingY >> 6)),
        float(metrics.width >> 6), float(metrics.height >> 6));
    const int advance = int(metrics.horiAdvance >> 6);
    if (!copyCoverage(slot->bitmap, _glyphCopy))
        return nullptr;
    const long glyphWidth = long(slot->bitmap.width);
    const long glyphHeight = long(slot->bitmap.rows);

    if (_outlineSize <= 0) {
        outRect = glyphRect;
        xAdvance = advance;
        // A blank glyph such as a space has no image but keeps its rectangle and advance, so a
        // label can still move the pen.
        if (!slot->bitmap.buffer || glyphWidth == 0 || glyphHeight == 0)
            return nullptr;
        outWidth = glyphWidth;
        outHeight = glyphHeight;
        // The pointer refers to a member buffer, which the next call overwrites.
        return _glyphCopy.data();
    }

    long outlineWidth = 0;
    long outlineHeight = 0;
    long minX = 0;
    long maxY = 0;
    if (!renderOutline(glyphIndex, outlineWidth, outlineHeight, minX, maxY))
        return nullptr;
    const long blendWidth = std::max(outlineWidth, glyphWidth);
    const long blendHeight = std::max(outlineHeight, glyphHeight);
    // The outline adds width on both sides: an outline of 2 adds 4 to the advance.
    xAdvance = advance + int(2 * _outlineSize);
    // minX and maxY come from the stroked box in 26.6, and dividing by 64 gives pixels.
    outRect = Rect(float(minX / 64), float(-(maxY / 64)), float(blendWidth), float(blendHeight));
    if (blendWidth == 0 || blendHeight == 0)
        return nullptr;

    _blendImage.assign(size_t(blendWidth) * size_t(blendHeight) * 2, 0);
    // Centres one image in one channel of the blend: channel 0 is the outline and channel 1 the
    // fill. For a blend 20 wide and a glyph 16 wide, left is 2.
    auto centre = [&](const std::vector<unsigned char>& source, long width, long height, int channel) {
        const long left = (blendWidth - width) / 2;
        const long top = (blendHeight - height) / 2;
        for (long y = 0; y < height; ++y) {
            for (long x = 0; x < width; ++x) {
                _blendImage[size_t(((top + y) * blendWidth + left + x) * 2 + channel)] = source[size_t(y * width + x)];
            }
        }
    };
    centre(_outlineBitmap, outlineWidth, outlineHeight, 0);
    centre(_glyphCopy, glyphWidth, glyphHeight, 1);
    outWidth = blendWidth;
    outHeight = blendHeight;
    return _blendImage.data();
}

bool FontFreeType::renderOutline(unsigned glyphIndex, long& outWidth, long& outHeight, long& outMinX, long& outMaxY)
{
    // NO_BITMAP keeps FreeType from choosing an embedded bitmap, since only an outline can be
    // stroked.
    if (!_stroker || FT_Load_Glyph(_face, glyphIndex, FT_LOAD_NO_BITMAP) != 0
        || _face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(_face->glyph, &glyph) != 0)
        return false;
    // With inside 0 and destroy 1, the glyph is replaced by its outer border only.
    bool ok = FT_Glyph_StrokeBorder(&glyph, _stroker, 0, 1) == 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE;
    if (ok) {
        FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
        FT_BBox box;
        // A grid-fitted box lies on whole pixels, so the divisions by 64 below are exact.
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &box);
        const long width = (box.xMax - box.xMin) / 64;
        const long height = (box.yMax - box.yMin) / 64;
        ok = width >= 0 && height >= 0 && width <= kMaxBitmapEdge && height <= kMaxBitmapEdge;
        if (ok) {
            _outlineBitmap.assign(size_t(width) * size_t(height), 0);
            if (width > 0 && height > 0) {
                FT_Bitmap target;
                std::memset(&target, 0, sizeof(target));
                target.rows = unsigned(height);
                target.width = unsigned(width);
                target.pitch = int(width);
                target.buffer = _outlineBitmap.data();
                target.pixel_mode = FT_PIXEL_MODE_GRAY;
                target.num_grays = 256;
                FT_Raster_Params params;
                std::memset(&params, 0, sizeof(params));
                params.source = outline;
                params.target = &target;
                params.flags = FT_RASTER_FLAG_AA;
                // Moving the outline so the box's lower-left corner sits at the origin puts the
                // whole shape inside the target bitmap.
                FT_Outline_Translate(outline, -box.xMin, -box.yMin);
                // The library is open here, because a stroker can only exist once freeTypeLibrary
                // has opened it.
                ok = FT_Outline_Render(freeType().library, outline, &params) == 0;
            }
            outWidth = width;
            outHeight = height;
            outMinX = box.xMin;
            outMaxY = box.yMax;
        }
    }
    // The glyph from FT_Get_Glyph is freed on every path after it was taken, including a failed
    // stroke.
    FT_Done_Glyph(glyph);
    return ok;
}

void FontFreeType::renderGlyphAt(
    unsigned char* dest, int x, int y, const unsigned char* bitmap, long bitmapWidth, long bitmapHeight)
{
    if (!dest || !bitmap || bitmapWidth <= 0 || bitmapHeight <= 0)
        return;
    constexpr long pageWidth = FontAtlas::CacheTextureWidth;
    constexpr long pageHeight = FontAtlas::CacheTextureHeight;
    // Outlined fonts write two bytes per pixel (outline and fill); the others write one.
    const int bytesPerPixel = _outlineSize > 0 ? 2 : 1;

    std::vector<unsigned char> distanceMap;
    const unsigned char* source = bitmap;
    long width = bitmapWidth;
    long height = bitmapHeight;
    // Only single-channel images get a distance field. The field grows the image by the spread on
    // each side.
    if (_distanceFieldEnabled && bytesPerPixel == 1) {
        distanceMap = makeDistanceMap(bitmap, bitmapWidth, bitmapHeight);
        source = distanceMap.data();
        width += 2 * DistanceMapSpread;
        height += 2 * DistanceMapSpread;
    }
    // Only the part of the image that lies on the page is written.
    const long firstColumn = std::max(0L, -long(x));
    const long lastColumn = std::min(width, pageWidth - x);
    const long firstRow = std::max(0L, -long(y));
    const long lastRow = std::min(height, pageHeight - y);
    if (firstColumn >= lastColumn || firstRow >= lastRow)
        return;
    const size_t bytes = size_t(lastColumn - firstColumn) * bytesPerPixel;
    for (long row = firstRow; row < lastRow; ++row) {
        const unsigned char* from = source + (row * width + firstColumn) * bytesPerPixel;
        // dest is a whole page, pageWidth pixels per row, so the offset starts from the glyph's
        // place on the page.
        unsigned char* to = dest + ((y + row) * pageWidth + x + firstColumn) * bytesPerPixel;
        std::memcpy(to, from, bytes);
    }
}

std::vector<unsigned char> FontFreeType::makeDistanceMap(const unsigned char* bitmap, long width, long height)
{
    if (width < 0 || height < 0 || width > kMaxBitmapEdge || height > kMaxBitmapEdge)
        return {};
    // The padding gives the field room to fall off outside the glyph's edges.
    const int w = int(width) + 2 * DistanceMapSpread;
    const int h = int(height) + 2 * DistanceMapSpread;
    const size_t count = size_t(w) * size_t(h);
    std::vector<double> data(count, 0.0);
    if (bitmap) {
        for (long row = 0; row < height; ++row) {
            for (long column = 0; column < width; ++column) {
                data[size_t((row + DistanceMapSpread) * w + column + DistanceMapSpread)]
                    = bitmap[row * width + column] / 255.0;
            }
        }
    }
    std::vector<double> gx(count);
    std::vector<double> gy(count);
    std::vector<double> outside(count);
    std::vector<double> inside(count);
    std::vector<int> offsetX(count);
    std::vector<int> offsetY(count);

    edtComputeGradient(data.data(), w, h, gx.data(), gy.data());
    // The first pass measures distances outside the shape, with negative results clamped to 0.
    edtTransform(data.data(), gx.data(), gy.data(), w, h, offsetX.data(), offsetY.data(), outside.data());
    for (double& value : outside)
        value = std::max(value, 0.0);

    for (double& value : data)
        value = 1.0 - value;
    edtComputeGradient(data.data(), w, h, gx.data(), gy.data());
    edtTransform(data.data(), gx.data(), gy.data(), w, h, offsetX.data(), offsetY.data(), inside.data());
    for (double& value : inside)
        value = std::max(value, 0.0);

    std::vector<unsigned char> map(count);
    for (size_t i = 0; i < count; ++i) {
        // An edge pixel maps to 128. Outside distance 2 with inside 0 gives 96, and inside
        // distance 3 with outside 0 gives 176; the result is clamped to 0 to 255.
        const double value = std::clamp(128.0 - 16.0 * (outside[i] - inside[i]), 0.0, 255.0);
        map[i] = static_cast<unsigned char>(value);
    }
    return map;
}

} // namespace calyx
