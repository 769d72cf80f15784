// Tiled maps built from hand-written TMX text over a tileset PNG of coloured
// cells the test draws itself: cell placement in every orientation, the map's
// records, flip bits, tile edits against the atlas order, vertex Z, real
// frames read back, and hostile input that must log and keep going.
#include "engine/tilemaps/TMXTiledMap.h"
#include "engine/tilemaps/TMXLayer.h"

#include "TMXEncoding.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteTestSupport.h"
#include "support/DocBlocks.h"
#include "support/ExtensionsWithout.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace calyx {
namespace {

using test::LogCapture;

std::string text(const Vec2& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ")";
}

::testing::AssertionResult same(const Vec2& actual, const Vec2& expected)
{
    if (std::fabs(actual.x - expected.x) < 1e-4f && std::fabs(actual.y - expected.y) < 1e-4f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << text(actual) << ", expected " << text(expected);
}

::testing::AssertionResult same(const Size& actual, const Size& expected)
{
    return same(Vec2(actual.width, actual.height), Vec2(expected.width, expected.height));
}

constexpr int kTile = 16;
constexpr int kColumns = 4;
constexpr int kRows = 2;

// The colour of tile id 1..8 (its lower half and, unmarked, all of it).
Color4B tileColour(int id)
{
    static const Color4B colours[] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 0, 255 },
        { 255, 0, 255, 255 }, { 0, 255, 255, 255 }, { 255, 128, 0, 255 }, { 128, 128, 128, 255 } };
    return colours[(id - 1) % 8];
}

// Tileset texel: 4 × 2 tiles of 16 px; each tile's top-left quarter is white
// and its top-right quarter black, so any flip or turn shows.
Color4B tilesetTexel(int x, int y)
{
    const int id = 1 + x / kTile + (y / kTile) * kColumns;
    const int tx = x % kTile;
    const int ty = y % kTile;
    if (ty < kTile / 2)
        return tx < kTile / 2 ? Color4B(255, 255, 255, 255) : Color4B(0, 0, 0, 255);
    return tileColour(id);
}

std::string csvOf(const std::vector<uint32_t>& gids)
{
    std::string text;
    for (size_t i = 0; i < gids.size(); ++i)
        text += (i ? "," : "") + std::to_string(gids[i]);
    return text;
}

struct MapText {
    std::string orientation = "orthogonal";
    int width = 3;
    int height = 2;
    int tileWidth = kTile;
    int tileHeight = kTile;
    std::string body; // tilesets, layers and object groups

    std::string xml() const
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.0\" orientation=\"" + orientation
            + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" tilewidth=\""
            + std::to_string(tileWidth) + "\" tileheight=\"" + std::to_string(tileHeight) + "\">\n" + body + "</map>\n";
    }
};

std::string tileset(int firstGid, const std::string& image = "tiles.png", const std::string& inner = "")
{
    return "<tileset firstgid=\"" + std::to_string(firstGid) + "\" name=\"set" + std::to_string(firstGid)
        + "\" tilewidth=\"16\" tileheight=\"16\"><image source=\"" + image + "\"/>" + inner + "</tileset>\n";
}

std::string layer(const std::string& name, int width, int height, const std::vector<uint32_t>& gids,
    const std::string& attributes = "", const std::string& inner = "")
{
    return "<layer name=\"" + name + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height)
        + "\" " + attributes + ">" + inner + "<data encoding=\"csv\">" + csvOf(gids) + "</data></layer>\n";
}

// A layer of `gid` in every cell, as base64 over zlib.
std::string denseLayer(const std::string& name, int width, int height, uint32_t gid)
{
    const std::vector<uint32_t> gids(size_t(width) * size_t(height), gid);
    return "<layer name=\"" + name + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height)
        + "\"><data encoding=\"base64\" compression=\"zlib\">"
        + test::base64(test::deflateBytes(test::littleEndian(gids), 15)) + "</data></layer>\n";
}

