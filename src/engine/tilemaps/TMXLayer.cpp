#include "engine/tilemaps/TMXLayer.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace calyx {

namespace {

// Whether the whole part of v is odd; sizes and coordinates may come from
// scripts, so NaN and huge values must not reach an int conversion.
bool isOdd(float v)
{
    return std::isfinite(v) && std::fmod(std::trunc(v), 2.0f) != 0.0f;
}

// The cells of a layer of this size that its GID array holds.
size_t cellsOf(const Size& layerSize, size_t tileCount)
{
    const int width = tmxSaturatingInt(layerSize.width);
    const int height = tmxSaturatingInt(layerSize.height);
    if (width <= 0 || height <= 0)
        return 0;
    return std::min(tileCount, size_t(width) * size_t(height));
}

// The cells whose id the tileset draws (not empty, not below its first GID).
size_t countDrawn(const uint32_t* tiles, size_t cells, const TMXTilesetInfo* tileset)
{
    if (!tiles || !tileset)
        return 0;
    const int64_t firstGid = tileset->_firstGid;
    size_t drawn = 0;
    for (size_t z = 0; z < cells; ++z) {
        const uint32_t gid = tiles[z];
        drawn += gid != 0 && int64_t(gid & kTMXFlippedMask) >= firstGid;
    }
    return drawn;
}

size_t mebibytes(size_t bytes)
{
    return (bytes + (size_t(1) << 20) - 1) >> 20;
}

} // namespace

TMXLayer* TMXLayer::create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    auto* layer = new (std::nothrow) TMXLayer();
    if (!layer)
        return nullptr;
    if (!layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo)) {
        layer->release();
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

TMXLayer::TMXLayer() = default;

TMXLayer::~TMXLayer()
{
    if (_tileSet)
        _tileSet->release();
    if (_reusedTile)
        _reusedTile->release();
    std::free(_tiles);
}

std::string TMXLayer::getDescription() const
{
    char text[80];
    std::snprintf(text, sizeof text, "<TMXLayer | tag = %d, size = %d,%d>", _tag, int(_mapTileSize.width),
        int(_mapTileSize.height));
    return text;
}

bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    if (!layerInfo || !mapInfo) {
        logMessage("TMXLayer: no layer record or map info; the layer is not created");
        return false;
    }
    // The atlas takes exactly the tiles the layer will draw, once: a layer
    // that would pass the budget is refused before anything is allocated.
    const size_t drawn = countDrawnTiles(tilesetInfo, layerInfo);
    if (drawn > kMaxDrawnTiles) {
        logMessage("TMXLayer: layer '%s' of %d x %d cells would draw %zu tiles, %zu MiB of quads, past the budget of "
                   "%zu MiB; the layer is not created",
            layerInfo->_name.c_str(), tmxSaturatingInt(layerInfo->_layerSize.width),
            tmxSaturatingInt(layerInfo->_layerSize.height), drawn, mebibytes(drawn * kQuadBytesPerTile),
            mebibytes(kMaxQuadBytes));
        return false;
    }
    const auto capacity = ssize_t(drawn);
    // Tile sprites of an earlier initialisation point into the old atlas.
    if (!_children.empty())
        SpriteBatchNode::removeAllChildrenWithCleanup(true);

    if (tilesetInfo) {
        TextureCache* cache = Director::getInstance()->getTextureCache();
        Texture2D* texture = cache ? cache->addImage(tilesetInfo->_sourceImage) : nullptr;
        if (!texture) {
            logMessage("TMXLayer: cannot load the tileset image '%s' of layer '%s'; the layer is not created",
                tilesetInfo->_sourceImage.c_str(), layerInfo->_name.c_str());
            return false;
        }
        if (!SpriteBatchNode::initWithTexture(texture, capacity))
            return false;
    } else if (!SpriteBatchNode::init()) {
        // A layer with no tile at all: an empty texture that is never drawn.
        return false;
    }

    _layerName = layerInfo->_name;
    _layerSize = layerInfo->_layerSize;
    // The layer takes the GID array over and the record lets go of it, so
    // that a second layer made from the same record cannot share (and free)
    // it: that layer starts without tiles.
    if (!layerInfo->_ownsTiles && layerInfo->_tiles)
        logMessage("TMXLayer: the tiles of layer '%s' belong to another layer already", layerInfo->_name.c_str());
    setTiles(layerInfo->_ownsTiles ? layerInfo->_tiles : nullptr, layerInfo->getTileCount());
    layerInfo->_ownsTiles = false;
    layerInfo->setTiles(nullptr, 0);
    layerInfo->_ownsTiles = false;
    // A layer initialised again starts over.
    _atlasIndexArray.clear();
    if (_reusedTile) {
        _reusedTile->release();
        _reusedTile = nullptr;
    }
    _opacity = layerInfo->_opacity;
    _properties = layerInfo->getProperties();
    _contentScaleFactor = Director::getInstance()->getContentScaleFactor();
    setTileSet(tilesetInfo);
    _mapTileSize = mapInfo->getTileSize();
    _layerOrientation = mapInfo->getOrientation();

    const Vec2 offset = layerInfo->_offset;
    const float w = _mapTileSize.width;
    const float h = _mapTileSize.height;
    Vec2 position;
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
        position = Vec2(offset.x * w, -offset.y * h);
        break;
    case TMXOrientationIso:
        position = Vec2(w / 2 * (offset.x - offset.y), h / 2 * (-offset.x - offset.y));
        break;
    case TMXOrientationStaggered:
        position = Vec2(offset.x * w + (isOdd(offset.y) ? w / 2 : 0.0f), -offset.y * h / 2);
        break;
    default:
        break;
    }
    setPosition(Vec2(position.x / _contentScaleFactor, position.y / _contentScaleFactor));

    _atlasIndexArray.reserve(size_t(capacity));
    setContentSize(Size(_layerSize.width * w / _contentScaleFactor, _layerSize.height * h / _contentScaleFactor));
    _useAutomaticVertexZ = false;
    _vertexZValue = 0;
    return true;
}

