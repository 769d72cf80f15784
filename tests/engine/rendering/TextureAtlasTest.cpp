/*
 * Exercises a texture atlas of quads: the index pattern it builds, the switch between 16-bit and
 * 32-bit indices around kMaxQuads depending on what the GPU reports, the quad editing operations,
 * drawing runs with its dirty flag, and when resizes reach the GL buffers. Each case starts from a
 * 2 x 2 white texture and an atlas of capacity 8. Quads are tagged by a character in their
 * top-left x, so `fill` writes a string of tags and `order` reads the used quads back as a string.
 * `checkDirectDraws` puts a red and a blue quad at a chosen index, draws them and samples the
 * surface.
 */
#include <functional>
#include <string>
#include <vector>

#include "RenderingTestSupport.h"
#include "engine/rendering/BatchCommand.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "support/ExtensionsWithout.h"

namespace calyx::test {
namespace {

class TextureAtlasTest : public RenderingTest {
protected:
    // The base fixture's setup runs first, before any texture or atlas is made.
    void SetUp() override
    {
        RenderingTest::SetUp();
        // Sixteen bytes are the 2 x 2 pixels at 4 bytes each in RGBA8888, every channel 255.
        const std::uint8_t white[16]
            = { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 };
        texture = new Texture2D();
        ASSERT_TRUE(texture->initWithData(white, 16, Texture2D::PixelFormat::RGBA8888, 2, 2, Size(2, 2)));
        atlas = new TextureAtlas();
        // Most edit cases and the resize checks assume this capacity of 8.
        ASSERT_TRUE(atlas->initWithTexture(texture, 8));
    }
    void TearDown() override
    {
        // Each member is checked because a failed ASSERT in SetUp returns before the atlas, or
        // even the texture, is assigned.
        if (atlas)
            atlas->release();
        if (texture)
            texture->release();
    }

    // A quad marked by `mark` in its top-left x, so that order can be read back.
    static TexturedQuad marked(char mark)
    {
        // Value-initialising zeroes every other field, so an untouched or cleared slot reads back
        // with x equal to 0.
        TexturedQuad quad {};
        quad.topLeft.position.x = static_cast<float>(mark);
        return quad;
    }

    std::string order() const
    {
        std::string marks;
        for (ssize_t i = 0; i < atlas->getTotalQuads(); ++i) {
            const float x = atlas->getQuads()[i].topLeft.position.x;
            // An x of 0 is shown as '.', which marks a cleared slot or one never written; any
            // other x converts back to the character `marked` stored.
            marks += x == 0 ? '.' : static_cast<char>(x);
        }
        return marks;
    }

    void fill(const std::string& marks)
    {
        // The used count is reset first; each updateQuad at index i then extends it, as the
        // "update past the end" case shows (ABCDE.X), so "ABC" leaves three used quads.
        atlas->removeAllQuads();
        for (size_t i = 0; i < marks.size(); ++i) {
            const TexturedQuad quad = marked(marks[i]);
            atlas->updateQuad(&quad, static_cast<ssize_t>(i));
        }
    }

