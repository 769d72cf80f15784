/*
 * Drives Renderer with quad, triangle, custom, group, batch and primitive commands and checks what
 * reaches the frame: draw and vertex counts, pixel colours, run order and queue bookkeeping. The
 * fixture takes the Director's renderer, readies its GL view, zeroes the draw statistics, and
 * makes one red and one green texture that TearDown deletes. Commands are added with addCommand,
 * kept alive until render() has returned, and run in one pass. recorder builds custom commands
 * that append an id to order when they run, so order shows the sequence in which the queues were
 * walked.
 */
#include <functional>
#include <memory>
#include <vector>

#include "RenderingTestSupport.h"
#include "engine/core/view/HeadlessGLView.h"
#include "engine/rendering/BatchCommand.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GroupCommand.h"
#include "engine/rendering/Primitive.h"
#include "engine/rendering/PrimitiveCommand.h"
#include "engine/rendering/QuadCommand.h"
#include "engine/rendering/TrianglesCommand.h"

namespace calyx::test {
namespace {

class RendererTest : public RenderingTest {
protected:
    void SetUp() override
    {
        RenderingTest::SetUp();
        renderer = Director::getInstance()->getRenderer();
        ASSERT_NE(renderer, nullptr);
        renderer->initGLView();
        renderer->clearDrawStats();
        state = GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        ASSERT_NE(state, nullptr);
        red = makeTexture(Color4B(255, 0, 0, 255));
        green = makeTexture(Color4B(0, 255, 0, 255));
    }

    void TearDown() override
    {
        ccGLDeleteTexture(red);
        ccGLDeleteTexture(green);
    }

    // A custom command that records `id` in `order` when it runs.
    std::unique_ptr<CustomCommand> recorder(float globalOrder, int id)
    {
        auto command = std::make_unique<CustomCommand>();
        command->init(globalOrder);
        // The lambda captures this to append to the fixture's order, so the command must not run
        // after the fixture is gone.
        command->func = [this, id] { order.push_back(id); };
        return command;
    }

    Renderer* renderer = nullptr;
    GLProgramState* state = nullptr;
    GLuint red = 0;
    GLuint green = 0;
    std::vector<int> order;
};

TEST_F(RendererTest, QuadsOfOneMaterialDrawInOneCall)
{
    const TexturedQuad left = makeQuad(0, 0, 16, 16);
    const TexturedQuad right = makeQuad(0, 0, 16, 16);
    Mat4 moved;
    Mat4::createTranslation(32, 0, 0, &moved);
    QuadCommand first, second;
    first.init(0, red, state, BlendFunc::Disabled, &left, 1, Mat4::Identity);
    second.init(0, red, state, BlendFunc::Disabled, &right, 1, moved);
    // The same texture, program and blend give the same non-zero material id, which is what lets
    // the two quads share a draw.
    EXPECT_EQ(first.getMaterialID(), second.getMaterialID());
    EXPECT_NE(first.getMaterialID(), 0u);

    renderer->addCommand(&first);
    renderer->addCommand(&second);
    renderer->render();

    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    // Six vertices are counted per quad, so two quads give 12.
    EXPECT_EQ(renderer->getDrawnVertices(), 12);
    // The second quad was moved to world space on the CPU.
    EXPECT_TRUE(sameColor(pixel(8, 8), 255, 0, 0));
    EXPECT_TRUE(sameColor(pixel(40, 8), 255, 0, 0));
    // The first quad covers 0 to 16 and the moved one 32 to 48, so x = 24 between them stays
    // black.
    EXPECT_TRUE(sameColor(pixel(24, 8), 0, 0, 0));
}

TEST_F(RendererTest, CustomCommandSplitsTheRunAndTheMaterialIsAppliedAgain)
{
    const TexturedQuad quad = makeQuad(0, 0, 16, 16);
    Mat4 moved;
    Mat4::createTranslation(32, 0, 0, &moved);
    QuadCommand first, second;
    first.init(0, red, state, BlendFunc::Disabled, &quad, 1, Mat4::Identity);
    second.init(0, red, state, BlendFunc::Disabled, &quad, 1, moved);
    CustomCommand between;
    between.init(0);
    // -1 marks that the callback never ran.
    ssize_t batchesBefore = -1;
    // The callback leaves another texture bound through the state cache.
    between.func = [&] {
        batchesBefore = renderer->getDrawnBatches();
        ccGLBindTexture2D(green);
    };

    renderer->addCommand(&first);
    renderer->addCommand(&between);
    renderer->addCommand(&second);
    renderer->render();

    // 1 shows the first quad was flushed before the custom command ran. Red at (40, 8) shows red
    // was bound again for the second quad after the callback left green bound.
    EXPECT_EQ(batchesBefore, 1);
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    EXPECT_TRUE(sameColor(pixel(40, 8), 255, 0, 0));
}

TEST_F(RendererTest, StoredUniformValuesPreventBatching)
{
    GLProgramState* colored
        = GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR);
    ASSERT_NE(colored, nullptr);
    const TexturedQuad quad = makeQuad(0, 0, 8, 8);
    QuadCommand first, second;
    first.init(0, red, colored, BlendFunc::Disabled, &quad, 1, Mat4::Identity);
    second.init(0, red, colored, BlendFunc::Disabled, &quad, 1, Mat4::Identity);
    // A program state holding stored uniform values gives material id 0, so each quad is drawn on
    // its own.
    EXPECT_EQ(first.getMaterialID(), 0u);
    EXPECT_EQ(second.getMaterialID(), 0u);

