#pragma once

#include "engine/base/Value.h"
#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/scene/AtlasNode.h"

#include <string>

namespace calyx {

struct TGAImage;

// A tile map drawn as one batch of quads: every pixel of a TGA image is a
// cell, and its red channel picks a tile of the tile sheet (0: no tile). Cell
// (0, 0) is the bottom-left one on screen, the first pixel of the image's
// bottom row. The map image must hold 24-bit pixels; 32-bit images are read
// without their alpha. Main thread only.
class TileMapAtlas : public AtlasNode {
public:
    // Null (with a log line) when initWithTileFile fails.
    static TileMapAtlas* create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);

    // Loads the map image, then the tile sheet as an atlas with one quad per
    // cell whose red is not 0, and fills the quads. A map with more tiles than
    // one atlas holds (TextureAtlas::getMaxQuads) draws the first of them,
    // column by column, and logs the rest as not drawn. False, with a log
    // line, when the map is missing, not a 24- or 32-bit true-colour TGA,
    // larger than the image decode limits, or when the sheet cannot be loaded
    // or the tile size is not positive.
    bool initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);

    // The map value (red, green, blue) of the cell; black for a cell outside
    // the map or once the map is released.
    Color3B getTileAt(const Vec2& position) const;
    // Gives a cell that had a tile at load a new value and redraws its quad
    // (red 0 draws tile 0 of the sheet). A cell without a tile is left as it
    // is; a cell outside the map is refused with a log line.
    void setTile(const Color3B& tile, const Vec2& position);
    // Frees the map image; the quads stay, the tile operations do nothing.
    void releaseMap();

    // The map image record (null once released). The node owns it: setting
    // another record frees the one held. Tile operations only read records
    // holding 24-bit pixels.
    TGAImage* getTGAInfo() const { return _TGAInfo; }
    void setTGAInfo(TGAImage* info);

    // Rebuilds every quad from the map, column by column.
    void updateAtlasValues() override;

    // Takes a decoded TGA record and answers it as a map record: 24-bit
    // pixels as they are, 32-bit pixels packed to 24 bits. A failed decode or
    // another depth is freed and answers null, with a log line naming `name`.
    static TGAImage* toMapImage(TGAImage* tga, const std::string& name);

protected:
    TileMapAtlas() = default;
    ~TileMapAtlas() override;

    // False (with a log line) unless the file holds a map this node can read.
    bool loadTGAfile(const std::string& file);
    void calculateItemsToRender();
    // Offset of the cell's pixel, or -1 outside the map or without a map.
    long long cellOffset(const Vec2& position) const;
    void updateAtlasValueAt(int x, int y, const Color3B& value, ssize_t index);

    // "x,y" of a cell -> its quad index.
    ValueMap _posToAtlasIndex;
    int _itemsToRender = 0;
    TGAImage* _TGAInfo = nullptr; // owned
};

} // namespace calyx
