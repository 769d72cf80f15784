#pragma once

// Plain records of a TMX tile map (the Tiled editor's XML format) and the
// event-driven parser that fills them. The tiled-map node turns the records
// into layers it draws.

#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "engine/platform/xml/SAXParser.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace calyx {

enum TMXOrientation : int {
    TMXOrientationOrtho = 0,
    TMXOrientationHex = 1,
    TMXOrientationIso = 2,
    TMXOrientationStaggered = 3,
};

// The element that receives "property" children.
enum TMXParentElement : int {
    TMXPropertyNone = 0,
    TMXPropertyMap = 1,
    TMXPropertyLayer = 2,
    TMXPropertyObjectGroup = 3,
    TMXPropertyObject = 4,
    TMXPropertyTile = 5,
};

// Encoding of a layer's "data" element (bit flags).
enum TMXLayerAttrib : int {
    TMXLayerAttribNone = 1 << 0, // tiles as "tile" elements
    TMXLayerAttribBase64 = 1 << 1,
    TMXLayerAttribGzip = 1 << 2,
    TMXLayerAttribZlib = 1 << 3,
    TMXLayerAttribCSV = 1 << 4, // comma-separated GIDs
};

// Tile values: the low 29 bits are the global tile id, the top three flip flags.
constexpr uint32_t kTMXTileHorizontalFlag = 0x80000000u;
constexpr uint32_t kTMXTileVerticalFlag = 0x40000000u;
constexpr uint32_t kTMXTileDiagonalFlag = 0x20000000u;
constexpr uint32_t kTMXFlippedAllFlags = 0xE0000000u;
constexpr uint32_t kTMXFlippedMask = 0x1FFFFFFFu;

// Float to int with the bounds of int; NaN reads as 0.
inline int tmxSaturatingInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

// One tile layer. Once its end tag is read, `tiles` holds layerSize width x
// height GIDs (missing or unreadable cells are 0, empty); a layer refused for
// its size has size (0, 0). `tiles` stays null only when the document ends
// inside the layer or memory runs out.
class TMXLayerInfo : public Ref {
public:
    TMXLayerInfo();
    ~TMXLayerInfo() override;

    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }

    // The number of GIDs `tiles` holds: layerSize width x height truncated.
    size_t getTileCount() const { return _tileCount; }
    // Takes over a malloc'ed array of count GIDs (freed first if owned).
    void setTiles(uint32_t* tiles, size_t count);

    ValueMap _properties;
    std::string _name;
    Size _layerSize;
    uint32_t* _tiles = nullptr;
    bool _visible = true;
    unsigned char _opacity = 255;
    bool _ownsTiles = true;
    Vec2 _offset;

private:
    size_t _tileCount = 0;
};

class TMXTilesetInfo : public Ref {
public:
    // The tile's rectangle in image pixels; an image narrower than one tile
    // counts as one column.
    Rect getRectForGID(uint32_t gid) const;

    std::string _name;
    int _firstGid = 0;
    Size _tileSize;
    int _spacing = 0;
    int _margin = 0;
    std::string _sourceImage;
    Size _imageSize;
    // The "tilecount" the tileset declares, or 0 when it declares none; only
    // used to find GIDs that no tileset holds.
    int _tileCount = 0;
};

class TMXObjectGroup : public Ref {
public:
    const std::string& getGroupName() const { return _groupName; }
    void setGroupName(const std::string& name) { _groupName = name; }
    const Vec2& getPositionOffset() const { return _positionOffset; }
    void setPositionOffset(const Vec2& offset) { _positionOffset = offset; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    ValueVector& getObjects() { return _objects; }
    void setObjects(const ValueVector& objects) { _objects = objects; }

    // A copy of the named property, or a null Value.
    Value getProperty(const std::string& name) const;
    // A copy of the first object whose "name" reads as the name, or an empty map.
    ValueMap getObject(const std::string& name) const;

private:
    std::string _groupName;
    Vec2 _positionOffset;
    ValueMap _properties;
    ValueVector _objects;
};

// Parses one TMX map (and the external ".tsx" tilesets it names) into records.
// Malformed input logs a line and leaves the records it could not fill empty.
class TMXMapInfo : public Ref, public SAXDelegator {
public:
    // Layers larger than this many cells are refused (a bound on the memory a
    // map can make the parser allocate).
    static constexpr size_t kMaxLayerCells = size_t(1) << 24;
    // All layers of one map together stay within this many cells.
    static constexpr size_t kMaxMapCells = size_t(1) << 25;