size_t TMXLayer::countDrawnTiles(const TMXTilesetInfo* tilesetInfo, const TMXLayerInfo* layerInfo)
{
    if (!tilesetInfo || !layerInfo || !layerInfo->_ownsTiles)
        return 0;
    const size_t cells = cellsOf(layerInfo->_layerSize, layerInfo->getTileCount());
    return std::min(countDrawn(layerInfo->_tiles, cells, tilesetInfo), size_t(TextureAtlas::getMaxQuads()));
}

size_t TMXLayer::cellsToSetUp() const
{
    return _tiles ? cellsOf(_layerSize, _tileCount) : 0;
}

void TMXLayer::setTiles(uint32_t* tiles, size_t count)
{
    if (tiles != _tiles)
        std::free(_tiles);
    _tiles = tiles;
    _tileCount = tiles ? count : 0;
}

void TMXLayer::setTileSet(TMXTilesetInfo* info)
{
    if (info == _tileSet)
        return;
    if (info)
        info->retain();
    if (_tileSet)
        _tileSet->release();
    _tileSet = info;
}

void TMXLayer::releaseMap()
{
    std::free(_tiles);
    _tiles = nullptr;
    _tileCount = 0;
    _atlasIndexArray.clear();
    _atlasIndexArray.shrink_to_fit();
}

Value TMXLayer::getProperty(const std::string& propertyName) const
{
    auto found = _properties.find(propertyName);
    return found == _properties.end() ? Value() : found->second;
}

// ---- building -------------------------------------------------------------