    renderer->addCommand(&first);
    renderer->addCommand(&second);
    renderer->render();
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
}

TEST_F(RendererTest, MaterialIdIsTheHashOfProgramTextureAndBlendAndSurvivesReinit)
{
    const TexturedQuad quad = makeQuad(0, 0, 8, 8);
    QuadCommand command;
    command.init(0, red, state, BlendFunc::Premultiplied, &quad, 1, Mat4::Identity);
    const std::uint32_t id = command.getMaterialID();
    EXPECT_EQ(id, computeMaterialID(state->getGLProgram()->getProgram(), red, BlendFunc::Premultiplied));
    // XXH32 (seed 0) of the words 1, 2, 3, 4: pins the byte layout of the key.
    EXPECT_EQ(computeMaterialID(1, 2, BlendFunc { 3, 4 }), 0x540B26BDu);

    const TexturedQuad other = makeQuad(4, 4, 8, 8);
    // Re-initialising with the same program, texture and blend but new quads and order keeps the
    // id and points at the new quads.
    command.init(5, red, state, BlendFunc::Premultiplied, &other, 1, Mat4::Identity);
    EXPECT_EQ(command.getMaterialID(), id);
    EXPECT_EQ(command.getQuads(), &other);
    command.init(5, green, state, BlendFunc::Premultiplied, &other, 1, Mat4::Identity);
    // Only the texture changed, and that alone changes the id.
    EXPECT_NE(command.getMaterialID(), id);
}

TEST_F(RendererTest, QuadsSplitOnlyAtTheBufferLimit)
{
    // Four vertices per quad fill the buffer, so it holds VBO_SIZE / 4 quads.
    constexpr int kCapacity = Renderer::VBO_SIZE / 4;
    // The 3000 quads past capacity are used only by the oversized case.
    std::vector<TexturedQuad> quads(kCapacity + 3000, makeQuad(0, 0, 1, 1));
    // The last quad lands on a pixel of its own, so the split part is seen drawn.
    quads.back() = makeQuad(60, 60, 2, 2);

    struct Case {
        int firstCount;
        int secondCount;
        ssize_t draws;
    } cases[] = {
        { kCapacity, 0, 1 }, // exactly full: one draw
        { kCapacity, 1, 2 }, // one more quad forces the pending ones out first
        { kCapacity + 3000, 0, 2 }, // one oversized command is drawn in two pieces
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstCount + c.secondCount);
        renderingContext().clear(0, 0, 0, 1);
        renderer->clearDrawStats();
        QuadCommand first, second;
        first.init(0, red, state, BlendFunc::Disabled, quads.data(), c.firstCount, Mat4::Identity);
        renderer->addCommand(&first);
        if (c.secondCount > 0) {
            second.init(0, red, state, BlendFunc::Disabled, &quads.back(), c.secondCount, Mat4::Identity);
            renderer->addCommand(&second);
        }
        renderer->render();
        EXPECT_EQ(renderer->getDrawnBatches(), c.draws);
        // The vertex count is 6 per quad however many draws are made.
        EXPECT_EQ(renderer->getDrawnVertices(), static_cast<ssize_t>(c.firstCount + c.secondCount) * 6);
        if (c.firstCount + c.secondCount > kCapacity) {
            // The last quad, at (60, 60), comes from the second piece or the second command and
            // must show red.
            EXPECT_TRUE(sameColor(pixel(61, 61), 255, 0, 0));
        }
    }
}

