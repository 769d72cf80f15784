/*
 * Wraps a cached BMFont configuration as a Font. create fetches the configuration, checks that it
 * names a page image that loads, and hands back an autoreleased font that retains the
 * configuration. Pair kerning comes from the configuration's kerning table. newFontAtlas converts
 * each character's rectangle from pixels to points, shifts it by the stored image offset, and
 * stores it on page 0, whose texture comes from the texture cache.
 */
#include "engine/text/FontFNT.h"

#include "engine/base/Log.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/TextCaches.h"

#include <new>

namespace calyx {

FontFNT* FontFNT::create(const std::string& fntFilePath, const Vec2& imageOffset)
{
    // A configuration that cannot be read gives null here, and create answers null.
    BMFontConfiguration* configuration = BMFontConfiguration::getCached(fntFilePath);
    if (!configuration)
        return nullptr;
    if (configuration->getAtlasName().empty()) {
        logMessage("BMFont: \"%s\" names no page image", fntFilePath.c_str());
        return nullptr;
    }
    TextureCache* cache = TextureCache::getInstance();
    // The page image is loaded at creation, so a missing image fails here and not later, when
    // newFontAtlas asks the cache for it again.
    if (!cache || !cache->addImage(configuration->getAtlasName()))
        return nullptr;
    auto* font = new (std::nothrow) FontFNT(configuration, imageOffset);
    if (font)
        font->autorelease();
    return font;
}

void FontFNT::clearConfigurationCache()
{
    BMFontConfiguration::clearCache();
}

FontFNT::FontFNT(BMFontConfiguration* configuration, const Vec2& imageOffset)
    : _configuration(configuration)
{
    _configuration->retain();
    const float scale = text::contentScaleFactor();
    // For example, an offset of (10, 4) pixels at scale 2 is stored as (5, 2) points.
    _imageOffset = Vec2(imageOffset.x / scale, imageOffset.y / scale);
}

FontFNT::~FontFNT()
{
    _configuration->release();
}

int FontFNT::getPairKerning(uint32_t first, uint32_t second) const
{
    const auto& kernings = _configuration->getKernings();
    auto found = kernings.find(BMFontConfiguration::kerningKey(first, second));
    // A pair with no entry has no kerning.
    return found == kernings.end() ? 0 : found->second;
}

std::unique_ptr<int[]> FontFNT::getKerningForText(const std::u16string& text, int& outNumLetters) const
{
    outNumLetters = int(text.size());
    if (text.empty())
        return nullptr;
    auto kernings = std::make_unique<int[]>(text.size());
    // make_unique value-initialises the array, so the last entry stays 0. For example, "AV" gives
    // [kerning(A, V), 0].
    for (size_t i = 0; i + 1 < text.size(); ++i)
        kernings[i] = getPairKerning(text[i], text[i + 1]);
    return kernings;
}

FontAtlas* FontFNT::newFontAtlas()
{
    // Without characters there is nothing to place, and without a common height labels have no
    // line advance, so no atlas is made.
    if (_configuration->getCharacters().empty() || _configuration->getCharacterSet().empty()
        || _configuration->getCommonHeight() == 0)
        return nullptr;
    TextureCache* cache = TextureCache::getInstance();
    Texture2D* texture = cache ? cache->addImage(_configuration->getAtlasName()) : nullptr;
    if (!texture)
        return nullptr;
    auto* atlas = new (std::nothrow) FontAtlas(*this);
    if (!atlas)
        return nullptr;
    atlas->setLineHeight(float(_configuration->getCommonHeight()));

    const float scale = text::contentScaleFactor();
    for (const BMFontCharacter& character : _configuration->getCharacters()) {
        // Labels look letters up by UTF-16 unit: a code past the first plane
        // would only overwrite the character sharing its low 16 bits.
        if (character.id > 0xFFFF)
            continue;
        // Only the image rectangle is converted to points: offsets and advance below are stored as
        // the configuration gives them. For example, a character at x 64 at scale 2 gets U 32 plus
        // the image offset's x.
        const Rect rect(character.rect.origin.x / scale, character.rect.origin.y / scale,
            character.rect.size.width / scale, character.rect.size.height / scale);
        LetterDefinition letter;
        letter.character = char16_t(character.id);
        letter.U = rect.origin.x + _imageOffset.x;
        letter.V = rect.origin.y + _imageOffset.y;
        letter.width = rect.size.width;
        letter.height = rect.size.height;
        letter.offsetX = character.xOffset;
        letter.offsetY = character.yOffset;
        letter.page = 0;
        letter.valid = true;
        letter.xAdvance = character.xAdvance;
        letter.clipBottom = 0;
        atlas->storeLetter(letter);
    }
    // The atlas retains the texture, so the page stays alive while the atlas uses it.
    atlas->addPage(texture, 0);
    return atlas;
}

} // namespace calyx
