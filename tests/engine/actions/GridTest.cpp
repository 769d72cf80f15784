/*
 * Checks the mesh that Grid3D and TiledGrid3D build over a capture texture. The tests cover the
 * texture's size, the order of vertices, indices and texture coordinates, and row flipping. They
 * also cover copying the current shape on reuse, the grid sizes each kind refuses, and accessors
 * called with points outside the mesh. The last tests check that a capture between beforeDraw and
 * afterDraw hands back the framebuffer, clear colour, viewport and depth test as it found them,
 * and that Grabber turns a texture into a complete framebuffer.
 */
#include "engine/actions/Grid.h"
#include "engine/actions/Grabber.h"
#include "engine/rendering/Texture2D.h"

#include "GridTestSupport.h"
#include "support/LogCapture.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace calyx::test {
namespace {

using Grids = GridFixture;

std::vector<float> floats(const float* data, size_t count)
{
    // Copies count floats from a raw mesh array, so EXPECT_EQ can compare and print them.
    return std::vector<float>(data, data + count);
}

TEST_F(Grids, CaptureTextureIsTheWindowRoundedUpToPowersOfTwo)
{
    Grid3D* grid = Grid3D::create(Size(4, 3));
    ASSERT_NE(grid, nullptr);
    Texture2D* texture = grid->getTexture();
    // The 160 x 120 window rounds up to 256 x 128, while the content size stays 160 x 120. The
    // step is 160 / 4 = 40 and 120 / 3 = 40.
    EXPECT_EQ(texture->getPixelsWide(), 256);
    EXPECT_EQ(texture->getPixelsHigh(), 128);
    EXPECT_EQ(texture->getContentSizeInPixels().width, 160.0f);
    EXPECT_EQ(texture->getContentSizeInPixels().height, 120.0f);
    EXPECT_EQ(grid->getStep().x, 40.0f);
    EXPECT_EQ(grid->getStep().y, 40.0f);
    EXPECT_FALSE(grid->isActive());
    EXPECT_EQ(grid->getReuseGrid(), 0);
    EXPECT_FALSE(grid->isTextureFlipped());

    // Over a texture of its own: cells from that texture's content, flipped rows.
    TiledGrid3D* shared = TiledGrid3D::create(Size(8, 2), texture, true);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getTexture(), texture);
    EXPECT_EQ(shared->getStep().x, 20.0f);
    EXPECT_EQ(shared->getStep().y, 60.0f);
    EXPECT_TRUE(shared->isTextureFlipped());
    EXPECT_FLOAT_EQ(shared->getMesh().textureCoordinates[1], 120.0f / 128);
}

TEST_F(Grids, Grid3DSharesPointsColumnByColumn)
{
    Grid3D* single = Grid3D::create(Size(1, 1));
    ASSERT_NE(single, nullptr);
    const GridMesh& one = single->getMesh();
    EXPECT_EQ(one.vertexCount, 4u);
    ASSERT_EQ(one.indexCount, 6u);
    // Vertex k is point (k / 2, k % 2), so 0 is (0, 0), 1 is (0, 1), 2 is (1, 0) and 3 is (1, 1).
    // The two triangles are 0, 2, 1 and 2, 3, 1.
    EXPECT_EQ(std::vector<uint16_t>(one.indices, one.indices + 6), (std::vector<uint16_t> { 0, 2, 1, 2, 3, 1 }));

    Grid3D* grid = Grid3D::create(Size(2, 2));
    ASSERT_NE(grid, nullptr);
    const GridMesh& mesh = grid->getMesh();
    // Here 3 x 3 = 9 points and 4 cells × 6 = 24 indices.
    EXPECT_EQ(mesh.vertexCount, 9u);
    EXPECT_EQ(mesh.indexCount, 24u);
    // Steps of 80 x 60 points; point (x, y) is vertex 3x + y.
    EXPECT_EQ(floats(mesh.vertices + 3 * 3, 3), (std::vector<float> { 80, 0, 0 })); // (1, 0)
    EXPECT_EQ(floats(mesh.vertices + 3 * 1, 3), (std::vector<float> { 0, 60, 0 })); // (0, 1)
    EXPECT_EQ(floats(mesh.vertices + 3 * 8, 3), (std::vector<float> { 160, 120, 0 })); // (2, 2)
    EXPECT_TRUE(near(grid->sourceVertexAt(Vec2(1, 2)), Vec3(80, 120, 0)));
    // Texture coordinates: position over the texture's pixel size.
    EXPECT_EQ(floats(mesh.textureCoordinates + 2 * 8, 2), (std::vector<float> { 160.0f / 256, 120.0f / 128 }));
    // Cell (1, 1) owns indices 18..23: its corners 4, 7, 8, 5.
    EXPECT_EQ(
        std::vector<uint16_t>(mesh.indices + 18, mesh.indices + 24), (std::vector<uint16_t> { 4, 7, 5, 7, 8, 5 }));
    // Until something moves a point, the source copy equals the mesh: 9 points × 3 floats.
    EXPECT_EQ(floats(mesh.sourceVertices, 27), floats(mesh.vertices, 27));
}

