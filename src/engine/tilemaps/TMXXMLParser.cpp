/*
 * Reads TMX map text through a SAX parser into TMXMapInfo and its tileset, layer and object-group
 * records. startElement routes each element to a handler, and textHandler gathers characters only
 * while a Base64 or CSV data element is open. endElement decodes that data, gives layers without
 * data empty cells and, once the map closes, logs cells that no tileset holds. The handlers share
 * parse state: the kind of the last opened element decides where a property goes, the newest
 * tileset, layer, object group or object is the one being filled, and flags track open data and an
 * external tileset file being read. Cell arrays hold one uint32 GID per cell and are capped per
 * layer and per map.
 */
#include "engine/tilemaps/TMXXMLParser.h"

#include "engine/base/Base64.h"
#include "engine/base/Log.h"
#include "engine/base/ZipUtils.h"
#include "engine/core/Director.h"
#include "engine/platform/files/FileUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace calyx {

namespace {

// Attribute pairs as string Values; a repeated name keeps its first value.
ValueMap gatherAttributes(const char** atts)
{
    ValueMap attributes;
    if (!atts)
        return attributes;
    // Stops at the first null name or value, so a trailing name with no value is dropped.
    for (int i = 0; atts[i] && atts[i + 1]; i += 2)
        attributes.emplace(atts[i], Value(atts[i + 1]));
    return attributes;
}

const Value& attribute(const ValueMap& attributes, const char* name)
{
    auto found = attributes.find(name);
    // The reference points into attributes or at Value::Empty, so it is valid only while the map
    // passed in lives.
    return found == attributes.end() ? Value::Empty : found->second;
}

std::string attributeText(const ValueMap& attributes, const char* name)
{
    return attribute(attributes, name).toString();
}

// A decimal integer field of a point list, clamped to int.
long long pointField(const std::string& field)
{
    errno = 0;
    long long value = std::strtoll(field.c_str(), nullptr, 10);
    // Clamping to int keeps the later sum with the group offset inside long long. Example:
    // "99999999999" reads as INT_MAX, and text without digits reads as 0.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return value;
}

// A GID written in decimal: flipped tiles pass the int range, so the text is
// read as unsigned 32-bit; anything else reads as 0, an empty cell.
uint32_t parseGID(const std::string& text)
{
    const char* start = text.c_str();
    // Only spaces are skipped before the digit check, so a sign, a tab or other text gives 0, and
    // "-1" reads as 0 instead of passing through strtoull.
    while (*start == ' ')
        ++start;
    if (*start < '0' || *start > '9')
        return 0;
    errno = 0;
    unsigned long long gid = std::strtoull(start, nullptr, 10);
    // Parsing stops at the first non-digit, so "12abc" gives 12. Example: "2147483649" fits in 32
    // bits and is kept with its high bit; "4294967296" gives 0.
    return errno == ERANGE || gid > UINT32_MAX ? 0 : uint32_t(gid);
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        // Empty pieces are kept: "1,,2" gives "1", "" and "2", and an empty text gives one empty
        // piece.
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return pieces;
}

bool isReadableLayerSize(const Size& size)
{
    // The product is formed in float; a NaN width or height fails every comparison, so it counts
    // as unreadable.
    return size.width >= 0.0f && size.height >= 0.0f
        && double(float(size.width * size.height)) <= double(TMXMapInfo::kMaxLayerCells);
}

// The number of cells of a layer whose size passed isReadableLayerSize.
size_t layerCellCount(const TMXLayerInfo* layer)
{
    // An unreadable size counts as 0 cells, so every allocation and decode below sizes itself from
    // this one value.
    return isReadableLayerSize(layer->_layerSize) ? size_t(float(layer->_layerSize.width * layer->_layerSize.height))
                                                  : 0;
}

// Zero-filled (empty) cells; null with a log line when memory runs out.
uint32_t* allocateCells(size_t cells)
{
    // At least one element is allocated, so a layer of 0 cells still gets a non-null array, and
    // endLayer then sees it as having tiles.
    auto* tiles = static_cast<uint32_t*>(std::calloc(cells ? cells : 1, sizeof(uint32_t)));
    if (!tiles)
        logMessage("TMXMapInfo: no memory for a layer of %zu cells", cells);
    return tiles;
}

} // namespace

