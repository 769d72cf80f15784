#include "engine/tilemaps/TileMapAtlas.h"

#include "engine/rendering/TGALoader.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/SpriteTestSupport.h"
#include "fixtures/ImageFixtures.h"
#include "support/ExtensionsWithout.h"
#include "support/KeptFrames.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace calyx {
namespace {

using fixtures::Bytes;

// The sheet's tiles, 8 x 8 pixels, four to a row: index -> colour.
const Color4B kTileColours[8] = {
    { 255, 255, 255, 255 }, // 0 white
    { 255, 0, 0, 255 }, // 1 red
    { 0, 255, 0, 255 }, // 2 green
    { 0, 0, 255, 255 }, // 3 blue
    { 255, 255, 0, 255 }, // 4 yellow
    { 255, 0, 255, 255 }, // 5 magenta
    { 0, 255, 255, 255 }, // 6 cyan
    { 128, 128, 128, 255 }, // 7 grey
};

// The map value of cell (x, y), y counted from the bottom row.
using CellFunction = std::function<Color3B(int x, int y)>;

// A 3 x 2 map: bottom row tiles 1, -, 2; top row 3, 5, -. Green and blue
// carry the cell's coordinates.
Color3B smallMap(int x, int y)
{
    static const uint8_t reds[2][3] = { { 1, 0, 2 }, { 3, 5, 0 } };
    return Color3B(reds[y][x], static_cast<uint8_t>(10 + x), static_cast<uint8_t>(20 + y));
}

enum class MapLayout { BottomUp24, TopDown24, BottomUp32 };

// An uncompressed true-colour TGA of the cells, pixels stored BGR(A).
Bytes mapTga(int w, int h, const CellFunction& cell, MapLayout layout = MapLayout::BottomUp24)
{
    const bool topDown = layout == MapLayout::TopDown24;
    const int depth = layout == MapLayout::BottomUp32 ? 32 : 24;
    Bytes data;
    for (int row = 0; row < h; ++row) {
        const int y = topDown ? h - 1 - row : row;
        for (int x = 0; x < w; ++x) {
            const Color3B c = cell(x, y);
            data.insert(data.end(), { c.b, c.g, c.r });
            if (depth == 32)
                data.push_back(77);
        }
    }
    return fixtures::tga(2, static_cast<uint16_t>(w), static_cast<uint16_t>(h), static_cast<uint8_t>(depth),
        topDown ? 0x20 : 0x00, data);
}

class TileMapAtlasTest : public test::SpriteFixture {
protected:
    std::string writeFile(const std::string& name, const Bytes& bytes)
    {
        return temp.write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // A 32 x 16 sheet of the eight tiles, at the given pixels per point.
    std::string writeSheet(int scale = 1)
    {
        return writePng("sheet" + std::to_string(scale) + ".png", 32 * scale, 16 * scale,
            [scale](int x, int y) { return kTileColours[(y / (8 * scale)) * 4 + x / (8 * scale)]; });
    }

    TileMapAtlas* makeSmallMap(MapLayout layout = MapLayout::BottomUp24)
    {
        return TileMapAtlas::create(writeSheet(), writeFile("map.tga", mapTga(3, 2, smallMap, layout)), 8, 8);
    }

    // The texture coordinates of a quad name the tile it shows.
    static ::testing::AssertionResult showsTile(const TexturedQuad& quad, int tile)
    {
        const float left = static_cast<float>(tile % 4) * 0.25f;
        const float top = static_cast<float>(tile / 4) * 0.5f;
        if (quad.topLeft.texCoords.u == left && quad.topLeft.texCoords.v == top
            && quad.bottomRight.texCoords.u == left + 0.25f && quad.bottomRight.texCoords.v == top + 0.5f)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "quad shows (" << quad.topLeft.texCoords.u << ", " << quad.topLeft.texCoords.v << ") - ("
            << quad.bottomRight.texCoords.u << ", " << quad.bottomRight.texCoords.v << "), not tile " << tile;
    }

    static bool at(const Vec3& v, float x, float y) { return v.x == x && v.y == y && v.z == 0.0f; }

    static ::testing::AssertionResult coversCell(const TexturedQuad& quad, int x, int y)
    {
        const float left = static_cast<float>(x) * 8.0f;
        const float bottom = static_cast<float>(y) * 8.0f;
        if (at(quad.bottomLeft.position, left, bottom) && at(quad.bottomRight.position, left + 8, bottom)
            && at(quad.topLeft.position, left, bottom + 8) && at(quad.topRight.position, left + 8, bottom + 8))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "quad starts at (" << quad.bottomLeft.position.x << ", "
                                             << quad.bottomLeft.position.y << "), not cell (" << x << ", " << y << ")";
    }

    // Set CALYX_TEST_FRAMES to a folder to look at the frame.
    void keepFrame(const std::string& name) const
    {
        std::vector<uint8_t> frame;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const test::GLTestContext::Pixel p = context->pixel(x, y);
                frame.insert(frame.end(), p.begin(), p.end());
            }
        }
        test::keepFrame(frame.data(), kWidth, kHeight, name);
    }
};

