#pragma once

// One tile layer of a TMX map: a sprite batch node over the layer's tileset
// texture. Every non-empty cell is one quad of the batch node's atlas, written
// through a single reused sprite; a real sprite child exists for a cell only
// once a caller asks for it with getTileAt.

#include "engine/base/Value.h"
#include "engine/math/Geometry.h"
#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/scene/SpriteBatchNode.h"
#include "engine/tilemaps/TMXXMLParser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calyx {

class Sprite;

// Tile coordinates are (x, y) with x to the right and y downward in map rows
// (row 0 is the top row of the map data); the cell number is x + y × width.
//
// Tile operations check their coordinates and the presence of the map data:
// a cell outside the layer, or any cell after releaseMap, reads as empty
// (0, null) and ignores writes with a log line. A layer whose cells are all
// empty has no tileset and no texture: it draws nothing and refuses tile
// writes. A layer draws all its tiles from one atlas, so at most
// TextureAtlas::getMaxQuads() of them (kMaxQuads where the GL context lacks
// 32-bit indices); cells past that stay in the data undrawn (logged once).
// The atlas is sized once, for the tiles the layer draws, and a layer whose
// quads would take more than kMaxQuadBytes is refused (see create).
// Main thread only.
class TMXLayer : public SpriteBatchNode {
public:
    // What the quads of one layer, and of all layers of one map together, may
    // take: each drawn tile is a quad and six 32-bit indices in the atlas
    // (120 bytes; the GL driver holds a copy of both), so 256 MiB is
    // 2,236,962 tiles, a 1,495 x 1,495 layer with every cell filled.
    static constexpr size_t kMaxQuadBytes = size_t(256) << 20;
    static constexpr size_t kQuadBytesPerTile = sizeof(TexturedQuad) + 6 * sizeof(uint32_t);
    static constexpr size_t kMaxDrawnTiles = kMaxQuadBytes / kQuadBytesPerTile;

    // The number of quads a layer made from these records would hold: its
    // cells whose id the tileset draws, at most TextureAtlas::getMaxQuads().
    static size_t countDrawnTiles(const TMXTilesetInfo* tilesetInfo, const TMXLayerInfo* layerInfo);

    // Null when the layer cannot be initialised (the tileset image cannot be
    // loaded, or its quads would pass kMaxQuadBytes: logged with the layer's
    // name and size). A layer that initialises takes over the record's GID array
    // (the record's ownsTiles is cleared). A null tileset makes a layer with
    // no texture.
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    // Reads the layer's internal properties and writes one quad per drawable
    // cell, in cell order.
    void setupTiles();

    // The sprite of the tile at the cell, made on first request; null for an
    // empty cell, a cell outside the layer or a tile that is not drawn (its id
    // lies below the tileset's first GID).
    Sprite* getTileAt(const Vec2& tileCoordinate);
    // The tile id at the cell (0 when empty or outside); flags, when given,
    // receives the flip bits.
    uint32_t getTileGIDAt(const Vec2& tileCoordinate, uint32_t* flags = nullptr) const;
    // Replaces the tile (gid 0 removes it); flags are the flip bits to store
    // with it.
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate, uint32_t flags);
    void removeTileAt(const Vec2& tileCoordinate);
    // The cell's bottom-left corner in the layer's points.
    Vec2 getPositionAt(const Vec2& tileCoordinate) const;
    // A copy of the layer property, or a null Value.
    Value getProperty(const std::string& propertyName) const;
    // Frees the GID and atlas-index arrays; the tile operations then answer
    // empty and ignore writes.
    void releaseMap();

    const std::string& getLayerName() const { return _layerName; }
    void setLayerName(const std::string& layerName) { _layerName = layerName; }
    const Size& getLayerSize() const { return _layerSize; }
    void setLayerSize(const Size& size) { _layerSize = size; }
    const Size& getMapTileSize() const { return _mapTileSize; }
    void setMapTileSize(const Size& size) { _mapTileSize = size; }
    // The GID array, null after releaseMap; getTileCount entries.
    uint32_t* getTiles() const { return _tiles; }
    size_t getTileCount() const { return _tileCount; }
    // Takes over a malloc'ed array of count GIDs (the old one is freed); only
    // the first count cells of the layer can then hold tiles.
    void setTiles(uint32_t* tiles, size_t count);
    TMXTilesetInfo* getTileSet() const { return _tileSet; }
    void setTileSet(TMXTilesetInfo* info);
    int getLayerOrientation() const { return _layerOrientation; }
    void setLayerOrientation(int orientation) { _layerOrientation = orientation; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    // For each atlas quad in order, the cell it draws (ascending).
    const std::vector<int>& getAtlasIndexArray() const { return _atlasIndexArray; }
    int getVertexZValue() const { return _vertexZValue; }
    bool isUsingAutomaticVertexZ() const { return _useAutomaticVertexZ; }

    // Tiles join the layer only through setTileGID: these log and do nothing.
    using SpriteBatchNode::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    // A tile sprite's cell becomes empty and its quad goes.
    void removeChild(Node* child, bool cleanup = true) override;
    // Every tile sprite goes as removeChild takes it; the other tiles stay.
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Tile quads stay in cell order whatever the sprites' local Z: only the
    // child list is sorted.
    void sortAllChildren() override;
    // "<TMXLayer | tag = %d, size = %d,%d>" with the map tile size.
    std::string getDescription() const override;

protected:
    TMXLayer();
    ~TMXLayer() override;

private:
    // The cell number of an in-range coordinate, or -1 (logged when `what`).
    ssize_t cellIndex(const Vec2& tileCoordinate, const char* what) const;
    // The position of the cell in the atlas-index array, or -1 when it has no quad.
    ssize_t atlasIndexForCell(int z) const;
    // The first atlas index whose cell lies after z.
    ssize_t atlasIndexAfterCell(int z) const;
    bool drawsGID(uint32_t gid) const;
    // The cells setupTiles visits: the layer's, within its GID array.
    size_t cellsToSetUp() const;
    Rect rectForGID(uint32_t gid) const;
    Sprite* reusedTileWithRect(const Rect& rect);
    void setupTileSprite(Sprite* sprite, const Vec2& position, uint32_t gid) const;
    float vertexZForPosition(const Vec2& position) const;
    // False when the atlas cannot take another quad.
    bool appendTileForGID(uint32_t gid, const Vec2& position, int z);
    // Grows a full atlas by a third, at most to its bound (tile edits only:
    // setupTiles sizes the atlas once for the whole layer).
    void makeRoomForQuad();
    void insertTileForGID(uint32_t gid, const Vec2& position, int z);
    void updateTileForGID(uint32_t gid, const Vec2& position, int z);
    void parseInternalProperties();
    void shiftChildAtlasIndexes(ssize_t from, ssize_t delta);

    std::string _layerName;
    unsigned char _opacity = 0;
    int _vertexZValue = 0;
    bool _useAutomaticVertexZ = false;
    Sprite* _reusedTile = nullptr; // retained
    std::vector<int> _atlasIndexArray;
    float _contentScaleFactor = 1.0f;
    Size _layerSize;
    Size _mapTileSize;
    uint32_t* _tiles = nullptr; // owned, malloc'ed
    size_t _tileCount = 0;
    TMXTilesetInfo* _tileSet = nullptr; // retained
    int _layerOrientation = TMXOrientationOrtho;
    ValueMap _properties;
};

} // namespace calyx
