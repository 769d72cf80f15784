#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "engine/core/Director.h"
#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "support/GLTestContext.h"

namespace calyx::test {

constexpr int kSurfaceSize = 64;

// The one headless GL context of this test binary: every GL object the
// engine's singletons (program cache, configuration) keep belongs to it, so it
// lives until the process ends. Opened on first use with the GPU facts read.
inline GLTestContext& renderingContext()
{
    static GLTestContext* context = [] {
        auto* opened = new GLTestContext(kSurfaceSize, kSurfaceSize);
        if (opened->ok())
            Configuration::getInstance()->gatherGPUInfo();
        return opened;
    }();
    return *context;
}

// Base fixture: a current context, a fresh state record, a pixel-exact
// projection (one unit a pixel, origin bottom left) and a cleared surface.
class RenderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(renderingContext().ok()) << renderingContext().error();
        renderingContext().makeCurrent();
        Director* director = Director::getInstance();
        ccGLInvalidateStateCache();
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, kSurfaceSize, 0, kSurfaceSize, -1024, 1024, &projection);
        director->loadMatrix(MatrixStackType::MATRIX_STACK_PROJECTION, projection);
        glViewport(0, 0, kSurfaceSize, kSurfaceSize);
        renderingContext().clear(0, 0, 0, 1);
    }

    static GLTestContext::Pixel pixel(int x, int y) { return renderingContext().pixel(x, y); }

    // A 1x1 texture of one colour; deleted by the caller.
    static GLuint makeTexture(Color4B color)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        ccGLBindTexture2D(texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const std::uint8_t texel[4] = { color.r, color.g, color.b, color.a };
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        return texture;
    }

    // An axis-aligned quad with white vertices, in local coordinates.
    static TexturedQuad makeQuad(float x, float y, float width, float height)
    {
        TexturedQuad quad {};
        const Color4B white(255, 255, 255, 255);
        quad.topLeft = { Vec3(x, y + height, 0), white, { 0, 0 } };
        quad.bottomLeft = { Vec3(x, y, 0), white, { 0, 1 } };
        quad.topRight = { Vec3(x + width, y + height, 0), white, { 1, 0 } };
        quad.bottomRight = { Vec3(x + width, y, 0), white, { 1, 1 } };
        return quad;
    }
};

inline bool sameColor(const GLTestContext::Pixel& pixel, int r, int g, int b, int tolerance = 2)
{
    return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance
        && std::abs(pixel[2] - b) <= tolerance;
}

} // namespace calyx::test
