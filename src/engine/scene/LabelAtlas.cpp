/*
 * Implements a character-map label on top of AtlasNode. The factories allocate through a local
 * subclass and then run an init form. The init forms load the map image through the director's
 * texture cache, or first read a description file through FileUtils. setString makes the texture
 * atlas big enough, stores the text and calls updateAtlasValues. That call writes one quad per
 * byte, with cell coordinates from setItemTexCoords, placed side by side from x = 0.
 * onDisplayedColorChanged recolours the same quads in place. Until a texture atlas exists,
 * setString only stores the text.
 */
#include "engine/scene/LabelAtlas.h"

#include "engine/base/Log.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/rendering/TextureCache.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace calyx {

namespace {

// The lookup uses find, so a missing key adds nothing to the const map and gives Value::Empty; the
// conversions below then work on that empty value.
const Value& entry(const ValueMap& map, const char* key)
{
    auto found = map.find(key);
    return found == map.end() ? Value::Empty : found->second;
}

} // namespace

// The constructor is protected: a local subclass lets the factories allocate.
struct LabelAtlasAllocator : LabelAtlas {
    // With nothrow new, an allocation failure gives null, which every factory checks before use.
    static LabelAtlas* make() { return new (std::nothrow) LabelAtlasAllocator(); }
};

LabelAtlas* LabelAtlas::create()
{
    LabelAtlas* label = LabelAtlasAllocator::make();
    // This label has no texture atlas, so a later setString only records the text.
    if (label)
        label->autorelease();
    return label;
}

LabelAtlas* LabelAtlas::create(
    const std::string& string, const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    LabelAtlas* label = LabelAtlasAllocator::make();
    if (!label)
        return nullptr;
    // Releasing drops the only reference, so a label whose init failed is freed instead of being
    // returned.
    if (!label->initWithString(string, charMapFile, itemWidth, itemHeight, startCharMap)) {
        label->release();
        return nullptr;
    }
    label->autorelease();
    return label;
}

LabelAtlas* LabelAtlas::create(const std::string& string, const std::string& fntFile)
{
    LabelAtlas* label = LabelAtlasAllocator::make();
    if (!label)
        return nullptr;
    label->initWithString(string, fntFile);
    label->autorelease();
    return label;
}

bool LabelAtlas::initWithString(
    const std::string& string, const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // A missing cache and an image that cannot be loaded both end in false.
    Texture2D* texture = cache ? cache->addImage(charMapFile) : nullptr;
    if (!texture)
        return false;
    return initWithString(string, texture, itemWidth, itemHeight, startCharMap);
}

bool LabelAtlas::initWithString(
    const std::string& string, Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    // The atlas is sized for one quad per byte of the initial text.
    if (!AtlasNode::initWithTexture(texture, itemWidth, itemHeight, static_cast<int>(string.size())))
        return false;
    // This must be set before setString, because updateAtlasValues subtracts it from every byte.
    _mapStartChar = startCharMap;
    setString(string);
    return true;
}

bool LabelAtlas::initWithString(const std::string& string, const std::string& fntFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(fntFile);
    // The folder is the description's directory with a trailing slash, e.g.
    // "/data/fonts/digits.plist" gives "/data/fonts/".
    const size_t slash = fullPath.find_last_of('/');
    const std::string folder = (slash == std::string::npos ? fullPath : fullPath.substr(0, slash)) + "/";

    const ValueMap dictionary = files->getValueMapFromFile(fullPath);
    const float scale = Director::getInstance()->getContentScaleFactor();
    const std::string textureFilename = entry(dictionary, "textureFilename").toString();
    // Cell sizes in the file are divided by the content scale factor and truncated, e.g. 32 at
    // scale 2 gives 16, and 33 at scale 2 also gives 16.
    const auto width = static_cast<unsigned int>(entry(dictionary, "itemWidth").toInt() / scale);
    const auto height = static_cast<unsigned int>(entry(dictionary, "itemHeight").toInt() / scale);
    const int startChar = entry(dictionary, "firstChar").toInt();

    // The image name is resolved relative to the description's folder. The answer is dropped.
    initWithString(string, folder + textureFilename, static_cast<int>(width), static_cast<int>(height), startChar);
    return true;
}