TEST_F(Grids, TiledGridGivesEveryTileItsOwnCorners)
{
    TiledGrid3D* single = TiledGrid3D::create(Size(1, 1));
    ASSERT_NE(single, nullptr);
    const GridMesh& one = single->getMesh();
    EXPECT_EQ(one.vertexCount, 4u);
    // A tile's corners come in the order lower-left, lower-right, upper-left, upper-right, so its
    // triangles are 0, 1, 2 and 1, 2, 3.
    EXPECT_EQ(std::vector<uint16_t>(one.indices, one.indices + 6), (std::vector<uint16_t> { 0, 1, 2, 1, 2, 3 }));

    TiledGrid3D* grid = TiledGrid3D::create(Size(2, 2));
    ASSERT_NE(grid, nullptr);
    const GridMesh& mesh = grid->getMesh();
    // Unshared corners: 4 tiles × 4 = 16 vertices.
    EXPECT_EQ(mesh.vertexCount, 16u);
    EXPECT_EQ(mesh.indexCount, 24u);
    // Tile (1, 0) is tile 2: floats 24..35, lower-left, lower-right, upper-left, upper-right.
    EXPECT_EQ(floats(mesh.vertices + 24, 12), (std::vector<float> { 80, 0, 0, 160, 0, 0, 80, 60, 0, 160, 60, 0 }));
    // Tile 2 owns corners 8 to 11 and indices 12 to 17.
    EXPECT_EQ(
        std::vector<uint16_t>(mesh.indices + 12, mesh.indices + 18), (std::vector<uint16_t> { 8, 9, 10, 9, 10, 11 }));
    const TileQuad tile = grid->sourceTileAt(Vec2(1, 0));
    EXPECT_TRUE(near(tile.bl, Vec3(80, 0, 0)));
    EXPECT_TRUE(near(tile.tr, Vec3(160, 60, 0)));
    // Tile 2's texture coordinates start at float 2 · 4 · 2 = 16.
    EXPECT_EQ(floats(mesh.textureCoordinates + 16, 8),
        (std::vector<float> { 80.0f / 256, 0, 160.0f / 256, 0, 80.0f / 256, 60.0f / 128, 160.0f / 256, 60.0f / 128 }));
}

TEST_F(Grids, AFlippedTextureCountsRowsFromTheContentTop)
{
    Grid3D* grid = Grid3D::create(Size(2, 2));
    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2));
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(tiled, nullptr);

    // A changed vertex survives a call that changes nothing, not a rebuild.
    grid->setVertexAt(Vec2(0, 0), Vec3(5, 5, 5));
    // Setting the flag it already has does not rebuild, so the moved point stays. Changing the
    // flag rebuilds the mesh and resets the point to its source.
    grid->setTextureFlipped(false);
    EXPECT_TRUE(near(grid->vertexAt(Vec2(0, 0)), Vec3(5, 5, 5)));
    grid->setTextureFlipped(true);
    tiled->setTextureFlipped(true);
    EXPECT_TRUE(near(grid->vertexAt(Vec2(0, 0)), Vec3(0, 0, 0)));

    // y = 0 maps to the content height over the pixel height; the top edge to 0.
    EXPECT_FLOAT_EQ(grid->getMesh().textureCoordinates[1], 120.0f / 128);
    // Point (0, 2) is vertex 2, at y = 120, the content top.
    EXPECT_FLOAT_EQ(grid->getMesh().textureCoordinates[2 * 2 + 1], 0.0f); // point (0, 2)
    EXPECT_FLOAT_EQ(tiled->getMesh().textureCoordinates[1], 120.0f / 128);

    // The grid size alone changes nothing until the mesh is rebuilt.
    grid->setGridSize(Size(3, 3));
    EXPECT_EQ(grid->getMesh().vertexCount, 9u);
    grid->setTextureFlipped(false);
    // Changing the flag from true to false rebuilds for the new 3 x 3 size: 4 × 4 = 16 points.
    EXPECT_EQ(grid->getMesh().vertexCount, 16u);
}