TEST_F(RendererTest, QuadsMovedToWorldSpaceWhenAddedDrawInQueueOrder)
{
    // Quads are moved to world space when their command is added and drawn
    // later in queue order: runs that are not in the order they were added
    // (global Z, commands between) and quads past what a frame keeps must
    // still land where, and in the order, the queue says.
    const TexturedQuad quad = makeQuad(0, 0, 16, 16);
    Mat4 right;
    Mat4::createTranslation(8, 0, 0, &right);
    Mat4 far;
    Mat4::createTranslation(32, 0, 0, &far);

    // Added red (order 1), green, green: drawn green, green, red, so red
    // covers the overlap although it was moved to world space first.
    QuadCommand top, under, beside;
    top.init(1, red, state, BlendFunc::Disabled, &quad, 1, Mat4::Identity);
    under.init(0, green, state, BlendFunc::Disabled, &quad, 1, right);
    beside.init(0, green, state, BlendFunc::Disabled, &quad, 1, far);
    renderer->addCommand(&top);
    renderer->addCommand(&under);
    renderer->addCommand(&beside);
    renderer->render();
    // (12, 8) lies in both red (0 to 16) and green (8 to 24). Red wins because its global order of
    // 1 puts it last.
    EXPECT_TRUE(sameColor(pixel(12, 8), 255, 0, 0));
    EXPECT_TRUE(sameColor(pixel(20, 8), 0, 255, 0));
    EXPECT_TRUE(sameColor(pixel(40, 8), 0, 255, 0));
    // The two green quads batch into one draw, and red, with its higher order, is the second.
    EXPECT_EQ(renderer->getDrawnBatches(), 2);

    // A frame dropped without drawing, then a command re-initialised with a
    // new matrix: the next frame draws where it is now.
    renderingContext().clear(0, 0, 0, 1);
    renderer->addCommand(&top);
    // clean() drops the queued command without drawing, so top can be re-initialised with a new
    // matrix and added again.
    renderer->clean();
    top.init(0, red, state, BlendFunc::Disabled, &quad, 1, far);
    renderer->addCommand(&top);
    renderer->render();
    EXPECT_TRUE(sameColor(pixel(40, 8), 255, 0, 0));
    EXPECT_TRUE(sameColor(pixel(8, 8), 0, 0, 0));

    // More quads than a frame keeps moved: the rest are moved as they are
    // drawn, after the kept ones, and the last still covers the first.
    renderingContext().clear(0, 0, 0, 1);
    // kKept is 2^18 = 262144 quads.
    constexpr int kKept = 1 << 18;
    std::vector<TexturedQuad> many(kKept, makeQuad(0, 0, 1, 1));
    many.back() = makeQuad(50, 50, 2, 2);
    QuadCommand bulk, last;
    bulk.init(0, green, state, BlendFunc::Disabled, many.data(), kKept, Mat4::Identity);
    last.init(0, red, state, BlendFunc::Disabled, &many.back(), 1, Mat4::Identity);
    renderer->addCommand(&bulk);
    renderer->addCommand(&last);
    renderer->render();
    EXPECT_TRUE(sameColor(pixel(0, 0), 0, 255, 0));
    // The single red quad is a copy of the last green one and is drawn after it, so (51, 51) shows
    // red.
    EXPECT_TRUE(sameColor(pixel(51, 51), 255, 0, 0));
}

