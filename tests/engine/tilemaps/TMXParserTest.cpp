// The TMX parser over hand-written maps: every layer encoding against GIDs the
// test encodes itself, the map-level records, external tilesets read from a
// temporary folder, and hostile maps that must log and keep going.
#include "TMXEncoding.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/tilemaps/TMXXMLParser.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace calyx;
using calyx::test::base64;
using calyx::test::deflateBytes;
using calyx::test::littleEndian;
using calyx::test::LogCapture;
using calyx::test::TempDir;

// Builds a whole TMX document: a 3 × 2 orthogonal map of 16-pixel tiles, with an inline tileset
// "ground" at first GID 1, followed by the given body. The text before the extra map attributes
// already ends in a space, so callers pass them without a leading one.
std::string mapWith(const std::string& body, const std::string& mapAttributes = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<map version=\"1.0\" orientation=\"orthogonal\" width=\"3\" height=\"2\" tilewidth=\"16\" "
           "tileheight=\"16\" "
        + mapAttributes
        + ">\n<tileset firstgid=\"1\" name=\"ground\" tilewidth=\"16\" tileheight=\"16\">"
          "<image source=\"ground.png\"/></tileset>\n"
        + body + "</map>\n";
}

// Wraps layer data in a layer element. Its default name and 3 × 2 size match the map from mapWith,
// so the decoded cell count must come out to six.
std::string layerWith(const std::string& data, const std::string& name = "ground", int width = 3, int height = 2)
{
    return "<layer name=\"" + name + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height)
        + "\">" + data + "</layer>\n";
}

// Copies the layer's raw cell array, getTileCount() words from _tiles, into a vector for direct
// comparison. Flip bits stay in the values just as the parser stored them.
std::vector<uint32_t> tilesOf(TMXLayerInfo* layer)
{
    return std::vector<uint32_t>(layer->_tiles, layer->_tiles + layer->getTileCount());
}

// Every test parses into the same Director singleton and autorelease pool, so TearDown puts both
// back before the next test runs.
class TMXParserTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // One test sets a content scale of 2, which halves object coordinates. Resetting it here
        // keeps that scale from reaching later tests.
        Director::getInstance()->setContentScaleFactor(1.0f);
        // Releases the map and tileset infos that this test's create calls left in the current
        // pool.
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // A scratch folder for the test. It is passed as the resource path, and the tests write
    // external tileset and map files into it.
    TempDir temp;
};

// Six cells, with every flip flag and a cell past the first row's end.
const std::vector<uint32_t> kGrid
    = { 1, 2 | kTMXTileHorizontalFlag, 0, 3 | kTMXTileVerticalFlag, 4 | kTMXTileDiagonalFlag, 2 | kTMXFlippedAllFlags };

TEST_F(TMXParserTest, EveryLayerEncodingReadsTheSameGIDs)
{
    std::string xmlTiles;
    for (uint32_t gid : kGrid)
        xmlTiles += "<tile gid=\"" + std::to_string(gid) + "\"/>";
    std::string csv;
    // Lays the CSV out three values to a row. It starts with a newline, and a comma and newline
    // come before every third value: index 0 gets "\n", index 3 gets ",\n" and the others get ",".
    // The parser must skip this whitespace.
    for (size_t i = 0; i < kGrid.size(); ++i)
        csv += (i ? (i % 3 == 0 ? ",\n" : ",") : "\n") + std::to_string(kGrid[i]);
    // The six GIDs as little-endian 32-bit words, 24 bytes in all. The Base64 cases encode these
    // bytes plain, as zlib (window bits 15) or as gzip (window bits 31).
    const std::string raw = littleEndian(kGrid);
    // The layer attributes start at 1 (XML tiles) and gather each element's
    // bits: 2 Base64, 4 gzip, 8 zlib; comma-separated data adds none.
    struct Case {
        const char* label;
        std::string data;
        // The expected getLayerAttribs() result, for example 1 | 2 | 8 = 11 for Base64 over zlib
        // and 1 | 2 | 4 = 7 for Base64 over gzip.
        int attribs;
    } cases[] = {
        { "xml tiles", "<data>" + xmlTiles + "</data>", 1 },
        { "csv", "<data encoding=\"csv\">" + csv + "\n</data>", 1 },
        { "base64", "<data encoding=\"base64\">\n   " + base64(raw) + "\n  </data>", 3 },
        { "base64 zlib", "<data encoding=\"base64\" compression=\"zlib\">" + base64(deflateBytes(raw, 15)) + "</data>",
            11 },
        { "base64 gzip", "<data encoding=\"base64\" compression=\"gzip\">" + base64(deflateBytes(raw, 31)) + "</data>",
            7 },
        { "unknown compression reads raw bytes",
            "<data encoding=\"base64\" compression=\"lzma\">" + base64(raw) + "</data>", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        // Each case parses a fresh map, so the attribute bits of one case cannot carry over into
        // the next.
        TMXMapInfo* info = TMXMapInfo::createWithXML(mapWith(layerWith(c.data)), temp.path());
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->getLayers().size(), 1);
        TMXLayerInfo* layer = info->getLayers().at(0);
        EXPECT_TRUE(layer->_layerSize.equals(Size(3, 2)));
        ASSERT_EQ(layer->getTileCount(), 6u);
        EXPECT_EQ(tilesOf(layer), kGrid);
        EXPECT_EQ(info->getLayerAttribs(), c.attribs);
        // Not even the unrecognised "lzma" compression may log; those bytes are read as if
        // uncompressed. On failure the first logged line is printed.
        EXPECT_EQ(log.count(), 0u) << (log.count() ? log.lines()[0] : "");
    }
}