class TMXTiledMapTest : public test::SpriteFixture {
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        writePng("tiles.png", kColumns * kTile, kRows * kTile, tilesetTexel);
    }

    TMXTiledMap* build(const MapText& text)
    {
        TMXTiledMap* map = TMXTiledMap::createWithXML(text.xml(), temp.path());
        EXPECT_NE(map, nullptr) << text.xml();
        return map;
    }

    ::testing::AssertionResult pixelIs(int x, int y, const Color4B& c) const { return pixelNear(x, y, c.r, c.g, c.b); }

    // The layer "wide" of a side × side orthogonal map of the GIDs.
    TMXLayer* buildSquareLayer(int side, const std::vector<uint32_t>& gids)
    {
        MapText text { "orthogonal", side, side, kTile, kTile, tileset(1) + layer("wide", side, side, gids) };
        TMXTiledMap* map = build(text);
        TMXLayer* square = map ? map->getLayer("wide") : nullptr;
        EXPECT_NE(square, nullptr);
        return square;
    }

    // Every atlas quad draws the cell the index array names for it, with the
    // rectangle of that cell's tile; the array is ascending; child sprites sit
    // at the index of their own cell.
    static void expectAtlasMatchesCells(TMXLayer* layer)
    {
        const std::vector<int>& cells = layer->getAtlasIndexArray();
        TextureAtlas* atlas = layer->getTextureAtlas();
        ASSERT_EQ(atlas->getTotalQuads(), ssize_t(cells.size()));
        EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
        const int width = int(layer->getLayerSize().width);
        const Size image = layer->getTileSet()->_imageSize;
        for (size_t i = 0; i < cells.size(); ++i) {
            const Vec2 cell(float(cells[i] % width), float(cells[i] / width));
            const uint32_t gid = layer->getTileGIDAt(cell);
            EXPECT_NE(gid, 0u) << "quad " << i << " draws empty cell " << cells[i];
            const TexturedQuad& quad = atlas->getQuads()[i];
            const QuadVertex* corners[] = { &quad.topLeft, &quad.bottomLeft, &quad.topRight, &quad.bottomRight };
            float minX = 1e9f, minY = 1e9f, minU = 1e9f, minV = 1e9f;
            for (const QuadVertex* v : corners) {
                minX = std::min(minX, v->position.x);
                minY = std::min(minY, v->position.y);
                minU = std::min(minU, v->texCoords.u);
                minV = std::min(minV, v->texCoords.v);
            }
            const Vec2 expected = layer->getPositionAt(cell);
            EXPECT_NEAR(minX, expected.x, 0.01f) << "quad " << i << " cell " << cells[i];
            EXPECT_NEAR(minY, expected.y, 0.01f) << "quad " << i << " cell " << cells[i];
            const int id = int(gid) - 1;
            EXPECT_NEAR(minU, float((id % kColumns) * kTile) / image.width, 1e-4f) << "quad " << i;
            EXPECT_NEAR(minV, float((id / kColumns) * kTile) / image.height, 1e-4f) << "quad " << i;
        }
        for (Node* child : layer->getChildren()) {
            auto* sprite = static_cast<Sprite*>(child);
            ASSERT_GE(sprite->getAtlasIndex(), 0);
            ASSERT_LT(size_t(sprite->getAtlasIndex()), cells.size());
            EXPECT_EQ(cells[size_t(sprite->getAtlasIndex())], sprite->getTag());
        }
    }
};

TEST_F(TMXTiledMapTest, EachOrientationPlacesCellsAndOffsetsItsOwnWay)
{
    // A 4 × 3 map of 32 × 16 tiles; the layer's offset is (1, 2) tiles.
    struct Case {
        const char* orientation;
        Vec2 layerPosition;
        std::vector<std::pair<Vec2, Vec2>> cells; // cell, expected corner
    };
    const Case cases[] = {
        { "orthogonal", { 32, -32 }, { { { 0, 0 }, { 0, 32 } }, { { 1, 2 }, { 32, 0 } }, { { 3, 0 }, { 96, 32 } } } },
        { "isometric", { -16, -24 }, { { { 0, 0 }, { 48, 32 } }, { { 1, 2 }, { 32, 8 } }, { { 3, 2 }, { 64, -8 } } } },
        { "hexagonal", { 0, 0 },
            { { { 0, 0 }, { 0, 32 } }, { { 1, 0 }, { 24, 24 } }, { { 2, 1 }, { 48, 16 } }, { { 3, 2 }, { 72, -8 } } } },
        { "staggered", { 32, -16 }, { { { 0, 0 }, { 0, 16 } }, { { 1, 1 }, { 48, 8 } }, { { 2, 2 }, { 64, 0 } } } },
    };
    std::vector<uint32_t> gids(12);
    for (size_t i = 0; i < gids.size(); ++i)
        gids[i] = uint32_t(1 + i % 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        MapText text { c.orientation, 4, 3, 32, 16, tileset(1) + layer("ground", 4, 3, gids, "x=\"1\" y=\"2\"") };
        TMXTiledMap* map = build(text);
        ASSERT_NE(map, nullptr);
        TMXLayer* ground = map->getLayer("ground");
        ASSERT_NE(ground, nullptr);
        EXPECT_TRUE(same(ground->getPosition(), c.layerPosition));
        EXPECT_TRUE(same(ground->getContentSize(), Size(128, 48)));
        EXPECT_TRUE(same(map->getContentSize(), Size(128, 48)));
        for (const auto& [cell, corner] : c.cells) {
            EXPECT_TRUE(same(ground->getPositionAt(cell), corner)) << cell.x << "," << cell.y;
            Sprite* tile = ground->getTileAt(cell);
            ASSERT_NE(tile, nullptr);
            EXPECT_TRUE(same(tile->getPosition(), corner));
            EXPECT_EQ(ground->getTileGIDAt(cell), uint32_t(1 + int(cell.x + cell.y * 4) % 8));
        }
        expectAtlasMatchesCells(ground);
    }
}

TEST_F(TMXTiledMapTest, AContentScaleOfTwoHalvesPointsButKeepsTexels)
{
    director->setContentScaleFactor(2.0f);
    MapText text { "orthogonal", 3, 2, kTile, kTile,
        tileset(1) + layer("ground", 3, 2, { 1, 2, 3, 4, 5, 6 }, "x=\"1\"") };
    TMXTiledMap* map = build(text);
    ASSERT_NE(map, nullptr);
    TMXLayer* ground = map->getLayer("ground");
    ASSERT_NE(ground, nullptr);
    EXPECT_TRUE(same(ground->getPosition(), Vec2(8, 0)));
    EXPECT_TRUE(same(ground->getContentSize(), Size(24, 16)));
    EXPECT_TRUE(same(ground->getPositionAt(Vec2(1, 0)), Vec2(8, 8)));
    Sprite* tile = ground->getTileAt(Vec2(2, 1));
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(same(tile->getContentSize(), Size(8, 8)));
    // Quads sit at the halved corners and still sample whole 16-pixel cells.
    expectAtlasMatchesCells(ground);
}