TEST_F(RendererTest, QueuesRunInGlobalZOrderAndKeepArrivalOrderForTies)
{
    auto a = recorder(1, 1);
    auto b = recorder(0, 2);
    auto c = recorder(-1, 3);
    auto d = recorder(0, 4);
    auto e = recorder(-1, 5);
    auto f = recorder(-2, 6);
    for (auto* command : { a.get(), b.get(), c.get(), d.get(), e.get(), f.get() })
        renderer->addCommand(command);
    renderer->render();
    // Ascending global order gives -2 (6), then -1 (3, 5), 0 (2, 4) and 1 (1), with ties kept in
    // the order they were added.
    EXPECT_EQ(order, (std::vector<int> { 6, 3, 5, 2, 4, 1 }));

    // The queues were emptied: the next frame runs nothing.
    order.clear();
    renderer->render();
    EXPECT_TRUE(order.empty());
}

TEST_F(RendererTest, GroupCommandRunsItsQueueInPlaceAfterPendingQuads)
{
    const TexturedQuad quad = makeQuad(0, 0, 8, 8);
    QuadCommand before;
    before.init(0, red, state, BlendFunc::Disabled, &quad, 1, Mat4::Identity);
    auto after = recorder(0, 9);
    GroupCommand group(renderer);
    group.init(0);
    ASSERT_NE(group.getRenderQueueID(), 0);
    GroupCommand inner(renderer);
    inner.init(0);
    ssize_t drawnWhenGroupRan = -1;
    CustomCommand insideFirst;
    insideFirst.init(0);
    insideFirst.func = [&] {
        drawnWhenGroupRan = renderer->getDrawnBatches();
        order.push_back(1);
    };
    auto insideNested = recorder(0, 2);
    auto insideLast = recorder(5, 3);

    renderer->addCommand(&before);
    renderer->addCommand(&group);
    // Until the matching popGroup, added commands go into this group's queue rather than the main
    // one.
    renderer->pushGroup(group.getRenderQueueID());
    // insideLast is added first but has order 5, so it runs after insideFirst and the nested
    // group, which both have order 0.
    renderer->addCommand(insideLast.get());
    renderer->addCommand(&insideFirst);
    renderer->addCommand(&inner);
    renderer->pushGroup(inner.getRenderQueueID());
    renderer->addCommand(insideNested.get());
    renderer->popGroup();
    renderer->popGroup();
    renderer->addCommand(after.get());
    renderer->render();

    // 1 shows the quad pending before the group was drawn before the group's queue ran.
    EXPECT_EQ(drawnWhenGroupRan, 1);
    // The group's commands run where the group sits in the main queue, the nested one runs inside
    // it, and after runs last.
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3, 9 }));
}

TEST_F(RendererTest, AFreedGroupIdIsReusedWithoutANewQueue)
{
    int freedID = 0;
    {
        GroupCommand owned(renderer);
        // The id is read before the group is destroyed at the end of this block, which frees the
        // id.
        freedID = owned.getRenderQueueID();
    }
    const size_t queues = renderer->getRenderQueueCount();
    GroupCommand next(renderer);
    EXPECT_EQ(next.getRenderQueueID(), freedID);
    // Reusing the freed id makes no new queue.
    EXPECT_EQ(renderer->getRenderQueueCount(), queues);
    next.init(0);
    // init keeps the id given at construction.
    EXPECT_EQ(next.getRenderQueueID(), freedID);
}