TEST_F(TMXParserTest, MapLayerAndTilesetAttributes)
{
    const struct {
        const char* name;
        int orientation;
    } orientations[] = { { "orthogonal", TMXOrientationOrtho }, { "isometric", TMXOrientationIso },
        { "hexagonal", TMXOrientationHex }, { "staggered", TMXOrientationStaggered } };
    for (const auto& o : orientations) {
        // A map element with no tileset and no layer, so only the orientation and the two sizes
        // are under test.
        std::string xml = "<map orientation=\"" + std::string(o.name)
            + "\" width=\"7\" height=\"5\" tilewidth=\"32\" tileheight=\"24\"/>";
        TMXMapInfo* info = TMXMapInfo::createWithXML(xml, "");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->getOrientation(), o.orientation) << o.name;
        EXPECT_TRUE(info->getMapSize().equals(Size(7, 5)));
        EXPECT_TRUE(info->getTileSize().equals(Size(32, 24)));
    }
    // An unknown orientation leaves the one already read.
    TMXMapInfo* info = TMXMapInfo::createWithXML("<map orientation=\"isometric\"/>", "");
    // The attribute list alternates names and values and ends with nullptr.
    const char* diamond[] = { "orientation", "diamond", nullptr };
    info->startElement(nullptr, "map", diamond);
    EXPECT_EQ(info->getOrientation(), TMXOrientationIso);

    std::string xml = mapWith("<layer name=\"a\" width=\"3\" height=\"2\" opacity=\"0.5\" visible=\"0\" x=\"4\" "
                              "y=\"-2\"/>"
                              "<layer name=\"b\" width=\"3\" height=\"2\" opacity=\"2\" visible=\"1\"/>"
                              "<layer name=\"c\" width=\"3\" height=\"2\"/>"
                              "<tileset firstgid=\"-5\" name=\"rocks\" tilewidth=\"8\" tileheight=\"10\" "
                              "spacing=\"2\" margin=\"1\"><image source=\"img/rocks.png\"/></tileset>");
    info = TMXMapInfo::createWithXML(xml, "res");
    ASSERT_NE(info, nullptr);
    auto& layers = info->getLayers();
    ASSERT_EQ(layers.size(), 3);
    // Opacity is scaled to 0–255 and truncated: 0.5 × 255 = 127.5 becomes 127. The layer offset is
    // kept as written, (4, −2), without conversion to pixels.
    EXPECT_EQ(layers.at(0)->_opacity, 127);
    EXPECT_FALSE(layers.at(0)->_visible);
    EXPECT_TRUE(layers.at(0)->_offset.equals(Vec2(4, -2)));
    // Opacity 2 gives 510, of which 254 is kept. A layer without an opacity attribute gets 255 and
    // is visible.
    EXPECT_EQ(layers.at(1)->_opacity, 510 & 0xFF); // only the low 8 bits are kept
    EXPECT_TRUE(layers.at(1)->_visible);
    EXPECT_EQ(layers.at(2)->_opacity, 255);
    EXPECT_TRUE(layers.at(2)->_visible);
    // A layer without data is all empty cells.
    EXPECT_EQ(tilesOf(layers.at(2)), std::vector<uint32_t>(6, 0));

    auto& tilesets = info->getTilesets();
    // The two tilesets are "ground" from mapWith, then "rocks" from the body, in document order.
    ASSERT_EQ(tilesets.size(), 2);
    EXPECT_EQ(tilesets.at(0)->_name, "ground");
    EXPECT_EQ(tilesets.at(0)->_firstGid, 1);
    // The image source is joined to the resource path with a slash: "res" and "ground.png" become
    // "res/ground.png".
    EXPECT_EQ(tilesets.at(0)->_sourceImage, "res/ground.png");
    TMXTilesetInfo* rocks = tilesets.at(1);
    // The negative firstgid −5 is read as 0.
    EXPECT_EQ(rocks->_firstGid, 0);
    EXPECT_TRUE(rocks->_tileSize.equals(Size(8, 10)));
    EXPECT_EQ(rocks->_spacing, 2);
    EXPECT_EQ(rocks->_margin, 1);
    EXPECT_EQ(rocks->_sourceImage, "res/img/rocks.png");
    // The parse does not open the image, so the image size stays zero.
    EXPECT_TRUE(rocks->_imageSize.equals(Size(0, 0)));
}