    // Fills quads first (red, lower left) and first + 1 (blue, upper right)
    // and checks what direct draws put on the surface.
    static void checkDirectDraws(TextureAtlas* atlas, GLProgram* program, ssize_t first = 0)
    {
        TexturedQuad left = makeQuad(0, 0, 16, 16);
        TexturedQuad right = makeQuad(32, 32, 16, 16);
        for (QuadVertex* v : { &left.topLeft, &left.bottomLeft, &left.topRight, &left.bottomRight })
            v->color = Color4B(255, 0, 0, 255);
        for (QuadVertex* v : { &right.topLeft, &right.bottomLeft, &right.topRight, &right.bottomRight })
            v->color = Color4B(0, 0, 255, 255);
        atlas->updateQuad(&left, first);
        atlas->updateQuad(&right, first + 1);
        TexturedQuad* quads = atlas->getQuads();

        renderingContext().clear(0, 0, 0, 1);
        program->use();
        program->setUniformsForBuiltins(Mat4::Identity);
        // GL_ONE, GL_ZERO makes each drawn colour replace the surface, so exact colours can be
        // compared.
        ccGLBlendFunc(GL_ONE, GL_ZERO);

        // Drawing zero quads must issue no GL call at all.
        const auto callsBefore = ccGLCallCount();
        atlas->drawNumberOfQuads(0, 0);
        EXPECT_EQ(ccGLCallCount(), callsBefore);

        // Only the quad at first + 1 is drawn, so the blue area shows and the red area stays
        // black; the draw sends the updated vertices and clears the dirty flag.
        atlas->drawNumberOfQuads(1, first + 1);
        EXPECT_TRUE(sameColor(pixel(40, 40), 0, 0, 255));
        EXPECT_TRUE(sameColor(pixel(8, 8), 0, 0, 0));
        EXPECT_FALSE(atlas->isDirty());

        // Written behind the atlas's back: not sent until it is marked dirty.
        TexturedQuad& second = quads[first + 1];
        for (QuadVertex* v : { &second.topLeft, &second.bottomLeft, &second.topRight, &second.bottomRight })
            v->color = Color4B(0, 255, 0, 255);
        atlas->drawQuads();
        EXPECT_TRUE(sameColor(pixel(8, 8), 255, 0, 0));
        EXPECT_TRUE(sameColor(pixel(40, 40), 0, 0, 255));
        // Marking it dirty makes the next draw resend the vertex memory, so the green quad finally
        // shows.
        atlas->setDirty(true);
        atlas->drawQuads();
        EXPECT_TRUE(sameColor(pixel(40, 40), 0, 255, 0));
        // Turns off the vertex attributes the draws enabled, so later draws start from a known
        // state.
        ccGLEnableVertexAttribs(0);
    }

    Texture2D* texture = nullptr;
    TextureAtlas* atlas = nullptr;
};

// Each quad i uses vertices 4i to 4i+3 as two triangles, (4i, 4i+1, 4i+2) and (4i+3, 4i+2, 4i+1);
// a capacity of 4 gives 24 indices. A null texture and a capacity above getMaxQuads are both
// refused.
TEST_F(TextureAtlasTest, IndicesFollowTheQuadPattern)
{
    auto* small = TextureAtlas::createWithTexture(texture, 4);
    ASSERT_NE(small, nullptr);
    const std::vector<GLushort> expected { 0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 8, 9, 10, 11, 10, 9, 12, 13, 14, 15, 14,
        13 };
    ASSERT_EQ(small->getIndexType(), static_cast<GLenum>(GL_UNSIGNED_SHORT));
    const auto* indices = static_cast<const GLushort*>(small->getIndices());
    EXPECT_EQ(std::vector<GLushort>(indices, indices + 24), expected);
    EXPECT_EQ(small->getDescription(), "<TextureAtlas | totalQuads = 0>");
    EXPECT_EQ(TextureAtlas::createWithTexture(nullptr, 4), nullptr);
    EXPECT_EQ(TextureAtlas::createWithTexture(texture, TextureAtlas::getMaxQuads() + 1), nullptr);
}

// Past what 16-bit indices reach, an atlas takes 32-bit ones where the GPU
// offers them, and draws its far quads at their place; where it does not,
// the atlas stays within 16-bit indices.
TEST_F(TextureAtlasTest, LargeAtlasesTakeWideIndicesWhereTheGPUOffersThem)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    ASSERT_NE(program, nullptr);
    // With 32-bit indices reported, the largest capacity rises from kMaxQuads to kMaxWideQuads.
    ASSERT_TRUE(Configuration::getInstance()->supportsElementIndexUint());
    EXPECT_EQ(TextureAtlas::getMaxQuads(), TextureAtlas::kMaxWideQuads);

