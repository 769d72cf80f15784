/*
 * Draws a TGA image as a grid of tile quads, one per cell whose red byte is not 0. Loading follows
 * a fixed order: the map record is read and packed to 24-bit pixels, its tiles are counted, the
 * AtlasNode sheet is made with that many quads, and updateAtlasValues fills them.
 * `_posToAtlasIndex` maps each drawn cell's "x,y" key to its quad, so setTile can later redraw
 * that one quad. Every tile operation first checks the map record with `readable`, so they do
 * nothing once the map has been released.
 */
#include "engine/tilemaps/TileMapAtlas.h"

#include "engine/base/Log.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/TGALoader.h"
#include "engine/rendering/TextureAtlas.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace calyx {

namespace {

// Each cell's pixel after dropAlpha or a 24-bit load: the red byte comes first, then green and
// blue.
constexpr int kMapBytesPerPixel = 3;

// Key format shared by updateAtlasValues and setTile; both must build it the same way or lookups
// miss.
std::string cellKey(int x, int y)
{
    return std::to_string(x) + "," + std::to_string(y);
}

// Packs 32-bit pixels into 24-bit ones in place, dropping alpha.
void dropAlpha(TGAImage* tga)
{
    // Writing in place works because the write offset i*3 never passes the read offset i*4, so no
    // pixel is overwritten before it is read.
    const std::size_t pixels = static_cast<std::size_t>(tga->width) * tga->height;
    unsigned char* bytes = tga->imageData;
    for (std::size_t i = 0; i < pixels; ++i) {
        bytes[i * 3] = bytes[i * 4];
        bytes[i * 3 + 1] = bytes[i * 4 + 1];
        bytes[i * 3 + 2] = bytes[i * 4 + 2];
    }
    tga->pixelDepth = 24;
}

// Any status not listed here, including ones the reader adds later, falls to the header message.
const char* describeStatus(int status)
{
    switch (status) {
    case TGA_ERROR_READING_FILE:
        return "its pixel data is missing or shorter than the header says";
    case TGA_ERROR_INDEXED_COLOR:
        return "colour-mapped images are not read";
    case TGA_ERROR_COMPRESSED_FILE:
        return "its image type or pixel depth is not one the reader knows";
    case TGA_ERROR_TOO_LARGE:
        return "it is larger than the image limits";
    default:
        return "its header is short or declares an impossible size";
    }
}

// The checks every tile operation needs before indexing `imageData` as width x height 3-byte
// pixels.
bool readable(const TGAImage* tga)
{
    return tga != nullptr && tga->imageData != nullptr && tga->status == TGA_OK && tga->pixelDepth == 24
        && tga->width > 0 && tga->height > 0;
}

} // namespace

// The constructor is protected: a local subclass lets the factory allocate.
struct TileMapAtlasAllocator : TileMapAtlas {
    // Uses the nothrow form, so an allocation failure reaches create as null instead of an
    // exception.
    static TileMapAtlas* make() { return new (std::nothrow) TileMapAtlasAllocator(); }
};

TileMapAtlas* TileMapAtlas::create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight)
{
    TileMapAtlas* atlas = TileMapAtlasAllocator::make();
    if (!atlas)
        return nullptr;
    // On failure the fresh node is released at once rather than autoreleased, so nothing outlives
    // the failed call.
    if (!atlas->initWithTileFile(tile, mapFile, tileWidth, tileHeight)) {
        atlas->release();
        return nullptr;
    }
    atlas->autorelease();
    return atlas;
}

// Frees the owned map record, if one is still held.
TileMapAtlas::~TileMapAtlas()
{
    releaseTGAImage(_TGAInfo);
}

bool TileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight)
{
    // The map must be loaded first: calculateItemsToRender counts from it, and that count sets the
    // atlas capacity.
    if (!loadTGAfile(mapFile))
        return false;
    calculateItemsToRender();
    // One atlas draws the whole map; where it cannot hold every tile (no
    // 32-bit indices), the first tiles in drawing order are drawn.
    const ssize_t maxQuads = TextureAtlas::getMaxQuads();
    if (_itemsToRender > maxQuads)
        logMessage("TileMapAtlas: '%s' has %d tiles, more than the %zd one atlas holds; the rest are not drawn",
            mapFile.c_str(), _itemsToRender, maxQuads);
    // With 10 drawn cells and a limit of 8, the capacity is 8, and updateAtlasValues stops after 8
    // quads.
    const auto capacity = static_cast<int>(std::min<ssize_t>(_itemsToRender, maxQuads));
    if (!AtlasNode::initWithTileFile(tile, tileWidth, tileHeight, capacity)) {
        // Frees the map image so a failed init does not keep holding it.
        releaseMap();
        return false;
    }
    updateAtlasValues();
    // A 10 x 8 map with 32 x 32 items gives a 320 x 256 content size.
    setContentSize(Size(static_cast<float>(_TGAInfo->width) * static_cast<float>(_itemWidth),
        static_cast<float>(_TGAInfo->height) * static_cast<float>(_itemHeight)));
    return true;
}