// ---- TMXLayerInfo ----

TMXLayerInfo::TMXLayerInfo() = default;

TMXLayerInfo::~TMXLayerInfo()
{
    // Only an array handed over through setTiles is freed here.
    if (_ownsTiles)
        std::free(_tiles);
}

void TMXLayerInfo::setTiles(uint32_t* tiles, size_t count)
{
    // The old array is freed unless the same pointer is passed again; a null array is recorded
    // with a count of 0, and ownership is taken either way.
    if (_ownsTiles && _tiles != tiles)
        std::free(_tiles);
    _tiles = tiles;
    _tileCount = tiles ? count : 0;
    _ownsTiles = true;
}

// ---- TMXTilesetInfo ----

Rect TMXTilesetInfo::getRectForGID(uint32_t gid) const
{
    // The index counts from the tileset's first GID after the flip bits are masked. Example: a
    // 256-pixel-wide image with margin 2, spacing 2 and 32-pixel tiles has a step of 34 and (256 -
    // 4 + 2) / 34 = 7 columns; index 9 lands in column 2, row 1, at x = 2 + 68 = 70 and y = 2 + 34
    // = 36.
    uint32_t index = (gid & kTMXFlippedMask) - uint32_t(_firstGid);
    float stepX = _tileSize.width + float(_spacing);
    // Adding one spacing counts the last column, which has no spacing after it; the clamp to 1
    // keeps the modulo and the division below away from zero.
    int columns = tmxSaturatingInt((_imageSize.width - float(_margin) * 2.0f + float(_spacing)) / stepX);
    if (columns < 1)
        columns = 1;
    float x = float(_margin) + float(index % uint32_t(columns)) * stepX;
    float y = float(_margin) + float(index / uint32_t(columns)) * (_tileSize.height + float(_spacing));
    return Rect(x, y, _tileSize.width, _tileSize.height);
}

// ---- TMXObjectGroup ----

Value TMXObjectGroup::getProperty(const std::string& name) const
{
    auto found = _properties.find(name);
    return found == _properties.end() ? Value() : found->second;
}

// The first map-kind object whose "name" matches is returned as a copy; when nothing matches, the
// result is an empty map, the same as a matching object with no fields.
ValueMap TMXObjectGroup::getObject(const std::string& name) const
{
    for (const Value& object : _objects) {
        if (object.getKind() != Value::Kind::Map)
            continue;
        const ValueMap& map = object.mapRef();
        auto found = map.find("name");
        if (found != map.end() && found->second.toString() == name)
            return map;
    }
    return ValueMap();
}

// ---- TMXMapInfo ----

TMXMapInfo* TMXMapInfo::create(const std::string& tmxFile)
{
    auto* info = new TMXMapInfo();
    // The object is autoreleased on success and released on failure, so a null result leaves
    // nothing behind.
    if (info->initWithTMXFile(tmxFile)) {
        info->autorelease();
        return info;
    }
    info->release();
    return nullptr;
}

TMXMapInfo* TMXMapInfo::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    auto* info = new TMXMapInfo();
    if (info->initWithXML(tmxString, resourcePath)) {
        info->autorelease();
        return info;
    }
    info->release();
    return nullptr;
}

TMXMapInfo::TMXMapInfo() = default;

TMXMapInfo::~TMXMapInfo() = default;

void TMXMapInfo::internalInit(const std::string& tmxFileName, const std::string& resourcePath)
{
    // The file name is resolved to a full path so that pathNextToMap can take its folder.
    if (!tmxFileName.empty())
        _TMXFileName = FileUtils::getInstance()->fullPathForFilename(tmxFileName);
    if (!resourcePath.empty())
        _resourcePath = resourcePath;
    // Every handler reads the state reset below, so internalInit must run before each parse. A
    // first GID of -1 together with _recordFirstGID makes each tileset element use its own
    // firstgid.
    _objectGroups.reserve(4);
    _currentString.clear();
    _storingCharacters = false;
    _layerAttribs = TMXLayerAttribNone;
    _dataAttribs = 0;
    _parentElement = TMXPropertyNone;
    _externalFirstGID = -1;
    _recordFirstGID = true;
    _dataLayer = nullptr;
    _inData = false;
    _inExternalTileset = false;
    _mapCells = 0;
}