TEST_F(TMXTiledMapTest, MapKeepsItsRecordsAndSkipsInvisibleLayers)
{
    MapText text;
    text.body = "<properties><property name=\"music\" value=\"calm.ogg\"/></properties>"
        + tileset(
            1, "tiles.png", "<tile id=\"2\"><properties><property name=\"solid\" value=\"yes\"/></properties></tile>")
        + tileset(9)
        + layer(
            "low", 3, 2, { 1, 2, 3, 0, 0, 0 }, "", "<properties><property name=\"depth\" value=\"1\"/></properties>")
        + layer("hidden", 3, 2, { 1, 1, 1, 1, 1, 1 }, "visible=\"0\"") + layer("high", 3, 2, { 0, 0, 10, 0, 0, 0 })
        + "<objectgroup name=\"spawns\"><properties><property name=\"team\" value=\"red\"/></properties>"
          "<object name=\"hero\" x=\"16\" y=\"8\" width=\"4\" height=\"4\"/></objectgroup>\n";
    TMXTiledMap* map = build(text);
    ASSERT_NE(map, nullptr);

    ASSERT_EQ(map->getChildrenCount(), 2);
    TMXLayer* low = map->getLayer("low");
    TMXLayer* high = map->getLayer("high");
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(map->getLayer("hidden"), nullptr);
    EXPECT_EQ(map->getLayer("nothing"), nullptr);
    EXPECT_EQ(low->getTag(), 0);
    EXPECT_EQ(high->getTag(), 1);
    EXPECT_EQ(high->getLocalZOrder(), 1);
    // Each layer draws from the last tileset its tiles reach.
    EXPECT_EQ(low->getTileSet()->_firstGid, 1);
    EXPECT_EQ(high->getTileSet()->_firstGid, 9);
    EXPECT_EQ(high->getTileGIDAt(Vec2(2, 0)), 10u);

    EXPECT_EQ(map->getProperty("music").toString(), "calm.ogg");
    EXPECT_TRUE(map->getProperty("absent").isNull());
    EXPECT_EQ(low->getProperty("depth").toInt(), 1);
    EXPECT_TRUE(low->getProperty("absent").isNull());
    EXPECT_EQ(map->getPropertiesForGID(3).mapRef().at("solid").toString(), "yes");
    EXPECT_TRUE(map->getPropertiesForGID(4).isNull());
    Value* stored = nullptr;
    EXPECT_TRUE(map->getPropertiesForGID(3, &stored));
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(map->getPropertiesForGID(4, &stored));

    TMXObjectGroup* spawns = map->getObjectGroup("spawns");
    ASSERT_NE(spawns, nullptr);
    EXPECT_EQ(map->getObjectGroup("other"), nullptr);
    EXPECT_EQ(spawns->getProperty("team").toString(), "red");
    const ValueMap hero = spawns->getObject("hero");
    // The y axis turns upward: 2 rows × 16 − 8 − 4.
    EXPECT_FLOAT_EQ(hero.at("x").toFloat(), 16.0f);
    EXPECT_FLOAT_EQ(hero.at("y").toFloat(), 20.0f);

    EXPECT_EQ(map->getDescription(), "<TMXTiledMap | Tag = -1, Layers = 2");
    EXPECT_EQ(low->getDescription(), "<TMXLayer | tag = 0, size = 16,16>");
}

TEST_F(TMXTiledMapTest, FlipBitsFlipAndTurnTilesAlsoOnceTheyAreSprites)
{
    // Tile 1 flipped seven ways in a row; which quarter of each cell shows
    // the white and the black corner (screen quarters: 0 top-left, 1
    // top-right, 2 bottom-left, 3 bottom-right).
    const uint32_t H = kTMXTileHorizontalFlag, V = kTMXTileVerticalFlag, D = kTMXTileDiagonalFlag;
    struct Case {
        uint32_t flags;
        int white;
        int black;
    };
    const Case cases[] = { { 0, 0, 1 }, { H, 1, 0 }, { V, 2, 3 }, { H | V, 3, 2 }, { D, 0, 2 }, { D | H, 1, 3 },
        { D | V, 2, 0 }, { D | H | V, 3, 1 } };
    const int count = int(std::size(cases));
    std::vector<uint32_t> gids;
    for (const Case& c : cases)
        gids.push_back(1u | c.flags);
    MapText text { "orthogonal", count, 1, kTile, kTile, tileset(1) + layer("flips", count, 1, gids) };
    TMXTiledMap* map = build(text);
    ASSERT_NE(map, nullptr);
    scene->addChild(map);
    TMXLayer* flips = map->getLayer("flips");
    ASSERT_NE(flips, nullptr);

    auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE("flags " + std::to_string(cases[i].flags >> 29));
            const int qx[] = { 4, 12, 4, 12 };
            const int qy[] = { 12, 12, 4, 4 };
            for (int q = 0; q < 4; ++q) {
                const Color4B expected = q == cases[i].white ? Color4B(255, 255, 255, 255)
                    : q == cases[i].black                    ? Color4B(0, 0, 0, 255)
                                                             : tileColour(1);
                EXPECT_TRUE(pixelIs(i * kTile + qx[q], qy[q], expected)) << "quarter " << q;
            }
        }
    };
    for (int i = 0; i < count; ++i) {
        uint32_t flags = 0;
        EXPECT_EQ(flips->getTileGIDAt(Vec2(float(i), 0), &flags), 1u);
        EXPECT_EQ(flags, cases[i].flags);
    }
    renderFrame();
    context->keepFrame("tmx-flips");
    check("written by the reused sprite");
    // Asking for the sprites must not undo the flips their quads show.
    for (int i = 0; i < count; ++i)
        ASSERT_NE(flips->getTileAt(Vec2(float(i), 0)), nullptr);
    renderFrame();
    check("drawn by tile sprites");
}