bool TileMapAtlas::loadTGAfile(const std::string& file)
{
    // Any map held from an earlier load is freed first, so reloading never leaks the previous
    // record.
    releaseMap();
    TGAImage* tga = loadTGAFile(FileUtils::getInstance()->fullPathForFilename(file));
    if (tga == nullptr) {
        logMessage("TileMapAtlas: cannot read the map '%s'", file.c_str());
        return false;
    }
    // A null answer leaves `_TGAInfo` null, because releaseMap already cleared it.
    _TGAInfo = toMapImage(tga, file);
    return _TGAInfo != nullptr;
}

TGAImage* TileMapAtlas::toMapImage(TGAImage* tga, const std::string& name)
{
    if (tga == nullptr)
        return nullptr;
    // Status is checked before depth, so a failed decode is reported with its own reason and not
    // as a depth problem.
    if (tga->status != TGA_OK || tga->imageData == nullptr) {
        logMessage("TileMapAtlas: the map '%s' cannot be read: %s", name.c_str(), describeStatus(tga->status));
        releaseTGAImage(tga);
        return nullptr;
    }
    if (tga->pixelDepth == 32)
        dropAlpha(tga);
    // Reached with 24 bits after a 32-bit image has been packed; any other depth is refused here.
    if (tga->pixelDepth != 24) {
        logMessage(
            "TileMapAtlas: the map '%s' has %d bits per pixel; maps need 24 (or 32)", name.c_str(), tga->pixelDepth);
        releaseTGAImage(tga);
        return nullptr;
    }
    return tga;
}

void TileMapAtlas::calculateItemsToRender()
{
    _itemsToRender = 0;
    if (!readable(_TGAInfo))
        return;
    const std::size_t pixels = static_cast<std::size_t>(_TGAInfo->width) * _TGAInfo->height;
    // Counts only cells whose red byte is not 0. This count is the number of quads the atlas is
    // built for.
    for (std::size_t i = 0; i < pixels; ++i) {
        if (_TGAInfo->imageData[i * kMapBytesPerPixel] != 0)
            ++_itemsToRender;
    }
}

void TileMapAtlas::releaseMap()
{
    releaseTGAImage(_TGAInfo);
    _TGAInfo = nullptr;
}

void TileMapAtlas::setTGAInfo(TGAImage* info)
{
    // Setting the record already held would otherwise free it and keep a dangling pointer.
    if (info == _TGAInfo)
        return;
    releaseTGAImage(_TGAInfo);
    _TGAInfo = info;
}

long long TileMapAtlas::cellOffset(const Vec2& position) const
{
    if (!readable(_TGAInfo))
        return -1;
    // Written so that NaN fails too.
    if (!(position.x >= 0.0f && position.x < static_cast<float>(_TGAInfo->width) && position.y >= 0.0f
            && position.y < static_cast<float>(_TGAInfo->height)))
        return -1;
    const auto x = static_cast<long long>(position.x);
    const auto y = static_cast<long long>(position.y);
    // Rows are width pixels long. For a width-4 map, position (2.7, 1.0) gives x 2 and y 1, so the
    // offset is (2 + 1*4) * 3 = 18.
    return (x + y * _TGAInfo->width) * kMapBytesPerPixel;
}

Color3B TileMapAtlas::getTileAt(const Vec2& position) const
{
    const long long offset = cellOffset(position);
    if (offset < 0)
        return Color3B(0, 0, 0);
    const unsigned char* pixel = _TGAInfo->imageData + offset;
    return Color3B(pixel[0], pixel[1], pixel[2]);
}

