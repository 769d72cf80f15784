// The quad system: how a particle becomes a quad, and the frame drawn
// through the renderer with the system's own buffers made with and without
// a vertex array object.
#include "ParticleTestSupport.h"

#include "engine/particles/ParticleSystemQuad.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLExtensions.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"

#include <GLES2/gl2.h>

namespace calyx {
namespace {

class ParticleQuadTest : public test::ParticleFixture {
protected:
    Texture2D* whiteTexture()
    {
        const std::vector<uint8_t> white(8 * 8 * 4, 255);
        auto* image = new Image();
        image->initWithRawData(white.data(), static_cast<ssize_t>(white.size()), 8, 8, 8);
        Texture2D* texture = director->getTextureCache()->addImage(image, "particle-test-white");
        image->release();
        return texture;
    }

    static GLint bufferSize(GLenum target, GLuint buffer)
    {
        GLint size = -1;
        glBindBuffer(target, buffer);
        glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
        glBindBuffer(target, 0);
        return size;
    }
};

TEST_F(ParticleQuadTest, ParticleBecomesAQuad)
{
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(2);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->getDescription(), "<ParticleSystemQuad | Tag = -1, Total Particles = 2>");
    const GLushort expectedIndices[] = { 0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5 };
    EXPECT_TRUE(std::equal(std::begin(expectedIndices), std::end(expectedIndices), system->getIndices()));

    ParticleState p {};
    p.size = 10;
    p.color = Color4F(1, 0.5f, 0, 0.5f);
    system->updateQuadWithParticle(&p, Vec2(20, 30));
    const TexturedQuad& q = system->getQuads()[0];
    // Rotation exactly 0: axis-aligned corners.
    EXPECT_EQ(q.bottomLeft.position.x, 15);
    EXPECT_EQ(q.bottomLeft.position.y, 25);
    EXPECT_EQ(q.topRight.position.x, 25);
    EXPECT_EQ(q.topRight.position.y, 35);
    EXPECT_EQ(q.topLeft.color.r, 255);
    EXPECT_EQ(q.topLeft.color.g, 127);
    EXPECT_EQ(q.topLeft.color.a, 127);

    // 90 degrees clockwise: the bottom-left corner goes to the top-left.
    p.rotation = 90;
    system->setOpacityModifyRGB(true);
    system->updateQuadWithParticle(&p, Vec2(20, 30));
    EXPECT_NEAR(q.bottomLeft.position.x, 15, 1e-4);
    EXPECT_NEAR(q.bottomLeft.position.y, 35, 1e-4);
    EXPECT_NEAR(q.topRight.position.x, 25, 1e-4);
    EXPECT_NEAR(q.topRight.position.y, 25, 1e-4);
    // Premultiplied by alpha.
    EXPECT_EQ(q.bottomRight.color.r, 127);
    EXPECT_EQ(q.bottomRight.color.g, 63);
    EXPECT_EQ(q.bottomRight.color.a, 127);

    // A colour stepped slightly past 1 stays full instead of wrapping to 0.
    p.color = Color4F(1.01f, -0.01f, 0, 1);
    system->setOpacityModifyRGB(false);
    system->updateQuadWithParticle(&p, Vec2(20, 30));
    EXPECT_EQ(q.topLeft.color.r, 255);
    EXPECT_EQ(q.topLeft.color.g, 0);
}

TEST_F(ParticleQuadTest, DrawsWithAndWithoutVertexArrayObjects)
{
    Configuration* configuration = Configuration::getInstance();
    configuration->gatherGPUInfo();
    const bool vaoAvailable = configuration->supportsShareableVAO();
    for (const bool useVAO : { true, false }) {
        if (useVAO && !vaoAvailable) {
            ADD_FAILURE() << "the GL driver offers no shareable VAO: that path is untested";
            continue;
        }
        // Without extensions the configuration offers no VAO. The renderer
        // made its own buffers with one, so the real answer is back before
        // anything is drawn; the system's buffers are what differs.
        if (!useVAO)
            configuration->gatherGPUInfo("");
        ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(3);
        configuration->gatherGPUInfo();
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->getVAOName() != 0, useVAO);
        EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, system->getVertexBufferName()), 3 * 96);
        EXPECT_EQ(bufferSize(GL_ELEMENT_ARRAY_BUFFER, system->getIndexBufferName()), 3 * 12);

        system->setTexture(whiteTexture());
        system->setPositionType(ParticlePositionType::GROUPED);
        system->setPosition(Vec2(80, 60));
        system->setDuration(kParticleDurationInfinity);
        system->setLife(1);
        system->setStartSize(40);
        system->setEndSize(kParticleStartSizeEqualToEndSize);
        system->setStartColor(Color4F(1, 1, 1, 1));
        system->setEndColor(Color4F(1, 1, 1, 1));
        system->setEmissionRate(1000);
        scene->addChild(system);

        system->update(0.01f);
        EXPECT_EQ(system->getParticleCount(), 3);
        EXPECT_EQ(system->getLastUploadBytes(), 3u * 96);
        EXPECT_EQ(renderFrame(), 1) << useVAO;
        const auto centre = pixel(80, 60);
        EXPECT_GE(centre[0], 250) << useVAO;
        EXPECT_EQ(pixel(80 + 25, 60)[0], 0) << "quads are 40 points wide";

        // All dead: the cursor is 0 and nothing is drawn.
        system->stopSystem();
        system->update(2);
        EXPECT_EQ(system->getUpdateCursor(), 0);
        EXPECT_EQ(renderFrame(), 0);
        scene->removeChild(system, true);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

} // namespace
} // namespace calyx