TEST_F(TMXParserTest, RectForGIDStepsOverMarginAndSpacing)
{
    TMXTilesetInfo tileset;
    tileset._firstGid = 5;
    tileset._tileSize = Size(8, 10);
    tileset._spacing = 2;
    tileset._margin = 1;
    // The column count follows (imageWidth − 2·margin + spacing) / (tileWidth + spacing).
    tileset._imageSize = Size(42, 60); // (42 - 2 + 2) / 10 = 4 columns
    const struct {
        uint32_t gid;
        Rect rect;
    } cases[] = {
        { 5, Rect(1, 1, 8, 10) }, { 8, Rect(31, 1, 8, 10) }, { 9, Rect(1, 13, 8, 10) },
        { 14 | kTMXFlippedAllFlags, Rect(11, 25, 8, 10) }, // flip flags do not move the tile
    };
    // With 4 columns, GID 5 is index 0 at (1, 1). GID 8 is index 3 at x = 1 + 3·10 = 31. GID 9 is
    // index 4, the start of row 1, at y = 1 + 12 = 13. GID 14 is index 9, column 1 of row 2, at
    // (11, 25).
    for (const auto& c : cases)
        EXPECT_TRUE(tileset.getRectForGID(c.gid).equals(c.rect)) << c.gid;
    // An image narrower than one tile counts as one column instead of dividing by zero.
    tileset._imageSize = Size(4, 60);
    // (4 − 2 + 2) / 10 is 0, so one column is used. GID 7 is then index 2, in row 2, at (1, 25).
    EXPECT_TRUE(tileset.getRectForGID(7).equals(Rect(1, 25, 8, 10)));
}

// Duplicate property names resolve by level. For the map, a layer and an object group the first
// value stays; for an object and a tile the last value wins.
TEST_F(TMXParserTest, PropertiesKeepFirstOrLastValueByLevel)
{
    std::string xml = mapWith("<properties><property name=\"m\" value=\"first\"/>"
                              "<property name=\"m\" value=\"second\"/></properties>"
                              "<tileset firstgid=\"10\" name=\"t\" tilewidth=\"16\" tileheight=\"16\">"
                              "<tile id=\"3\" terrain=\"0,0,0,0\"><properties><property name=\"p\" value=\"1\"/>"
                              "<property name=\"p\" value=\"2\"/></properties></tile></tileset>"
        + layerWith("<properties><property name=\"l\" value=\"first\"/>"
                    "<property name=\"l\" value=\"second\"/></properties>")
        + "<objectgroup name=\"g\"><properties><property name=\"g\" value=\"first\"/>"
          "<property name=\"g\" value=\"second\"/></properties>"
          "<object name=\"o\" x=\"0\" y=\"0\"><properties><property name=\"o\" value=\"first\"/>"
          "<property name=\"o\" value=\"second\"/></properties></object></objectgroup>");
    TMXMapInfo* info = TMXMapInfo::createWithXML(xml, "");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getProperties().at("m").toString(), "first");
    EXPECT_EQ(info->getLayers().at(0)->getProperties().at("l").toString(), "first");
    TMXObjectGroup* group = info->getObjectGroups().at(0);
    EXPECT_EQ(group->getProperty("g").toString(), "first");
    EXPECT_TRUE(group->getProperty("absent").isNull());
    EXPECT_EQ(group->getObject("o").at("o").toString(), "second");
    EXPECT_TRUE(group->getObject("nobody").empty());
    // Tile properties are keyed by firstgid plus the tile id, here 10 + 3 = 13. The tile's map
    // also holds its terrain and id attributes as strings.
    ASSERT_EQ(info->getTileProperties().count(13), 1u);
    const ValueMap& tile = info->getTileProperties().at(13).mapRef();
    EXPECT_EQ(tile.at("p").toString(), "2");
    EXPECT_EQ(tile.at("terrain").toString(), "0,0,0,0");
    EXPECT_EQ(tile.at("id").toString(), "3");
}