TEST_F(TMXTiledMapTest, TileEditsKeepTheAtlasInCellOrder)
{
    // A 5 × 2 layer with tiles in cells 2 and 9.
    MapText text { "orthogonal", 5, 2, kTile, kTile,
        tileset(1) + layer("edit", 5, 2, { 0, 0, 1, 0, 0, 0, 0, 0, 0, 2 }) };
    TMXTiledMap* map = build(text);
    ASSERT_NE(map, nullptr);
    scene->addChild(map);
    TMXLayer* edit = map->getLayer("edit");
    ASSERT_NE(edit, nullptr);
    const Vec2 cell2(2, 0), cell5(0, 1), cell9(4, 1);

    Sprite* nine = edit->getTileAt(cell9);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->getAtlasIndex(), 1);
    EXPECT_EQ(edit->getTileAt(cell9), nine);

    edit->setTileGID(3, cell5);
    EXPECT_EQ(edit->getAtlasIndexArray(), (std::vector<int> { 2, 5, 9 }));
    EXPECT_EQ(nine->getAtlasIndex(), 2);
    expectAtlasMatchesCells(edit);

    // Over an existing tile, with and without a sprite, flipping and unflipping.
    edit->setTileGID(4, cell5, kTMXTileHorizontalFlag);
    uint32_t flags = 0;
    EXPECT_EQ(edit->getTileGIDAt(cell5, &flags), 4u);
    EXPECT_EQ(flags, kTMXTileHorizontalFlag);
    expectAtlasMatchesCells(edit);
    edit->setTileGID(4, cell5);
    EXPECT_EQ(edit->getTileGIDAt(cell5, &flags), 4u);
    EXPECT_EQ(flags, 0u);
    edit->setTileGID(5u | kTMXTileVerticalFlag, cell9);
    EXPECT_EQ(edit->getTileGIDAt(cell9, &flags), 5u);
    EXPECT_EQ(flags, kTMXTileVerticalFlag);
    EXPECT_TRUE(nine->isFlippedY());
    expectAtlasMatchesCells(edit);

    renderFrame();
    context->keepFrame("tmx-edits");
    // Cell 5 (bottom row, first column) shows tile 4 unflipped; cell 9 shows
    // tile 5 upside down (its white corner at the bottom left).
    EXPECT_TRUE(pixelIs(4, 4, tileColour(4)));
    EXPECT_TRUE(pixelIs(4, 12, Color4B(255, 255, 255, 255)));
    EXPECT_TRUE(pixelIs(4 * kTile + 4, 4, Color4B(255, 255, 255, 255)));
    EXPECT_TRUE(pixelIs(4 * kTile + 4, 12, tileColour(5)));

    edit->removeTileAt(cell2);
    EXPECT_EQ(edit->getAtlasIndexArray(), (std::vector<int> { 5, 9 }));
    EXPECT_EQ(nine->getAtlasIndex(), 1);
    EXPECT_EQ(edit->getTileGIDAt(cell2), 0u);
    expectAtlasMatchesCells(edit);

    edit->setTileGID(0, cell9); // removes the sprite with its quad
    EXPECT_EQ(nine->getParent(), nullptr);
    EXPECT_EQ(edit->getAtlasIndexArray(), (std::vector<int> { 5 }));
    expectAtlasMatchesCells(edit);

    Sprite* five = edit->getTileAt(cell5);
    ASSERT_NE(five, nullptr);
    edit->removeChild(five, true);
    EXPECT_EQ(edit->getTileGIDAt(cell5), 0u);
    EXPECT_TRUE(edit->getAtlasIndexArray().empty());
    EXPECT_EQ(edit->getTextureAtlas()->getTotalQuads(), 0);
    renderFrame();
    EXPECT_TRUE(pixelIs(4, 4, Color4B(0, 0, 0, 255)));
}

