/*
 * Draws a grid of equal tiles from one texture through a retained texture atlas of quads,
 * submitted as a single quad command. Initialisation loads the texture, makes the atlas, picks the
 * blend function and colour mode from the texture's premultiplied alpha, and counts how many tiles
 * fit in each row and column. When opacity modifies RGB, the base node is given the stored colour
 * scaled by opacity, while getColor answers the unscaled one.
 */
#include "engine/scene/AtlasNode.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/rendering/TextureCache.h"

#include <algorithm>
#include <new>

namespace calyx {

// The constructor is protected: a local subclass lets the factory allocate.
struct AtlasNodeAllocator : AtlasNode {
    static AtlasNode* make() { return new (std::nothrow) AtlasNodeAllocator(); }
};

AtlasNode* AtlasNode::create(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender)
{
    AtlasNode* node = AtlasNodeAllocator::make();
    if (!node)
        return nullptr;
    if (!node->initWithTileFile(tile, tileWidth, tileHeight, itemsToRender)) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

AtlasNode::~AtlasNode()
{
    if (_textureAtlas)
        _textureAtlas->release();
}

bool AtlasNode::initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // Without the director's texture cache the texture is null, and the init fails with the log
    // line.
    Texture2D* texture = cache ? cache->addImage(tile) : nullptr;
    if (!texture) {
        logMessage("AtlasNode: cannot load '%s'", tile.c_str());
        return false;
    }
    return initWithTexture(texture, tileWidth, tileHeight, itemsToRender);
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender)
{
    if (!texture) {
        logMessage("AtlasNode: no texture");
        return false;
    }
    // The item counts divide the texture size by the tile size.
    if (tileWidth <= 0 || tileHeight <= 0) {
        logMessage("AtlasNode: tile size %d x %d is not positive", tileWidth, tileHeight);
        return false;
    }
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    _colorUnmodified = Color3B::White;
    _isOpacityModifyRGB = true;
    _blendFunc = BlendFunc::Premultiplied;

    // The new atlas replaces the old one only after its init succeeds, so a failed call keeps any
    // earlier atlas.
    TextureAtlas* atlas = new (std::nothrow) TextureAtlas();
    if (!atlas)
        return false;
    if (!atlas->initWithTexture(texture, std::max(itemsToRender, 0))) {
        atlas->release();
        return false;
    }
    if (_textureAtlas)
        _textureAtlas->release();
    _textureAtlas = atlas;

    updateBlendFunc();
    updateOpacityModifyRGB();
    calculateMaxItems();
    // The requested count is stored unclamped; draw limits it to the atlas capacity.
    _quadsToDraw = itemsToRender;

    setGLProgramState(GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

void AtlasNode::calculateMaxItems()
{
    Texture2D* texture = getTexture();
    if (!texture || _itemWidth <= 0 || _itemHeight <= 0)
        return;
    const Size size = _usePixelSize ? texture->getContentSizeInPixels() : texture->getContentSize();
    // Counts truncate: a 256 x 100 texture with 32 x 32 tiles gives 8 per row and 3 per column.
    _itemsPerColumn = static_cast<int>(size.height / static_cast<float>(_itemHeight));
    _itemsPerRow = static_cast<int>(size.width / static_cast<float>(_itemWidth));
}

Size AtlasNode::itemSizeInPixels() const
{
    Size size(static_cast<float>(_itemWidth), static_cast<float>(_itemHeight));
    // Tile sizes are in points unless _usePixelSize is set, so here they are scaled by the content
    // scale factor: 32 points at factor 2 give 64 pixels.
    if (!_usePixelSize) {
        const float scale = Director::getInstance()->getContentScaleFactor();
        size.width *= scale;
        size.height *= scale;
    }
    return size;
}

void AtlasNode::setItemTexCoords(TexturedQuad& quad, int index, const Size& itemPixels) const
{
    const Texture2D* texture = getTexture();
    const float textureWide = static_cast<float>(texture->getPixelsWide());
    const float textureHigh = static_cast<float>(texture->getPixelsHigh());
    // Items are numbered row by row from the top left. _itemsPerRow must be positive, which needs
    // a texture at least one tile wide.
    const int row = index / _itemsPerRow;
    const int column = index % _itemsPerRow;

    // Coordinates are fractions of the texture's pixel size. Index 9 with 8 per row is row 1,
    // column 1, and 64-pixel items in a 512-pixel-wide texture give left 0.125 and right 0.25.
    const float left = static_cast<float>(column) * itemPixels.width / textureWide;
    const float right = left + itemPixels.width / textureWide;
    const float top = static_cast<float>(row) * itemPixels.height / textureHigh;
    const float bottom = top + itemPixels.height / textureHigh;
    quad.topLeft.texCoords = { left, top };
    quad.topRight.texCoords = { right, top };
    quad.bottomLeft.texCoords = { left, bottom };
    quad.bottomRight.texCoords = { right, bottom };
}

void AtlasNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    if (!texture)
        return;
    if (texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::Premultiplied;
        // Setting the mode through setOpacityModifyRGB also re-applies the current colour under
        // the new mode.
        setOpacityModifyRGB(true);
    } else {
        _blendFunc = BlendFunc::NonPremultiplied;
        setOpacityModifyRGB(false);
    }
}

void AtlasNode::updateOpacityModifyRGB()
{
    Texture2D* texture = getTexture();
    if (texture)
        _isOpacityModifyRGB = texture->hasPremultipliedAlpha();
}

Texture2D* AtlasNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas)
        return;
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
    updateOpacityModifyRGB();
}

void AtlasNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    if (textureAtlas == _textureAtlas)
        return;
    if (textureAtlas)
        textureAtlas->retain();
    if (_textureAtlas)
        _textureAtlas->release();
    _textureAtlas = textureAtlas;
}

// ---- colour -----------------------------------------------------------------

const Color3B& AtlasNode::getColor() const
{
    // In the scaled mode the base holds the opacity-scaled colour, so the unscaled stored colour
    // is answered instead.
    return _isOpacityModifyRGB ? _colorUnmodified : Node::getColor();
}

void AtlasNode::setColor(const Color3B& color)
{
    _colorUnmodified = color;
    Color3B shown = color;
    if (_isOpacityModifyRGB) {
        // Integer scaling: red 200 at opacity 128 becomes 200 * 128 / 255 = 100.
        shown.r = static_cast<uint8_t>(shown.r * _displayedOpacity / 255);
        shown.g = static_cast<uint8_t>(shown.g * _displayedOpacity / 255);
        shown.b = static_cast<uint8_t>(shown.b * _displayedOpacity / 255);
    }
    Node::setColor(shown);
}

void AtlasNode::setOpacity(uint8_t opacity)
{
    Node::setOpacity(opacity);
    // The stored colour is re-applied so the scaled channels follow the new opacity.
    if (_isOpacityModifyRGB)
        setColor(_colorUnmodified);
}

void AtlasNode::setOpacityModifyRGB(bool value)
{
    // The colour is read under the old mode, so the unscaled colour carries over to the new one.
    const Color3B oldColor = getColor();
    _isOpacityModifyRGB = value;
    setColor(oldColor);
}

// ---- drawing ----------------------------------------------------------------

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    (void)flags;
    if (!_textureAtlas || !_textureAtlas->getTexture())
        return;
    // Never hand the renderer more quads than the atlas holds.
    const ssize_t count = std::min(_quadsToDraw, _textureAtlas->getCapacity());
    if (count <= 0)
        return;
    // The member command is refilled on each draw and handed to the renderer by pointer, so the
    // node must stay alive until the renderer has used it.
    _quadCommand.init(_globalZOrder, _textureAtlas->getTexture()->getName(), getGLProgramState(), _blendFunc,
        _textureAtlas->getQuads(), count, transform);
    renderer->addCommand(&_quadCommand);
}

} // namespace calyx
