/*
 * Tests AtlasNode and LabelAtlas. The tile grid comes from texture size divided by tile size, and
 * the blend function and opacity-modify-RGB follow whether the texture is premultiplied. Colour is
 * kept premultiplied by opacity but reported as set. Each byte of text becomes one quad over a
 * texture cell, and cell sizes from a description plist are read in pixels and divided by the
 * content scale. The helpers build a label from a texture, or a solid white texture with a chosen
 * premultiplied flag, on top of the shared sprite fixture.
 */
#include "engine/scene/AtlasNode.h"
#include "engine/scene/LabelAtlas.h"

#include "SpriteTestSupport.h"
#include "engine/rendering/TextureAtlas.h"

#include <gtest/gtest.h>

namespace calyx {
namespace {

class AtlasNodeTest : public test::SpriteFixture {
protected:
    static LabelAtlas* makeLabel(const std::string& text, Texture2D* texture, int w, int h, int first)
    {
        LabelAtlas* made = LabelAtlas::create();
        // Returns null when initWithString refuses the texture or cell size, so tests can assert
        // on creation.
        return made->initWithString(text, texture, w, h, first) ? made : nullptr;
    }

    // The premultiplied flag passed here decides which blend function a node picks up from the
    // texture.
    Texture2D* solid(const std::string& key, int w, int h, bool premultiplied = true)
    {
        return makeTexture(
            key, w, h, [](int, int) { return Color4B(255, 255, 255, 255); }, premultiplied);
    }
};

TEST_F(AtlasNodeTest, ItemCountsAndBlendingFollowTheTexture)
{
    writePng("tiles.png", 256, 64, [](int, int) { return Color4B(255, 255, 255, 255); });
    // 256 / 16 = 16 items per row and 64 / 16 = 4 per column. The last argument, 10, sizes both
    // the atlas capacity and the quads to draw.
    AtlasNode* node = AtlasNode::create(temp.path() + "tiles.png", 16, 16, 10);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getItemsPerRow(), 16);
    EXPECT_EQ(node->getItemsPerColumn(), 4);
    EXPECT_EQ(node->getQuadsToDraw(), 10);
    EXPECT_EQ(node->getTextureAtlas()->getCapacity(), 10);
    EXPECT_EQ(node->getBlendFunc(), BlendFunc::Premultiplied);
    EXPECT_TRUE(node->isOpacityModifyRGB());

    AtlasNode* straight = AtlasNode::create(temp.path() + "tiles.png", 16, 16, 1);
    // Swapping in a non-premultiplied texture switches the blend function and opacity-modify-RGB
    // with it.
    straight->setTexture(solid("straight", 32, 32, false));
    EXPECT_EQ(straight->getBlendFunc(), BlendFunc::NonPremultiplied);
    EXPECT_FALSE(straight->isOpacityModifyRGB());
}

TEST_F(AtlasNodeTest, ColourIsPremultipliedByOpacityButReportedAsSet)
{
    LabelAtlas* label = makeLabel("0", solid("digits", 160, 16), 16, 16, '0');
    ASSERT_NE(label, nullptr);
    // With opacity 128, 255 * 128 / 255 = 128 and 128 * 128 / 255 = 64, so the node holds (128,
    // 64, 0). The quad vertices carry (64, 32, 0, 128).
    label->setOpacity(128);
    label->setColor(Color3B(255, 128, 0));
    EXPECT_EQ(label->getColor(), Color3B(255, 128, 0));
    EXPECT_EQ(label->Node::getColor(), Color3B(128, 64, 0));
    // The quad's vertices take the premultiplied colour.
    EXPECT_EQ(label->getTextureAtlas()->getQuads()[0].topLeft.color, Color4B(64, 32, 0, 128));

    // Turning premultiplication off restores the stored colour to the value that was set.
    label->setOpacityModifyRGB(false);
    EXPECT_EQ(label->Node::getColor(), Color3B(255, 128, 0));
}

TEST_F(AtlasNodeTest, MissingImagesAndEmptyTilesAreRefused)
{
    // A missing image or a non-positive tile side makes creation fail.
    EXPECT_EQ(AtlasNode::create(temp.path() + "absent.png", 16, 16, 4), nullptr);
    writePng("tile.png", 32, 32, [](int, int) { return Color4B(255, 255, 255, 255); });
    EXPECT_EQ(AtlasNode::create(temp.path() + "tile.png", 0, 16, 4), nullptr);
    EXPECT_EQ(AtlasNode::create(temp.path() + "tile.png", 16, -1, 4), nullptr);
    EXPECT_EQ(LabelAtlas::create("1", temp.path() + "absent.png", 16, 16, '0'), nullptr);

    // A description whose image is missing still answers a label that draws nothing.
    LabelAtlas* label = LabelAtlas::create("12",
        writePlist("broken.plist",
            ValueMap { { "textureFilename", Value("absent.png") }, { "itemWidth", Value(8) },
                { "itemHeight", Value(8) }, { "firstChar", Value(48) } }));
    // The label object still exists, but without an atlas, so it draws zero batches; setString
    // still stores the text.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getTextureAtlas(), nullptr);
    scene->addChild(label);
    renderFrame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
    label->setString("34");
    EXPECT_EQ(label->getString(), "34");
}

TEST_F(AtlasNodeTest, LabelWritesOneCellPerByte)
{
    // 64 x 32 texture of 16 x 16 cells: 4 per row.
    LabelAtlas* label = makeLabel("123", solid("cells", 64, 32), 16, 16, '0');
    ASSERT_NE(label, nullptr);
    // "123" with first char '0' maps to cells 1, 2 and 3, each 16 / 64 = 0.25 wide in u and 16 /
    // 32 = 0.5 tall in v. The content size is 3 * 16 by 16.
    EXPECT_TRUE(label->getContentSize().equals(Size(48, 16)));
    EXPECT_EQ(label->getQuadsToDraw(), 3);
    const TexturedQuad* quads = label->getTextureAtlas()->getQuads();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Cells 1, 2, 3 of the first row.
        EXPECT_FLOAT_EQ(quads[i].topLeft.texCoords.u, (i + 1) * 0.25f);
        EXPECT_FLOAT_EQ(quads[i].bottomRight.texCoords.u, (i + 2) * 0.25f);
        EXPECT_FLOAT_EQ(quads[i].topLeft.texCoords.v, 0.0f);
        EXPECT_FLOAT_EQ(quads[i].bottomRight.texCoords.v, 0.5f);
        EXPECT_EQ(quads[i].bottomLeft.position.x, i * 16.0f);
        EXPECT_EQ(quads[i].topRight.position.y, 16.0f);
    }