bool TMXMapInfo::initWithTMXFile(const std::string& tmxFile)
{
    internalInit(tmxFile, "");
    if (!parseXMLFile(_TMXFileName)) {
        logMessage("TMXMapInfo: cannot read the map \"%s\"", tmxFile.c_str());
        return false;
    }
    return true;
}

bool TMXMapInfo::initWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    internalInit("", resourcePath);
    return parseXMLString(tmxString);
}

bool TMXMapInfo::parseXMLString(const std::string& xmlString)
{
    // Empty text is refused before any parser is set up.
    if (xmlString.empty()) {
        logMessage("TMXMapInfo: the map text is empty");
        return false;
    }
    SAXParser parser;
    parser.init("UTF-8");
    // The parser calls back startElement, endElement and textHandler on this object while parse
    // runs.
    parser.setDelegator(this);
    return parser.parse(xmlString.data(), xmlString.size());
}

bool TMXMapInfo::parseXMLFile(const std::string& xmlFilename)
{
    SAXParser parser;
    parser.init("UTF-8");
    parser.setDelegator(this);
    return parser.parse(FileUtils::getInstance()->fullPathForFilename(xmlFilename));
}

std::string TMXMapInfo::pathNextToMap(const std::string& source) const
{
    // Sources are taken relative to the map file's folder. Example: map "/game/maps/a.tmx" and
    // source "tiles.png" give "/game/maps/tiles.png". A map read from text has no file name, so
    // resourcePath and a slash are used instead, and with neither the source is returned as given.
    // While an external tileset file is parsed, _TMXFileName still names the map, so its image
    // sources also resolve against the map's folder.
    size_t slash = _TMXFileName.rfind('/');
    if (slash != std::string::npos)
        return _TMXFileName.substr(0, slash + 1) + source;
    if (!_resourcePath.empty())
        return _resourcePath + "/" + source;
    return source;
}

ValueMap* TMXMapInfo::lastObject()
{
    // Null unless the newest object group's newest object is a map; properties and point lists
    // attach only to that object.
    TMXObjectGroup* group = _objectGroups.back();
    if (!group || group->getObjects().empty())
        return nullptr;
    Value& object = group->getObjects().back();
    return object.getKind() == Value::Kind::Map ? &object.mapRef() : nullptr;
}

void TMXMapInfo::startElement(void*, const char* name, const char** atts)
{
    // A null element name becomes empty and matches no branch.
    ValueMap attributes = gatherAttributes(atts);
    std::string element = name ? name : "";

    if (element == "map") {
        std::string orientation = attributeText(attributes, "orientation");
        // Any other orientation text leaves _orientation as it was.
        if (orientation == "orthogonal")
            _orientation = TMXOrientationOrtho;
        else if (orientation == "isometric")
            _orientation = TMXOrientationIso;
        else if (orientation == "hexagonal")
            _orientation = TMXOrientationHex;
        else if (orientation == "staggered")
            _orientation = TMXOrientationStaggered;
        _mapSize = Size(attribute(attributes, "width").toFloat(), attribute(attributes, "height").toFloat());
        _tileSize = Size(attribute(attributes, "tilewidth").toFloat(), attribute(attributes, "tileheight").toFloat());
        // Properties that follow are stored as map properties until another element changes the
        // parent kind.
        _parentElement = TMXPropertyMap;
    } else if (element == "tileset") {
        startTileset(attributes);
    } else if (element == "tile") {
        startTile(attributes);
    } else if (element == "layer") {
        startLayer(attributes);
    } else if (element == "objectgroup") {
        auto* group = new TMXObjectGroup();
        group->setGroupName(attributeText(attributes, "name"));
        // x and y are scaled by the map's tile size, so the map element must come first for that
        // size to be set.
        group->setPositionOffset(Vec2(attribute(attributes, "x").toFloat() * _tileSize.width,
            attribute(attributes, "y").toFloat() * _tileSize.height));
        _objectGroups.pushBack(group);
        group->release();
        _parentElement = TMXPropertyObjectGroup;
    } else if (element == "image") {
        // An image belongs to the newest tileset, including one read from an external file.
        TMXTilesetInfo* tileset = _tilesets.back();
        if (!tileset) {
            logMessage("TMXMapInfo: an \"image\" outside any tileset is ignored");
            return;
        }
        tileset->_sourceImage = pathNextToMap(attributeText(attributes, "source"));
    } else if (element == "data") {
        startData(attributes);
    } else if (element == "object") {
        startObject(attributes);
    } else if (element == "property") {
        startProperty(attributes);
    } else if (element == "polygon") {
        startPoints(attributes, "points");
    } else if (element == "polyline") {
        startPoints(attributes, "polylinePoints");
    }
}