    // Two quads beyond what 16-bit indices can address, so this atlas must use GL_UNSIGNED_INT.
    const ssize_t capacity = TextureAtlas::kMaxQuads + 2;
    auto* wide = TextureAtlas::createWithTexture(texture, capacity);
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(wide->getIndexType(), static_cast<GLenum>(GL_UNSIGNED_INT));
    const auto* indices = static_cast<const GLuint*>(wide->getIndices());
    // The last quad's first vertex is 4 * (capacity - 1); with a capacity of 4 this gives 12, 13,
    // 14, 15, 14, 13.
    const GLuint last = static_cast<GLuint>(capacity - 1) * 4;
    EXPECT_EQ(std::vector<GLuint>(indices + (capacity - 1) * 6, indices + capacity * 6),
        (std::vector<GLuint> { last, last + 1, last + 2, last + 3, last + 2, last + 1 }));
    // Drawing at kMaxQuads and kMaxQuads + 1 checks that the far quads land at their own place.
    checkDirectDraws(wide, program, TextureAtlas::kMaxQuads);
    {
        // The VAO extension is hidden only inside this block, so this atlas binds its buffers on
        // each draw.
        ExtensionsWithout noVAO("vertex_array_object");
        auto* plain = TextureAtlas::createWithTexture(texture, capacity);
        ASSERT_NE(plain, nullptr);
        checkDirectDraws(plain, program, TextureAtlas::kMaxQuads);
    }

    // Growing across the bound changes the width both ways, keeping the quads.
    fill("ABC");
    // Growing the fixture's 8-quad atlas past kMaxQuads switches it to 32-bit indices while
    // keeping its three quads.
    ASSERT_TRUE(atlas->resizeCapacity(capacity));
    EXPECT_EQ(atlas->getIndexType(), static_cast<GLenum>(GL_UNSIGNED_INT));
    EXPECT_EQ(order(), "ABC");
    ASSERT_TRUE(atlas->resizeCapacity(8));
    EXPECT_EQ(atlas->getIndexType(), static_cast<GLenum>(GL_UNSIGNED_SHORT));
    EXPECT_EQ(order(), "ABC");
    // Index 7 * 6 + 3 is the fourth index of quad 7, which is 4 * 7 + 3 = 31; it shows the 16-bit
    // indices were written anew after the shrink.
    EXPECT_EQ(static_cast<const GLushort*>(atlas->getIndices())[7 * 6 + 3], 31);