TEST_F(TMXParserTest, ObjectsTurnTheYAxisUpAndKeepPointListsInPixels)
{
    // With a content scale of 2, every object coordinate and size below comes out halved.
    Director::getInstance()->setContentScaleFactor(2.0f);
    std::string xml = "<map width=\"10\" height=\"20\" tilewidth=\"32\" tileheight=\"32\">"
                      "<objectgroup name=\"plain\"><object name=\"door\" type=\"exit\" x=\"5\" y=\"0\" width=\"8\" "
                      "height=\"10\"/></objectgroup>"
                      "<objectgroup name=\"shifted\" x=\"1\" y=\"2\">"
                      "<object name=\"wall\" x=\"3\" y=\"4\"><polygon points=\"0,0 10,-5 7\"/></object>"
                      "<object name=\"path\" x=\"0\" y=\"0\" gid=\"7\"><polyline points=\"1,2 3,4\"/></object>"
                      "</objectgroup></map>";
    TMXMapInfo* info = TMXMapInfo::createWithXML(xml, "");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getObjectGroups().size(), 2);
    ValueMap door = info->getObjectGroups().at(0)->getObject("door");
    EXPECT_EQ(door.at("type").toString(), "exit");
    EXPECT_FLOAT_EQ(door.at("x").toFloat(), 5.0f / 2);
    // The map is 20 rows of 32 pixels, 640 in all. The y axis turns up by measuring from the
    // object's bottom edge: (640 − 0 − 10) / 2 = 315.
    EXPECT_FLOAT_EQ(door.at("y").toFloat(), (640.0f - 0 - 10) / 2);
    EXPECT_FLOAT_EQ(door.at("width").toFloat(), 4.0f);
    EXPECT_FLOAT_EQ(door.at("height").toFloat(), 5.0f);
    EXPECT_TRUE(door.at("gid").isNull());

    TMXObjectGroup* shifted = info->getObjectGroups().at(1);
    // The group offset of (1, 2) is in tiles and becomes (32, 64) pixels. It is not halved by the
    // content scale.
    EXPECT_TRUE(shifted->getPositionOffset().equals(Vec2(32, 64)));
    ValueMap wall = shifted->getObject("wall");
    // The group offset is added before the scale: (3 + 32) / 2 = 17.5.
    EXPECT_FLOAT_EQ(wall.at("x").toFloat(), (3.0f + 32) / 2);
    EXPECT_FLOAT_EQ(wall.at("y").toFloat(), (640.0f - 4 - 64) / 2);
    const ValueVector& points = wall.at("points").vectorRef();
    ASSERT_EQ(points.size(), 3u);
    // Polygon points add the group offset but not the object's own x and y. They are neither
    // halved nor turned: "10,-5" becomes (42, 59), and "7" gives only x = 39.
    EXPECT_EQ(points[0].mapRef().at("x").toInt(), 32);
    EXPECT_EQ(points[0].mapRef().at("y").toInt(), 64);
    EXPECT_EQ(points[1].mapRef().at("x").toInt(), 42);
    EXPECT_EQ(points[1].mapRef().at("y").toInt(), 59);
    EXPECT_EQ(points[2].mapRef().at("x").toInt(), 39);
    EXPECT_EQ(points[2].mapRef().count("y"), 0u); // a missing field leaves its key out
    ValueMap path = shifted->getObject("path");
    // Polyline points go under "polylinePoints", never under "points". The second point's y is 4 +
    // 64 = 68.
    EXPECT_EQ(path.count("points"), 0u);
    ASSERT_EQ(path.at("polylinePoints").vectorRef().size(), 2u);
    EXPECT_EQ(path.at("polylinePoints").vectorRef()[1].mapRef().at("y").toInt(), 68);
    EXPECT_EQ(path.at("gid").toString(), "7");
}

