/*
 * Keeps one shared FontAtlas per key in a function-local static map, so that labels asking for
 * equal font parameters get the same atlas. Each getter builds a key with makeAtlasName, asks
 * lookup, which retains a hit for the caller, and on a miss creates the font, has it build an
 * atlas and stores that atlas under the key. The reference a new atlas carries from creation goes
 * to the caller, so the table itself never owns one. releaseAtlas erases an entry only when the
 * caller's reference is the last, and purgeAtlasPages works through a retained snapshot of the
 * table.
 */
#include "engine/text/FontAtlasCache.h"

#include "engine/base/Log.h"
#include "engine/rendering/Texture2D.h"
#include "engine/text/FontCharMap.h"
#include "engine/text/FontFNT.h"
#include "engine/text/FontFreeType.h"
#include "engine/text/TextCaches.h"

#include <cstdio>
#include <vector>

namespace calyx {

namespace {

std::unordered_map<std::string, FontAtlas*>& atlasMap()
{
    // A function-local static is built on first use, so the table exists whenever a getter runs,
    // whatever order static objects in other files are initialised in.
    static std::unordered_map<std::string, FontAtlas*> atlases;
    return atlases;
}

// Atlases of fonts without sizes share the key form of a custom glyph set at
// size 0.
std::string customKey(const std::string& name)
{
    // For example, customKey("digits.fnt") gives "digits.fnt_CUSTOM_0".
    return FontAtlasRegistry::makeAtlasName(name, 0, GlyphSet::CUSTOM, false);
}

} // namespace

// For example, ("f.ttf", 24, DYNAMIC, true) gives "f.ttf_DYNAMIC_df24", and ("f.ttf", 24, ASCII,
// false) gives "f.ttf_ASCII_24".
std::string FontAtlasRegistry::makeAtlasName(
    const std::string& fontFileName, int size, GlyphSet glyphs, bool distanceFieldEnabled)
{
    std::string key = fontFileName;
    switch (glyphs) {
    case GlyphSet::DYNAMIC:
        key += "_DYNAMIC_";
        break;
    case GlyphSet::NEHE:
        key += "_NEHE_";
        break;
    case GlyphSet::ASCII:
        key += "_ASCII_";
        break;
    case GlyphSet::CUSTOM:
        key += "_CUSTOM_";
        break;
    }
    if (distanceFieldEnabled)
        key += "df";
    key += std::to_string(size);
    return key;
}

const std::unordered_map<std::string, FontAtlas*>& FontAtlasRegistry::getAtlases()
{
    return atlasMap();
}

FontAtlas* FontAtlasRegistry::lookup(const std::string& key)
{
    text::registerCachePurgers();
    auto found = atlasMap().find(key);
    if (found == atlasMap().end())
        return nullptr;
    // This reference belongs to the caller: every getter returns it unchanged, and releaseAtlas is
    // where it is given back.
    found->second->retain();
    return found->second;
}

void FontAtlasRegistry::store(const std::string& key, FontAtlas* atlas)
{
    // A null atlas from a failed build leaves the table as it was, so a later call tries the build
    // again. Nothing is retained here, because the creation reference already belongs to the
    // caller.
    if (atlas)
        atlasMap()[key] = atlas;
}

FontAtlas* FontAtlasRegistry::getTrueTypeAtlas(const TTFConfig& config)
{
    // Any outline of 1 or more turns the distance field off, which matches the FontFreeType
    // constructor dropping the field for outlined fonts.
    const bool useDistanceField = config.distanceFieldEnabled && config.outlineSize < 1;
    // One distance-field atlas per file: the label's scale makes up the size.
    const int fontSize = useDistanceField ? int(50 / text::contentScaleFactor()) : config.fontSize;
    // For example, "f.ttf" with a distance field at scale 1 and no outline gives
    // "f.ttf_DYNAMIC_df50_outline_0".
    const std::string key = makeAtlasName(config.fontFilePath, fontSize, GlyphSet::DYNAMIC, useDistanceField)
        + "_outline_" + std::to_string(config.outlineSize);
    if (FontAtlas* atlas = lookup(key))
        return atlas;
    FontFreeType* font = FontFreeType::create(
        config.fontFilePath, fontSize, config.glyphs, config.customGlyphs, useDistanceField, config.outlineSize);
    if (!font)
        return nullptr;
    // newFontAtlas gives up the reference that create handed out once the atlas holds the font, so
    // the font needs no release here. The atlas may be null, and store ignores that case.
    FontAtlas* atlas = font->newFontAtlas();
    store(key, atlas);
    return atlas;
}

FontAtlas* FontAtlasRegistry::getBitmapFontAtlas(const std::string& fontFileName, const Vec2& imageOffset)
{
    const std::string key = customKey(fontFileName);
    if (FontAtlas* atlas = lookup(key))
        return atlas;
    FontFNT* font = FontFNT::create(fontFileName, imageOffset);
    // create answers an autoreleased font, and the font stays alive past the pool only when an
    // atlas has retained it.
    FontAtlas* atlas = font ? font->newFontAtlas() : nullptr;
    // The font's own failures are logged where they happen.
    if (font && !atlas)
        logMessage("BMFont: \"%s\" has no characters or no line height", fontFileName.c_str());
    store(key, atlas);
    return atlas;
}

FontAtlas* FontAtlasRegistry::getCharMapAtlas(const std::string& plistFile)
{
    const std::string key = customKey(plistFile);
    if (FontAtlas* atlas = lookup(key))
        return atlas;
    FontCharMap* font = FontCharMap::create(plistFile);
    FontAtlas* atlas = font ? font->newFontAtlas() : nullptr;
    store(key, atlas);
    return atlas;
}

FontAtlas* FontAtlasRegistry::getCharMapAtlas(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (!texture)
        return nullptr;
    char name[80];
    // Textures are keyed by their name number, cell size and first character. For example, texture
    // 7 with 16 by 16 cells from 32 gives "name:7_16_16_32_CUSTOM_0".
    std::snprintf(name, sizeof(name), "name:%u_%d_%d_%d", texture->getName(), itemWidth, itemHeight, startCharMap);
    const std::string key = customKey(name);
    if (FontAtlas* atlas = lookup(key))
        return atlas;
    FontCharMap* font = FontCharMap::create(texture, itemWidth, itemHeight, startCharMap);
    FontAtlas* atlas = font ? font->newFontAtlas() : nullptr;
    store(key, atlas);
    return atlas;
}

FontAtlas* FontAtlasRegistry::getCharMapAtlas(
    const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    char name[250];
    // snprintf truncates the text to fit the buffer, and the result is then keyed like a custom
    // set at size 0.
    std::snprintf(name, sizeof(name), "name:%s_%d_%d_%d", charMapFile.c_str(), itemWidth, itemHeight, startCharMap);
    const std::string key = customKey(name);
    if (FontAtlas* atlas = lookup(key))
        return atlas;
    FontCharMap* font = FontCharMap::create(charMapFile, itemWidth, itemHeight, startCharMap);
    FontAtlas* atlas = font ? font->newFontAtlas() : nullptr;
    store(key, atlas);
    return atlas;
}

bool FontAtlasRegistry::releaseAtlas(FontAtlas* atlas)
{
    if (!atlas)
        return false;
    auto& atlases = atlasMap();
    // The table is keyed by name, so finding an atlas by pointer takes a linear scan.
    for (auto it = atlases.begin(); it != atlases.end(); ++it) {
        if (it->second != atlas)
            continue;
        // A count of 1 means the caller holds the only reference. The entry is erased before
        // release can free the atlas, so the table never keeps a pointer to a freed atlas.
        if (atlas->getReferenceCount() == 1)
            atlases.erase(it);
        atlas->release();
        return true;
    }
    return false;
}

void FontAtlasRegistry::purgeAtlasPages()
{
    // Labels lay out again while their atlas purges; the pass works on a
    // snapshot so that the table may change under it.
    std::vector<FontAtlas*> atlases;
    atlases.reserve(atlasMap().size());
    for (auto& entry : atlasMap()) {
        // Each atlas is retained for the whole pass, so one released while another purges stays
        // alive until its own purgePages has run.
        entry.second->retain();
        atlases.push_back(entry.second);
    }
    for (FontAtlas* atlas : atlases) {
        atlas->purgePages();
        atlas->release();
    }
}

} // namespace calyx