TEST_F(TMXTiledMapTest, VertexZComesFromTheLayerProperty)
{
    struct Case {
        const char* orientation;
        const char* value;
        bool automatic;
        std::function<float(int x, int y)> z;
    };
    // A 3 × 2 layer.
    const Case cases[] = {
        { "orthogonal", "7", false, [](int, int) { return 7.0f; } },
        { "orthogonal", "abc", false, [](int, int) { return 0.0f; } },
        { "orthogonal", "automatic", true, [](int, int y) { return -float(2 - y); } },
        { "staggered", "automatic", true, [](int, int y) { return -float(2 - y); } },
        { "isometric", "automatic", true, [](int x, int y) { return -float(5 - (x + y)); } },
        { "hexagonal", "automatic", true, [](int, int) { return 0.0f; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.orientation) + " " + c.value);
        const std::string properties = std::string("<properties><property name=\"cc_vertexz\" value=\"") + c.value
            + "\"/><property name=\"cc_alpha_func\" value=\"0.5\"/></properties>";
        MapText text { c.orientation, 3, 2, kTile, kTile,
            tileset(1) + layer("z", 3, 2, { 1, 2, 3, 4, 5, 6 }, "", properties) };
        TMXTiledMap* map = build(text);
        ASSERT_NE(map, nullptr);
        TMXLayer* z = map->getLayer("z");
        EXPECT_EQ(z->isUsingAutomaticVertexZ(), c.automatic);
        const std::vector<int>& cells = z->getAtlasIndexArray();
        ASSERT_EQ(cells.size(), 6u);
        for (size_t i = 0; i < cells.size(); ++i) {
            const TexturedQuad& quad = z->getTextureAtlas()->getQuads()[i];
            EXPECT_FLOAT_EQ(quad.bottomLeft.position.z, c.z(cells[i] % 3, cells[i] / 3)) << "cell " << cells[i];
        }
        GLProgram* alphaTest
            = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST);
        EXPECT_EQ(z->getGLProgram() == alphaTest, c.automatic);
    }
}

TEST_F(TMXTiledMapTest, OrthogonalAndIsometricMapsDrawTheirCellColours)
{
    {
        // Row 0 is the top row of the data and of the screen.
        MapText text { "orthogonal", 3, 2, kTile, kTile, tileset(1) + layer("ground", 3, 2, { 1, 2, 3, 4, 0, 8 }) };
        TMXTiledMap* map = build(text);
        ASSERT_NE(map, nullptr);
        scene->addChild(map);
        renderFrame();
        context->keepFrame("tmx-orthogonal");
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
        const int ids[2][3] = { { 1, 2, 3 }, { 4, 0, 8 } };
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column) {
                const int x = column * kTile + 8;
                const int y = (1 - row) * kTile + 4; // the lower half holds the colour
                const Color4B expected = ids[row][column] ? tileColour(ids[row][column]) : Color4B(0, 0, 0, 255);
                EXPECT_TRUE(pixelIs(x, y, expected)) << "cell " << column << "," << row;
            }
        }
        scene->removeChild(map);
    }
    {
        // Isometric: a 2 × 2 map of 32 × 16 diamonds over 16 × 16 tiles;
        // each cell's quad starts at its corner from getPositionAt.
        MapText text { "isometric", 2, 2, 32, 16, tileset(1) + layer("iso", 2, 2, { 1, 2, 3, 4 }) };
        TMXTiledMap* map = build(text);
        ASSERT_NE(map, nullptr);
        map->setPosition(Vec2(40, 20));
        scene->addChild(map);
        renderFrame();
        context->keepFrame("tmx-isometric");
        TMXLayer* iso = map->getLayer("iso");
        // Tiles are drawn in cell order, so later cells cover earlier ones
        // where they overlap: sample each tile's lower-left texels, which
        // only cells drawn before it share.
        const std::pair<Vec2, int> cells[] = { { { 0, 0 }, 1 }, { { 1, 0 }, 2 }, { { 0, 1 }, 3 }, { { 1, 1 }, 4 } };
        for (const auto& [cell, id] : cells) {
            const Vec2 corner = iso->getPositionAt(cell) + Vec2(40, 20);
            EXPECT_TRUE(pixelIs(int(corner.x) + 3, int(corner.y) + 3, tileColour(id))) << cell.x << "," << cell.y;
        }
    }
}

// The map docs/file-formats.md prints, as printed, over a tileset whose tile 1
// is red and tile 2 blue: its size, its layers' cells, its object (y counted
// from the bottom) and the picture are the ones the page gives.
TEST_F(TMXTiledMapTest, TheDocumentedMapLoadsAsPrinted)
{
    const std::string tmx = test::documentedBlock(
        test::TempDir::read(CALYX_SOURCE_DIR "/docs/file-formats.md"), "file-formats", "yard.tmx");
    ASSERT_NE(tmx.find("<image source=\"tiles.png\"/>"), std::string::npos) << tmx;
    writePng("doc/tiles.png", 32, 16, [](int x, int) { return tileColour(x < 16 ? 1 : 3); });
    TMXTiledMap* map = TMXTiledMap::create(temp.write("doc/yard.tmx", tmx));
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(same(map->getContentSize(), Size(64, 48)));
    TMXLayer* ground = map->getLayer("ground");
    TMXLayer* stones = map->getLayer("stones");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(stones, nullptr);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            const Vec2 cell { float(column), float(row) };
            const bool stone = (column == 1 && row == 1) || (column == 3 && row == 2);
            EXPECT_EQ(ground->getTileGIDAt(cell), 1u) << column << "," << row;
            EXPECT_EQ(stones->getTileGIDAt(cell), stone ? 2u : 0u) << column << "," << row;
        }
    }
    TMXObjectGroup* spawns = map->getObjectGroup("spawns");
    ASSERT_NE(spawns, nullptr);
    ValueMap hero = spawns->getObject("hero");
    EXPECT_EQ(hero["x"].toFloat(), 16);
    EXPECT_EQ(hero["y"].toFloat(), 24);
    EXPECT_EQ(hero["width"].toFloat(), 16);
    EXPECT_EQ(hero["height"].toFloat(), 16);
    EXPECT_EQ(hero["type"].toString(), "player");
    EXPECT_EQ(hero["lives"].toString(), "3");

    scene->addChild(map);
    renderFrame();
    // Stones in the second row from the top and in the bottom-right cell.
    EXPECT_TRUE(pixelIs(1 * kTile + 8, 1 * kTile + 8, tileColour(3)));
    EXPECT_TRUE(pixelIs(3 * kTile + 8, 8, tileColour(3)));
    EXPECT_TRUE(pixelIs(8, 8, tileColour(1)));
    EXPECT_TRUE(pixelIs(2 * kTile + 8, 2 * kTile + 8, tileColour(1)));
}