    // A two-byte character takes two cells; "4" lands on the second row.
    label->setString("4\xc3\xa9");
    // The UTF-8 "é" is two bytes, so there are 3 quads. '4' is cell 4, which wraps to row 1,
    // column 0: u = 0, v = 0.5.
    EXPECT_EQ(label->getQuadsToDraw(), 3);
    const TexturedQuad& four = label->getTextureAtlas()->getQuads()[0];
    EXPECT_FLOAT_EQ(four.topLeft.texCoords.u, 0.0f);
    EXPECT_FLOAT_EQ(four.topLeft.texCoords.v, 0.5f);

    // An empty text keeps the quads but draws none.
    const ssize_t total = label->getTextureAtlas()->getTotalQuads();
    // An empty text draws nothing and has zero width, but the atlas keeps its earlier quads.
    label->setString("");
    EXPECT_EQ(label->getQuadsToDraw(), 0);
    EXPECT_EQ(label->getContentSize().width, 0);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), total);
}

TEST_F(AtlasNodeTest, DescriptionCellsAreInPointsAtTheContentScale)
{
    // At scale 2 the 32-pixel cells become 16 points, so "07" is 32 x 16. Cell 7 starts at u = 7 *
    // 32 / 320 = 0.7. The image name resolves beside the plist, inside font/.
    director->setContentScaleFactor(2.0f);
    writePng("font/digits.png", 320, 32, [](int, int) { return Color4B(255, 255, 255, 255); });
    const std::string plist = writePlist("font/digits.plist",
        ValueMap { { "textureFilename", Value("digits.png") }, { "itemWidth", Value(32) }, { "itemHeight", Value(32) },
            { "firstChar", Value(48) } });
    LabelAtlas* label = LabelAtlas::create("07", plist);
    ASSERT_NE(label->getTextureAtlas(), nullptr);
    EXPECT_EQ(label->getItemWidth(), 16);
    EXPECT_TRUE(label->getContentSize().equals(Size(32, 16)));
    // Cell 7 of 10 across the 320-pixel image.
    EXPECT_FLOAT_EQ(label->getTextureAtlas()->getQuads()[1].topLeft.texCoords.u, 0.7f);
    EXPECT_EQ(label->getDescription(), "<LabelAtlas | Tag = -1, Label = '07'>");
}

TEST_F(AtlasNodeTest, LabelDrawsItsCellsInOneCommand)
{
    // Cell 0 red, cell 1 green, cell 2 blue, 8 x 8 each.
    Texture2D* texture = makeTexture("rgb", 24, 8, [](int x, int) {
        // Cell 0 is red, cell 1 green and cell 2 blue, so with first char 'A', "CAB" shows blue,
        // red, green.
        return x < 8 ? Color4B(255, 0, 0, 255) : x < 16 ? Color4B(0, 255, 0, 255) : Color4B(0, 0, 255, 255);
    });
    LabelAtlas* label = makeLabel("CAB", texture, 8, 8, 'A');
    label->setPosition(10, 10);
    label->setScale(2.0f);
    scene->addChild(label);
    renderFrame();
    // All three cells go out as one batch. The test expects the sampled pixels 18, 34 and 50 to
    // fall inside the three scaled 16-pixel cells, and 62 to fall past the label.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    EXPECT_TRUE(pixelNear(18, 18, 0, 0, 255));
    EXPECT_TRUE(pixelNear(34, 18, 255, 0, 0));
    EXPECT_TRUE(pixelNear(50, 18, 0, 255, 0));
    EXPECT_TRUE(pixelNear(62, 18, 0, 0, 0));
}

} // namespace
} // namespace calyx