TEST_F(RendererTest, QueuesMadeWhileACommandRunsLeaveTheWalkIntact)
{
    // A command whose code makes groups while the renderer walks its queue
    // (a script draw that begins a render texture): the list of queues grows
    // and may move; the commands after it still run, in order.
    std::vector<std::unique_ptr<GroupCommand>> made;
    CustomCommand maker;
    maker.init(0);
    maker.func = [&] {
        order.push_back(1);
        // Sixty-four new groups each add a queue while the walk over the outer group's queue is
        // still in progress.
        for (int i = 0; i < 64; ++i) {
            made.push_back(std::make_unique<GroupCommand>(renderer));
            made.back()->init(0);
        }
    };
    GroupCommand group(renderer);
    group.init(0);
    auto inside = recorder(0, 2);
    auto after = recorder(0, 3);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    renderer->addCommand(&maker);
    renderer->addCommand(inside.get());
    renderer->popGroup();
    renderer->addCommand(after.get());
    renderer->render();
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST_F(RendererTest, GroupContainingItsOwnQueueIsNotVisitedAgain)
{
    GroupCommand group(renderer);
    group.init(0);
    auto inside = recorder(0, 1);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    renderer->addCommand(inside.get());
    renderer->addCommand(&group); // a cycle: the queue holds its own group command
    renderer->popGroup();
    renderer->render();
    // The inner command runs once, and the group's second entry is skipped.
    EXPECT_EQ(order, (std::vector<int> { 1 }));
}

TEST_F(RendererTest, RenderBeforeInitGLViewDrawsNothingAndDropsCommands)
{
    // A renderer of its own, with no GL view until initGLView below.
    Renderer fresh;
    auto command = recorder(0, 1);
    fresh.addCommand(command.get());
    fresh.render();
    EXPECT_TRUE(order.empty());

    fresh.initGLView();
    fresh.render();
    // The command added before initGLView was dropped, not kept for the next frame.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(fresh.getDrawnBatches(), 0);
}

TEST_F(RendererTest, TrianglesBatchAndBadIndicesAreRefused)
{
    const Color4B white(255, 255, 255, 255);
    const QuadVertex vertices[3] = { { Vec3(0, 0, 0), white, { 0, 0 } }, { Vec3(32, 0, 0), white, { 1, 0 } },
        { Vec3(0, 32, 0), white, { 0, 1 } } };
    const unsigned short indices[3] = { 0, 1, 2 };
    // Index 7 is past the 3 vertices given, so this command is refused.
    const unsigned short badIndices[3] = { 0, 1, 7 };
    Mat4 moved;
    Mat4::createTranslation(32, 32, 0, &moved);
    TrianglesCommand first, second, bad;
    first.init(0, green, state, BlendFunc::Disabled, { vertices, indices, 3, 3 }, Mat4::Identity);
    second.init(0, green, state, BlendFunc::Disabled, { vertices, indices, 3, 3 }, moved);
    bad.init(0, green, state, BlendFunc::Disabled, { vertices, badIndices, 3, 3 }, Mat4::Identity);

    renderer->addCommand(&first);
    renderer->addCommand(&bad);
    renderer->addCommand(&second);
    renderer->render();

    // first and second batch into one draw of 6 indices, and bad adds none.
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    EXPECT_EQ(renderer->getDrawnVertices(), 6);
    EXPECT_TRUE(sameColor(pixel(4, 4), 0, 255, 0));
    EXPECT_TRUE(sameColor(pixel(36, 36), 0, 255, 0));
    // (28, 28) is outside both triangles: 28 + 28 = 56 is past the first one's edge at x + y = 32,
    // and 28 is below the second one's start at 32.
    EXPECT_TRUE(sameColor(pixel(28, 28), 0, 0, 0));
}

TEST_F(RendererTest, UnknownQueueIdIsRefused)
{
    auto command = recorder(0, 1);
    // Queue id 100000 was never made, so the command is not queued and never runs.
    renderer->addCommand(command.get(), 100000);
    renderer->render();
    EXPECT_TRUE(order.empty());
}

// The two calls a batch command makes on its atlas.
struct FakeAtlas {
    struct Texture {
        GLuint name;
        GLuint getName() const { return name; }
    } texture;
    // Called in place of drawing, so the test can read GL state at the moment the atlas would
    // draw.
    std::function<void()> draw;
    Texture* getTexture() { return &texture; }
    void drawQuads() { draw(); }
};

TEST_F(RendererTest, BatchCommandDrawsItsAtlasWithItsTextureBound)
{
    const TexturedQuad quad = makeQuad(0, 0, 8, 8);
    QuadCommand before;
    before.init(0, red, state, BlendFunc::Disabled, &quad, 1, Mat4::Identity);
    GLint boundWhenDrawn = -1;
    ssize_t drawnBefore = -1;
    FakeAtlas atlas { { green }, [&] {
                         glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundWhenDrawn);
                         drawnBefore = renderer->getDrawnBatches();
                     } };
    BatchCommand batch;
    // init takes the texture from the atlas, as getTextureID then reports.
    batch.init(0, state->getGLProgram(), BlendFunc::Premultiplied, &atlas, Mat4::Identity);
    EXPECT_EQ(batch.getTextureID(), green);

    renderer->addCommand(&before);
    renderer->addCommand(&batch);
    renderer->render();
    // The pending quad was drawn before the atlas drew, and green was bound when it did.
    EXPECT_EQ(drawnBefore, 1);
    EXPECT_EQ(boundWhenDrawn, static_cast<GLint>(green));
}