TEST_F(TMXParserTest, ExternalTilesetsLoadNextToTheMapFile)
{
    // The tileset file sits one folder below the map. Its own firstgid of 99 must lose to the
    // map's values.
    temp.write("maps/sets/stone.tsx",
        "<?xml version=\"1.0\"?><tileset firstgid=\"99\" name=\"stone\" tilewidth=\"16\" tileheight=\"8\" "
        "spacing=\"1\"><image source=\"stone.png\"/><tile id=\"2\"><properties>"
        "<property name=\"solid\" value=\"yes\"/></properties></tile></tileset>");
    // The 2 × 1 layer lists three tiles, so the third has no cell to go to.
    const std::string mapFile = temp.write("maps/level.tmx",
        "<map width=\"2\" height=\"1\" tilewidth=\"16\" tileheight=\"8\">"
        "<tileset firstgid=\"-3\" source=\"sets/stone.tsx\"/>"
        "<tileset firstgid=\"20\" source=\"sets/stone.tsx\"/>"
        "<layer name=\"l\" width=\"2\" height=\"1\"><data><tile gid=\"2\"/><tile gid=\"21\"/>"
        "<tile gid=\"5\"/></data></layer></map>");
    TMXMapInfo* info = TMXMapInfo::create(mapFile);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getTMXFileName(), mapFile);
    auto& tilesets = info->getTilesets();
    ASSERT_EQ(tilesets.size(), 2);
    // The map's first GID wins over the file's own, a negative one read as 0.
    EXPECT_EQ(tilesets.at(0)->_firstGid, 0);
    EXPECT_EQ(tilesets.at(1)->_firstGid, 20);
    EXPECT_EQ(tilesets.at(0)->_name, "stone");
    EXPECT_EQ(tilesets.at(0)->_spacing, 1);
    // The image path is relative to the map's folder, not the tileset's.
    EXPECT_EQ(tilesets.at(0)->_sourceImage, temp.path() + "maps/stone.png");
    EXPECT_EQ(info->getTileProperties().at(2).mapRef().at("solid").toString(), "yes");
    // The file's tile id 2 properties are recorded once per reference: at 0 + 2 = 2 and at 20 + 2
    // = 22.
    EXPECT_EQ(info->getTileProperties().at(22).mapRef().at("solid").toString(), "yes");
    // Tiles past the layer's cells are dropped.
    EXPECT_EQ(tilesOf(info->getLayers().at(0)), (std::vector<uint32_t> { 2, 21 }));
}

TEST_F(TMXParserTest, MixedEncodingsAndAFailedLayerDoNotSpillIntoTheNext)
{
    // Three cells as 12 little-endian bytes, reused by the first and last layers.
    const std::string raw = littleEndian({ 7, 8, 9 });
    // "AAAA" decodes to three zero bytes, which are not a zlib stream, so the "bad" layer must
    // fail alone.
    std::string xml = mapWith(layerWith("<data encoding=\"base64\">" + base64(raw) + "</data>", "b64", 3, 1)
        + layerWith("<data><tile gid=\"4\"/><tile gid=\"5\"/></data>", "xml", 2, 1)
        + layerWith("<data encoding=\"base64\" compression=\"zlib\">AAAA</data>", "bad", 3, 1)
        + layerWith("<data encoding=\"base64\">" + base64(raw) + "</data>", "after", 3, 1));
    // Read from text and from a file alike: each layer decodes by its own
    // encoding, while the attributes gather the bits of all of them.
    const std::string file = temp.write("mixed.tmx", xml);
    // Reading from text and reading from a file must give the same four layers and exactly one log
    // line.
    for (bool fromFile : { false, true }) {
        SCOPED_TRACE(fromFile ? "file" : "text");
        LogCapture log;
        TMXMapInfo* info = fromFile ? TMXMapInfo::create(file) : TMXMapInfo::createWithXML(xml, "");
        ASSERT_NE(info, nullptr);
        auto& layers = info->getLayers();
        ASSERT_EQ(layers.size(), 4);
        EXPECT_EQ(tilesOf(layers.at(0)), (std::vector<uint32_t> { 7, 8, 9 }));
        EXPECT_EQ(tilesOf(layers.at(1)), (std::vector<uint32_t> { 4, 5 }));
        EXPECT_EQ(tilesOf(layers.at(2)), (std::vector<uint32_t> { 0, 0, 0 }));
        EXPECT_EQ(tilesOf(layers.at(3)), (std::vector<uint32_t> { 7, 8, 9 }));
        // The XML-tile layer adds only the None bit. The failed zlib layer still adds its Zlib
        // bit.
        EXPECT_EQ(info->getLayerAttribs(), TMXLayerAttribNone | TMXLayerAttribBase64 | TMXLayerAttribZlib);
        EXPECT_TRUE(log.contains("layer \"bad\" holds compressed data that does not inflate"));
        EXPECT_EQ(log.count(), 1u);
    }
}

