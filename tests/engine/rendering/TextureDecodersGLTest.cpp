// The software decoders against the GPU driver's own decoding of the same
// blocks: each block set is uploaded with glCompressedTexImage2D, drawn one
// texel per pixel with nearest filtering, read back and compared.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "RenderingTestSupport.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureDecoders.h"
#include "fixtures/ImageFixtures.h"

namespace calyx {
namespace {

constexpr int kSide = 16; // texture side; the test surface is larger

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif

class DriverDecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::renderingContext().ok()) << test::renderingContext().error();
        test::renderingContext().makeCurrent();
        ASSERT_TRUE(buildProgram());
    }

    void TearDown() override
    {
        glDeleteProgram(_program);
        glUseProgram(0);
        ccGLInvalidateStateCache();
    }

    bool buildProgram()
    {
        const char* vertex = "attribute vec2 p; varying vec2 uv;"
                             "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }";
        const char* fragment = "precision mediump float; varying vec2 uv; uniform sampler2D t;"
                               "void main() { gl_FragColor = texture2D(t, uv); }";
        _program = glCreateProgram();
        for (auto [type, source] :
            { std::pair { GL_VERTEX_SHADER, vertex }, std::pair { GL_FRAGMENT_SHADER, fragment } }) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(_program, shader);
            glDeleteShader(shader);
        }
        glBindAttribLocation(_program, 0, "p");
        glLinkProgram(_program);
        GLint linked = 0;
        glGetProgramiv(_program, GL_LINK_STATUS, &linked);
        return linked != 0;
    }

    // Draws the compressed texture over a kSide x kSide viewport and answers
    // its texels as RGBA bytes, first row of the data first.
    std::vector<uint8_t> driverDecode(GLenum internalFormat, const std::vector<uint8_t>& blocks)
    {
        while (glGetError() != GL_NO_ERROR) { }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glCompressedTexImage2D(
            GL_TEXTURE_2D, 0, internalFormat, kSide, kSide, 0, static_cast<GLsizei>(blocks.size()), blocks.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        std::vector<uint8_t> pixels = drawTexture(texture);
        glDeleteTextures(1, &texture);
        return pixels;
    }

    // Draws a texture over a kSide x kSide viewport with nearest filtering
    // and answers the pixels, bottom row (texture row 0) first.
    std::vector<uint8_t> drawTexture(GLuint texture)
    {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kSide, kSide);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        glUseProgram(_program);
        glUniform1i(glGetUniformLocation(_program, "t"), 0);
        const GLfloat quad[] = { -1, -1, 1, -1, -1, 1, 1, 1 };
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);

        // Texture row t = 0 (the first stored row) is drawn at the bottom,
        // which is where glReadPixels starts.
        std::vector<uint8_t> pixels(kSide * kSide * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    static std::vector<uint8_t> randomBlocks(std::size_t bytes, unsigned seed)
    {
        std::mt19937 random(seed);
        std::vector<uint8_t> blocks(bytes);
        for (auto& b : blocks)
            b = static_cast<uint8_t>(random());
        return blocks;
    }

    // A differential-mode block whose second base colour leaves 0-31 is not
    // ETC1 (later formats give those bit patterns other meanings); such
    // blocks are switched to individual mode so both decoders see ETC1.
    static void keepValidETC1(std::vector<uint8_t>& blocks)
    {
        for (std::size_t at = 0; at + 8 <= blocks.size(); at += 8) {
            if ((blocks[at + 3] & 2) == 0)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                const int base = blocks[at + ch] >> 3;
                const int delta = (blocks[at + ch] & 4) ? (blocks[at + ch] & 7) - 8 : (blocks[at + ch] & 7);
                if (base + delta < 0 || base + delta > 31)
                    blocks[at + 3] &= static_cast<uint8_t>(~2u);
            }
        }
    }

    // Largest channel difference over all pixels.
    static int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels)
    {
        int worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (static_cast<int>(i % 4) >= channels)
                continue;
            worst = std::max(worst, std::abs(a[i] - b[i]));
        }
        return worst;
    }

    GLuint _program = 0;
};