void TMXLayer::setupTiles()
{
    if (!_tileSet) {
        if (_tiles && std::any_of(_tiles, _tiles + _tileCount, [](uint32_t gid) { return gid != 0; }))
            logMessage("TMXLayer '%s': no tileset; its tiles are not drawn", _layerName.c_str());
        return;
    }
    Texture2D* texture = getTexture();
    if (!_textureAtlas || !texture) {
        logMessage("TMXLayer '%s': the layer was never initialised; no tiles are set up", _layerName.c_str());
        return;
    }
    if (!_atlasIndexArray.empty()) {
        logMessage("TMXLayer '%s': the tiles are already set up", _layerName.c_str());
        return;
    }
    _tileSet->_imageSize = texture->getContentSizeInPixels();
    texture->setAliasTexParameters();

    parseInternalProperties();

    const size_t cells = cellsToSetUp();
    if (cells == 0)
        return;
    const size_t width = size_t(tmxSaturatingInt(_layerSize.width));
    // Sized once for every tile drawn (initWithTilesetInfo did, unless the
    // GID array was replaced since), so that no quad makes the atlas grow.
    const size_t drawn = std::min(countDrawn(_tiles, cells, _tileSet), size_t(TextureAtlas::getMaxQuads()));
    if (drawn > kMaxDrawnTiles) {
        logMessage("TMXLayer '%s': %zu tiles would take %zu MiB of quads, past the budget of %zu MiB; no tile is drawn",
            _layerName.c_str(), drawn, mebibytes(drawn * kQuadBytesPerTile), mebibytes(kMaxQuadBytes));
        return;
    }
    if (drawn > 0 && _textureAtlas->getCapacity() != ssize_t(drawn) && !_textureAtlas->resizeCapacity(ssize_t(drawn)))
        return;
    _atlasIndexArray.reserve(drawn);

    // Tiles of one id and flips differ only in where they sit: the reused
    // sprite is set up once for a run of them, and each quad is its quad
    // moved to the cell. An unturned tile's transform is a plain translation,
    // so these are the numbers the sprite's own transform would write. Tiles
    // flipped along the diagonal are turned: they go through the sprite.
    uint32_t runGID = 0; // 0: no run yet
    TexturedQuad runQuad {};
    Vec2 low;
    Vec2 high;
    for (size_t z = 0; z < cells; ++z) {
        const uint32_t gid = _tiles[z];
        if (!drawsGID(gid))
            continue;
        const Vec2 cell(float(z % width), float(z / width));
        const auto index = ssize_t(_atlasIndexArray.size());
        bool written = false;
        if (index >= _textureAtlas->getCapacity()) {
            // One atlas addresses a bounded number of quads (16-bit indices
            // only, without 32-bit ones): the cells past it stay in the data
            // but are not drawn.
        } else if (gid & kTMXTileDiagonalFlag) {
            written = appendTileForGID(gid, cell, int(z));
        } else {
            if (gid != runGID) {
                Sprite* tile = reusedTileWithRect(rectForGID(gid));
                if (!tile) {
                    logMessage("TMXLayer '%s': out of memory; the tiles from cell %zu on are not drawn",
                        _layerName.c_str(), z);
                    return;
                }
                setupTileSprite(tile, cell, gid);
                runGID = gid;
                runQuad = tile->getQuad();
                low = tile->getOffsetPosition();
                high = low + Vec2(tile->getTextureRect().size.width, tile->getTextureRect().size.height);
            }
            const Vec2 at = getPositionAt(cell);
            const float vertexZ = vertexZForPosition(cell);
            runQuad.bottomLeft.position = Vec3(low.x + at.x, low.y + at.y, vertexZ);
            runQuad.bottomRight.position = Vec3(high.x + at.x, low.y + at.y, vertexZ);
            runQuad.topLeft.position = Vec3(low.x + at.x, high.y + at.y, vertexZ);
            runQuad.topRight.position = Vec3(high.x + at.x, high.y + at.y, vertexZ);
            _textureAtlas->updateQuad(&runQuad, index);
            _atlasIndexArray.push_back(int(z));
            written = true;
        }
        if (!written) {
            logMessage("TMXLayer '%s': the atlas holds %zu tiles; the tiles from cell %zu on are not drawn",
                _layerName.c_str(), _atlasIndexArray.size(), z);
            return;
        }
    }
}