TEST_F(TMXParserTest, HostileMapsLogAndLeaveEmptyCells)
{
    // Six cells as 24 bytes under zlib. The "truncated zlib" case keeps only the first half of
    // this stream.
    const std::string zlib = deflateBytes(littleEndian({ 1, 2, 3, 1, 2, 3 }), 15);
    // Four MiB of zeros deflate to a small stream. That stream inflates far past the 24 bytes that
    // six cells take.
    const std::string bomb = deflateBytes(std::string(4 << 20, '\0'), 15);
    // 150 object elements nested one inside another within one object group.
    std::string deep = "<objectgroup name=\"g\">";
    for (int i = 0; i < 150; ++i)
        deep += "<object name=\"o\">";
    for (int i = 0; i < 150; ++i)
        deep += "</object>";
    deep += "</objectgroup>";
    struct Case {
        const char* label;
        std::string body;
        const char* logged; // null: the case pins cells only
        // Expected cells of the single layer. An empty vector makes the loop check only the log.
        std::vector<uint32_t> cells;
    } cases[] = {
        { "bad base64", layerWith("<data encoding=\"base64\">A</data>"), "is not Base64", std::vector<uint32_t>(6, 0) },
        { "truncated zlib",
            layerWith("<data encoding=\"base64\" compression=\"zlib\">" + base64(zlib.substr(0, zlib.size() / 2))
                + "</data>"),
            "does not inflate", std::vector<uint32_t>(6, 0) },
        { "decompression bomb", layerWith("<data encoding=\"base64\" compression=\"gzip\">" + base64(bomb) + "</data>"),
            "does not inflate to at most 24 bytes", std::vector<uint32_t>(6, 0) },
        { "short data", layerWith("<data encoding=\"base64\">" + base64(littleEndian({ 5, 6 })) + "</data>"),
            "holds 8 bytes of data for 6 cells", { 5, 6, 0, 0, 0, 0 } },
        { "long data with a ragged end",
            layerWith("<data encoding=\"base64\">" + base64(littleEndian({ 1, 1, 1, 1, 1, 1, 1 }) + "xy") + "</data>"),
            "holds 30 bytes of data for 6 cells", std::vector<uint32_t>(6, 1) },
        { "csv with junk", layerWith("<data encoding=\"csv\">1,x,99999999999,3</data>"), "not a list of GIDs",
            { 1, 0, 0, 3, 0, 0 } },
        { "unknown encoding", layerWith("<data encoding=\"lz4\">abc</data>"), "unknown encoding \"lz4\"",
            std::vector<uint32_t>(6, 0) },
        { "gid past the declared tile count",
            "<tileset firstgid=\"50\" name=\"few\" tilecount=\"4\" tilewidth=\"16\" tileheight=\"16\"/>"
                + layerWith("<data encoding=\"csv\">1,2,54,53,0,0</data>"),
            "has 1 cells whose GID no tileset holds", { 1, 2, 54, 53, 0, 0 } },
        { "tiles outside a data element", layerWith("<tile gid=\"3\"/>"), nullptr, std::vector<uint32_t>(6, 0) },
        { "deep nesting", layerWith("") + deep, "nesting too deep", {} },
    };
    // Each case pairs a log line with the cells the layer keeps. Short data fills the leading
    // cells and leaves zeros; 30 bytes keep the first six words; CSV junk and the overflowing
    // number read as 0; GID 54 lies past the 50–53 that tilecount 4 covers, yet stays in its cell.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        TMXMapInfo* info = TMXMapInfo::createWithXML(mapWith(c.body), "");
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << (log.count() ? log.lines()[0] : "nothing logged");
        }
        // The deep-nesting case does not check whether an info comes back at all.
        if (c.cells.empty())
            continue;
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->getLayers().size(), 1);
        EXPECT_EQ(tilesOf(info->getLayers().at(0)), c.cells);
    }

    // Layers that would take the whole map past its cell bound get no cells.
    LogCapture log;
    // 4096 × 4096 is 16,777,216 cells. The map's cell bound admits two such layers but not a
    // third.
    const std::string big = "<layer name=\"big\" width=\"4096\" height=\"4096\"/>";
    TMXMapInfo* info = TMXMapInfo::createWithXML(mapWith(big + big + big), "");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getLayers().size(), 3);
    EXPECT_EQ(info->getLayers().at(1)->getTileCount(), size_t(4096) * 4096);
    // The third layer is still listed, with no cells, while the second keeps its full count.
    EXPECT_EQ(info->getLayers().at(2)->getTileCount(), 0u);
    EXPECT_TRUE(log.contains("would take the map past the limit"));
}

