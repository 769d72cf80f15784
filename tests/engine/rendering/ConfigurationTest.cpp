/*
 * Tests the Configuration singleton. It checks GPU facts read from the live context, and extension
 * answers driven by an explicit extension string. It checks zero answers from a fresh instance
 * that has not read the context, and how a plist config file merges into values already set.
 * Several tests destroy and recreate the singleton, so TearDown rebuilds it and calls
 * gatherGPUInfo() without an argument to re-read the context.
 */
#include "RenderingTestSupport.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "support/TempDir.h"

namespace calyx::test {
namespace {

class ConfigurationTest : public RenderingTest {
protected:
    void TearDown() override
    {
        // Later tests read the GPU facts and default light counts.
        Configuration::destroyInstance();
        Configuration::getInstance()->gatherGPUInfo();
    }

    // Wraps the body in a plist header and a root dict, writes it into the temporary directory,
    // and returns what dir.write gives back, which is passed on as the file path to load.
    std::string writePlist(const std::string& name, const std::string& body)
    {
        return dir.write(name,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
                + body + "</dict></plist>\n");
    }

    TempDir dir;
};

TEST_F(ConfigurationTest, ReadsTheFactsOfTheCurrentContext)
{
    Configuration* configuration = Configuration::getInstance();
    EXPECT_GT(configuration->getMaxTextureSize(), 0);
    EXPECT_GT(configuration->getMaxTextureUnits(), 0);
    EXPECT_TRUE(configuration->supportsNPOT());
    EXPECT_FALSE(configuration->supportsETC());
    // Mesa offers 32-bit indices; the large atlases rely on them.
    EXPECT_TRUE(configuration->supportsElementIndexUint());
    // rfind with start position 0 can only match at index 0, so this is a starts-with check on the
    // version string.
    EXPECT_EQ(configuration->getValue("gl.version").toString().rfind("OpenGL ES", 0), 0u);
    EXPECT_EQ(configuration->getValue("gl.max_texture_size").toInt(), configuration->getMaxTextureSize());
    // No image larger than a texture is decoded.
    EXPECT_EQ(Image::getMaxDecodeSide(), configuration->getMaxTextureSize());
    EXPECT_EQ(configuration->getValue("calyx.x.version").toString(), "calyx 3.3rc0");
    EXPECT_EQ(configuration->getValue("calyx.x.build_type").toString(), "RELEASE");
    EXPECT_NE(configuration->getInfo().find("gl.renderer"), std::string::npos);
    // No stale error may remain for the next glGetError caller.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ConfigurationTest, ExtensionSupportIsASubstringTest)
{
    Configuration* configuration = Configuration::getInstance();
    // Passing an explicit string makes the extension answers below follow that list rather than
    // the context's.
    configuration->gatherGPUInfo(
        "GL_OES_vertex_array_object GL_EXT_discard_framebuffer GL_OES_compressed_ETC1_RGB8_texture");
    EXPECT_TRUE(configuration->supportsShareableVAO());
    EXPECT_TRUE(configuration->supportsDiscardFramebuffer());
    // The list has no 32-bit index extension, so this answer turns false even on a context that
    // offers one.
    EXPECT_FALSE(configuration->supportsElementIndexUint());
    EXPECT_FALSE(configuration->supportsS3TC());
    EXPECT_FALSE(configuration->supportsETC());
    // checkForGLExtension matches any substring of the list, so "ETC1" is found even though
    // supportsETC stays false.
    EXPECT_TRUE(configuration->checkForGLExtension("ETC1"));
    EXPECT_TRUE(configuration->getValue("gl.supports_ETC1").toBool());
}

TEST_F(ConfigurationTest, GPUAnswersAreZeroBeforeTheContextIsRead)
{
    Configuration::destroyInstance();
    Configuration* configuration = Configuration::getInstance();
    // A fresh instance has not read the context, so numeric facts are 0 and every extension check
    // fails, even for the common prefix "GL_".
    EXPECT_EQ(configuration->getMaxTextureSize(), 0);
    EXPECT_FALSE(configuration->supportsShareableVAO());
    EXPECT_FALSE(configuration->checkForGLExtension("GL_"));
    // A missing key yields the supplied default.
    EXPECT_TRUE(configuration->getValue("missing", Value(7)) == Value(7));
}

TEST_F(ConfigurationTest, ConfigFileMergesWithoutOverriding)
{
    // Each case names a plist, its dict body, and the values expected after loading it over an fps
    // of 45.
    struct Case {
        const char* name;
        const char* body;
        int fps; // -1: key absent afterwards
        // This is the value getMaxSupportPointLightInShader returns after the load.
        int pointLights;
        // This tells whether the point-light key exists in the configuration after the load.
        bool pointKeyWritten;
    } cases[] = {
        { "good.plist",
            "<key>metadata</key><dict><key>format</key><integer>1</integer></dict>"
            "<key>data</key><dict><key>calyx.x.fps</key><integer>30</integer>"
            "<key>calyx.x.3d.max_point_light_in_shader</key><integer>3</integer>"
            "<key>extra</key><string>yes</string></dict>",
            45, 3, true },
        { "defaults.plist",
            "<key>metadata</key><dict><key>format</key><integer>1</integer></dict><key>data</key><dict/>", 45, 1,
            true },
        { "format2.plist",
            "<key>metadata</key><dict><key>format</key><integer>2</integer></dict>"
            "<key>data</key><dict><key>calyx.x.3d.max_point_light_in_shader</key><integer>3</integer></dict>",
            45, 1, false },
        { "nodata.plist", "<key>metadata</key><dict><key>format</key><integer>1</integer></dict>", 45, 1, false },
        { "hostile.plist",
            "<key>metadata</key><dict><key>format</key><integer>1</integer></dict>"
            "<key>data</key><dict><key>calyx.x.3d.max_point_light_in_shader</key><integer>-5</integer></dict>",
            45, 1, true },
        { "broken.plist", "<key>metadata</key><dict><key>format", 45, 1, false },
    };
    // good keeps fps at 45 despite the file's 30, because existing keys are not overridden, and
    // takes 3 point lights. defaults writes the key with 1 from an empty data dict. format2 and
    // nodata write nothing. hostile's -5 leaves the getter at 1 while the key is written. broken
    // is truncated XML and writes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh instance per case keeps keys written by one case out of the next.
        Configuration::destroyInstance();
        Configuration* configuration = Configuration::getInstance();
        configuration->setValue("calyx.x.fps", Value(45));
        configuration->loadConfigFile(writePlist(c.name, c.body));
        EXPECT_EQ(configuration->getValue("calyx.x.fps").toInt(), c.fps);
        EXPECT_EQ(configuration->getMaxSupportPointLightInShader(), c.pointLights);
        // isNull is how an absent key shows through getValue.
        EXPECT_EQ(!configuration->getValue("calyx.x.3d.max_point_light_in_shader").isNull(), c.pointKeyWritten);
    }
}

} // namespace
} // namespace calyx::test