void TMXMapInfo::startTileset(const ValueMap& attributes)
{
    std::string source = attributeText(attributes, "source");
    // A tileset with a source is read from its own file, recursively through parseXMLFile, with
    // this element's firstgid carried over.
    if (!source.empty()) {
        // Only one level of external tileset file is followed.
        if (_inExternalTileset) {
            logMessage(
                "TMXMapInfo: the tileset file \"%s\" names another tileset file; it is not followed", source.c_str());
            return;
        }
        std::string path = FileUtils::getInstance()->fullPathForFilename(pathNextToMap(source));
        int firstGid = attribute(attributes, "firstgid").toInt();
        _externalFirstGID = firstGid < 0 ? 0 : firstGid;
        // With _recordFirstGID off, the tileset element inside the file takes its first GID from
        // _externalFirstGID instead of its own attribute.
        _recordFirstGID = false;
        _inExternalTileset = true;
        // The parent kind is restored only when the file fails to parse; after a successful parse
        // it stays as the file's elements left it.
        int savedParent = _parentElement;
        bool parsed = parseXMLFile(path);
        _inExternalTileset = false;
        // A file that is missing or holds no "tileset" never reaches the end tag
        // that would switch the first-GID override off.
        _recordFirstGID = true;
        _externalFirstGID = -1;
        if (!parsed) {
            logMessage("TMXMapInfo: cannot read the tileset file \"%s\"", path.c_str());
            _parentElement = savedParent;
        }
        return;
    }

    auto* tileset = new TMXTilesetInfo();
    tileset->_name = attributeText(attributes, "name");
    if (_recordFirstGID) {
        int firstGid = attribute(attributes, "firstgid").toInt();
        tileset->_firstGid = firstGid < 0 ? 0 : firstGid;
    } else {
        tileset->_firstGid = _externalFirstGID;
        // The override is used once; the tileset's end tag turns _recordFirstGID back on, so later
        // tileset elements read their own firstgid.
        _externalFirstGID = 0;
    }
    tileset->_spacing = attribute(attributes, "spacing").toInt();
    tileset->_margin = attribute(attributes, "margin").toInt();
    // reportUncoveredGIDs treats a tile count of 0 or less as a tileset with no upper bound.
    tileset->_tileCount = attribute(attributes, "tilecount").toInt();
    tileset->_tileSize
        = Size(attribute(attributes, "tilewidth").toFloat(), attribute(attributes, "tileheight").toFloat());
    _tilesets.pushBack(tileset);
    tileset->release();
}

void TMXMapInfo::startTile(const ValueMap& attributes)
{
    if (_parentElement == TMXPropertyLayer) {
        TMXLayerInfo* layer = _layers.back();
        // Filling a cell needs an open data element of this same layer in the plain XML encoding
        // and an allocated array.
        if (!_inData || layer != _dataLayer || !(_dataAttribs & TMXLayerAttribNone) || !layer->_tiles)
            return; // a "tile" outside an XML "data" element has no cell to fill
        // Tile elements past the layer's cell count are dropped without a log line.
        if (size_t(_xmlTileIndex) < layer->getTileCount()) {
            layer->_tiles[_xmlTileIndex] = parseGID(attributeText(attributes, "gid"));
            ++_xmlTileIndex;
        }
        return;
    }
    TMXTilesetInfo* tileset = _tilesets.back();
    if (!tileset) {
        logMessage("TMXMapInfo: a \"tile\" outside any tileset or layer is ignored");
        return;
    }
    // Widening to long long catches sums past int. Example: a first GID of 2147483600 plus id 100
    // is out of range, so the tile is skipped.
    long long gid = (long long)tileset->_firstGid + attribute(attributes, "id").toInt();
    if (gid > INT_MAX || gid < INT_MIN) {
        logMessage("TMXMapInfo: tile id %lld is out of range; its description is ignored", gid);
        // Parent kind None makes the tile's property elements land nowhere.
        _parentElement = TMXPropertyNone;
        return;
    }
    _parentGID = int(gid);
    // The tile's attributes become its property map, and later property elements add to that same
    // map.
    _tileProperties[_parentGID] = Value(attributes);
    _parentElement = TMXPropertyTile;
}