    static TMXMapInfo* create(const std::string& tmxFile);
    static TMXMapInfo* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    TMXMapInfo();
    ~TMXMapInfo() override;

    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);
    bool parseXMLFile(const std::string& xmlFilename);
    bool parseXMLString(const std::string& xmlString);

    int getOrientation() const { return _orientation; }
    void setOrientation(int orientation) { _orientation = orientation; }
    const Size& getMapSize() const { return _mapSize; }
    void setMapSize(const Size& size) { _mapSize = size; }
    const Size& getTileSize() const { return _tileSize; }
    void setTileSize(const Size& size) { _tileSize = size; }
    Vector<TMXLayerInfo*>& getLayers() { return _layers; }
    void setLayers(const Vector<TMXLayerInfo*>& layers) { _layers = layers; }
    Vector<TMXTilesetInfo*>& getTilesets() { return _tilesets; }
    void setTilesets(const Vector<TMXTilesetInfo*>& tilesets) { _tilesets = tilesets; }
    Vector<TMXObjectGroup*>& getObjectGroups() { return _objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { _objectGroups = groups; }
    int getParentElement() const { return _parentElement; }
    void setParentElement(int element) { _parentElement = element; }
    int getParentGID() const { return _parentGID; }
    void setParentGID(int gid) { _parentGID = gid; }
    // TMXLayerAttrib bits: 1 after init, then the bits of every "data"
    // element read so far ORed in (comma-separated data adds none). Decoding
    // goes by each element's own bits, not by this value.
    int getLayerAttribs() const { return _layerAttribs; }
    void setLayerAttribs(int attribs) { _layerAttribs = attribs; }
    bool isStoringCharacters() const { return _storingCharacters; }
    void setStoringCharacters(bool storing) { _storingCharacters = storing; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    ValueMapIntKey& getTileProperties() { return _tileProperties; }
    void setTileProperties(const ValueMapIntKey& properties) { _tileProperties = properties; }
    const std::string& getCurrentString() const { return _currentString; }
    void setCurrentString(const std::string& text) { _currentString = text; }
    const std::string& getTMXFileName() const { return _TMXFileName; }
    void setTMXFileName(const std::string& fileName) { _TMXFileName = fileName; }

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* s, int len) override;

private:
    void internalInit(const std::string& tmxFileName, const std::string& resourcePath);
    std::string pathNextToMap(const std::string& source) const;
    void startTileset(const ValueMap& attributes);
    void startTile(const ValueMap& attributes);
    void startLayer(const ValueMap& attributes);
    void startData(const ValueMap& attributes);
    void startObject(const ValueMap& attributes);
    void startProperty(const ValueMap& attributes);
    void startPoints(const ValueMap& attributes, const char* key);
    void endData();
    void endLayer();
    void storeLayerBytes(TMXLayerInfo* layer, const unsigned char* bytes, size_t length);
    void storeLayerCSV(TMXLayerInfo* layer);
    void reportUncoveredGIDs() const;
    ValueMap* lastObject();

    int _orientation = TMXOrientationOrtho;
    Size _mapSize;
    Size _tileSize;
    Vector<TMXLayerInfo*> _layers;
    Vector<TMXTilesetInfo*> _tilesets;
    Vector<TMXObjectGroup*> _objectGroups;
    int _parentElement = TMXPropertyNone;
    int _parentGID = 0;
    int _layerAttribs = 0;
    bool _storingCharacters = false;
    ValueMap _properties;
    int _xmlTileIndex = 0;
    std::string _TMXFileName;
    std::string _resourcePath;
    std::string _currentString;
    ValueMapIntKey _tileProperties;
    int _externalFirstGID = -1;
    bool _recordFirstGID = true;
    // The encoding bits of the last "data" element alone.
    int _dataAttribs = 0;
    // The layer the open "data" element fills, and whether one is open.
    TMXLayerInfo* _dataLayer = nullptr;
    bool _inData = false;
    // Set while an external tileset file is read: it may not name another.
    bool _inExternalTileset = false;
    // Cells given to the layers read since the last init.
    size_t _mapCells = 0;
};

} // namespace calyx