void TMXLayer::parseInternalProperties()
{
    const Value vertexZ = getProperty("cc_vertexz");
    if (vertexZ.isNull())
        return;
    if (vertexZ.toString() != "automatic") {
        _vertexZValue = vertexZ.toInt();
        return;
    }
    _useAutomaticVertexZ = true;
    const float alphaFuncValue = getProperty("cc_alpha_func").toFloat();
    GLProgramState* state
        = GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST);
    GLProgram* program = state ? state->getGLProgram() : nullptr;
    if (!program) {
        logMessage("TMXLayer '%s': no alpha-test program; tiles draw without it", _layerName.c_str());
        return;
    }
    setGLProgramState(state);
    const GLint location = program->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE);
    program->use();
    program->setUniformLocationWith1f(location, alphaFuncValue);
}

bool TMXLayer::drawsGID(uint32_t gid) const
{
    return _tileSet && gid != 0 && int64_t(gid & kTMXFlippedMask) - int64_t(_tileSet->_firstGid) >= 0;
}

Rect TMXLayer::rectForGID(uint32_t gid) const
{
    const Rect rect = _tileSet->getRectForGID(gid);
    return Rect(rect.origin.x / _contentScaleFactor, rect.origin.y / _contentScaleFactor,
        rect.size.width / _contentScaleFactor, rect.size.height / _contentScaleFactor);
}

Sprite* TMXLayer::reusedTileWithRect(const Rect& rect)
{
    if (!_reusedTile) {
        _reusedTile = Sprite::createWithTexture(getTexture(), rect);
        if (!_reusedTile)
            return nullptr;
        _reusedTile->setBatchNode(this);
        _reusedTile->retain();
    } else {
        // Clearing the batch node first makes the sprite forget the atlas
        // index of the quad it wrote last.
        _reusedTile->setBatchNode(nullptr);
        _reusedTile->setTextureRect(rect, false, rect.size);
        _reusedTile->setBatchNode(this);
    }
    return _reusedTile;
}

float TMXLayer::vertexZForPosition(const Vec2& position) const
{
    if (!_useAutomaticVertexZ)
        return float(_vertexZValue);
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
    case TMXOrientationStaggered:
        return -float(tmxSaturatingInt(_layerSize.height - position.y));
    case TMXOrientationIso:
        return -float(tmxSaturatingInt(
            double(tmxSaturatingInt(_layerSize.width + _layerSize.height)) - (position.x + position.y)));
    default:
        return 0.0f;
    }
}

void TMXLayer::setupTileSprite(Sprite* sprite, const Vec2& position, uint32_t gid) const
{
    sprite->setPosition(getPositionAt(position));
    sprite->setPositionZ(vertexZForPosition(position));
    sprite->setAnchorPoint(Vec2(0.0f, 0.0f));
    sprite->setOpacity(_opacity);
    sprite->setFlippedX(false);
    sprite->setFlippedY(false);
    sprite->setRotation(0.0f);
    sprite->setAnchorPoint(Vec2(0.0f, 0.0f));

    if (gid & kTMXTileDiagonalFlag) {
        // A diagonal flip is drawn as a quarter turn about the tile's centre.
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        const Size size = sprite->getContentSize();
        sprite->setPosition(getPositionAt(position) + Vec2(size.height / 2, size.width / 2));
        const uint32_t flip = gid & (kTMXTileHorizontalFlag | kTMXTileVerticalFlag);
        if (flip == kTMXTileHorizontalFlag) {
            sprite->setRotation(90.0f);
        } else if (flip == kTMXTileVerticalFlag) {
            sprite->setRotation(270.0f);
        } else if (flip == (kTMXTileHorizontalFlag | kTMXTileVerticalFlag)) {
            sprite->setRotation(90.0f);
            sprite->setFlippedX(true);
        } else {
            sprite->setRotation(270.0f);
            sprite->setFlippedX(true);
        }
    } else {
        if (gid & kTMXTileHorizontalFlag)
            sprite->setFlippedX(true);
        if (gid & kTMXTileVerticalFlag)
            sprite->setFlippedY(true);
    }
}