TEST_F(TMXTiledMapTest, HostileLayersAndCoordinatesLogAndAnswerEmpty)
{
    LogCapture log;
    // "short" holds 2 of its 6 cells; "blank" is visible without a tile;
    // "low" holds tile 3 in a map whose only tileset starts at 5.
    MapText text { "orthogonal", 3, 2, kTile, kTile,
        tileset(1) + layer("short", 3, 2, { 1, 2 }) + layer("blank", 3, 2, { 0, 0, 0, 0, 0, 0 }) };
    TMXTiledMap* map = build(text);
    ASSERT_NE(map, nullptr);
    scene->addChild(map);
    TMXLayer* shortLayer = map->getLayer("short");
    TMXLayer* blank = map->getLayer("blank");
    ASSERT_NE(shortLayer, nullptr);
    ASSERT_NE(blank, nullptr);

    // Missing cells read as empty and can take tiles.
    EXPECT_EQ(shortLayer->getTileGIDAt(Vec2(2, 1)), 0u);
    EXPECT_EQ(shortLayer->getTileAt(Vec2(2, 1)), nullptr);
    shortLayer->setTileGID(3, Vec2(2, 1));
    EXPECT_EQ(shortLayer->getTileGIDAt(Vec2(2, 1)), 3u);
    expectAtlasMatchesCells(shortLayer);

    // A layer with no tiles draws nothing and refuses tiles.
    EXPECT_EQ(blank->getTileSet(), nullptr);
    log.clear();
    blank->setTileGID(1, Vec2(0, 0));
    EXPECT_EQ(blank->getTileGIDAt(Vec2(0, 0)), 0u);
    EXPECT_TRUE(log.contains("no tileset"));
    renderFrame();

    // Cells outside the layer.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Vec2& outside :
        { Vec2(-1, 0), Vec2(3, 0), Vec2(0, 2), Vec2(2, -0.5f), Vec2(1e9f, 1e9f), Vec2(nan, 0) }) {
        SCOPED_TRACE(std::to_string(outside.x) + "," + std::to_string(outside.y));
        log.clear();
        uint32_t flags = 99;
        EXPECT_EQ(shortLayer->getTileGIDAt(outside, &flags), 0u);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(shortLayer->getTileAt(outside), nullptr);
        shortLayer->setTileGID(2, outside);
        shortLayer->removeTileAt(outside);
        EXPECT_TRUE(log.contains("outside"));
    }
    expectAtlasMatchesCells(shortLayer);

    // After the map data is released.
    shortLayer->releaseMap();
    log.clear();
    EXPECT_EQ(shortLayer->getTileGIDAt(Vec2(0, 0)), 0u);
    EXPECT_EQ(shortLayer->getTileAt(Vec2(0, 0)), nullptr);
    shortLayer->setTileGID(2, Vec2(1, 1));
    shortLayer->removeTileAt(Vec2(0, 0));
    EXPECT_TRUE(log.contains("released"));
    renderFrame();

    // A tile whose id no tileset of the layer reaches stays in the data
    // undrawn, and editing or removing it leaves the atlas sound.
    MapText below { "orthogonal", 3, 1, kTile, kTile, tileset(1) + tileset(5) + layer("mixed", 3, 1, { 6, 2, 7 }) };
    TMXTiledMap* mixedMap = build(below);
    ASSERT_NE(mixedMap, nullptr);
    TMXLayer* mixed = mixedMap->getLayer("mixed");
    EXPECT_EQ(mixed->getTileSet()->_firstGid, 5);
    EXPECT_EQ(mixed->getAtlasIndexArray(), (std::vector<int> { 0, 2 }));
    EXPECT_EQ(mixed->getTileGIDAt(Vec2(1, 0)), 2u);
    EXPECT_EQ(mixed->getTileAt(Vec2(1, 0)), nullptr);
    mixed->setTileGID(6, Vec2(1, 0));
    EXPECT_EQ(mixed->getAtlasIndexArray(), (std::vector<int> { 0, 1, 2 }));
    mixed->setTileGID(3, Vec2(2, 0));
    EXPECT_EQ(mixed->getAtlasIndexArray(), (std::vector<int> { 0, 1 }));
    EXPECT_EQ(mixed->getTileGIDAt(Vec2(2, 0)), 3u);
    mixed->removeTileAt(Vec2(2, 0));
    EXPECT_EQ(mixed->getTileGIDAt(Vec2(2, 0)), 0u);
    EXPECT_EQ(mixed->getAtlasIndexArray(), (std::vector<int> { 0, 1 }));

    // Nodes cannot join a layer as children, and a map whose tileset image
    // is missing leaves that layer out.
    log.clear();
    mixed->addChild(Sprite::create());
    EXPECT_EQ(mixed->getChildrenCount(), 0);
    EXPECT_TRUE(log.contains("setTileGID"));
    log.clear();
    MapText missing { "orthogonal", 1, 1, kTile, kTile, tileset(1, "absent.png") + layer("lost", 1, 1, { 1 }) };
    TMXTiledMap* partial = build(missing);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->getChildrenCount(), 0);
    EXPECT_TRUE(log.contains("lost"));
    EXPECT_EQ(TMXTiledMap::create(temp.path() + "none.tmx"), nullptr);
    EXPECT_EQ(TMXTiledMap::createWithXML("", temp.path()), nullptr);
}