TEST_F(TileMapAtlasTest, CellsWithATileGetQuadsColumnByColumn)
{
    TileMapAtlas* map = makeSmallMap();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->getContentSize().equals(Size(24, 16)));
    EXPECT_EQ(map->getQuadsToDraw(), 4);
    TextureAtlas* atlas = map->getTextureAtlas();
    EXPECT_EQ(atlas->getTotalQuads(), 4);
    EXPECT_EQ(atlas->getCapacity(), 4);

    // Column 0 bottom to top, then column 1, then column 2.
    struct Expected {
        int x, y, tile;
    };
    const Expected order[] = { { 0, 0, 1 }, { 0, 1, 3 }, { 1, 1, 5 }, { 2, 0, 2 } };
    const TexturedQuad* quads = atlas->getQuads();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(coversCell(quads[i], order[i].x, order[i].y));
        EXPECT_TRUE(showsTile(quads[i], order[i].tile));
        EXPECT_EQ(quads[i].bottomLeft.color, Color4B(255, 255, 255, 255));
    }

    // Lookups answer the whole value, green and blue included; a fractional
    // cell reads its whole part; outside the map reads black.
    EXPECT_EQ(map->getTileAt(Vec2(2, 0)), Color3B(2, 12, 20));
    EXPECT_EQ(map->getTileAt(Vec2(1.7f, 1.2f)), Color3B(5, 11, 21));
    EXPECT_EQ(map->getTileAt(Vec2(1, 0)), Color3B(0, 11, 20));
    for (const Vec2& outside : { Vec2(3, 0), Vec2(0, 2), Vec2(-1, 0), Vec2(0, -0.5f), Vec2(std::nanf(""), 0) })
        EXPECT_EQ(map->getTileAt(outside), Color3B(0, 0, 0)) << outside.x << ", " << outside.y;
}

