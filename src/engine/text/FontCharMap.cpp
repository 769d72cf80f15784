/*
 * Builds character-map fonts from a property list, an image file or a texture. All three reach the
 * texture overload, which checks the cell size and makes an autoreleased font that retains the
 * texture. newFontAtlas walks the image's grid row by row, gives each cell the next character
 * code, and stores one LetterDefinition per cell on page 0, with the texture itself as that page.
 * Kerning is always zero.
 */
#include "engine/text/FontCharMap.h"

#include "engine/base/Value.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/TextCaches.h"

#include <new>

namespace calyx {

namespace {

const Value& entry(const ValueMap& map, const char* key)
{
    auto found = map.find(key);
    // A missing key yields Value::Empty, so the conversions below act on an empty value instead of
    // failing the lookup.
    return found == map.end() ? Value::Empty : found->second;
}

} // namespace

FontCharMap* FontCharMap::create(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(plistFile);
    const ValueMap description = files->getValueMapFromFile(plistFile);
    const size_t slash = fullPath.find_last_of('/');
    // The folder keeps its trailing slash: "/data/fonts/digits.plist" gives "/data/fonts/", while
    // a path with no slash gives an empty folder and leaves the image name bare.
    const std::string folder = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
    const std::string imagePath = folder + entry(description, "textureFilename").toString();

    const float scale = text::contentScaleFactor();
    // The list gives pixels and the font wants points: 32 pixels at scale 2 become 16. A 1-pixel
    // cell at scale 2 becomes 0, which the texture overload rejects.
    const auto width = unsigned(entry(description, "itemWidth").toInt() / scale);
    const auto height = unsigned(entry(description, "itemHeight").toInt() / scale);
    const int startChar = entry(description, "firstChar").toInt();
    return create(imagePath, int(width), int(height), startChar);
}

FontCharMap* FontCharMap::create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    TextureCache* cache = TextureCache::getInstance();
    // A missing cache or an image that fails to load gives a null texture, and the texture
    // overload then answers null.
    Texture2D* texture = cache ? cache->addImage(charMapFile) : nullptr;
    return create(texture, itemWidth, itemHeight, startCharMap);
}

FontCharMap* FontCharMap::create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    // A cell narrower than a point would divide the image into no columns
    // (or by zero): there is no character map to make.
    if (!texture || itemWidth < 1 || itemHeight < 1)
        return nullptr;
    // The font is autoreleased, so a caller that keeps it must retain it, as the atlas does
    // through its constructor.
    auto* font = new (std::nothrow) FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    if (font)
        font->autorelease();
    return font;
}

FontCharMap::FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
    : _texture(texture)
    , _mapStartChar(startCharMap)
    , _itemWidth(itemWidth)
    , _itemHeight(itemHeight)
{
    _texture->retain();
}

FontCharMap::~FontCharMap()
{
    _texture->release();
}

std::unique_ptr<int[]> FontCharMap::getKerningForText(const std::u16string& text, int& outNumLetters) const
{
    // The count is set even for an empty text, where it is 0.
    outNumLetters = int(text.size());
    if (text.empty())
        return nullptr;
    return std::make_unique<int[]>(text.size());
}

FontAtlas* FontCharMap::newFontAtlas()
{
    auto* atlas = new (std::nothrow) FontAtlas(*this);
    if (!atlas)
        return nullptr;
    atlas->setLineHeight(float(_itemHeight));

    const Size size = _texture->getContentSize();
    // Truncation drops partial cells: an image 256 points wide with 24-point cells gives 10
    // columns, and the last 16 points go unused.
    const int columns = int(size.width / float(_itemWidth));
    const int rows = int(size.height / float(_itemHeight));
    // U, V and the cell size stay in points, but the advance is scaled: a 16-point cell at scale 2
    // advances 32.
    const int xAdvance = int(float(_itemWidth) * text::contentScaleFactor());
    // The counter is long and keeps counting past skipped cells. With a start of 0xFFF0 and 32
    // cells, only the first 16 get definitions; with a negative start, cells are skipped until the
    // count reaches 0.
    long character = _mapStartChar;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column, ++character) {
            // Cells past the last UTF-16 unit (or before the first) have no
            // character to show.
            if (character < 0 || character > 0xFFFF)
                continue;
            LetterDefinition letter;
            letter.character = char16_t(character);
            letter.U = float(column * _itemWidth);
            letter.V = float(row * _itemHeight);
            letter.width = float(_itemWidth);
            letter.height = float(_itemHeight);
            letter.page = 0;
            letter.valid = true;
            letter.xAdvance = xAdvance;
            atlas->storeLetter(letter);
        }
    }
    // The atlas retains the texture as its page, so the page outlives the font's own reference.
    atlas->addPage(_texture, 0);
    return atlas;
}

} // namespace calyx