bool TMXLayer::appendTileForGID(uint32_t gid, const Vec2& position, int z)
{
    if (!drawsGID(gid))
        return true;
    Sprite* tile = reusedTileWithRect(rectForGID(gid));
    if (!tile)
        return false;
    setupTileSprite(tile, position, gid);
    const auto index = ssize_t(_atlasIndexArray.size());
    const ssize_t before = _textureAtlas->getTotalQuads();
    makeRoomForQuad();
    insertQuadFromSprite(tile, index);
    if (_textureAtlas->getTotalQuads() == before)
        return false;
    _atlasIndexArray.push_back(z);
    return true;
}

void TMXLayer::makeRoomForQuad()
{
    // The batch node grows by a third and gives up past the atlas's bound;
    // a full layer grows to the bound instead, so that it still fills it.
    const ssize_t capacity = _textureAtlas->getCapacity();
    const ssize_t maxQuads = TextureAtlas::getMaxQuads();
    if (_textureAtlas->getTotalQuads() < capacity || capacity >= maxQuads)
        return;
    _textureAtlas->resizeCapacity(std::min((capacity * 4 + 4) / 3, maxQuads));
}

// ---- tile operations ------------------------------------------------------

ssize_t TMXLayer::cellIndex(const Vec2& tileCoordinate, const char* what) const
{
    const float x = tileCoordinate.x;
    const float y = tileCoordinate.y;
    if (!_tiles || !_textureAtlas) {
        if (what)
            logMessage(
                "TMXLayer '%s'::%s: the layer has no map data (never given or released)", _layerName.c_str(), what);
        return -1;
    }
    // Written so that NaN fails too.
    if (!(x >= 0.0f && y >= 0.0f && x < _layerSize.width && y < _layerSize.height)) {
        if (what)
            logMessage("TMXLayer '%s'::%s: tile (%g, %g) lies outside the %dx%d layer", _layerName.c_str(), what,
                double(x), double(y), int(_layerSize.width), int(_layerSize.height));
        return -1;
    }
    const double cell = double(x) + double(y) * double(_layerSize.width);
    if (!(cell < double(_tileCount))) {
        if (what)
            logMessage("TMXLayer '%s'::%s: tile (%g, %g) lies outside the layer's data", _layerName.c_str(), what,
                double(x), double(y));
        return -1;
    }
    return ssize_t(cell);
}

ssize_t TMXLayer::atlasIndexForCell(int z) const
{
    auto found = std::lower_bound(_atlasIndexArray.begin(), _atlasIndexArray.end(), z);
    if (found == _atlasIndexArray.end() || *found != z)
        return -1;
    return found - _atlasIndexArray.begin();
}

ssize_t TMXLayer::atlasIndexAfterCell(int z) const
{
    return std::upper_bound(_atlasIndexArray.begin(), _atlasIndexArray.end(), z) - _atlasIndexArray.begin();
}

void TMXLayer::shiftChildAtlasIndexes(ssize_t from, ssize_t delta)
{
    for (Node* child : _children) {
        auto* sprite = static_cast<Sprite*>(child);
        if (sprite->getAtlasIndex() >= from)
            sprite->setAtlasIndex(sprite->getAtlasIndex() + delta);
    }
}

