/*
 * Tests GLProgramState and GLProgramCache. It checks that each program has one shared state and
 * that replacing a cached program gives up the cache's reference. It checks that apply() uploads
 * only the uniforms a state stored and binds their sampler textures on the stored unit, leaving
 * other uniforms, bound textures and enabled vertex arrays alone. It also checks that states keep
 * working after the built-in programs are rebuilt, and that light macros carry the configured
 * counts. Tests that change GL state reset it at the end so later tests start from defaults.
 */
#include "engine/rendering/GLProgramState.h"
#include "RenderingTestSupport.h"
#include "engine/rendering/GLProgramCache.h"

namespace calyx::test {
namespace {

class GLProgramStateTest : public RenderingTest { };

TEST_F(GLProgramStateTest, OneSharedStatePerProgram)
{
    GLProgramState* first = GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    GLProgramState* second = GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    ASSERT_NE(first, nullptr);
    // Asking twice by name, or once by the program itself, yields the same state; an unknown name
    // yields nullptr.
    EXPECT_EQ(first, second);
    EXPECT_EQ(GLProgramState::getOrCreateForProgram(first->getGLProgram()), first);
    EXPECT_EQ(GLProgramState::getOrCreateForProgramName("nope"), nullptr);
}

TEST_F(GLProgramStateTest, AddedProgramReplacesTheBuiltinUnderItsKey)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* builtin = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(builtin, nullptr);
    // This extra reference keeps the built-in alive when the cache drops it, and a count of 1
    // afterwards shows the cache let go.
    builtin->retain();
    GLProgram* replacement
        = GLProgram::createWithByteArrays("attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }",
            "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(replacement, nullptr);

    cache->addGLProgram(replacement, GLProgram::SHADER_NAME_POSITION_COLOR);
    EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR), replacement);
    // The cache gave up its reference to the replaced program; ours is the last.
    EXPECT_EQ(builtin->getReferenceCount(), 1u);

    // The built-in is put back under its key so later tests get it, and our extra reference is
    // dropped only after that.
    cache->addGLProgram(builtin, GLProgram::SHADER_NAME_POSITION_COLOR);
    builtin->release();
    EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR), builtin);
}

TEST_F(GLProgramStateTest, ApplyUploadsStoredValuesAndBindsSamplers)
{
    GLProgram* program = GLProgram::createWithByteArrays(
        "attribute vec4 a_position;\nvoid main() { gl_Position = CC_MVPMatrix * a_position; }",
        "uniform sampler2D u_extra;\nuniform vec4 u_tint;\n"
        "void main() { gl_FragColor = texture2D(u_extra, vec2(0.5)) * u_tint; }");
    ASSERT_NE(program, nullptr);
    GLProgramState* state = GLProgramState::getOrCreateForProgram(program);
    ASSERT_NE(state, nullptr);
    const GLuint texture = makeTexture(Color4B(9, 9, 9, 9));
    // The texture is stored for sampler unit 2, so apply must set the sampler to 2, make
    // GL_TEXTURE2 active and bind the texture there.
    state->setUniformTexture("u_extra", texture, 2);
    state->setUniformVec4("u_tint", Vec4(0.25f, 0.5f, 0.75f, 1));
    state->setUniformVec4("u_absent", Vec4(1, 1, 1, 1)); // no such uniform: nothing

    // Bit 3 enables attribute array 3 only, which lets the test see that apply leaves enabled
    // arrays unchanged.
    ccGLEnableVertexAttribs(0b1000);
    state->apply(Mat4::Identity);

    GLint unit = -1;
    glGetUniformiv(program->getProgram(), program->getUniform("u_extra")->location, &unit);
    EXPECT_EQ(unit, 2);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE2);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(texture));
    float tint[4] = {};
    glGetUniformfv(program->getProgram(), program->getUniform("u_tint")->location, tint);
    // Index 2 is the z component, 0.75.
    EXPECT_FLOAT_EQ(tint[2], 0.75f);
    // No attribute value was enabled through the state: arrays untouched.
    GLint enabled = 0;
    glGetVertexAttribiv(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);

    // Disabling the arrays, unbinding and deleting the texture through the cc helpers keeps the
    // engine's cached GL state in line with GL.
    ccGLEnableVertexAttribs(0);
    ccGLBindTexture2DN(0, 0);
    ccGLDeleteTexture(texture);
}

// Values set on the program itself (as scripts do) survive the draws of the
// nodes that share its state until the state stores a value of its own; a
// sampler nobody stored leaves the bound texture alone.
TEST_F(GLProgramStateTest, UniformsTheStateNeverStoredKeepTheProgramsValues)
{
    GLProgram* program
        = GLProgram::createWithByteArrays("attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }",
            "uniform sampler2D u_extra;\nuniform int u_mode;\n"
            "void main() { gl_FragColor = texture2D(u_extra, vec2(0.5)) * float(u_mode); }");
    ASSERT_NE(program, nullptr);
    GLProgramState* state = GLProgramState::getOrCreateForProgram(program);
    ASSERT_NE(state, nullptr);
    const GLuint texture = makeTexture(Color4B(9, 9, 9, 9));
    // glUniform calls act on the current program, so it is made current before u_mode is set
    // directly.
    program->use();
    const GLint mode = program->getUniformLocation("u_mode");
    program->setUniformLocationWith1i(mode, 3);
    // The texture is bound on unit 0 outside the state, and apply must not replace it.
    ccGLBindTexture2DN(0, texture);

    state->apply(Mat4::Identity);
    GLint value = -1;
    glGetUniformiv(program->getProgram(), mode, &value);
    EXPECT_EQ(value, 3);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(texture));

    // Writing through the stored uniform value gives the state a value of its own, so the next
    // apply replaces 3 with 5.
    state->getUniformValue("u_mode")->setInt(5);
    state->apply(Mat4::Identity);
    glGetUniformiv(program->getProgram(), mode, &value);
    EXPECT_EQ(value, 5);

    ccGLBindTexture2DN(0, 0);
    ccGLDeleteTexture(texture);
}

TEST_F(GLProgramStateTest, StatesKeepWorkingAfterTheBuiltinsAreRebuilt)
{
    GLProgramState* state = GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR);
    ASSERT_NE(state, nullptr);
    state->setUniformVec4("u_color", Vec4(0.5f, 0.25f, 1, 1));
    state->apply(Mat4::Identity);
    GLProgram* program = state->getGLProgram();
    const GLuint before = program->getProgram();

    // After a context loss the old names are dead; here they are simply left behind.
    GLProgramCache::getInstance()->reloadDefaultGLPrograms();
    // The engine's cached GL bindings still refer to the old names, so they are invalidated before
    // the next apply.
    ccGLInvalidateStateCache();
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR), program);
    EXPECT_NE(program->getProgram(), before);
    // apply must upload the stored u_color again into the new program name.
    state->apply(Mat4::Identity);
    float color[4] = {};
    glGetUniformfv(program->getProgram(), program->getUniform("u_color")->location, color);
    EXPECT_FLOAT_EQ(color[1], 0.25f);
    glDeleteProgram(before);
}

TEST_F(GLProgramStateTest, LightMacrosFollowTheConfiguration)
{
    // Each light count comes from the configuration; with the defaults that ConfigurationTest's
    // TearDown restores, all three are 1.
    EXPECT_EQ(GLProgramCache::buildLightMacros(),
        "\n#define MAX_DIRECTIONAL_LIGHT_NUM 1 \n\n#define MAX_POINT_LIGHT_NUM 1 \n\n#define MAX_SPOT_LIGHT_NUM 1 \n");
}

} // namespace
} // namespace calyx::test
