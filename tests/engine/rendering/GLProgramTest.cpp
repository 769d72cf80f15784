/*
 * Tests shader programs in three areas: the built-in programs from GLProgramCache, programs built
 * from source strings, and how a program remembers uniform values. The build helper goes through
 * createWithByteArrays, and every call to it returns either a linked program or null. The uniform4
 * helper reads back the value GL actually holds, so the tests can tell a call that reached GL from
 * one the program skipped. Each test runs under the RenderingTest fixture and needs its GL
 * context.
 */
#include <cstring>

#include "RenderingTestSupport.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"

namespace calyx::test {
namespace {

class GLProgramTest : public RenderingTest {
protected:
    static GLProgram* build(const char* vertex, const char* fragment)
    {
        return GLProgram::createWithByteArrays(vertex, fragment);
    }

    // Reads through glGetUniformfv on the program object itself, not through GLProgram, so the
    // result shows what GL holds even when GLProgram's cached copy differs.
    static std::array<float, 4> uniform4(GLProgram* program, GLint location)
    {
        std::array<float, 4> values {};
        glGetUniformfv(program->getProgram(), location, values.data());
        return values;
    }
};

// CC_MVPMatrix is read here but never declared, yet building with this shader succeeds, so the
// name must come from the program's own setup.
const char* const kVertex = R"(
attribute vec4 a_position;
void main() { gl_Position = CC_MVPMatrix * a_position; }
)";

// All of u_tint[0] and u_tint[2] are read, so the array stays active with size 3. CC_custom is a
// user-declared name that carries the CC_ prefix.
const char* const kArrayFragment = R"(
uniform vec4 u_tint[3];
uniform vec4 CC_custom;
void main() { gl_FragColor = u_tint[0] + u_tint[2] + CC_custom; }
)";

TEST_F(GLProgramTest, EveryBuiltinProgramBuildsOnThisGPU)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    // SCOPED_TRACE tags any failure inside the loop with the key of the program being checked.
    for (int type = 0; type < GLProgramCache::kBuiltinProgramCount; ++type) {
        const char* key = GLProgramCache::builtinProgramKey(type);
        SCOPED_TRACE(key);
        GLProgram* program = cache->getGLProgram(key);
        ASSERT_NE(program, nullptr);
        GLint linked = GL_FALSE;
        glGetProgramiv(program->getProgram(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
    }
    EXPECT_STREQ(GLProgramCache::builtinProgramKey(0), "ShaderPositionTextureColor");
    EXPECT_STREQ(GLProgramCache::builtinProgramKey(20), "Shader3DSkinPositionNormalTexture");
    EXPECT_STREQ(GLProgramCache::builtinProgramKey(21), "ShaderPositionLengthTextureColorAlphaTest");
    // Keys 0 through 21 exist, and index 22 is past the end, so it yields null rather than a key.
    EXPECT_EQ(GLProgramCache::builtinProgramKey(22), nullptr);

    // Fixed attribute names sit at their fixed indices; the odd one out is placed by the linker.
    GLProgram* sprite = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    ASSERT_NE(sprite->getVertexAttrib("a_texCoord"), nullptr);
    // These two names are expected at fixed indices, 2 and 1, while the lowercase a_texcoord
    // checked below is only required to land above index 1.
    EXPECT_EQ(sprite->getVertexAttrib("a_texCoord")->index, 2u);
    EXPECT_EQ(sprite->getVertexAttrib("a_color")->index, 1u);
    GLProgram* lines = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR);
    ASSERT_NE(lines->getVertexAttrib("a_texcoord"), nullptr);
    EXPECT_GT(lines->getVertexAttrib("a_texcoord")->index, 1u);

    GLProgram* noMVP = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    // This variant reports that it reads the P matrix but not the MVP matrix.
    EXPECT_FALSE(noMVP->usesMVP());
    EXPECT_TRUE(noMVP->usesP());
    EXPECT_TRUE(cache->getGLProgram(GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE)->usesNormal());
}