uint32_t TMXLayer::getTileGIDAt(const Vec2& tileCoordinate, uint32_t* flags) const
{
    const ssize_t z = cellIndex(tileCoordinate, "getTileGIDAt");
    const uint32_t value = z < 0 ? 0 : _tiles[z];
    if (flags)
        *flags = value & kTMXFlippedAllFlags;
    return value & kTMXFlippedMask;
}

Vec2 TMXLayer::getPositionAt(const Vec2& pos) const
{
    const float w = _mapTileSize.width;
    const float h = _mapTileSize.height;
    const float height = _layerSize.height;
    Vec2 result;
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
        result = Vec2(pos.x * w, (height - pos.y - 1) * h);
        break;
    case TMXOrientationIso:
        result = Vec2(w / 2 * (_layerSize.width + pos.x - pos.y - 1), h / 2 * (height * 2 - pos.x - pos.y - 2));
        break;
    case TMXOrientationHex:
        result = Vec2(pos.x * w * 3 / 4, (height - pos.y - 1) * h - (isOdd(pos.x) ? h / 2 : 0.0f));
        break;
    case TMXOrientationStaggered:
        result = Vec2(pos.x * w + (isOdd(pos.y) ? w / 2 : 0.0f), (height - pos.y - 1) * h / 2);
        break;
    default:
        break;
    }
    return Vec2(result.x / _contentScaleFactor, result.y / _contentScaleFactor);
}

Sprite* TMXLayer::getTileAt(const Vec2& tileCoordinate)
{
    const ssize_t z = cellIndex(tileCoordinate, "getTileAt");
    if (z < 0 || (_tiles[z] & kTMXFlippedMask) == 0)
        return nullptr;
    if (auto* tile = static_cast<Sprite*>(getChildByTag(int(z))))
        return tile;
    const ssize_t atlasIndex = atlasIndexForCell(int(z));
    if (atlasIndex < 0)
        return nullptr; // a tile below the tileset's first GID is not drawn
    const uint32_t value = _tiles[z];
    Sprite* tile = Sprite::createWithTexture(getTexture(), rectForGID(value));
    if (!tile)
        return nullptr;
    tile->setBatchNode(this);
    // The sprite takes over the quad written with the cell's flip bits, so it
    // is set up with them too: drawing it must not undo them.
    setupTileSprite(tile, tileCoordinate, value);
    addSpriteWithoutQuad(tile, int(atlasIndex), int(z));
    tile->updateTransform();
    return tile;
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& tileCoordinate)
{
    setTileGID(gid, tileCoordinate, 0);
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& tileCoordinate, uint32_t flags)
{
    const ssize_t z = cellIndex(tileCoordinate, "setTileGID");
    if (z < 0)
        return;
    if (!_tileSet) {
        logMessage("TMXLayer '%s'::setTileGID: the layer has no tileset; the tile is not set", _layerName.c_str());
        return;
    }
    uint32_t currentFlags = 0;
    const uint32_t currentGID = getTileGIDAt(tileCoordinate, &currentFlags);
    // Flip bits given with the id count as flags.
    flags = (flags | gid) & kTMXFlippedAllFlags;
    gid &= kTMXFlippedMask;
    if (currentGID == gid && currentFlags == flags)
        return;
    const uint32_t value = gid | flags;
    if (gid == 0)
        removeTileAt(tileCoordinate);
    else if (currentGID == 0)
        insertTileForGID(value, tileCoordinate, int(z));
    else
        updateTileForGID(value, tileCoordinate, int(z));
}

void TMXLayer::insertTileForGID(uint32_t gid, const Vec2& position, int z)
{
    if (!drawsGID(gid)) {
        // Kept in the data like a loaded tile whose id no tileset draws.
        _tiles[z] = gid;
        return;
    }
    Sprite* tile = reusedTileWithRect(rectForGID(gid));
    if (!tile)
        return;
    setupTileSprite(tile, position, gid);
    const ssize_t index = atlasIndexAfterCell(z);
    const ssize_t before = _textureAtlas->getTotalQuads();
    makeRoomForQuad();
    insertQuadFromSprite(tile, index);
    if (_textureAtlas->getTotalQuads() == before) {
        // The atlas could not grow (logged): the tile stays in the data undrawn.
        _tiles[z] = gid;
        return;
    }
    _atlasIndexArray.insert(_atlasIndexArray.begin() + index, z);
    shiftChildAtlasIndexes(index, 1);
    // The reused sprite is not a child: it keeps the index it wrote last.
    _tiles[z] = gid;
}

