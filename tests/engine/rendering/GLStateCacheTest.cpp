#include "RenderingTestSupport.h"
#include "engine/rendering/GLExtensions.h"
#include "engine/rendering/GLProgramCache.h"

namespace calyx::test {
namespace {

GLint glInt(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

bool attribEnabled(GLuint index)
{
    GLint enabled = 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    return enabled != 0;
}

// Each test changes GL behind the cache's back and then asks the cache for a
// state it believes is current: when GL still shows the change, the cache
// issued no call.
class GLStateCacheTest : public RenderingTest { };

TEST_F(GLStateCacheTest, TextureBindsReachGLOnlyOnChange)
{
    const GLuint first = makeTexture(Color4B(1, 2, 3, 4));
    const GLuint second = makeTexture(Color4B(5, 6, 7, 8));
    ccGLBindTexture2D(first);
    glBindTexture(GL_TEXTURE_2D, second);
    ccGLBindTexture2D(first);
    EXPECT_EQ(glInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(second));

    // A deleted texture is forgotten: binding the name again reaches GL.
    ccGLDeleteTexture(first);
    const GLuint reused = makeTexture(Color4B(0, 0, 0, 0));
    ccGLBindTexture2D(second);
    ccGLBindTexture2D(reused);
    EXPECT_EQ(glInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(reused));

    // Units other than 0 switch the active unit once.
    ccGLBindTexture2DN(3, second);
    EXPECT_EQ(glInt(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    EXPECT_EQ(glInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(second));
    ccGLBindTexture2DN(16, second); // refused with a log line
    ccGLBindTexture2DN(0, second);
    EXPECT_EQ(glInt(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    ccGLDeleteTexture(second);
    ccGLDeleteTexture(reused);
}

TEST_F(GLStateCacheTest, BlendPairOneZeroDisablesBlending)
{
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glEnable(GL_BLEND);
    ccGLBlendFunc(GL_ONE, GL_ZERO);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glInt(GL_BLEND_SRC_RGB), GL_DST_COLOR); // no glBlendFunc for the disabling pair

    ccGLBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(glInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);

    glDisable(GL_BLEND);
    ccGLBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(GLStateCacheTest, VertexAttribArraysChangeOnlyWhereTheMaskDiffers)
{
    ccGLEnableVertexAttribs(0b011);
    EXPECT_TRUE(attribEnabled(0));
    EXPECT_TRUE(attribEnabled(1));
    glDisableVertexAttribArray(0);

    ccGLEnableVertexAttribs(0b101);
    EXPECT_FALSE(attribEnabled(0)); // bit 0 did not change: untouched
    EXPECT_FALSE(attribEnabled(1));
    EXPECT_TRUE(attribEnabled(2));
    ccGLEnableVertexAttribs(0);
}

TEST_F(GLStateCacheTest, ArraysSwitchedOutsideTheCacheAreTurnedOffAtTheNextMask)
{
    // What the scripts' GL functions do: switch an array themselves, and say so.
    ccGLEnableVertexAttribs(0b001);
    glEnableVertexAttribArray(5);
    ccGLVertexAttribArrayChanged(5, true);
    glDisableVertexAttribArray(0);
    ccGLVertexAttribArrayChanged(0, false);
    ccGLVertexAttribArrayChanged(99, true); // no such array: ignored

    ccGLEnableVertexAttribs(0b001);
    EXPECT_TRUE(attribEnabled(0));
    EXPECT_FALSE(attribEnabled(5));
    ccGLEnableVertexAttribs(0);
}

TEST_F(GLStateCacheTest, InvalidatingMakesTheNextProgramSwitchReachGL)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(program, nullptr);
    ccGLUseProgram(program->getProgram());
    glUseProgram(0);
    ccGLUseProgram(program->getProgram());
    EXPECT_EQ(glInt(GL_CURRENT_PROGRAM), 0);

    ccGLInvalidateStateCache();
    ccGLUseProgram(program->getProgram());
    EXPECT_EQ(glInt(GL_CURRENT_PROGRAM), static_cast<GLint>(program->getProgram()));
}

TEST_F(GLStateCacheTest, VertexArrayBindsFollowTheConfiguration)
{
    Configuration* configuration = Configuration::getInstance();
    ASSERT_TRUE(configuration->supportsShareableVAO()); // Mesa has the extension
    GLuint vao = 0;
    glExtensions().genVertexArrays(1, &vao);
    ccGLBindVAO(vao);
    EXPECT_EQ(glInt(GL_VERTEX_ARRAY_BINDING_OES), static_cast<GLint>(vao));
    ccGLBindVAO(0);

    configuration->gatherGPUInfo("GL_EXT_texture_compression_s3tc");
    EXPECT_FALSE(configuration->supportsShareableVAO());
    ccGLBindVAO(vao);
    EXPECT_EQ(glInt(GL_VERTEX_ARRAY_BINDING_OES), 0);

    configuration->gatherGPUInfo();
    glExtensions().deleteVertexArrays(1, &vao);
}

} // namespace
} // namespace calyx::test