void TMXMapInfo::startLayer(const ValueMap& attributes)
{
    auto* layer = new TMXLayerInfo();
    layer->_name = attributeText(attributes, "name");
    layer->_layerSize = Size(attribute(attributes, "width").toFloat(), attribute(attributes, "height").toFloat());
    const Value& visible = attribute(attributes, "visible");
    // A missing visible attribute means visible, and a missing opacity means 255; a given opacity
    // is scaled from the 0 to 1 range by 255, and only the low byte is kept.
    layer->_visible = visible.isNull() ? true : visible.toBool();
    const Value& opacity = attribute(attributes, "opacity");
    layer->_opacity
        = opacity.isNull() ? 255 : (unsigned char)(tmxSaturatingInt(double(opacity.toFloat() * 255.0f)) & 0xFF);
    layer->_offset = Vec2(attribute(attributes, "x").toFloat(), attribute(attributes, "y").toFloat());
    // A rejected layer stays in the layer list, but its size becomes 0 by 0, so it holds no cells.
    // The first test caps one layer, the second caps the running total of the map.
    if (!isReadableLayerSize(layer->_layerSize)) {
        logMessage("TMXMapInfo: layer \"%s\" of %g x %g tiles is negative, unreadable or past the limit of %zu "
                   "cells; it gets no cells",
            layer->_name.c_str(), double(layer->_layerSize.width), double(layer->_layerSize.height), kMaxLayerCells);
        layer->_layerSize = Size(0.0f, 0.0f);
    } else if (_mapCells + layerCellCount(layer) > kMaxMapCells) {
        logMessage("TMXMapInfo: layer \"%s\" would take the map past the limit of %zu cells; it gets no cells",
            layer->_name.c_str(), kMaxMapCells);
        layer->_layerSize = Size(0.0f, 0.0f);
    }
    // Counted after the checks, so a rejected layer adds 0 to the total.
    _mapCells += layerCellCount(layer);
    _layers.pushBack(layer);
    layer->release();
    _parentElement = TMXPropertyLayer;
}

void TMXMapInfo::startData(const ValueMap& attributes)
{
    TMXLayerInfo* layer = _layers.back();
    // Data is taken only for the newest layer and only when no other data element is open.
    if (!layer || _inData) {
        logMessage("TMXMapInfo: a \"data\" element outside a layer, or inside another, is ignored");
        return;
    }
    std::string encoding = attributeText(attributes, "encoding");
    std::string compression = attributeText(attributes, "compression");
    size_t cells = layerCellCount(layer);
    _inData = true;
    _dataLayer = layer;
    _currentString.clear();
    // The element is decoded by its own bits, so that maps may mix encodings
    // per layer; the public value gathers the bits of every element read.
    if (encoding.empty()) {
        _dataAttribs = TMXLayerAttribNone;
        // Plain XML cells arrive one tile element at a time, so the array is allocated now; Base64
        // and CSV are decoded from the gathered text in endData.
        layer->setTiles(allocateCells(cells), cells);
        _xmlTileIndex = 0;
    } else if (encoding == "base64") {
        _dataAttribs = TMXLayerAttribBase64;
        if (compression == "gzip")
            _dataAttribs |= TMXLayerAttribGzip;
        else if (compression == "zlib")
            _dataAttribs |= TMXLayerAttribZlib;
        _storingCharacters = true;
    } else if (encoding == "csv") {
        _dataAttribs = TMXLayerAttribCSV;
        _storingCharacters = true;
    } else {
        // With no encoding bits set, endData stores nothing and endLayer gives the layer empty
        // cells.
        _dataAttribs = 0;
        logMessage("TMXMapInfo: layer \"%s\" has data in the unknown encoding \"%s\"; its cells stay empty",
            layer->_name.c_str(), encoding.c_str());
    }
    // The CSV bit never enters _layerAttribs.
    _layerAttribs |= _dataAttribs & ~TMXLayerAttribCSV;
}