void TMXLayer::updateTileForGID(uint32_t gid, const Vec2& position, int z)
{
    const ssize_t atlasIndex = atlasIndexForCell(z);
    if (atlasIndex < 0) {
        // The old tile had no quad (its id lies below the first GID).
        _tiles[z] = 0;
        insertTileForGID(gid, position, z);
        return;
    }
    if (!drawsGID(gid)) {
        removeTileAt(position);
        _tiles[z] = gid;
        return;
    }
    const Rect rect = rectForGID(gid);
    if (auto* child = static_cast<Sprite*>(getChildByTag(z))) {
        child->setTextureRect(rect, false, rect.size);
        // Set up again even without flags, so that clearing them unflips it.
        setupTileSprite(child, position, gid);
        // Rewritten now so the atlas never shows the old tile's rectangle
        // at a new place.
        child->updateTransform();
    } else {
        Sprite* tile = reusedTileWithRect(rect);
        if (!tile)
            return;
        setupTileSprite(tile, position, gid);
        tile->setAtlasIndex(atlasIndex);
        tile->setDirty(true);
        tile->updateTransform();
    }
    _tiles[z] = gid;
}

void TMXLayer::removeTileAt(const Vec2& tileCoordinate)
{
    const ssize_t z = cellIndex(tileCoordinate, "removeTileAt");
    if (z < 0 || _tiles[z] == 0)
        return;
    const ssize_t atlasIndex = atlasIndexForCell(int(z));
    _tiles[z] = 0;
    if (atlasIndex < 0)
        return; // the tile had no quad
    _atlasIndexArray.erase(_atlasIndexArray.begin() + atlasIndex);
    if (Node* child = getChildByTag(int(z))) {
        SpriteBatchNode::removeChild(child, true);
    } else {
        _textureAtlas->removeQuadAtIndex(atlasIndex);
        shiftChildAtlasIndexes(atlasIndex, -1);
    }
}

// ---- children -------------------------------------------------------------

void TMXLayer::addChild(Node* child, int zOrder, int tag)
{
    (void)child;
    (void)zOrder;
    (void)tag;
    logMessage("TMXLayer::addChild: tiles join a layer through setTileGID; the node is not added");
}

void TMXLayer::addChild(Node* child, int zOrder, const std::string& name)
{
    (void)child;
    (void)zOrder;
    (void)name;
    logMessage("TMXLayer::addChild: tiles join a layer through setTileGID; the node is not added");
}

void TMXLayer::removeChild(Node* child, bool cleanup)
{
    if (!child || child->getParent() != this)
        return;
    const ssize_t atlasIndex = static_cast<Sprite*>(child)->getAtlasIndex();
    if (atlasIndex >= 0 && size_t(atlasIndex) < _atlasIndexArray.size()) {
        const int z = _atlasIndexArray[size_t(atlasIndex)];
        if (_tiles && z >= 0 && size_t(z) < _tileCount)
            _tiles[z] = 0;
        _atlasIndexArray.erase(_atlasIndexArray.begin() + atlasIndex);
    }
    SpriteBatchNode::removeChild(child, cleanup);
}

void TMXLayer::removeAllChildrenWithCleanup(bool cleanup)
{
    const Vector<Node*> children = _children;
    for (Node* child : children)
        removeChild(child, cleanup);
}

void TMXLayer::sortAllChildren()
{
    Node::sortAllChildren();
}

} // namespace calyx
