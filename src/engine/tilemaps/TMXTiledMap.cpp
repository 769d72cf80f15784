/*
 * Turns parsed TMX data into a scene node. The factories allocate through a local subclass, run
 * one of the two init methods and return an autoreleased map, or null after releasing it. Both
 * init methods parse with TMXMapInfo and hand the result to buildWithMapInfo. That method copies
 * the map-level data, picks a tileset for each layer and adds a TMXLayer child for each visible
 * layer that fits a shared quad budget, widening the content size to cover every added layer. The
 * lookups afterwards read either those children or the copied data.
 */
#include "engine/tilemaps/TMXTiledMap.h"

#include "engine/base/Log.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/tilemaps/TMXLayer.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace calyx {

namespace {

// Both factories end here: a null allocation stays null, a failed init drops the only reference so
// the map is freed, and a built map is autoreleased, so a caller that keeps it must retain it.
TMXTiledMap* finish(TMXTiledMap* map, bool initialised)
{
    if (!map)
        return nullptr;
    if (!initialised) {
        map->release();
        return nullptr;
    }
    map->autorelease();
    return map;
}

} // namespace

// The constructor is protected: a local subclass lets the factories allocate.
struct TMXTiledMapAllocator : TMXTiledMap {
    static TMXTiledMap* make() { return new (std::nothrow) TMXTiledMapAllocator(); }
};

TMXTiledMap* TMXTiledMap::create(const std::string& tmxFile)
{
    TMXTiledMap* map = TMXTiledMapAllocator::make();
    return finish(map, map && map->initWithTMXFile(tmxFile));
}

TMXTiledMap* TMXTiledMap::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    TMXTiledMap* map = TMXTiledMapAllocator::make();
    return finish(map, map && map->initWithXML(tmxString, resourcePath));
}

TMXTiledMap::TMXTiledMap() = default;
TMXTiledMap::~TMXTiledMap() = default;

bool TMXTiledMap::initWithTMXFile(const std::string& tmxFile)
{
    // Zero content size is the starting point that buildWithMapInfo widens layer by layer.
    setContentSize(Size());
    TMXMapInfo* mapInfo = TMXMapInfo::create(tmxFile);
    if (!mapInfo) {
        logMessage("TMXTiledMap: cannot read the map '%s'", tmxFile.c_str());
        return false;
    }
    buildWithMapInfo(mapInfo);
    return true;
}

bool TMXTiledMap::initWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    setContentSize(Size());
    TMXMapInfo* mapInfo = TMXMapInfo::createWithXML(tmxString, resourcePath);
    if (!mapInfo) {
        logMessage("TMXTiledMap: cannot read the map text");
        return false;
    }
    buildWithMapInfo(mapInfo);
    return true;
}

// Tilesets are tried from the last to the first, and the first one that some non-empty cell
// reaches, with its flip bits masked, is returned. Example: with first GIDs 1 and 65 and cells
// holding 0, 3 and 10, the result is tileset 1, since no cell reaches 65; a single cell of 70
// would give tileset 65. A layer whose cells are all 0 gives null.
TMXTilesetInfo* TMXTiledMap::tilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    const uint32_t* tiles = layerInfo->_tiles;
    if (!tiles)
        return nullptr;
    const size_t count = layerInfo->getTileCount();
    const Vector<TMXTilesetInfo*>& tilesets = mapInfo->getTilesets();
    for (auto it = tilesets.rbegin(); it != tilesets.rend(); ++it) {
        TMXTilesetInfo* tileset = *it;
        if (!tileset)
            continue;
        const bool reached = std::any_of(tiles, tiles + count, [tileset](uint32_t gid) {
            // Widening both sides to int64 compares the unsigned GID and the first GID as plain
            // numbers.
            return gid != 0 && int64_t(gid & kTMXFlippedMask) >= int64_t(tileset->_firstGid);
        });
        if (reached)
            return tileset;
    }
    return nullptr;
}