void TMXMapInfo::startObject(const ValueMap& attributes)
{
    TMXObjectGroup* group = _objectGroups.back();
    if (!group) {
        logMessage("TMXMapInfo: an \"object\" outside any object group is ignored");
        return;
    }
    ValueMap object;
    // Missing attributes are stored as copies of Value::Empty; width and height are then replaced
    // by the scaled numbers below.
    for (const char* key : { "name", "type", "width", "height", "gid" })
        object[key] = attribute(attributes, key);
    // Position and size are read as integers through toInt.
    float x = float(attribute(attributes, "x").toInt());
    float y = float(attribute(attributes, "y").toInt());
    float height = float(attribute(attributes, "height").toInt());
    float width = float(attribute(attributes, "width").toInt());
    float scale = Director::getInstance()->getContentScaleFactor();
    // A scale of zero, a negative scale or NaN is replaced by 1, so the divisions below stay
    // finite.
    if (!(scale > 0.0f))
        scale = 1.0f;
    const Vec2& offset = group->getPositionOffset();
    object["x"] = Value((x + offset.x) / scale);
    // The y axis is turned from a top-left origin to a bottom-left one. Example: a map 10 tiles of
    // 32 pixels high (320), an object at y 40 with height 20, no offset and scale 1 gives y 260.
    object["y"] = Value((_mapSize.height * _tileSize.height - y - offset.y - height) / scale);
    object["width"] = Value(width / scale);
    object["height"] = Value(height / scale);
    group->getObjects().push_back(Value(std::move(object)));
    _parentElement = TMXPropertyObject;
}

void TMXMapInfo::startProperty(const ValueMap& attributes)
{
    std::string name = attributeText(attributes, "name");
    const Value& text = attribute(attributes, "value");
    // Where a property goes depends on the last opened element kind. Map, layer and group
    // properties keep the first value of a repeated name, while object and tile properties are
    // overwritten, so the last value wins.
    switch (_parentElement) {
    case TMXPropertyMap:
        _properties.emplace(name, text);
        break;
    case TMXPropertyLayer:
        if (TMXLayerInfo* layer = _layers.back())
            layer->getProperties().emplace(name, text);
        break;
    case TMXPropertyObjectGroup:
        if (TMXObjectGroup* group = _objectGroups.back())
            group->getProperties().emplace(name, text);
        break;
    case TMXPropertyObject:
        if (ValueMap* object = lastObject())
            (*object)[name] = text;
        break;
    case TMXPropertyTile: {
        Value& tile = _tileProperties[_parentGID];
        // A tile value that is not a map is replaced by an empty map before the property is added.
        if (tile.getKind() != Value::Kind::Map)
            tile = ValueMap();
        tile.mapRef()[name] = text;
        break;
    }
    default:
        break;
    }
}

void TMXMapInfo::startPoints(const ValueMap& attributes, const char* key)
{
    ValueMap* object = lastObject();
    if (!object) {
        logMessage("TMXMapInfo: a point list outside any object is ignored");
        return;
    }
    std::string points = attributeText(attributes, "points");
    if (points.empty())
        return;
    // The group offset is added to every point. Example: "0,0 32,-16" with an offset of (64, 0)
    // gives (64, 0) and (96, -16).
    const Vec2& offset = _objectGroups.back()->getPositionOffset();
    long long offsetX = tmxSaturatingInt(double(offset.x));
    long long offsetY = tmxSaturatingInt(double(offset.y));
    ValueVector list;
    list.reserve(10);
    for (const std::string& piece : split(points, ' ')) {
        std::vector<std::string> fields = split(piece, ',');
        ValueMap point;
        if (!fields.empty())
            point["x"] = Value(tmxSaturatingInt(double(pointField(fields[0]) + offsetX)));
        if (fields.size() > 1)
            point["y"] = Value(tmxSaturatingInt(double(pointField(fields[1]) + offsetY)));
        list.push_back(Value(std::move(point)));
    }
    (*object)[key] = Value(std::move(list));
}