TEST_F(GLProgramTest, CompileAndLinkFailuresAnswerNull)
{
    // Does not compile.
    EXPECT_EQ(build(kVertex, "void main() { gl_FragColor = undeclared; }"), nullptr);
    // Compiles, but reads a varying no vertex shader writes: only the link fails.
    EXPECT_EQ(build(kVertex, "varying vec4 v_missing;\nvoid main() { gl_FragColor = v_missing; }"), nullptr);
    // A missing file also yields null rather than a half-built program.
    EXPECT_EQ(GLProgram::createWithFilenames("/nonexistent/a.vsh", "/nonexistent/a.fsh"), nullptr);

    GLProgram* good = build(kVertex, "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(good, nullptr);
    // kVertex reads CC_MVPMatrix but not CC_PMatrix, which explains these two flags.
    EXPECT_TRUE(good->usesMVP());
    EXPECT_FALSE(good->usesP());
}

TEST_F(GLProgramTest, UserUniformsAreKeptUnderTheirBareNames)
{
    GLProgram* program = build(kVertex, kArrayFragment);
    ASSERT_NE(program, nullptr);
    // The active array is stored under its bare name, with size 3 for the three vec4 elements and
    // type GL_FLOAT_VEC4.
    Uniform* tint = program->getUniform("u_tint");
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->size, 3);
    EXPECT_EQ(tint->type, static_cast<GLenum>(GL_FLOAT_VEC4));
    // The subscripted name is not a key, and the CC_ prefixed name is left out, which leaves
    // exactly one user uniform.
    EXPECT_EQ(program->getUniform("u_tint[0]"), nullptr);
    EXPECT_EQ(program->getUniform("CC_custom"), nullptr);
    EXPECT_EQ(program->getUserUniforms().size(), 1u);
}

TEST_F(GLProgramTest, UnchangedUniformValuesAreNotUploadedAgain)
{
    GLProgram* program = build(kVertex, kArrayFragment);
    ASSERT_NE(program, nullptr);
    program->use();
    // This is the location of element 0, which is where the array setters below start writing.
    const GLint location = program->getUniform("u_tint")->location;

    program->setUniformLocationWith4f(location, 1, 2, 3, 4);
    glUniform4f(location, 9, 9, 9, 9); // behind the cache's back
    // These are the same 16 bytes the program cached, so nothing is sent and the 9s set directly
    // through GL survive.
    program->setUniformLocationWith4f(location, 1, 2, 3, 4);
    EXPECT_EQ(uniform4(program, location), (std::array<float, 4> { 9, 9, 9, 9 }));
    // A single differing component is enough to trigger an upload.
    program->setUniformLocationWith4f(location, 1, 2, 3, 5);
    EXPECT_EQ(uniform4(program, location), (std::array<float, 4> { 1, 2, 3, 5 }));

    // A longer upload to the same location replaces the cached copy (the
    // first one was 16 bytes) and still reaches GL.
    const float three[12] = { 1, 2, 3, 5, 0, 0, 0, 0, 7, 7, 7, 7 };
    // Three elements make 48 bytes, which does not match the cached 16, so the call reaches GL and
    // becomes the new cached copy.
    program->setUniformLocationWith4fv(location, three, 3);
    // The location of element 2 is looked up by name so it can be read back directly.
    const GLint last = program->getUniformLocation("u_tint[2]");
    EXPECT_EQ(uniform4(program, last), (std::array<float, 4> { 7, 7, 7, 7 }));
    glUniform4f(last, 0, 0, 0, 0);
    // These 48 bytes match the cached copy, so they are skipped and the zeros written through GL
    // remain.
    program->setUniformLocationWith4fv(location, three, 3);
    EXPECT_EQ(uniform4(program, last), (std::array<float, 4> { 0, 0, 0, 0 }));

    // Location -1 is skipped before any GL call, so no error is recorded.
    program->setUniformLocationWith4f(-1, 1, 1, 1, 1); // ignored
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLProgramTest, BuiltinsUploadProjectionTimesModelView)
{
    GLProgram* program = build(kVertex, "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(program, nullptr);
    Mat4 modelView;
    Mat4::createTranslation(3, 4, 5, &modelView);
    program->use();
    program->setUniformsForBuiltins(modelView);

    Mat4 expected;
    // The expected value is the Director's current projection matrix times the model-view
    // translation by (3, 4, 5).
    Mat4::multiply(Director::getInstance()->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION), modelView, &expected);
    float uploaded[16] = {};
    glGetUniformfv(program->getProgram(), program->getBuiltinUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), uploaded);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(uploaded[i], expected.m[i]) << i;
    // The shader does not read CC_PMatrix, so its built-in location stays -1.
    EXPECT_EQ(program->getBuiltinUniformLocation(GLProgram::UNIFORM_P_MATRIX), -1);
}

TEST_F(GLProgramTest, DescriptionNamesTheGLObjects)
{
    GLProgram* program = build(kVertex, "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(program, nullptr);
    char expected[160];
    // %08zX prints the object address in hex, padded to at least eight digits. Both shader ids are
    // expected to be 0 once the program has been built.
    std::snprintf(expected, sizeof expected, "<GLProgram = %08zX | Program = %i, VertexShader = 0, FragmentShader = 0>",
        reinterpret_cast<size_t>(program), static_cast<int>(program->getProgram()));
    EXPECT_EQ(program->getDescription(), expected);
}

} // namespace
} // namespace calyx::test