void TMXTiledMap::buildWithMapInfo(TMXMapInfo* mapInfo)
{
    _mapSize = mapInfo->getMapSize();
    _tileSize = mapInfo->getTileSize();
    _mapOrientation = mapInfo->getOrientation();
    _objectGroups = mapInfo->getObjectGroups();
    _properties = mapInfo->getProperties();
    _tileProperties = mapInfo->getTileProperties();

    // Counts only added layers; each one uses it as both its z-order and its tag.
    int index = 0;
    // The layers draw from one budget of quads: a layer that would take the
    // map past it is left out, and the later ones may still fit.
    size_t drawn = 0;
    for (TMXLayerInfo* layerInfo : mapInfo->getLayers()) {
        if (!layerInfo || !layerInfo->_visible)
            continue;
        TMXTilesetInfo* tileset = tilesetForLayer(layerInfo, mapInfo);
        const size_t tiles = TMXLayer::countDrawnTiles(tileset, layerInfo);
        // Example with a budget of 100 tiles: after 60 are drawn, a layer of 50 is left out and a
        // later layer of 30 is added, reaching 90. The test applies only to layers that fit the
        // budget by themselves.
        if (tiles <= TMXLayer::kMaxDrawnTiles && drawn + tiles > TMXLayer::kMaxDrawnTiles) {
            logMessage("TMXTiledMap: layer '%s' of %d x %d cells would draw %zu tiles, taking the map's quads past the "
                       "budget of %zu MiB; it is left out",
                layerInfo->_name.c_str(), tmxSaturatingInt(layerInfo->_layerSize.width),
                tmxSaturatingInt(layerInfo->_layerSize.height), tiles, TMXLayer::kMaxQuadBytes >> 20);
            continue;
        }
        TMXLayer* layer = TMXLayer::create(tileset, layerInfo, mapInfo);
        if (!layer) {
            logMessage("TMXTiledMap: layer '%s' is left out", layerInfo->_name.c_str());
            continue;
        }
        layer->setupTiles();
        // The budget is charged with the quads the atlas holds after setupTiles, not with the
        // estimate from countDrawnTiles; a layer without an atlas adds nothing.
        drawn += size_t(layer->getTextureAtlas() ? layer->getTextureAtlas()->getTotalQuads() : 0);
        // Layers are tile batches: they join the map as plain nodes.
        Node::addChild(layer, index, index);
        const Size mine = getContentSize();
        const Size theirs = layer->getContentSize();
        // Layers share the origin, so the map's size is the largest width and the largest height
        // over all added layers.
        setContentSize(Size(std::max(mine.width, theirs.width), std::max(mine.height, theirs.height)));
        ++index;
    }
}

TMXLayer* TMXTiledMap::getLayer(const std::string& layerName) const
{
    // Children are searched in order, and any child that is not a TMXLayer is skipped.
    for (Node* child : _children) {
        auto* layer = dynamic_cast<TMXLayer*>(child);
        if (layer && layer->getLayerName() == layerName)
            return layer;
    }
    return nullptr;
}

TMXObjectGroup* TMXTiledMap::getObjectGroup(const std::string& groupName) const
{
    for (TMXObjectGroup* group : _objectGroups) {
        if (group && group->getGroupName() == groupName)
            return group;
    }
    return nullptr;
}

Value TMXTiledMap::getProperty(const std::string& propertyName) const
{
    auto found = _properties.find(propertyName);
    return found == _properties.end() ? Value() : found->second;
}

Value TMXTiledMap::getPropertiesForGID(int gid) const
{
    // The key is matched exactly; the parser stores tile properties under the tileset's first GID
    // plus the tile id.
    auto found = _tileProperties.find(gid);
    return found == _tileProperties.end() ? Value() : found->second;
}

bool TMXTiledMap::getPropertiesForGID(int gid, Value** value)
{
    auto found = _tileProperties.find(gid);
    if (found == _tileProperties.end())
        return false;
    if (value)
        *value = &found->second;
    return true;
}

std::string TMXTiledMap::getDescription() const
{
    char text[80];
    std::snprintf(text, sizeof text, "<TMXTiledMap | Tag = %d, Layers = %d", _tag, int(_children.size()));
    return text;
}

} // namespace calyx