void TMXMapInfo::endElement(void*, const char* name)
{
    std::string element = name ? name : "";
    if (element == "data") {
        // An end tag for data that was ignored at its start does nothing.
        if (_inData)
            endData();
    } else if (element == "layer") {
        endLayer();
        _parentElement = TMXPropertyNone;
    } else if (element == "map") {
        // The check runs once the map closes, when all tilesets and layers are known.
        reportUncoveredGIDs();
        _parentElement = TMXPropertyNone;
    } else if (element == "objectgroup" || element == "object") {
        _parentElement = TMXPropertyNone;
    } else if (element == "tileset") {
        // Ends the first-GID override of an external tileset file at its first closing tileset.
        _recordFirstGID = true;
    }
}

void TMXMapInfo::endData()
{
    // The data state is cleared before decoding, so every early return leaves the parser outside
    // any data element.
    TMXLayerInfo* layer = _dataLayer;
    _inData = false;
    _dataLayer = nullptr;
    _storingCharacters = false;
    if (_dataAttribs & TMXLayerAttribBase64) {
        unsigned char* decoded = nullptr;
        int decodedLength = base64DecodeAlloc(reinterpret_cast<const unsigned char*>(_currentString.data()),
            (unsigned int)_currentString.size(), &decoded);
        _currentString.clear();
        // A failed decode leaves the array unset, and endLayer later fills the layer with empty
        // cells.
        if (!decoded) {
            logMessage(
                "TMXMapInfo: layer \"%s\" holds data that is not Base64; its cells stay empty", layer->_name.c_str());
            return;
        }
        if (_dataAttribs & (TMXLayerAttribGzip | TMXLayerAttribZlib)) {
            size_t cells = layerCellCount(layer);
            // The inflated size is expected to be four bytes per cell and serves as both the size
            // hint and the cap. Example: a 10 by 10 layer expects 400 bytes. A layer of 0 cells
            // skips inflating, so it is logged and left for endLayer.
            ssize_t expected = ssize_t(cells * sizeof(uint32_t));
            unsigned char* inflated = nullptr;
            ssize_t inflatedLength = 0;
            if (expected > 0)
                inflatedLength = inflateMemoryWithHint(decoded, decodedLength, &inflated, expected, expected);
            std::free(decoded);
            if (!inflated) {
                logMessage("TMXMapInfo: layer \"%s\" holds compressed data that does not inflate to at most %zd "
                           "bytes; its cells stay empty",
                    layer->_name.c_str(), expected);
                return;
            }
            storeLayerBytes(layer, inflated, size_t(inflatedLength));
            std::free(inflated);
        } else {
            storeLayerBytes(layer, decoded, size_t(decodedLength));
            std::free(decoded);
        }
    } else if (_dataAttribs & TMXLayerAttribCSV) {
        storeLayerCSV(layer);
        _currentString.clear();
    } else if (_dataAttribs & TMXLayerAttribNone) {
        // Plain XML cells were already written by startTile; only the index is reset.
        _xmlTileIndex = 0;
    }
}

void TMXMapInfo::endLayer()
{
    TMXLayerInfo* layer = _layers.back();
    // A layer that already has an array, even an empty or partial one, keeps it.
    if (!layer || layer->_tiles)
        return;
    // A layer without readable data is all empty cells.
    size_t cells = layerCellCount(layer);
    layer->setTiles(allocateCells(cells), cells);
}

// Little-endian GIDs, row-major from the top-left cell, into an array of
// exactly width x height cells: short data leaves the rest empty, extra data
// is dropped.
void TMXMapInfo::storeLayerBytes(TMXLayerInfo* layer, const unsigned char* bytes, size_t length)
{
    size_t cells = layerCellCount(layer);
    uint32_t* tiles = allocateCells(cells);
    if (!tiles)
        return;
    // Example: 3 cells and 10 bytes give 2 whole GIDs; a line is logged, cells 0 and 1 are filled,
    // and cell 2 stays empty.
    size_t given = length / 4;
    if (length % 4 != 0 || given != cells)
        logMessage("TMXMapInfo: layer \"%s\" holds %zu bytes of data for %zu cells; missing cells are empty, "
                   "extra bytes are dropped",
            layer->_name.c_str(), length, cells);
    size_t count = given < cells ? given : cells;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* b = bytes + i * 4;
        // Bytes 05 01 00 00 give 5 + 256 = 261.
        tiles[i] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    layer->setTiles(tiles, cells);
}

