/*
 * Draws two MeshCommands that share a program state and buffers but differ in matrix and display
 * colour, then checks the draw counts, the pixels reached and the GL state left behind. The
 * fixture uploads one triangle 20 units on a side into a vertex buffer and an index buffer,
 * unbinds both, and points the position attribute of the 3D position program at them. TearDown
 * deletes both buffers.
 */
#include "engine/rendering/MeshCommand.h"
#include "RenderingTestSupport.h"
#include "engine/rendering/GLProgramState.h"

namespace calyx::test {
namespace {

class MeshCommandTest : public RenderingTest {
protected:
    void SetUp() override
    {
        RenderingTest::SetUp();
        renderer = Director::getInstance()->getRenderer();
        renderer->initGLView();
        renderer->clearDrawStats();
        const float positions[9] = { 0, 0, 0, 20, 0, 0, 0, 20, 0 };
        const GLushort indices[3] = { 0, 1, 2 };
        glGenBuffers(1, &vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        // Unbinding after the upload leaves no array or element buffer bound. The commands name
        // their own buffers at init.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        state = GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_3D_POSITION);
        ASSERT_NE(state, nullptr);
        // Stride 12 is three floats per vertex, and a null pointer is offset 0 into the vertex
        // buffer.
        state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    }

    void TearDown() override
    {
        glDeleteBuffers(1, &vertexBuffer);
        glDeleteBuffers(1, &indexBuffer);
    }

    Renderer* renderer = nullptr;
    GLProgramState* state = nullptr;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
};

TEST_F(MeshCommandTest, MeshesOfOneBatchDrawAndRestoreTheirState)
{
    Mat4 moved;
    Mat4::createTranslation(32, 32, 0, &moved);
    MeshCommand first, second;
    first.init(0, 0, state, BlendFunc::Disabled, vertexBuffer, indexBuffer, GL_TRIANGLES, GL_UNSIGNED_SHORT, 3,
        Mat4::Identity);
    second.init(0, 0, state, BlendFunc::Disabled, vertexBuffer, indexBuffer, GL_TRIANGLES, GL_UNSIGNED_SHORT, 3, moved);
    // Even with a shared batch id, the expected statistics are one draw per mesh of 3 indices, 6
    // vertices in all.
    EXPECT_EQ(first.getBatchId(), second.getBatchId());
    first.setDisplayColor(Vec4(0, 0, 1, 1));
    second.setDisplayColor(Vec4(0, 1, 0, 1));
    first.setCullFaceEnabled(true);
    second.setCullFaceEnabled(true);

    renderer->addCommand(&first);
    renderer->addCommand(&second);
    renderer->render();

    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    EXPECT_EQ(renderer->getDrawnVertices(), 6);
    // The triangle covers x + y < 20, so (4, 4) lies in the first mesh and (36, 36) in the second,
    // moved by 32.
    EXPECT_TRUE(sameColor(pixel(4, 4), 0, 0, 255));
    EXPECT_TRUE(sameColor(pixel(36, 36), 0, 255, 0));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE)); // the batch's end restored it
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace calyx::test
