#pragma once

#include "engine/math/Vec2.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/TTFConfig.h"

#include <string>
#include <unordered_map>

namespace calyx {

class Texture2D;

// The process-wide table that shares atlases between labels with equal font
// parameters. Every lookup answers an atlas carrying one reference for the
// caller (give it back with releaseAtlas), or null when the font or its atlas
// cannot be built (nothing is stored then). The table holds no reference of
// its own: an entry goes with the last reference given back. Main thread
// only.
class FontAtlasRegistry {
public:
    // Keyed by file, size and outline; a distance-field atlas is always built
    // at 50 / content scale factor points, so every distance-field size of a
    // file shares one atlas. The glyph set is not part of the key.
    static FontAtlas* getTrueTypeAtlas(const TTFConfig& config);
    // Keyed by file only: the image offset of the first lookup wins.
    static FontAtlas* getBitmapFontAtlas(const std::string& fontFileName, const Vec2& imageOffset = Vec2::Zero);
    static FontAtlas* getCharMapAtlas(const std::string& plistFile);
    static FontAtlas* getCharMapAtlas(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static FontAtlas* getCharMapAtlas(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);

    // Gives back one reference, erasing the entry when it was the last. False
    // (nothing released) for null or an atlas the table does not hold.
    static bool releaseAtlas(FontAtlas* atlas);
    // Drops the extra pages of every atlas held (FontAtlas::purgePages).
    static void purgeAtlasPages();

    // The key text: name, then "_DYNAMIC_", "_NEHE_", "_ASCII_" or "_CUSTOM_",
    // then "df" for a distance field, then the size in decimal.
    static std::string makeAtlasName(
        const std::string& fontFileName, int size, GlyphSet glyphs, bool distanceFieldEnabled);

    // The table, for tests and diagnostics.
    static const std::unordered_map<std::string, FontAtlas*>& getAtlases();

private:
    static FontAtlas* lookup(const std::string& key);
    static void store(const std::string& key, FontAtlas* atlas);
};

} // namespace calyx