void TMXMapInfo::storeLayerCSV(TMXLayerInfo* layer)
{
    size_t cells = layerCellCount(layer);
    uint32_t* tiles = allocateCells(cells);
    if (!tiles)
        return;
    size_t count = 0;
    bool malformed = false;
    const char* text = _currentString.c_str();
    // Each field is a decimal GID between commas, with whitespace around it skipped. Example:
    // "1,2,\n" gives 2 GIDs, since a trailing comma adds no cell, while "1,,2" gives 3 with the
    // middle cell 0 and the data marked malformed.
    while (*text) {
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
            ++text;
        if (!*text)
            break;
        char* end = nullptr;
        errno = 0;
        // A field that starts with anything but a digit, such as "-", reads as 0 without calling
        // strtoull.
        unsigned long long gid = (*text >= '0' && *text <= '9') ? std::strtoull(text, &end, 10) : 0;
        if (!end || end == text || errno == ERANGE || gid > UINT32_MAX) {
            malformed = true;
            gid = 0;
            // The unreadable field is skipped up to the next comma, and it still counts as one
            // cell.
            end = const_cast<char*>(text);
            while (*end && *end != ',')
                ++end;
        }
        // Counting goes on past the array, so the log line reports the real number of GIDs.
        if (count < cells)
            tiles[count] = uint32_t(gid);
        ++count;
        text = end;
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
            ++text;
        if (*text == ',')
            ++text;
        else if (*text) {
            // Text after a number, as in "12x", keeps 12 in the cell but marks the data malformed.
            malformed = true;
            while (*text && *text != ',')
                ++text;
            if (*text == ',')
                ++text;
        }
    }
    if (malformed)
        logMessage("TMXMapInfo: layer \"%s\" holds comma-separated data that is not a list of GIDs; unreadable "
                   "cells are empty",
            layer->_name.c_str());
    if (count != cells)
        logMessage("TMXMapInfo: layer \"%s\" holds %zu GIDs for %zu cells; missing cells are empty, extra GIDs are "
                   "dropped",
            layer->_name.c_str(), count, cells);
    layer->setTiles(tiles, cells);
}

// A cell whose GID no tileset holds (below every first GID, or past the
// declared tile count of the tileset it would fall in) has no tile to show;
// the map still loads, with one line per layer that holds such cells.
void TMXMapInfo::reportUncoveredGIDs() const
{
    // (first GID, declared tile count), ordered by first GID.
    std::vector<std::pair<uint32_t, int>> ranges;
    for (TMXTilesetInfo* tileset : _tilesets)
        ranges.emplace_back(uint32_t(tileset->_firstGid), tileset->_tileCount);
    // Sorting pairs orders equal first GIDs by tile count, so upper_bound picks the largest count
    // among them.
    std::sort(ranges.begin(), ranges.end());
    auto holds = [&ranges](uint32_t gid) {
        // The tileset with the highest first GID at or below the GID.
        auto after = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(gid, INT_MAX));
        if (after == ranges.begin())
            return false;
        const auto& owner = *(after - 1);
        // Example: ranges (1, 64) and (65, 0). GID 64 falls in (1, 64), and 63 < 64, so it is
        // held; GID 70 falls in (65, 0), whose count of 0 holds anything; with no range starting
        // at or below the GID, it is not held.
        return owner.second <= 0 || gid - owner.first < uint32_t(owner.second);
    };
    for (TMXLayerInfo* layer : _layers) {
        size_t uncovered = 0;
        for (size_t i = 0; layer->_tiles && i < layer->getTileCount(); ++i) {
            // Flip bits are masked before the lookup; GID 0 is an empty cell and is never counted.
            uint32_t gid = layer->_tiles[i] & kTMXFlippedMask;
            if (gid != 0 && !holds(gid))
                ++uncovered;
        }
        if (uncovered > 0)
            logMessage(
                "TMXMapInfo: layer \"%s\" has %zu cells whose GID no tileset holds", layer->_name.c_str(), uncovered);
    }
}

void TMXMapInfo::textHandler(void*, const char* s, int len)
{
    // Text may arrive in several calls for one element, so each chunk is appended until endData
    // clears it.
    if (_storingCharacters && s && len > 0)
        _currentString.append(s, size_t(len));
}

} // namespace calyx