TEST_F(Grids, ReuseCopiesTheCurrentShapeWhileCountsLast)
{
    for (bool tiledKind : { false, true }) {
        SCOPED_TRACE(tiledKind ? "TiledGrid3D" : "Grid3D");
        GridBase* grid = tiledKind ? static_cast<GridBase*>(TiledGrid3D::create(Size(2, 2)))
                                   : static_cast<GridBase*>(Grid3D::create(Size(2, 2)));
        ASSERT_NE(grid, nullptr);
        auto moveFirstPoint = [&](float x) {
            // The tiled grid moves the lower-left corner of tile (0, 0) and zeroes its other
            // corners. The other grid moves point (0, 0).
            if (tiledKind)
                static_cast<TiledGrid3D*>(grid)->setTileAt(
                    Vec2(0, 0), TileQuad { Vec3(x, 0, 0), Vec3(), Vec3(), Vec3() });
            else
                static_cast<Grid3D*>(grid)->setVertexAt(Vec2(0, 0), Vec3(x, 0, 0));
        };
        auto firstSourceX = [&] {
            return tiledKind ? static_cast<TiledGrid3D*>(grid)->sourceTileAt(Vec2(0, 0)).bl.x
                             : static_cast<Grid3D*>(grid)->sourceVertexAt(Vec2(0, 0)).x;
        };

        moveFirstPoint(7);
        grid->reuse();
        EXPECT_EQ(firstSourceX(), 0.0f) << "a count of 0 copies nothing";

        grid->setReuseGrid(2);
        grid->reuse();
        EXPECT_EQ(firstSourceX(), 7.0f);
        // A count of 2 copies the moved shape into the source and drops the count to 1.
        EXPECT_EQ(grid->getReuseGrid(), 1);
    }
}

TEST_F(Grids, RefusesGridSizesItsMeshCannotHold)
{
    struct Case {
        Size size;
        bool grid3D;
        bool tiled;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Sizes must be whole, positive and finite. A Grid3D needs (w + 1)(h + 1) points and a
    // TiledGrid3D 4wh corners, and each must stay within the 65536 that uint16_t indices reach. A
    // 256 x 255 grid needs 257 · 256 = 65792 points, a 129 x 128 grid needs 66048 corners, and a 1
    // x 16385 grid needs 32772 points but 65540 corners.
    const Case cases[] = {
        { Size(0, 3), false, false },
        { Size(3, -1), false, false },
        { Size(2.5f, 2), false, false },
        { Size(nan, 2), false, false },
        { Size(255, 255), true, false }, // 65536 points; 260100 tile corners
        { Size(256, 255), false, false },
        { Size(128, 128), true, true }, // 65536 tile corners
        { Size(129, 128), true, false },
        { Size(1, 16385), true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height));
        LogCapture log;
        EXPECT_EQ(Grid3D::create(c.size) != nullptr, c.grid3D);
        EXPECT_EQ(TiledGrid3D::create(c.size) != nullptr, c.tiled);
        // A log line is expected only when at least one kind refuses the size.
        if (!c.grid3D || !c.tiled) {
            EXPECT_TRUE(log.contains("refused"));
        }
        // Drains the pool each round, so the large meshes created in one round are let go before
        // the next.
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    LogCapture log;
    EXPECT_EQ(GridBase::create(Size(2, 2), nullptr, false), nullptr);
    EXPECT_TRUE(log.contains("no texture"));
}

TEST_F(Grids, AccessorsOutsideTheMeshReadZerosAndWriteNothing)
{
    Grid3D* grid = Grid3D::create(Size(2, 2));
    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2));
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(tiled, nullptr);
    const std::vector<float> before = floats(grid->getMesh().vertices, 27);
    const std::vector<float> tilesBefore = floats(tiled->getMesh().vertices, 48);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Points run from 0 to 2 on each axis. Negative, past-the-end, NaN and huge points read as the
    // zero vector, and writes to them are ignored.
    for (const Vec2& outside : { Vec2(-1, 0), Vec2(3, 0), Vec2(0, 3), Vec2(2, -1), Vec2(nan, 0), Vec2(1e9f, 1e9f) }) {
        EXPECT_TRUE(near(grid->sourceVertexAt(outside), Vec3()));
        grid->setVertexAt(outside, Vec3(9, 9, 9));
    }
    // Tiles run from 0 to 1, so 2 is already outside.
    for (const Vec2& outside : { Vec2(2, 0), Vec2(0, 2), Vec2(-1, 1), Vec2(nan, nan) }) {
        EXPECT_TRUE(near(tiled->sourceTileAt(outside).tr, Vec3()));
        tiled->setTileAt(outside, TileQuad { Vec3(9, 9, 9), Vec3(9, 9, 9), Vec3(9, 9, 9), Vec3(9, 9, 9) });
    }
    // No write to an outside point reached the mesh.
    EXPECT_EQ(floats(grid->getMesh().vertices, 27), before);
    EXPECT_EQ(floats(tiled->getMesh().vertices, 48), tilesBefore);
    // The far corner is inside.
    EXPECT_TRUE(near(grid->sourceVertexAt(Vec2(2, 2)), Vec3(160, 120, 0)));
}