    // A GPU without 32-bit indices.
    ExtensionsWithout narrow("GL_OES_element_index_uint");
    EXPECT_EQ(TextureAtlas::getMaxQuads(), TextureAtlas::kMaxQuads);
    EXPECT_EQ(TextureAtlas::createWithTexture(texture, TextureAtlas::kMaxQuads + 1), nullptr);
    // A refused resize leaves the capacity at the 8 it had before.
    EXPECT_FALSE(atlas->resizeCapacity(TextureAtlas::kMaxQuads + 1));
    EXPECT_EQ(atlas->getCapacity(), 8);
    EXPECT_NE(TextureAtlas::createWithTexture(texture, TextureAtlas::kMaxQuads), nullptr);
}

TEST_F(TextureAtlasTest, EditingMovesQuadsAsDescribed)
{
    // Each case edits a fresh ABCDE in an atlas of capacity 8; `after` is what `order` must read
    // back. moveQuadsFromIndex takes (from, count, to): (3, 1, 1) puts D at 1 giving ADBCE, and
    // (0, 2, 3) moves AB to start at 3 giving CDEAB.
    struct Case {
        const char* what;
        std::function<void(TextureAtlas*)> edit;
        const char* after;
    } cases[] = {
        { "move one down", [](TextureAtlas* a) { a->moveQuadsFromIndex(3, 1, 1); }, "ADBCE" },
        { "move one up", [](TextureAtlas* a) { a->moveQuadsFromIndex(1, 1, 3); }, "ACDBE" },
        { "move a block", [](TextureAtlas* a) { a->moveQuadsFromIndex(0, 2, 3); }, "CDEAB" },
        { "insert",
            [](TextureAtlas* a) {
                const TexturedQuad q = marked('X');
                a->insertQuad(&q, 1);
            },
            "AXBCDE" },
        { "insert at the end",
            [](TextureAtlas* a) {
                const TexturedQuad q = marked('X');
                // Inserting at index 5, equal to the used count, appends.
                a->insertQuad(&q, 5);
            },
            "ABCDEX" },
        { "remove one", [](TextureAtlas* a) { a->removeQuadAtIndex(1); }, "ACDE" },
        { "remove the last", [](TextureAtlas* a) { a->removeQuadAtIndex(4); }, "ABCD" },
        { "remove a run", [](TextureAtlas* a) { a->removeQuadsAtIndex(1, 3); }, "AE" },
        { "update past the end",
            [](TextureAtlas* a) {
                const TexturedQuad q = marked('X');
                // Slot 5 stays zeroed and reads '.', while the used count grows to 7.
                a->updateQuad(&q, 6);
            },
            "ABCDE.X" },
        { "clear", [](TextureAtlas* a) { a->clearQuadsFromIndex(1, 2); }, "A..DE" },
        { "shift",
            [](TextureAtlas* a) {
                // The shift copies D and E from index 3 to indices 5 and 6; only
                // increaseTotalQuadsWith makes them count as used.
                a->shiftQuadsFromIndex(3, 5);
                a->increaseTotalQuadsWith(2);
            },
            "ABCDEDE" },
        { "shrink", [](TextureAtlas* a) { EXPECT_TRUE(a->resizeCapacity(3)); }, "ABC" },
        { "grow", [](TextureAtlas* a) { EXPECT_TRUE(a->resizeCapacity(100)); }, "ABCDE" },
        // Out of range: refused, nothing changes.
        { "insert past the used quads",
            [](TextureAtlas* a) {
                const TexturedQuad q = marked('X');
                // Index 6 is past the 5 used quads, so the insert would leave a gap and is
                // refused.
                a->insertQuad(&q, 6);
            },
            "ABCDE" },
        { "update past the capacity",
            [](TextureAtlas* a) {
                const TexturedQuad q = marked('X');
                // Index 8 equals the capacity, so it is refused.
                a->updateQuad(&q, 8);
            },
            "ABCDE" },
        { "remove past the end", [](TextureAtlas* a) { a->removeQuadsAtIndex(3, 3); }, "ABCDE" },
        { "move past the capacity", [](TextureAtlas* a) { a->moveQuadsFromIndex(0, 2, 7); }, "ABCDE" },
        { "grow past the largest capacity",
            [](TextureAtlas* a) { EXPECT_FALSE(a->resizeCapacity(TextureAtlas::getMaxQuads() + 1)); }, "ABCDE" },
        { "count past the capacity", [](TextureAtlas* a) { a->increaseTotalQuadsWith(4); }, "ABCDE" },
    };
    for (const Case& c : cases) {
        // Undoes the shrink and grow cases; the clear then zeroes slots that earlier cases filled
        // past the used count, so a '.' in `after` really means an untouched slot.
        ASSERT_TRUE(atlas->resizeCapacity(8));
        atlas->clearQuadsFromIndex(0, 8);
        fill("ABCDE");
        c.edit(atlas);
        EXPECT_EQ(order(), c.after) << c.what;
    }

    // Inserting into a full atlas is refused rather than written past the array.
    ASSERT_TRUE(atlas->resizeCapacity(5));
    fill("ABCDE");
    const TexturedQuad extra = marked('X');
    atlas->insertQuad(&extra, 0);
    EXPECT_EQ(order(), "ABCDE");
    EXPECT_EQ(atlas->getCapacity(), 5);
}

TEST_F(TextureAtlasTest, DrawsRunsAndResendsVerticesOnlyWhenDirty)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    ASSERT_NE(program, nullptr);
    // Runs on the fixture atlas, which holds its two quads at indices 0 and 1.
    checkDirectDraws(atlas, program);

    // The same on a GPU without vertex array objects (buffers bound per draw).
    {
        ExtensionsWithout noVAO("vertex_array_object");
        ASSERT_FALSE(Configuration::getInstance()->supportsShareableVAO());
        auto* plain = TextureAtlas::createWithTexture(texture, 4);
        ASSERT_NE(plain, nullptr);
        checkDirectDraws(plain, program);
    }