TEST_F(TMXParserTest, ElementsWithoutTheirParentAreIgnored)
{
    // Each body is an element outside the parent it needs: a tile or an image with no tileset,
    // data or polygon points with no layer or object group, a layer of 10¹⁰ cells, or one of
    // negative size. Each must log at least once.
    const char* bodies[] = {
        "<tile id=\"1\"><properties><property name=\"a\" value=\"b\"/></properties></tile>",
        "<image source=\"x.png\"/>",
        "<data encoding=\"base64\">AAAAAA==</data>",
        "<object name=\"o\" x=\"1\"/><polygon points=\"1,1\"/><polyline points=\"1,1\"/>",
        "<layer name=\"huge\" width=\"100000\" height=\"100000\"><data encoding=\"csv\">1,2</data></layer>",
        "<layer name=\"negative\" width=\"-4\" height=\"-4\"><data><tile gid=\"1\"/></data></layer>",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        LogCapture log;
        std::string xml
            = std::string("<map width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">") + body + "</map>";
        TMXMapInfo* info = TMXMapInfo::createWithXML(xml, "");
        ASSERT_NE(info, nullptr);
        EXPECT_GE(log.count(), 1u);
        EXPECT_TRUE(info->getTilesets().empty());
        EXPECT_TRUE(info->getTileProperties().empty());
        // Any layer that survives must have zero size and no cells.
        for (TMXLayerInfo* layer : info->getLayers()) {
            EXPECT_TRUE(layer->_layerSize.equals(Size(0, 0)));
            EXPECT_EQ(layer->getTileCount(), 0u);
        }
    }
}

TEST_F(TMXParserTest, MissingFilesAndSelfNamingTilesetsFailCleanly)
{
    LogCapture log;
    // A file that cannot be read yields nullptr and a log line. Empty XML text also yields
    // nullptr.
    EXPECT_EQ(TMXMapInfo::create(temp.path() + "absent.tmx"), nullptr);
    EXPECT_TRUE(log.contains("cannot read the map"));
    EXPECT_EQ(TMXMapInfo::createWithXML("", ""), nullptr);

    log.clear();
    // The loop tileset's file names itself inside its own tileset element.
    temp.write("loop.tsx",
        "<tileset firstgid=\"1\" name=\"loop\" tilewidth=\"8\" tileheight=\"8\">"
        "<tileset firstgid=\"1\" source=\"loop.tsx\"/></tileset>");
    // The missing file is logged by its full path and adds no tileset. The looping file loads once
    // as "loop" and logs the nested reference.
    const std::string mapFile = temp.write("map.tmx",
        "<map width=\"1\" height=\"1\" tilewidth=\"8\" tileheight=\"8\">"
        "<tileset firstgid=\"1\" source=\"missing.tsx\"/>"
        "<tileset firstgid=\"1\" source=\"loop.tsx\"/>"
        "<tileset firstgid=\"7\" name=\"inline\" tilewidth=\"8\" tileheight=\"8\"/></map>");
    TMXMapInfo* info = TMXMapInfo::create(mapFile);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(log.contains("cannot read the tileset file \"" + temp.path() + "missing.tsx\""));
    EXPECT_TRUE(log.contains("names another tileset file"));
    auto& tilesets = info->getTilesets();
    ASSERT_EQ(tilesets.size(), 2);
    EXPECT_EQ(tilesets.at(0)->_name, "loop");
    // The inline tileset after the failed and the looping files keeps its own first GID.
    EXPECT_EQ(tilesets.at(1)->_firstGid, 7);
}

} // namespace
