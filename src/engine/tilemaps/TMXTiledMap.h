#pragma once

// The node a game puts into its scene for a TMX map: it keeps the map-level
// data (sizes, orientation, object groups, properties, per-GID tile
// properties) and has one TMXLayer child per visible layer.

#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"
#include "engine/scene/Node.h"
#include "engine/tilemaps/TMXXMLParser.h"

#include <string>

namespace calyx {

class TMXLayer;

class TMXTiledMap : public Node {
public:
    // Null (logged) when the file cannot be read or parsed.
    static TMXTiledMap* create(const std::string& tmxFile);
    // Null (logged) when the text cannot be parsed; resourcePath is the folder
    // that tileset images are named from.
    static TMXTiledMap* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);

    // The first layer child with that name, or null.
    TMXLayer* getLayer(const std::string& layerName) const;
    // The first object group with that name, or null.
    TMXObjectGroup* getObjectGroup(const std::string& groupName) const;
    // A copy of the map property, or a null Value.
    Value getProperty(const std::string& propertyName) const;
    // A copy of the tile's property map (as a Value), or a null Value.
    Value getPropertiesForGID(int gid) const;
    // False when the tile has no properties; otherwise points value at the
    // stored Value (valid while the map lives and its tile properties stay).
    bool getPropertiesForGID(int gid, Value** value);

    const Size& getMapSize() const { return _mapSize; }
    void setMapSize(const Size& size) { _mapSize = size; }
    const Size& getTileSize() const { return _tileSize; }
    void setTileSize(const Size& size) { _tileSize = size; }
    int getMapOrientation() const { return _mapOrientation; }
    void setMapOrientation(int orientation) { _mapOrientation = orientation; }
    const Vector<TMXObjectGroup*>& getObjectGroups() const { return _objectGroups; }
    Vector<TMXObjectGroup*>& getObjectGroups() { return _objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { _objectGroups = groups; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    const ValueMapIntKey& getTileProperties() const { return _tileProperties; }

    // "<TMXTiledMap | Tag = %d, Layers = %d" with the tag and child count.
    std::string getDescription() const override;

protected:
    TMXTiledMap();
    ~TMXTiledMap() override;

private:
    void buildWithMapInfo(TMXMapInfo* mapInfo);
    // The tileset drawing the layer's tiles: the last one whose first GID some
    // non-empty cell reaches; null for a layer without tiles.
    static TMXTilesetInfo* tilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    Size _mapSize;
    Size _tileSize;
    int _mapOrientation = TMXOrientationOrtho;
    Vector<TMXObjectGroup*> _objectGroups;
    ValueMap _properties;
    ValueMapIntKey _tileProperties;
};

} // namespace calyx
