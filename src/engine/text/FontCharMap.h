#pragma once

#include "engine/text/Font.h"

#include <string>

namespace calyx {

class Texture2D;

// A character-map font: an image cut into a grid of equal cells, the cells
// following character codes from a first character on, left to right and top
// to bottom. Main thread only.
class FontCharMap : public Font {
public:
    // From a description property list ("textureFilename" relative to the
    // list's folder, "itemWidth" and "itemHeight" in pixels, "firstChar").
    // Autoreleased; null when the image cannot be loaded or a cell size is
    // below one point.
    static FontCharMap* create(const std::string& plistFile);
    // From an image file with the cell size in points.
    static FontCharMap* create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    // From a texture (retained by the font) with the cell size in points.
    static FontCharMap* create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    // An all-zero array of the text's length; null for an empty text.
    std::unique_ptr<int[]> getKerningForText(const std::u16string& text, int& outNumLetters) const override;
    // A new atlas with one definition per cell on page 0 (the texture) and the
    // cell height as line height.
    FontAtlas* newFontAtlas() override;

    Texture2D* getTexture() const { return _texture; }
    int getItemWidth() const { return _itemWidth; }
    int getItemHeight() const { return _itemHeight; }
    int getStartChar() const { return _mapStartChar; }

protected:
    FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    ~FontCharMap() override;

private:
    Texture2D* _texture; // retained
    int _mapStartChar;
    int _itemWidth; // points
    int _itemHeight; // points
};

} // namespace calyx