TEST_F(TileMapAtlasTest, SetTileRewritesOnlyTheCellsOwnQuad)
{
    TileMapAtlas* map = makeSmallMap();
    ASSERT_NE(map, nullptr);
    TextureAtlas* atlas = map->getTextureAtlas();
    const TexturedQuad* quads = atlas->getQuads();

    map->setTile(Color3B(6, 1, 2), Vec2(2, 0));
    EXPECT_EQ(map->getTileAt(Vec2(2, 0)), Color3B(6, 1, 2));
    EXPECT_TRUE(showsTile(quads[3], 6));
    EXPECT_TRUE(coversCell(quads[3], 2, 0));

    // A fractional position edits the cell it falls in, not quad 0.
    map->setTile(Color3B(7, 0, 0), Vec2(0.5f, 1.9f));
    EXPECT_TRUE(showsTile(quads[1], 7));
    EXPECT_TRUE(coversCell(quads[1], 0, 1));
    EXPECT_TRUE(showsTile(quads[0], 1));
    EXPECT_TRUE(coversCell(quads[0], 0, 0));

    // An empty cell owns no quad: the edit is dropped.
    map->setTile(Color3B(4, 4, 4), Vec2(1, 0));
    EXPECT_EQ(map->getTileAt(Vec2(1, 0)), Color3B(0, 11, 20));
    EXPECT_EQ(atlas->getTotalQuads(), 4);

    // Red 0 on an occupied cell keeps its quad, which now shows tile 0.
    map->setTile(Color3B(0, 9, 9), Vec2(1, 1));
    EXPECT_TRUE(showsTile(quads[2], 0));
    EXPECT_TRUE(coversCell(quads[2], 1, 1));

    // Cells outside the map are refused with a log line.
    test::LogCapture log;
    map->setTile(Color3B(3, 0, 0), Vec2(3, 1));
    map->setTile(Color3B(3, 0, 0), Vec2(0, -1));
    EXPECT_EQ(log.count(), 2u);
    EXPECT_TRUE(log.contains("outside"));

    // A rebuild gives the emptied cell no quad and blanks the one left over.
    map->updateAtlasValues();
    EXPECT_TRUE(coversCell(quads[2], 2, 0));
    EXPECT_TRUE(showsTile(quads[2], 6));
    EXPECT_TRUE(at(quads[3].topRight.position, 0, 0));

    // Once the map is released, the tile operations do nothing.
    map->releaseMap();
    EXPECT_EQ(map->getTGAInfo(), nullptr);
    EXPECT_EQ(map->getTileAt(Vec2(0, 0)), Color3B(0, 0, 0));
    map->setTile(Color3B(2, 0, 0), Vec2(0, 0));
    EXPECT_TRUE(showsTile(quads[0], 1));
}

TEST_F(TileMapAtlasTest, EveryReadableMapLayoutDrawsTheSameCells)
{
    // Each cell of the 3 x 2 map drawn 32 x 32 pixels from (16, 16).
    struct Cell {
        int x, y, tile; // tile -1: empty
    };
    const Cell cells[] = { { 0, 0, 1 }, { 1, 0, -1 }, { 2, 0, 2 }, { 0, 1, 3 }, { 1, 1, 5 }, { 2, 1, -1 } };
    struct Layout {
        const char* name;
        MapLayout layout;
    };
    for (const Layout& l : { Layout { "24-bit, bottom row first", MapLayout::BottomUp24 },
             Layout { "24-bit, top row first", MapLayout::TopDown24 }, Layout { "32-bit", MapLayout::BottomUp32 } }) {
        SCOPED_TRACE(l.name);
        TileMapAtlas* map = makeSmallMap(l.layout);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->getTileAt(Vec2(1, 1)), Color3B(5, 11, 21));
        map->setAnchorPoint(Vec2(0, 0));
        map->setPosition(16, 16);
        map->setScale(4.0f);
        scene->addChild(map);
        renderFrame();
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
        for (const Cell& c : cells) {
            const int px = 16 + c.x * 32 + 16;
            const int py = 16 + c.y * 32 + 16;
            const Color4B want = c.tile < 0 ? Color4B(0, 0, 0, 255) : kTileColours[c.tile];
            EXPECT_TRUE(pixelNear(px, py, want.r, want.g, want.b)) << "cell " << c.x << ", " << c.y;
        }
        // Nothing outside the map.
        EXPECT_TRUE(pixelNear(16 + 96 + 4, 40, 0, 0, 0));
        EXPECT_TRUE(pixelNear(40, 16 + 64 + 4, 0, 0, 0));
        if (l.layout == MapLayout::BottomUp24) {
            // An edit shows in the next frame.
            map->setTile(Color3B(4, 0, 0), Vec2(2, 0));
            renderFrame();
            keepFrame("tile-map-atlas");
            EXPECT_TRUE(pixelNear(16 + 64 + 16, 32, 255, 255, 0));
        }
        map->removeFromParent();
    }
}