void TileMapAtlas::setTile(const Color3B& tile, const Vec2& position)
{
    const long long offset = cellOffset(position);
    if (offset < 0) {
        if (_TGAInfo)
            logMessage("TileMapAtlas: cell (%g, %g) is outside the %d x %d map; not set", position.x, position.y,
                _TGAInfo->width, _TGAInfo->height);
        return;
    }
    unsigned char* pixel = _TGAInfo->imageData + offset;
    // Only cells that had a tile at load own a quad.
    if (pixel[0] == 0)
        return;
    pixel[0] = tile.r;
    pixel[1] = tile.g;
    pixel[2] = tile.b;

    // The key of the cell the pixel belongs to: a fractional position names
    // the same cell as its whole part, never another cell's quad.
    const int x = static_cast<int>(position.x);
    const int y = static_cast<int>(position.y);
    // Cells beyond the atlas capacity at load time never got a key, so they are left undrawn.
    const auto found = _posToAtlasIndex.find(cellKey(x, y));
    if (found == _posToAtlasIndex.end())
        return;
    const int index = found->second.toInt();
    // The range check keeps a stale or out-of-range index from reaching the quad array.
    if (_textureAtlas && index >= 0 && index < _textureAtlas->getCapacity())
        updateAtlasValueAt(x, y, tile, index);
}

void TileMapAtlas::updateAtlasValueAt(int x, int y, const Color3B& value, ssize_t index)
{
    // Without a texture or with no items per row there are no texture coordinates to compute, so
    // the quad is left as it is.
    if (!_textureAtlas->getTexture() || _itemsPerRow <= 0)
        return;
    TexturedQuad& quad = _textureAtlas->getQuads()[index];
    // The red value picks which tile of the sheet the quad shows.
    setItemTexCoords(quad, value.r, itemSizeInPixels());

    // In 64 bits: a script may hand any tile size.
    const long long w = _itemWidth;
    const long long h = _itemHeight;
    // With a 16 x 16 tile, cell (3, 2) spans x 48..64 and y 32..48.
    const auto x0 = static_cast<float>(x * w);
    const auto y0 = static_cast<float>(y * h);
    const auto x1 = static_cast<float>(x * w + w);
    const auto y1 = static_cast<float>(y * h + h);
    quad.bottomLeft.position = Vec3(x0, y0, 0.0f);
    quad.bottomRight.position = Vec3(x1, y0, 0.0f);
    quad.topLeft.position = Vec3(x0, y1, 0.0f);
    quad.topRight.position = Vec3(x1, y1, 0.0f);

    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    quad.topLeft.color = color;
    quad.topRight.color = color;
    quad.bottomLeft.color = color;
    quad.bottomRight.color = color;

    _textureAtlas->setDirty(true);
    // Filling a quad past the current total raises the total, so the new quad is drawn. Quads are
    // filled in index order, so the total grows by one each time.
    const ssize_t total = _textureAtlas->getTotalQuads();
    if (index >= total)
        _textureAtlas->increaseTotalQuadsWith(index + 1 - total);
}

void TileMapAtlas::updateAtlasValues()
{
    // Keys from the previous build are dropped first; each drawn cell is keyed afresh below.
    _posToAtlasIndex.clear();
    if (!_textureAtlas || !readable(_TGAInfo))
        return;
    const ssize_t limit = std::min<ssize_t>(_itemsToRender, _textureAtlas->getCapacity());
    ssize_t n = 0;
    // x runs in the outer loop, so quads are numbered column by column. In a 2 x 2 map with red
    // values 5 at (0,0), 0 at (1,0), 7 at (0,1) and 3 at (1,1), the cells (0,0), (0,1) and (1,1)
    // get quads 0, 1 and 2.
    for (int x = 0; x < _TGAInfo->width && n < limit; ++x) {
        for (int y = 0; y < _TGAInfo->height && n < limit; ++y) {
            const unsigned char* pixel = _TGAInfo->imageData
                + (static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * _TGAInfo->width) * kMapBytesPerPixel;
            if (pixel[0] == 0)
                continue;
            updateAtlasValueAt(x, y, Color3B(pixel[0], pixel[1], pixel[2]), n);
            _posToAtlasIndex[cellKey(x, y)] = Value(static_cast<int>(n));
            ++n;
        }
    }
    // Cells emptied since load leave their quads behind: blank them, so a
    // rebuild never shows a stale tile.
    if (n < limit) {
        // Quads from n up to the limit belonged to cells that are now empty.
        _textureAtlas->clearQuadsFromIndex(n, limit - n);
        _textureAtlas->setDirty(true);
    }
}

} // namespace calyx