TEST_F(TMXTiledMapTest, ALayerOfManyTilesDrawsToItsLastRowFromOneAtlas)
{
    // 256 × 256 tiles, four times what 16-bit indices reach; cell (x, y)
    // shows tile 1 + (x + y) mod 8.
    const int side = 256;
    std::vector<uint32_t> gids(size_t(side) * side);
    for (size_t i = 0; i < gids.size(); ++i)
        gids[i] = uint32_t(1 + (i % side + i / side) % 8);
    LogCapture log;
    TMXLayer* wide = buildSquareLayer(side, gids);
    ASSERT_NE(wide, nullptr);
    TextureAtlas* atlas = wide->getTextureAtlas();
    EXPECT_EQ(atlas->getTotalQuads(), side * side);
    EXPECT_EQ(atlas->getIndexType(), GLenum(GL_UNSIGNED_INT));
    EXPECT_FALSE(log.contains("not drawn"));
    expectAtlasMatchesCells(wide);

    // The map's bottom-right corner on the surface's: the last rows of the
    // data are the lowest on screen, their last columns at the right.
    Node* map = wide->getParent();
    map->setPosition(Vec2(float(kWidth - side * kTile), 0));
    scene->addChild(map);
    renderFrame();
    context->keepFrame("tmx-large-last-rows");
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    const int columns = kWidth / kTile;
    for (int row : { side - 1, side - 2 }) {
        for (int i = 0; i < columns; ++i) {
            const int column = side - columns + i;
            const int y = (side - 1 - row) * kTile + 4; // the lower half holds the colour
            EXPECT_TRUE(pixelIs(i * kTile + 8, y, tileColour(1 + (column + row) % 8))) << column << "," << row;
        }
    }
    // Edits at the far end reach the screen.
    wide->setTileGID(8, Vec2(side - 1, side - 1));
    renderFrame();
    EXPECT_TRUE(pixelIs(kWidth - 8, 4, tileColour(8)));
}

TEST_F(TMXTiledMapTest, ALayerPastOneAtlasDrawsWhatFitsAndLogsOnce)
{
    // A GPU without 32-bit indices: one atlas holds 16,384 quads.
    test::ExtensionsWithout narrow("GL_OES_element_index_uint");
    const int side = 130; // 16,900 tiles
    std::vector<uint32_t> gids(size_t(side) * side, 2);
    LogCapture log;
    TMXLayer* wide = buildSquareLayer(side, gids);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->getTextureAtlas()->getTotalQuads(), TextureAtlas::kMaxQuads);
    const std::vector<std::string> lines = log.lines();
    const auto notDrawn = std::count_if(lines.begin(), lines.end(),
        [](const std::string& line) { return line.find("not drawn") != std::string::npos; });
    EXPECT_EQ(notDrawn, 1);
    // The last cell keeps its tile in the data; writes to it keep the atlas sound.
    const Vec2 last(side - 1, side - 1);
    EXPECT_EQ(wide->getTileGIDAt(last), 2u);
    EXPECT_EQ(wide->getTileAt(last), nullptr);
    wide->setTileGID(3, last);
    EXPECT_EQ(wide->getTileGIDAt(last), 3u);
    wide->removeTileAt(Vec2(0, 0));
    wide->setTileGID(4, last);
    EXPECT_NE(wide->getTileAt(last), nullptr);
    expectAtlasMatchesCells(wide);
}

