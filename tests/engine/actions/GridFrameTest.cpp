#include "engine/actions/ActionGrid3D.h"
#include "engine/actions/ActionTiledGrid.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "support/KeptFrames.h"

#include "GridTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

// Whole frames through a NodeGrid on Mesa: a 4 x 3 board of coloured 40-point
// cells inside the node, drawn by a scene and read back. The scene draws
// under the director's 3D projection (so that depth shows) unless a test
// builds it under the 2D one.
class GridFrames : public GridFixture {
protected:
    using Frame = std::vector<GLubyte>;

    void SetUp() override
    {
        GridFixture::SetUp();
        buildScene(Director::Projection::_3D);
    }
    void TearDown() override
    {
        dropScene();
        director->setProjection(Director::Projection::_2D);
        GridFixture::TearDown();
    }

    void buildScene(Director::Projection projection)
    {
        dropScene();
        director->setProjection(projection);
        scene = Scene::create();
        scene->retain();
        scene->addChild(node);
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 3; ++row) {
                const Color4B& colour = kPalette[(column + row) % 4];
                LayerColor* cell = LayerColor::create(colour, 40, 40);
                cell->setPosition(Vec2(40.0f * column, 40.0f * row));
                node->addChild(cell);
            }
        }
        scene->onEnter();
    }
    void dropScene()
    {
        if (scene == nullptr)
            return;
        scene->onExit();
        scene->cleanup();
        node->removeAllChildren();
        node->removeFromParent();
        scene->release();
        scene = nullptr;
    }

    Frame renderFrame()
    {
        context->clear(0.0f, 0.0f, 0.0f, 1.0f);
        Renderer* renderer = director->getRenderer();
        renderer->clearDrawStats();
        scene->render(renderer);
        Frame frame(static_cast<size_t>(kWidth * kHeight * 4));
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        return frame;
    }

    // Set CALYX_TEST_FRAMES to a folder to look at the frames.
    static void keep(const Frame& frame, const std::string& name)
    {
        test::keepFrame(frame.data(), kWidth, kHeight, name);
    }

    static int differingPixels(const Frame& a, const Frame& b, int tolerance = 2)
    {
        int count = 0;
        for (size_t i = 0; i < a.size(); i += 4) {
            for (size_t c = 0; c < 3; ++c) {
                if (std::abs(a[i + c] - b[i + c]) > tolerance) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    }

    static std::array<GLubyte, 3> at(const Frame& frame, int x, int y)
    {
        const size_t i = static_cast<size_t>((y * kWidth + x) * 4);
        return { frame[i], frame[i + 1], frame[i + 2] };
    }

    static constexpr Color4B kPalette[4] = { Color4B(230, 40, 40, 255), Color4B(40, 200, 60, 255),
        Color4B(50, 80, 230, 255), Color4B(240, 220, 40, 255) };

    Scene* scene = nullptr;
};

TEST_F(GridFrames, AFlatGridShowsTheContentAsItDrawsItself)
{
    // Exactly under the 2D projection; under the 3D one rounding may blend a
    // one-pixel column at a cell border with its neighbour.
    buildScene(Director::Projection::_2D);
    const Frame plain = renderFrame();
    EXPECT_EQ(at(plain, 20, 20), (std::array<GLubyte, 3> { 230, 40, 40 }));
    EXPECT_EQ(at(plain, 60, 20), (std::array<GLubyte, 3> { 40, 200, 60 }));

    for (GridAction* flat : std::initializer_list<GridAction*> {
             Waves3D::create(1.0f, Size(15, 10), 2, 0.0f), TurnOffTiles::create(1.0f, Size(4, 3)) }) {
        run(flat, 0.0f);
        ASSERT_NE(node->getGrid(), nullptr);
        const Frame captured = renderFrame();
        EXPECT_EQ(differingPixels(plain, captured), 0);
    }
    // A grid size changed without a rebuild draws the mesh the grid has.
    node->getGrid()->setGridSize(Size(60, 60));
    EXPECT_EQ(differingPixels(plain, renderFrame()), 0);

    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GridFrames, Waves3DBendsThePictureUntilTheGridStops)
{
    const Frame plain = renderFrame();
    run(Waves3D::create(1.0f, Size(15, 10), 2, 12.0f), 0.25f);
    const Frame waved = renderFrame();
    keep(plain, "plain");
    keep(waved, "waves3d");

    // The picture moves, but stays the board: samples keep board colours.
    EXPECT_GT(differingPixels(plain, waved), kWidth * kHeight / 20);
    int boardColours = 0;
    for (int x = 10; x < kWidth; x += 20) {
        for (int y = 10; y < kHeight; y += 20) {
            const auto pixel = at(waved, x, y);
            for (const Color4B& colour : kPalette) {
                if (std::abs(pixel[0] - colour.r) <= 8 && std::abs(pixel[1] - colour.g) <= 8
                    && std::abs(pixel[2] - colour.b) <= 8) {
                    ++boardColours;
                    break;
                }
            }
        }
    }
    EXPECT_GE(boardColours, 40) << "of 48 samples";
    // The blit is one draw of the grid's mesh, not counted by a Grid3D.
    EXPECT_GE(director->getRenderer()->getDrawnBatches(), 1);

    StopGrid::create()->startWithTarget(node);
    EXPECT_EQ(differingPixels(plain, renderFrame()), 0);
}

TEST_F(GridFrames, TurnOffTilesBlanksTilesOneByOne)
{
    const Frame plain = renderFrame();
    TurnOffTiles* action = run(TurnOffTiles::create(1.0f, Size(4, 3), 5), 0.5f);
    const Frame half = renderFrame();
    keep(half, "turn-off-tiles");
    int blank = 0;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 3; ++row)
            blank += at(half, 40 * column + 20, 40 * row + 20) == std::array<GLubyte, 3> { 0, 0, 0 } ? 1 : 0;
    }
    EXPECT_EQ(blank, 6);
    // A tiled blit counts one batch and its indices.
    EXPECT_EQ(director->getRenderer()->getDrawnVertices() >= 72, true);

    action->update(1.0f);
    const Frame off = renderFrame();
    EXPECT_EQ(differingPixels(off, Frame(off.size(), 0)), 0);
    EXPECT_GT(differingPixels(plain, off), kWidth * kHeight / 2);
}

TEST_F(GridFrames, PageTurnDrawsWithTheDepthTestAndLeavesItOff)
{
    const Frame plain = renderFrame();
    run(PageTurn3D::create(1.0f, Size(16, 12)), 0.5f);
    ASSERT_TRUE(grid3D()->getNeedDepthTestForBlit());
    const Frame turning = renderFrame();
    keep(turning, "page-turn");
    EXPECT_GT(differingPixels(plain, turning), 100);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    // The lower-left corner is still flat on the page below.
    EXPECT_EQ(at(turning, 5, 5), at(plain, 5, 5));
}

TEST_F(GridFrames, AnInvisibleNodeGridDrawsNeitherContentNorGrid)
{
    run(Waves3D::create(1.0f, Size(4, 3), 1, 5.0f), 0.5f);
    node->setVisible(false);
    const Frame frame = renderFrame();
    EXPECT_EQ(differingPixels(frame, Frame(frame.size(), 0)), 0);
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
}

} // namespace
} // namespace calyx::test