void LabelAtlas::setString(const std::string& label)
{
    // Without an atlas no quads are written and the content size is left as it was.
    if (!_textureAtlas) {
        _string = label;
        return;
    }
    const auto length = static_cast<ssize_t>(label.size());
    // The atlas only grows: a text no longer than the existing quads reuses them.
    if (length > _textureAtlas->getTotalQuads()) {
        _textureAtlas->resizeCapacity(length);
        // Writing one quad a byte needs that many quads.
        if (_textureAtlas->getCapacity() < length) {
            logMessage("LabelAtlas: a text of %zd bytes does not fit an atlas; the text is not changed", length);
            return;
        }
    }
    _string = label;
    updateAtlasValues();
    // E.g. "123" with 16×24 cells gives a content size of 48×24.
    setContentSize(Size(static_cast<float>(length * _itemWidth), static_cast<float>(_itemHeight)));
    // Quads beyond the new length, left over from a longer earlier text, are no longer drawn.
    _quadsToDraw = length;
}

void LabelAtlas::updateAtlasValues()
{
    // Nothing is written until the cell layout and the texture exist.
    if (_itemsPerRow == 0 || !_textureAtlas || !_textureAtlas->getTexture())
        return;
    // The count is clamped to the capacity, so the loop never writes past the quad array.
    const auto length = std::min(static_cast<ssize_t>(_string.size()), _textureAtlas->getCapacity());
    const Size itemPixels = itemSizeInPixels();
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    const auto itemWidth = static_cast<float>(_itemWidth);
    const auto itemHeight = static_cast<float>(_itemHeight);

    TexturedQuad* quads = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < length; ++i) {
        // The subtraction wraps modulo 256, e.g. byte '5' with start '0' selects cell 5, and a
        // byte below the start character wraps to a high cell.
        const auto a
            = static_cast<unsigned char>(static_cast<unsigned char>(_string[static_cast<size_t>(i)]) - _mapStartChar);
        TexturedQuad& quad = quads[i];
        setItemTexCoords(quad, a, itemPixels);

        // Quad i spans x from i × width to (i + 1) × width, e.g. i = 2 with width 16 covers 32 to
        // 48, at heights 0 to the item height.
        const float x = static_cast<float>(i) * itemWidth;
        quad.bottomLeft.position = Vec3(x, 0, 0);
        quad.bottomRight.position = Vec3(x + itemWidth, 0, 0);
        quad.topLeft.position = Vec3(x, itemHeight, 0);
        quad.topRight.position = Vec3(x + itemWidth, itemHeight, 0);

        quad.topLeft.color = color;
        quad.topRight.color = color;
        quad.bottomLeft.color = color;
        quad.bottomRight.color = color;
    }
    // Marking the atlas dirty gets the rewritten quads uploaded, and the total is raised so it
    // covers every written quad.
    if (length > 0) {
        _textureAtlas->setDirty(true);
        const ssize_t total = _textureAtlas->getTotalQuads();
        if (length > total)
            _textureAtlas->increaseTotalQuadsWith(length - total);
    }
}

void LabelAtlas::onDisplayedColorChanged()
{
    if (!_textureAtlas)
        return;
    // With opacity modifying RGB, the channels are premultiplied, e.g. red 200 at opacity 128
    // gives 200 × 128 / 255 = 100 in integer arithmetic.
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_isOpacityModifyRGB) {
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    // The same capacity clamp as in updateAtlasValues keeps the loop inside the quad array.
    const auto length = std::min(static_cast<ssize_t>(_string.size()), _textureAtlas->getCapacity());
    if (length <= 0)
        return;
    // The quads are rewritten in place; getQuads marks the atlas for upload.
    TexturedQuad* quads = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < length; ++i) {
        quads[i].bottomLeft.color = color;
        quads[i].bottomRight.color = color;
        quads[i].topLeft.color = color;
        quads[i].topRight.color = color;
    }
    // The total is raised as in updateAtlasValues, so the recoloured quads are counted.
    if (length > _textureAtlas->getTotalQuads())
        _textureAtlas->increaseTotalQuadsWith(length - _textureAtlas->getTotalQuads());
}

std::string LabelAtlas::getDescription() const
{
    std::string text = "<LabelAtlas | Tag = " + std::to_string(_tag) + ", Label = '" + _string + "'>";
    return text;
}

} // namespace calyx
