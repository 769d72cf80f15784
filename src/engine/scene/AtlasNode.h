#pragma once

#include "engine/math/Types.h"
#include "engine/rendering/QuadCommand.h"
#include "engine/scene/Node.h"
#include "engine/scene/Protocols.h"

#include <string>

namespace calyx {

class Texture2D;
class TextureAtlas;

// The base of nodes that draw a grid of equal tiles cut from one texture: it
// owns a texture atlas of quads, knows the tile size and how many tiles fit
// in a row and a column, and draws the first getQuadsToDraw() quads with one
// quad command. Subclasses fill the quads in updateAtlasValues. Blending and
// the opacity-modifies-RGB flag follow the texture's premultiplied alpha.
// Main thread only.
class AtlasNode : public Node, public TextureProtocol {
public:
    // Null when the image cannot be loaded or the tile size is not positive.
    static AtlasNode* create(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender);

    // Nothing here.
    virtual void updateAtlasValues() { }
    Texture2D* getTexture() const override;
    // Sets the atlas's texture and takes blending from it.
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // False when the image cannot be loaded, or as the texture form.
    bool initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender);
    // False for a null texture, a tile width or height that is not positive,
    // or an atlas that cannot be made.
    bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender);

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    // Retains the new atlas, releases the old one.
    void setTextureAtlas(TextureAtlas* textureAtlas);
    ssize_t getQuadsToDraw() const { return _quadsToDraw; }
    void setQuadsToDraw(ssize_t quadsToDraw) { _quadsToDraw = quadsToDraw; }
    // Item counts measure the texture in pixels instead of points.
    void setUsePixelSize(bool usePixelSize) { _usePixelSize = usePixelSize; }
    bool isUsePixelSize() const { return _usePixelSize; }
    int getItemsPerRow() const { return _itemsPerRow; }
    int getItemsPerColumn() const { return _itemsPerColumn; }
    int getItemWidth() const { return _itemWidth; }
    int getItemHeight() const { return _itemHeight; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void setOpacity(uint8_t opacity) override;
    // The colour as set (before opacity premultiplication) when opacity
    // modifies RGB, else the node's colour.
    const Color3B& getColor() const override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }

protected:
    AtlasNode() = default;
    ~AtlasNode() override;

    void calculateMaxItems();
    // The item size in texture pixels: in points times the content scale
    // factor, unless the node measures in pixels.
    Size itemSizeInPixels() const;
    // Gives the quad the texture coordinates of item `index` (items counted
    // row by row from the texture's top left) for items of `itemPixels`.
    // Needs a texture.
    void setItemTexCoords(TexturedQuad& quad, int index, const Size& itemPixels) const;
    void updateBlendFunc();
    void updateOpacityModifyRGB();

    int _itemsPerRow = 0;
    int _itemsPerColumn = 0;
    int _itemWidth = 0;
    int _itemHeight = 0;
    Color3B _colorUnmodified { 0, 0, 0 };
    TextureAtlas* _textureAtlas = nullptr; // retained
    bool _isOpacityModifyRGB = false;
    BlendFunc _blendFunc;
    ssize_t _quadsToDraw = 0;
    bool _usePixelSize = false;
    QuadCommand _quadCommand;
};

} // namespace calyx