TEST_F(RendererTest, PrimitiveWith32BitIndicesDrawsFromItsStart)
{
    const float positions[] = { 0, 0, 0, 16, 0, 0, 0, 16, 0, 40, 40, 0, 56, 40, 0, 40, 56, 0 };
    const std::uint32_t indices[] = { 0, 1, 2, 3, 4, 5 };
    // 12 bytes per vertex (three floats) and 6 vertices, matching the 18 floats above.
    VertexBuffer* vertices = VertexBuffer::create(12, 6);
    IndexBuffer* indexBuffer = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_UINT_32, 6);
    ASSERT_TRUE(vertices && indexBuffer);
    ASSERT_TRUE(vertices->updateVertices(positions, 6, 0));
    ASSERT_TRUE(indexBuffer->updateIndices(indices, 6, 0));
    EXPECT_FALSE(indexBuffer->updateIndices(indices, 6, 1)); // past the end
    VertexData* data = VertexData::create();
    data->setStream(vertices, { false, 0, static_cast<int>(kVertexAttribPosition), GL_FLOAT, 3 });
    Primitive* primitive = Primitive::create(data, indexBuffer, GL_TRIANGLES);
    ASSERT_NE(primitive, nullptr);
    // Start 3 and count 3 draw only the second triangle, 40 to 56, through 32-bit indices.
    primitive->setStart(3);
    primitive->setCount(3);

    GLProgramState* colorState = GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    ASSERT_NE(colorState, nullptr);
    colorState->setUniformVec4("u_color", Vec4(0, 0, 1, 1));
    PrimitiveCommand command;
    command.init(0, 0, colorState, BlendFunc::Disabled, primitive, Mat4::Identity);
    renderer->addCommand(&command);
    renderer->render();

    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    EXPECT_EQ(renderer->getDrawnVertices(), 3);
    EXPECT_TRUE(sameColor(pixel(44, 44), 0, 0, 255));
    // The first triangle, at 0 to 16, was skipped by the start offset.
    EXPECT_TRUE(sameColor(pixel(4, 4), 0, 0, 0));
    // Leaves no vertex attribute enabled in the state cache once the test ends.
    ccGLEnableVertexAttribs(0);
}

TEST_F(RendererTest, OnlyNodesReachingIntoTheScreenAreOnScreen)
{
    Director* director = Director::getInstance();
    // A headless view of kSurfaceSize is set when the Director has none, so there is a window size
    // to test against.
    if (!director->getOpenGLView()) {
        director->setOpenGLView(HeadlessGLView::create(kSurfaceSize, kSurfaceSize));
    }
    const Size winSize = director->getWinSize();
    ASSERT_GT(winSize.width, 0);
    const Size nodeSize(10, 10);
    struct Case {
        float centreX, centreY;
        bool visible;
    } cases[] = {
        { winSize.width + 4, winSize.height / 2, true },
        { winSize.width + 5, winSize.height / 2, false },
        { -4, winSize.height / 2, true },
        { winSize.width / 2, -5, false },
        { winSize.width / 2, winSize.height / 2, true },
    };
    for (const Case& c : cases) {
        Mat4 transform;
        // The translation puts the 10 x 10 node's corner 5 left of and below its centre. A centre
        // at width + 4 puts the left edge at width - 1, one pixel on screen. A centre at width + 5
        // puts it at width, touching only the border. A centre y of -5 puts the top at 0, which is
        // off screen.
        Mat4::createTranslation(c.centreX - 5, c.centreY - 5, 0, &transform);
        EXPECT_EQ(renderer->isOnScreen(transform, nodeSize), c.visible) << c.centreX << ", " << c.centreY;
    }
}

} // namespace
} // namespace calyx::test