// A layer's atlas holds exactly the tiles it draws, sized before the first
// is written, and its GL buffers get storage once, at the first frame. Each
// quad is the one the tile's own sprite writes, whatever the orientation,
// flips and vertex Z.
TEST_F(TMXTiledMapTest, ALayerSizesItsAtlasOnceAndWritesTheQuadsItsSpritesWould)
{
    const uint32_t H = kTMXTileHorizontalFlag, V = kTMXTileVerticalFlag, D = kTMXTileDiagonalFlag;
    const uint32_t flips[] = { 0, 0, H, V, H | V, 0, D, D | H };
    const int width = 37;
    const int height = 23;
    std::vector<uint32_t> gids(size_t(width) * height);
    std::vector<int> filled;
    for (size_t i = 0; i < gids.size(); ++i) {
        if (i % 7 == 3 || (i / width) % 5 == 4)
            continue; // empty cells and whole empty rows
        gids[i] = uint32_t(1 + (i / 3) % 8) | flips[(i / 2) % 8];
        filled.push_back(int(i));
    }
    struct Case {
        const char* orientation;
        const char* properties;
    } cases[] = {
        { "orthogonal", "" },
        { "isometric",
            "<properties><property name=\"cc_vertexz\" value=\"automatic\"/>"
            "<property name=\"cc_alpha_func\" value=\"0.5\"/></properties>" },
        { "staggered", "<properties><property name=\"cc_vertexz\" value=\"-3\"/></properties>" },
        { "hexagonal", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        MapText text { c.orientation, width, height, kTile, kTile,
            tileset(1) + layer("ground", width, height, gids, "", c.properties) };
        TMXTiledMap* map = build(text);
        ASSERT_NE(map, nullptr);
        TMXLayer* ground = map->getLayer("ground");
        ASSERT_NE(ground, nullptr);
        TextureAtlas* atlas = ground->getTextureAtlas();
        EXPECT_EQ(atlas->getCapacity(), ssize_t(filled.size()));
        EXPECT_EQ(atlas->getTotalQuads(), ssize_t(filled.size()));
        EXPECT_EQ(ground->getAtlasIndexArray(), filled);
        expectAtlasMatchesCells(ground);
        scene->addChild(map);
        renderFrame();
        EXPECT_EQ(atlas->getBufferAllocations(), 1u);

        // Every tile as a sprite rewrites its quad: nothing may change.
        const std::vector<TexturedQuad> loaded(atlas->getQuads(), atlas->getQuads() + atlas->getTotalQuads());
        for (int z : filled)
            ASSERT_NE(ground->getTileAt(Vec2(float(z % width), float(z / width))), nullptr);
        for (size_t i = 0; i < loaded.size(); ++i) {
            ASSERT_EQ(std::memcmp(&loaded[i], &atlas->getQuads()[i], sizeof(TexturedQuad)), 0)
                << "quad " << i << " of cell " << filled[i] << " gid " << std::hex << gids[size_t(filled[i])];
        }

        // A tile set into an empty cell grows the full atlas, and the frame
        // after it gives the buffers their new size once.
        ground->setTileGID(2, Vec2(3, 0));
        ground->setTileGID(5, Vec2(3, 4));
        EXPECT_GT(atlas->getCapacity(), ssize_t(filled.size()));
        renderFrame();
        EXPECT_EQ(atlas->getBufferAllocations(), 2u);
        scene->removeChild(map);
    }
}

// What a layer's quads may take is bounded where the map is read: a layer
// past the budget, or one that would take the map's layers together past
// it, is left out with a line naming it and its size, and the rest of the
// map loads.
TEST_F(TMXTiledMapTest, LayersPastTheQuadBudgetAreLeftOutAndTheMapLoads)
{
    // 1,496 x 1,496 filled cells are the first square past 2,236,962 tiles.
    ASSERT_EQ(TMXLayer::kMaxDrawnTiles, size_t(2236962));
    LogCapture log;
    MapText text { "orthogonal", 1496, 1496, kTile, kTile,
        tileset(1) + layer("before", 2, 1, { 1, 2 }) + denseLayer("huge", 1496, 1496, 3)
            + layer("after", 2, 1, { 4, 0 }) };
    TMXTiledMap* map = build(text);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getLayer("huge"), nullptr);
    ASSERT_NE(map->getLayer("before"), nullptr);
    ASSERT_NE(map->getLayer("after"), nullptr);
    EXPECT_EQ(map->getLayer("after")->getTextureAtlas()->getTotalQuads(), 1);
    EXPECT_TRUE(log.contains("layer 'huge' of 1496 x 1496 cells would draw 2238016 tiles"));
    EXPECT_TRUE(log.contains("budget of 256 MiB"));
    EXPECT_TRUE(log.contains("'huge' is left out"));

    // Together: the second layer would pass the budget, the third still fits.
    log.clear();
    MapText together { "orthogonal", 1495, 1495, kTile, kTile,
        tileset(1) + denseLayer("first", 1495, 1495, 1) + denseLayer("second", 50, 50, 2)
            + layer("third", 2, 2, { 1, 2, 3, 4 }) };
    TMXTiledMap* full = build(together);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(full->getLayer("first"), nullptr);
    EXPECT_EQ(full->getLayer("first")->getTextureAtlas()->getTotalQuads(), 1495 * 1495);
    EXPECT_EQ(full->getLayer("second"), nullptr);
    ASSERT_NE(full->getLayer("third"), nullptr);
    EXPECT_EQ(full->getChildrenCount(), 2);
    EXPECT_TRUE(log.contains("layer 'second' of 50 x 50 cells would draw 2500 tiles"));

    // A layer made by hand from such records is refused the same way.
    log.clear();
    TMXMapInfo* info = TMXMapInfo::createWithXML(text.xml(), temp.path());
    ASSERT_NE(info, nullptr);
    TMXLayerInfo* huge = info->getLayers().at(1);
    EXPECT_EQ(TMXLayer::create(info->getTilesets().at(0), huge, info), nullptr);
    EXPECT_TRUE(log.contains("layer 'huge' of 1496 x 1496 cells"));
    EXPECT_TRUE(huge->_ownsTiles);
}

} // namespace
} // namespace calyx