// Cell (x, y) of the large maps shows tile 1 + (x + y) mod 7.
Color3B diagonalTiles(int x, int y)
{
    return Color3B(static_cast<uint8_t>(1 + (x + y) % 7), 0, 0);
}

TEST_F(TileMapAtlasTest, AMapOfManyTilesDrawsThemAllFromOneAtlas)
{
    // 256 x 256 tiles, four times what 16-bit indices reach. The last
    // column is the last one written: the top-right corner shows it.
    const int side = 256;
    test::LogCapture log;
    TileMapAtlas* map
        = TileMapAtlas::create(writeSheet(), writeFile("large.tga", mapTga(side, side, diagonalTiles)), 8, 8);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(log.count(), 0u);
    TextureAtlas* atlas = map->getTextureAtlas();
    EXPECT_EQ(atlas->getTotalQuads(), side * side);
    EXPECT_EQ(map->getQuadsToDraw(), side * side);
    EXPECT_EQ(atlas->getIndexType(), static_cast<GLenum>(GL_UNSIGNED_INT));
    map->setAnchorPoint(Vec2(0, 0));
    map->setPosition(static_cast<float>(kWidth - side * 8), static_cast<float>(kHeight - side * 8));
    scene->addChild(map);
    renderFrame();
    keepFrame("tile-map-atlas-large");
    // The renderer draws the quads in runs its own buffers hold, all of them.
    EXPECT_EQ(director->getRenderer()->getDrawnVertices(), side * side * 6);
    const int columns = kWidth / 8;
    const int rows = kHeight / 8;
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            const int x = side - columns + i;
            const int y = side - rows + j;
            const Color4B want = kTileColours[diagonalTiles(x, y).r];
            ASSERT_TRUE(pixelNear(i * 8 + 4, j * 8 + 4, want.r, want.g, want.b)) << "cell " << x << ", " << y;
        }
    }
    map->setTile(Color3B(0, 0, 0), Vec2(side - 1, side - 1));
    renderFrame();
    EXPECT_TRUE(pixelNear(kWidth - 4, kHeight - 4, 255, 255, 255));
}

TEST_F(TileMapAtlasTest, WithoutWideIndicesAMapDrawsWhatOneAtlasHolds)
{
    // Every pixel a tile: one column more than 16-bit indices reach.
    test::ExtensionsWithout narrow("GL_OES_element_index_uint");
    test::LogCapture log;
    TileMapAtlas* map
        = TileMapAtlas::create(writeSheet(), writeFile("crowded.tga", mapTga(129, 128, diagonalTiles)), 8, 8);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(log.contains("not drawn"));
    TextureAtlas* atlas = map->getTextureAtlas();
    EXPECT_EQ(atlas->getTotalQuads(), TextureAtlas::kMaxQuads);
    EXPECT_EQ(map->getQuadsToDraw(), TextureAtlas::kMaxQuads);
    EXPECT_TRUE(map->getContentSize().equals(Size(129 * 8, 128 * 8)));
    // Columns 0 to 127 are drawn; the last column keeps its values undrawn,
    // and editing it touches no other cell's quad.
    const TexturedQuad* quads = atlas->getQuads();
    EXPECT_TRUE(coversCell(quads[TextureAtlas::kMaxQuads - 1], 127, 127));
    map->setTile(Color3B(3, 0, 0), Vec2(128, 0));
    EXPECT_EQ(map->getTileAt(Vec2(128, 0)), Color3B(3, 0, 0));
    EXPECT_TRUE(coversCell(quads[0], 0, 0));
    EXPECT_TRUE(showsTile(quads[0], 1));
    map->setAnchorPoint(Vec2(0, 0));
    map->setPosition(static_cast<float>(-120 * 8), 0);
    scene->addChild(map);
    renderFrame();
    const Color4B drawn = kTileColours[diagonalTiles(127, 0).r];
    EXPECT_TRUE(pixelNear(7 * 8 + 4, 4, drawn.r, drawn.g, drawn.b));
    EXPECT_TRUE(pixelNear(8 * 8 + 4, 4, 0, 0, 0));
}