// The GL state a capture must hand back.
struct CaptureState {
    GLint framebuffer = 0;
    std::array<GLfloat, 4> clearColor {};
    std::array<GLint, 4> viewport {};
    GLboolean depthTest = GL_FALSE;

    // Reads the four values straight from GL. The defaulted == compares them member by member.
    static CaptureState read()
    {
        CaptureState state;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &state.framebuffer);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, state.clearColor.data());
        glGetIntegerv(GL_VIEWPORT, state.viewport.data());
        state.depthTest = glIsEnabled(GL_DEPTH_TEST);
        return state;
    }
    bool operator==(const CaptureState&) const = default;
};

// The outer framebuffer is bound before each capture, so a capture that rebound 0 afterwards would
// not match.
TEST_F(Grids, ACaptureHandsBackFramebufferClearColourViewportAndDepthTest)
{
    // An outer framebuffer of our own, so that restoring "0" would show.
    GLuint outerTexture = 0;
    GLuint outer = 0;
    glGenTextures(1, &outerTexture);
    glBindTexture(GL_TEXTURE_2D, outerTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &outer);
    glBindFramebuffer(GL_FRAMEBUFFER, outer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outerTexture, 0);

    // All four combinations of the blit's depth need and the depth test state on entry.
    for (bool depthForBlit : { false, true }) {
        for (bool depthOn : { false, true }) {
            SCOPED_TRACE(std::string("depth for blit ") + (depthForBlit ? "on" : "off") + ", depth test "
                + (depthOn ? "on" : "off"));
            Grid3D* grid = Grid3D::create(Size(4, 3));
            ASSERT_NE(grid, nullptr);
            grid->setNeedDepthTestForBlit(depthForBlit);
            grid->setActive(true);
            glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
            director->setViewport();
            depthOn ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
            const CaptureState before = CaptureState::read();

            grid->beforeDraw();
            GLint capturing = 0;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &capturing);
            GLfloat clear[4];
            glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
            EXPECT_NE(static_cast<GLuint>(capturing), static_cast<GLuint>(outer));
            // Inside the capture, the bound framebuffer is not the outer one and the clear colour
            // has alpha 0.
            EXPECT_EQ(clear[3], 0.0f) << "the capture clears to transparent";
            EXPECT_TRUE(grid->isCapturing());

            grid->afterDraw(node);
            // afterDraw restores all four values, including the depth test, whatever the blit
            // needed.
            EXPECT_TRUE(CaptureState::read() == before);
            EXPECT_FALSE(grid->isCapturing());
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
    // Puts back the default framebuffer and depth state for the tests that follow.
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &outer);
    glDeleteTextures(1, &outerTexture);
}

TEST_F(Grids, AnUninitialisedGridOrAnUnmatchedEndTouchesNoGLState)
{
    const CaptureState before = CaptureState::read();
    // Made with new and never initialised, so it has no mesh or texture and is released by hand
    // below.
    auto* bare = new Grid3D();
    bare->setActive(true);
    bare->beforeDraw();
    bare->afterDraw(nullptr);
    bare->blit();
    bare->setTextureFlipped(true);
    // Even a flag change leaves the bare grid with an empty mesh.
    EXPECT_EQ(bare->getMesh().vertexCount, 0u);
    bare->release();

    Grid3D* grid = Grid3D::create(Size(2, 2));
    ASSERT_NE(grid, nullptr);
    // An afterDraw with no beforeDraw before it must leave GL state as it was.
    grid->afterDraw(nullptr);
    EXPECT_TRUE(CaptureState::read() == before);
}

TEST_F(Grids, GrabberAttachesTheTextureAsAFramebufferItCanDrawInto)
{
    Grid3D* grid = Grid3D::create(Size(1, 1));
    ASSERT_NE(grid, nullptr);
    Grabber* grabber = Grabber::create();
    ASSERT_NE(grabber, nullptr);
    grabber->attachTexture(grid->getTexture());
    GLint before = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);

    // Binds the texture as the framebuffer, which must be complete.
    grabber->beginCapture(grid->getTexture());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    GLubyte pixel[4] = {};
    // Read while the texture is still bound, so the green comes from the texture, not the window.
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    grabber->endCapture(grid->getTexture());

    EXPECT_EQ((std::array<GLubyte, 4> { pixel[0], pixel[1], pixel[2], pixel[3] }),
        (std::array<GLubyte, 4> { 0, 255, 0, 255 }));
    GLint after = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    // endCapture puts back the binding that was current before beginCapture.
    EXPECT_EQ(after, before);

    LogCapture log;
    grabber->attachTexture(nullptr);
    // Attaching a null texture is refused with a log line.
    EXPECT_TRUE(log.contains("no texture"));
}

} // namespace
} // namespace calyx::test