TEST_F(DriverDecodeTest, ETC1MatchesTheDriverExactly)
{
    if (!Configuration::getInstance()->checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture"))
        GTEST_SKIP() << "the driver does not decode ETC1";
    for (unsigned seed : { 1u, 2u, 3u }) {
        auto blocks = randomBlocks(etc1DataSize(kSide, kSide), seed);
        keepValidETC1(blocks);
        const auto driver = driverDecode(GL_ETC1_RGB8_OES, blocks);

        std::vector<uint8_t> rgb(kSide * kSide * 3);
        ASSERT_EQ(decodeETC1Image(blocks.data(), rgb.data(), kSide, kSide, 3, kSide * 3), 0);
        std::vector<uint8_t> ours(kSide * kSide * 4);
        for (int i = 0; i < kSide * kSide; ++i) {
            ours[i * 4 + 0] = rgb[i * 3 + 0];
            ours[i * 4 + 1] = rgb[i * 3 + 1];
            ours[i * 4 + 2] = rgb[i * 3 + 2];
            ours[i * 4 + 3] = 255;
        }
        EXPECT_EQ(maxDifference(ours, driver, 4), 0) << "seed " << seed;
    }
}

TEST_F(DriverDecodeTest, S3TCMatchesTheDriverWithinTheColourExpansion)
{
    if (!Configuration::getInstance()->checkForGLExtension("GL_EXT_texture_compression_s3tc"))
        GTEST_SKIP() << "the driver does not decode S3TC";
    struct Case {
        const char* name;
        GLenum format;
        S3TCDecodeFlag mode;
        int blockBytes;
    };
    const Case cases[] = {
        { "DXT1", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, S3TCDecodeFlag::DXT1, 8 },
        { "DXT3", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, S3TCDecodeFlag::DXT3, 16 },
        { "DXT5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, S3TCDecodeFlag::DXT5, 16 },
    };
    // Our colour expansion multiplies red and blue by 8 without bit
    // replication (white is 248) and interpolates with x 21 / 64 instead of
    // / 3; the driver replicates bits and divides exactly. The widest gap is
    // an interpolated white: 255 - (3 * 248) * 21 / 64 = 11. Alpha is decoded
    // the same way (at most 1 apart for rounding).
    constexpr int kColourTolerance = 11;
    constexpr int kAlphaTolerance = 1;
    for (const Case& c : cases) {
        for (unsigned seed : { 11u, 12u }) {
            const auto blocks = randomBlocks(s3tcDataSize(kSide, kSide, c.blockBytes), seed);
            const auto driver = driverDecode(c.format, blocks);
            std::vector<uint8_t> ours(kSide * kSide * 4, 0);
            decodeS3TC(blocks.data(), ours.data(), kSide, kSide, c.mode);

            EXPECT_LE(maxDifference(ours, driver, 3), kColourTolerance) << c.name << " seed " << seed;
            int alpha = 0;
            for (std::size_t i = 3; i < ours.size(); i += 4)
                alpha = std::max(alpha, std::abs(ours[i] - driver[i]));
            EXPECT_LE(alpha, kAlphaTolerance) << c.name << " seed " << seed;
        }
    }
}

// A DDS file becomes a texture that draws its colour whether the GPU takes
// the blocks (S3TC reported) or they are decoded in software first.
TEST_F(DriverDecodeTest, DdsTexturesUploadOnBothPaths)
{
    // 16 x 16 DXT1, one level, every block solid red (c0 = c1 = 0xF800).
    const fixtures::Bytes blocks = fixtures::repeat(fixtures::dxtColorBlock(0xF800, 0xF800, 0), 16);
    const fixtures::Bytes file = fixtures::dds(kSide, kSide, 1, "DXT1", blocks);
    for (const char* extensions : { "GL_EXT_texture_compression_s3tc", "" }) {
        Configuration::getInstance()->gatherGPUInfo(extensions);
        auto* image = new Image();
        ASSERT_TRUE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        auto* texture = new Texture2D();
        const bool uploaded = texture->initWithImage(image, Texture2D::PixelFormat::NONE);
        const std::vector<uint8_t> pixels = uploaded ? drawTexture(texture->getName()) : std::vector<uint8_t>();
        const bool compressed = image->isCompressed();
        texture->release();
        image->release();
        ccGLInvalidateStateCache();

        ASSERT_TRUE(uploaded) << "extensions \"" << extensions << "\"";
        EXPECT_EQ(compressed, extensions[0] != '\0');
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            ASSERT_GE(pixels[i], 248) << extensions;
            ASSERT_EQ(pixels[i + 1], 0) << extensions;
            ASSERT_EQ(pixels[i + 3], 255) << extensions;
        }
    }
    Configuration::getInstance()->gatherGPUInfo();
}

} // namespace
} // namespace calyx