TEST_F(TileMapAtlasTest, AMapWithoutTilesHasNoQuadsButItsSize)
{
    TileMapAtlas* map = TileMapAtlas::create(writeSheet(),
        writeFile("empty.tga", mapTga(5, 4, [](int x, int y) { return Color3B(0, uint8_t(x), uint8_t(y)); })), 8, 8);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->getContentSize().equals(Size(40, 32)));
    EXPECT_EQ(map->getQuadsToDraw(), 0);
    EXPECT_EQ(map->getTextureAtlas()->getTotalQuads(), 0);
    map->setTile(Color3B(1, 0, 0), Vec2(2, 2));
    EXPECT_EQ(map->getTextureAtlas()->getTotalQuads(), 0);
    scene->addChild(map);
    renderFrame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
}

TEST_F(TileMapAtlasTest, TileCoordinatesMeasureTheSheetInPixelsAtTheContentScale)
{
    director->setContentScaleFactor(2.0f);
    // The 64 x 32 pixel sheet is 32 x 16 points: tiles of 8 points, 4 a row.
    TileMapAtlas* map = TileMapAtlas::create(writeSheet(2), writeFile("map.tga", mapTga(3, 2, smallMap)), 8, 8);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getItemsPerRow(), 4);
    const TexturedQuad* quads = map->getTextureAtlas()->getQuads();
    EXPECT_TRUE(showsTile(quads[2], 5));
    EXPECT_TRUE(coversCell(quads[2], 1, 1));
    EXPECT_TRUE(map->getContentSize().equals(Size(24, 16)));
}

TEST_F(TileMapAtlasTest, UnreadableMapsAndSheetsAreRefusedWithALogLine)
{
    const std::string sheet = writeSheet();
    const Bytes good = mapTga(2, 2, [](int, int) { return Color3B(1, 0, 0); });
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        { "8-bit grey", fixtures::tga(3, 2, 2, 8, 0, Bytes(4, 1)) },
        { "16-bit", fixtures::tga(2, 2, 2, 16, 0, Bytes(8, 0xFF)) },
        { "truncated", Bytes(good.begin(), good.end() - 1) },
        { "header only", Bytes(good.begin(), good.begin() + 18) },
        { "short header", Bytes(good.begin(), good.begin() + 10) },
        { "colour-mapped", fixtures::tga(1, 2, 2, 8, 0, Bytes(4, 1)) },
        { "huge raw", fixtures::tga(2, 65535, 65535, 24, 0, Bytes(300, 1)) },
        { "huge run-length", fixtures::tga(10, 65535, 65535, 24, 0, Bytes(40000, 0xFF)) },
        { "not a TGA", Bytes { 0x89, 'P', 'N', 'G', 0, 0, 0, 0 } },
        { "empty file", Bytes {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        EXPECT_EQ(TileMapAtlas::create(sheet, writeFile("bad.tga", c.bytes), 8, 8), nullptr);
        EXPECT_TRUE(log.contains("TileMapAtlas")) << (log.count() ? log.lines()[0] : "no log line");
    }

    const std::string map = writeFile("good.tga", good);
    for (const auto& [tiles, mapFile, width] : { std::tuple(sheet, temp.path() + "absent.tga", 8),
             std::tuple(temp.path() + "absent.png", map, 8), std::tuple(sheet, map, 0) }) {
        test::LogCapture log;
        EXPECT_EQ(TileMapAtlas::create(tiles, mapFile, width, 8), nullptr) << tiles << " " << mapFile << " " << width;
        EXPECT_GE(log.count(), 1u);
    }
    EXPECT_NE(TileMapAtlas::create(sheet, map, 8, 8), nullptr);
}

} // namespace
} // namespace calyx