    // Through the renderer's batch command.
    Renderer* renderer = Director::getInstance()->getRenderer();
    renderer->initGLView();
    renderer->clearDrawStats();
    renderingContext().clear(0, 0, 0, 1);
    BatchCommand batch;
    // The batch command takes its texture from the atlas, so its ID is the fixture texture's name.
    batch.init(0, program, BlendFunc::Disabled, atlas, Mat4::Identity);
    EXPECT_EQ(batch.getTextureID(), texture->getName());
    renderer->addCommand(&batch);
    renderer->render();
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    // Two quads at six indices each make 12 vertices; the upper quad is green because
    // checkDirectDraws left its green vertices sent.
    EXPECT_EQ(renderer->getDrawnVertices(), 12);
    EXPECT_TRUE(sameColor(pixel(8, 8), 255, 0, 0));
    EXPECT_TRUE(sameColor(pixel(40, 40), 0, 255, 0));
    ccGLEnableVertexAttribs(0);
}

// Growing step by step between two draws costs the GL buffers one new
// storage, at the next draw; the indices kept across a resize stay right.
TEST_F(TextureAtlasTest, ResizesReachTheGLBuffersOnceAtTheNextDraw)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    ASSERT_NE(program, nullptr);
    // No buffer storage exists until the first draw.
    EXPECT_EQ(atlas->getBufferAllocations(), 0u);
    checkDirectDraws(atlas, program);
    EXPECT_EQ(atlas->getBufferAllocations(), 1u);
    checkDirectDraws(atlas, program);
    // Drawing again at the same capacity allocates nothing new.
    EXPECT_EQ(atlas->getBufferAllocations(), 1u);

    // Each step grows the capacity by about a third (8, 12, 17, 24, ...) up to below 5000; none of
    // these resizes touches the GL buffers because nothing is drawn in between.
    for (ssize_t capacity = 8; capacity < 5000; capacity = (capacity * 4 + 4) / 3)
        ASSERT_TRUE(atlas->resizeCapacity(capacity));
    EXPECT_EQ(atlas->getBufferAllocations(), 1u);
    // Drawing in the last two slots triggers the one reallocation that the resizes were waiting
    // for.
    checkDirectDraws(atlas, program, atlas->getCapacity() - 2);
    EXPECT_EQ(atlas->getBufferAllocations(), 2u);

    // 16-bit indices kept and written anew, then across to 32-bit ones.
    const auto expectPattern = [this](const char* stage) {
        SCOPED_TRACE(stage);
        const ssize_t capacity = atlas->getCapacity();
        for (ssize_t i = 0; i < capacity; ++i) {
            const GLuint first = GLuint(i * 4);
            const std::vector<GLuint> expected { first, first + 1, first + 2, first + 3, first + 2, first + 1 };
            std::vector<GLuint> six(6);
            for (size_t k = 0; k < 6; ++k) {
                six[k] = atlas->getIndexType() == GL_UNSIGNED_INT
                    ? static_cast<const GLuint*>(atlas->getIndices())[i * 6 + ssize_t(k)]
                    : static_cast<const GLushort*>(atlas->getIndices())[i * 6 + ssize_t(k)];
            }
            ASSERT_EQ(six, expected) << "quad " << i;
        }
    };
    expectPattern("grown");
    // Shrinking to 300 and growing to 700 checks that the kept indices and those written past them
    // stay right.
    ASSERT_TRUE(atlas->resizeCapacity(300));
    ASSERT_TRUE(atlas->resizeCapacity(700));
    expectPattern("shrunk and grown");
    // Crossing kMaxQuads switches to 32-bit indices; the second resize grows the wide set further.
    ASSERT_TRUE(atlas->resizeCapacity(TextureAtlas::kMaxQuads + 100));
    ASSERT_TRUE(atlas->resizeCapacity(TextureAtlas::kMaxQuads + 900));
    expectPattern("wide");
    checkDirectDraws(atlas, program, atlas->getCapacity() - 2);
    // The wide resizes between draws cost only one more allocation, making three in all.
    EXPECT_EQ(atlas->getBufferAllocations(), 3u);
}

} // namespace
} // namespace calyx::test
