/*
 * Holds the engine's single Configuration, created lazily, and fills its dictionary in three
 * stages. init writes the build facts. gatherGPUInfo queries the current GL context and mirrors
 * each answer into both a field and a "gl.*" key. loadConfigFile merges a property list without
 * overriding keys that are already set. checkForGLExtension searches a stored copy of the
 * extension string, so it answers false until gatherGPUInfo has run. The light-count fields are
 * changed only through readLightCount, which bounds them.
 */
#include "engine/rendering/Configuration.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <new>

#include "engine/base/Log.h"
#include "engine/base/Utils.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/GLExtensions.h"
#include "engine/rendering/Image.h"

namespace calyx {

namespace {

Configuration* sharedConfiguration = nullptr;

// GL_MAX_SAMPLES_APPLE; the same value as GL_MAX_SAMPLES of later versions.
constexpr GLenum kMaxSamplesApple = 0x8D57;

// Dictionary keys for the directional, point and spot light counts, in the order loadConfigFile
// passes them to readLightCount.
const char* const kLightKeys[3] = {
    "calyx.x.3d.max_dir_light_in_shader",
    "calyx.x.3d.max_point_light_in_shader",
    "calyx.x.3d.max_spot_light_in_shader",
};

// Upper bound for a configured light count; readLightCount rejects anything above it and anything
// below 0.
constexpr int kMaxLightsInShader = 64;

// glGetString may return null, and building a std::string from a null pointer is undefined, so
// null becomes an empty string.
std::string glString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

// The value stays 0 if the query fails, since glGetIntegerv then leaves its output untouched.
int glInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

Configuration* Configuration::getInstance()
{
    // If allocation fails the pointer stays null, and the next call tries again.
    if (!sharedConfiguration) {
        sharedConfiguration = new (std::nothrow) Configuration();
        if (sharedConfiguration)
            sharedConfiguration->init();
    }
    return sharedConfiguration;
}

void Configuration::destroyInstance()
{
    if (sharedConfiguration) {
        // The instance is released rather than deleted because it is a Ref. Clearing the pointer
        // makes the next getInstance build a fresh instance with default values.
        sharedConfiguration->release();
        sharedConfiguration = nullptr;
    }
}

Configuration::Configuration() = default;

Configuration::~Configuration() = default;

bool Configuration::init()
{
    _valueDict["calyx.x.version"] = Value(engineVersion());
    _valueDict["calyx.x.compiled_with_profiler"] = Value(false);
    _valueDict["calyx.x.compiled_with_gl_state_cache"] = Value(true);
    _valueDict["calyx.x.build_type"] = Value("RELEASE");
    return true;
}

void Configuration::gatherGPUInfo()
{
    // Feeds the live extension string into the overload that tests can also call.
    gatherGPUInfo(glString(GL_EXTENSIONS));
}

void Configuration::gatherGPUInfo(const std::string& extensions)
{
    _valueDict["gl.vendor"] = Value(glString(GL_VENDOR));
    _valueDict["gl.renderer"] = Value(glString(GL_RENDERER));
    _valueDict["gl.version"] = Value(glString(GL_VERSION));

    // Set before loadGLExtensionFunctions and before every check below, because
    // checkForGLExtension refuses to match until _extensionsRead is true.
    _glExtensions = extensions;
    _extensionsRead = true;
    loadGLExtensionFunctions(_glExtensions.c_str());

    _maxTextureSize = glInteger(GL_MAX_TEXTURE_SIZE);
    _valueDict["gl.max_texture_size"] = Value(_maxTextureSize);
    // No image larger than a texture can be drawn: the decoders refuse it
    // before decoding.
    if (_maxTextureSize > 0)
        Image::setDecodeLimits(_maxTextureSize, Image::getMaxDecodedBytes());
    _maxTextureUnits = glInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    _valueDict["gl.max_texture_units"] = Value(_maxTextureUnits);
    // Queried unconditionally; a context without multisampling raises an error, which is drained
    // just below.
    _maxSamplesAllowed = glInteger(kMaxSamplesApple);
    _valueDict["gl.max_samples_allowed"] = Value(_maxSamplesAllowed);
    // A context without multisampling rejects the query; the error must not be
    // taken later for a failure of whatever checks glGetError next.
    while (glGetError() != GL_NO_ERROR) { }

    _supportsETC1 = checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture");
    _valueDict["gl.supports_ETC1"] = Value(_supportsETC1);
    _supportsS3TC = checkForGLExtension("GL_EXT_texture_compression_s3tc");
    _valueDict["gl.supports_S3TC"] = Value(_supportsS3TC);
    _supportsATITC = checkForGLExtension("GL_AMD_compressed_ATC_texture");
    _valueDict["gl.supports_ATITC"] = Value(_supportsATITC);
    _supportsPVRTC = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
    _valueDict["gl.supports_PVRTC"] = Value(_supportsPVRTC);
    // NPOT is reported as supported without any extension check.
    _supportsNPOT = true;
    _valueDict["gl.supports_NPOT"] = Value(true);
    _supportsBGRA8888 = checkForGLExtension("GL_IMG_texture_format_BGRA888");
    _valueDict["gl.supports_BGRA8888"] = Value(_supportsBGRA8888);
    _supportsDiscardFramebuffer = checkForGLExtension("GL_EXT_discard_framebuffer");
    _valueDict["gl.supports_discard_framebuffer"] = Value(_supportsDiscardFramebuffer);
    _supportsElementIndexUint = checkForGLExtension("GL_OES_element_index_uint");
    _valueDict["gl.supports_element_index_uint"] = Value(_supportsElementIndexUint);
    // This is a substring test, so any extension whose name contains it, such as
    // GL_OES_vertex_array_object, matches.
    const bool namesVAO = checkForGLExtension("vertex_array_object");
    _valueDict["gl.supports_vertex_array_object"] = Value(namesVAO);
    // The name alone is not enough: the engine calls the entry points.
    _supportsShareableVAO = namesVAO && glExtensions().hasVertexArrays();
}

bool Configuration::checkForGLExtension(const std::string& searchName) const
{
    // A plain find, so a name also matches when it appears inside a longer extension name.
    return _extensionsRead && _glExtensions.find(searchName) != std::string::npos;
}

// Returned by value, so later calls to setValue do not change a value already obtained.
Value Configuration::getValue(const std::string& key, const Value& defaultValue) const
{
    auto found = _valueDict.find(key);
    return found != _valueDict.end() ? found->second : defaultValue;
}

void Configuration::setValue(const std::string& key, const Value& value)
{
    _valueDict[key] = value;
}

std::string Configuration::getInfo() const
{
    return Value(_valueDict).getDescription();
}

// Either way the key ends up present. An out-of-range value stays in the dictionary while the
// field keeps its earlier value: 70 is logged and the count stays 1, while 3 sets the count to 3.
// An absent key is written with the current count.
void Configuration::readLightCount(const char* key, int& count)
{
    auto found = _valueDict.find(key);
    if (found != _valueDict.end()) {
        // The counts size uniform arrays in shaders and in every lighting pass.
        const int wanted = found->second.toInt();
        if (wanted < 0 || wanted > kMaxLightsInShader)
            logMessage("configuration: %s = %d is outside 0..%d; keeping %d", key, wanted, kMaxLightsInShader, count);
        else
            count = wanted;
    } else
        _valueDict[key] = Value(count);
}

void Configuration::loadConfigFile(const std::string& filename)
{
    // Each check below returns before anything is changed, so a file of the wrong shape or format
    // leaves the dictionary as it was.
    const ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(filename);

    auto metadata = dict.find("metadata");
    if (metadata == dict.end() || metadata->second.getKind() != Value::Kind::Map)
        return;
    const ValueMap& meta = metadata->second.mapRef();
    auto format = meta.find("format");
    if (format == meta.end() || format->second.toInt() != 1)
        return;
    auto data = dict.find("data");
    if (data == dict.end() || data->second.getKind() != Value::Kind::Map)
        return;

    for (const auto& [key, value] : data->second.mapRef())
        _valueDict.try_emplace(key, value);

    // These run only after a successful merge, so the counts reflect any file value that passed
    // the 0..64 check.
    readLightCount(kLightKeys[0], _maxDirLightInShader);
    readLightCount(kLightKeys[1], _maxPointLightInShader);
    readLightCount(kLightKeys[2], _maxSpotLightInShader);
}

} // namespace calyx
