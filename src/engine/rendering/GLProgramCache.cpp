/*
 * Keeps the engine's shader programs in one process-wide map from key to program, and fills it
 * with the built-in programs the first time the cache is requested. Each built-in is one row of a
 * table indexed by program type. A row gives the key, the vertex and fragment sources, and whether
 * light-count macros are prepended. loadBuiltinProgram compiles and links one row into a given
 * program object, loadDefaultGLPrograms creates an object for every row, and
 * reloadDefaultGLPrograms rebuilds the stored objects in place. The map holds one reference per
 * stored program and releases them all in the destructor.
 */
#include "engine/rendering/GLProgramCache.h"

#include <cstdio>
#include <new>

#include "engine/base/Log.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/Shaders.h"

namespace calyx {

namespace {

// Process-wide instance; null until getInstance first succeeds, and null again after
// destroyInstance.
GLProgramCache* sharedProgramCache = nullptr;

// One row of the built-in table; the source fields point at the shader source pointers and are
// dereferenced only when a program is built.
struct BuiltinProgram {
    const char* key;
    const char* const* vertexSource;
    const char* const* fragmentSource;
    bool lit; // sources follow the light macros
};

// Indexed by program type.
const BuiltinProgram kBuiltinPrograms[GLProgramCache::kBuiltinProgramCount] = {
    { GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, &shaders::positionTextureColorVert,
        &shaders::positionTextureColorFrag, false },
    { GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, &shaders::positionTextureColorNoMVPVert,
        &shaders::positionTextureColorFrag, false },
    { GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, &shaders::positionTextureColorVert,
        &shaders::positionTextureColorAlphaTestFrag, false },
    { GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, &shaders::positionTextureColorNoMVPVert,
        &shaders::positionTextureColorAlphaTestFrag, false },
    { GLProgram::SHADER_NAME_POSITION_COLOR, &shaders::positionColorVert, &shaders::positionColorFrag, false },
    { GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, &shaders::positionTextureColorNoMVPVert,
        &shaders::positionColorFrag, false },
    { GLProgram::SHADER_NAME_POSITION_TEXTURE, &shaders::positionTextureVert, &shaders::positionTextureFrag, false },
    { GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR, &shaders::positionTextureVert,
        &shaders::positionTextureUColorFrag, false },
    { GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, &shaders::positionTextureColorVert,
        &shaders::positionTextureA8ColorFrag, false },
    { GLProgram::SHADER_NAME_POSITION_U_COLOR, &shaders::positionUColorVert, &shaders::positionColorFrag, false },
    { GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, &shaders::positionLengthTextureColorVert,
        &shaders::positionLengthTextureColorFrag, false },
    { GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, &shaders::positionTextureColorVert,
        &shaders::labelDistanceFieldNormalFrag, false },
    { GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, &shaders::positionTextureColorVert,
        &shaders::labelDistanceFieldGlowFrag, false },
    { GLProgram::SHADER_NAME_LABEL_NORMAL, &shaders::positionTextureColorVert, &shaders::labelNormalFrag, false },
    { GLProgram::SHADER_NAME_LABEL_OUTLINE, &shaders::positionTextureColorVert, &shaders::labelOutlineFrag, false },
    { GLProgram::SHADER_3D_POSITION, &shaders::positionTexture3DVert, &shaders::colorFrag3D, false },
    { GLProgram::SHADER_3D_POSITION_TEXTURE, &shaders::positionTexture3DVert, &shaders::colorTextureFrag3D, false },
    { GLProgram::SHADER_3D_SKINPOSITION_TEXTURE, &shaders::skinPositionTexture3DVert, &shaders::colorTextureFrag3D,
        false },
    { GLProgram::SHADER_3D_POSITION_NORMAL, &shaders::positionNormalTexture3DVert, &shaders::colorNormalFrag3D, true },
    { GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE, &shaders::positionNormalTexture3DVert,
        &shaders::colorNormalTextureFrag3D, true },
    { GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE, &shaders::skinPositionNormalTexture3DVert,
        &shaders::colorNormalTextureFrag3D, true },
    { GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR_ALPHA_TEST, &shaders::positionLengthTextureColorVert,
        &shaders::positionLengthTextureColorAlphaTestFrag, false },
};

} // namespace

GLProgramCache* GLProgramCache::getInstance()
{
    if (!sharedProgramCache) {
        // The built-ins are compiled right here, so the first call needs a current GL context; if
        // allocation fails the instance stays null and the next call tries again.
        sharedProgramCache = new (std::nothrow) GLProgramCache();
        if (sharedProgramCache)
            sharedProgramCache->loadDefaultGLPrograms();
    }
    return sharedProgramCache;
}

void GLProgramCache::destroyInstance()
{
    if (sharedProgramCache) {
        // Drops the process-wide reference; the destructor then releases each stored program.
        sharedProgramCache->release();
        sharedProgramCache = nullptr;
    }
}

GLProgramCache::~GLProgramCache()
{
    // Each entry holds one reference, either taken by addGLProgram or kept from the creation of a
    // built-in.
    for (auto& [key, program] : _programs)
        program->release();
}

const char* GLProgramCache::builtinProgramKey(int type)
{
    // Out-of-range types such as -1 or 22 answer null instead of indexing past the table.
    return type >= 0 && type < kBuiltinProgramCount ? kBuiltinPrograms[type].key : nullptr;
}

std::string GLProgramCache::buildLightMacros()
{
    Configuration* configuration = Configuration::getInstance();
    char text[256];
    // With the configuration reporting 1 directional, 0 point and 0 spot lights, the text starts
    // with "\n#define MAX_DIRECTIONAL_LIGHT_NUM 1 " and gives 0 for the other two counts; snprintf
    // cuts anything beyond the 256-byte buffer.
    std::snprintf(text, sizeof text,
        "\n#define MAX_DIRECTIONAL_LIGHT_NUM %d \n\n#define MAX_POINT_LIGHT_NUM %d \n\n#define MAX_SPOT_LIGHT_NUM %d "
        "\n",
        configuration->getMaxSupportDirLightInShader(), configuration->getMaxSupportPointLightInShader(),
        configuration->getMaxSupportSpotLightInShader());
    return text;
}

bool GLProgramCache::loadBuiltinProgram(GLProgram* program, int type)
{
    if (!program || type < 0 || type >= kBuiltinProgramCount)
        return false;
    const BuiltinProgram& builtin = kBuiltinPrograms[type];
    bool initialised;
    if (builtin.lit) {
        // Only the three 3D rows flagged lit get the macros, prepended to both stages so the
        // definitions come before any use in the sources.
        const std::string macros = buildLightMacros();
        const std::string vertexSource = macros + *builtin.vertexSource;
        const std::string fragmentSource = macros + *builtin.fragmentSource;
        initialised = program->initWithByteArrays(vertexSource.c_str(), fragmentSource.c_str());
    } else {
        initialised = program->initWithByteArrays(*builtin.vertexSource, *builtin.fragmentSource);
    }
    // The uniform-colour program's single attribute also answers to its old name.
    if (type == 9)
        program->bindAttribLocation("aVertex", 0);
    // A failed compile or link is reported through the return value and the log; the program
    // object is left for the caller to keep or drop.
    if (!initialised || !program->link()) {
        logMessage("GLProgramCache: the built-in program \"%s\" did not build; it will draw nothing", builtin.key);
        return false;
    }
    program->updateUniforms();
    return true;
}

void GLProgramCache::loadDefaultGLPrograms()
{
    for (int type = 0; type < kBuiltinProgramCount; ++type) {
        auto* program = new (std::nothrow) GLProgram();
        if (!program)
            continue;
        // The result is ignored, so a program that failed to build is still stored and its key
        // still resolves.
        loadBuiltinProgram(program, type);
        // A key already taken keeps its program; the new one is not needed.
        if (!_programs.try_emplace(kBuiltinPrograms[type].key, program).second)
            program->release();
    }
}

void GLProgramCache::reloadDefaultGLPrograms()
{
    for (int type = 0; type < kBuiltinProgramCount; ++type) {
        // Whatever is stored under a built-in key is rebuilt from the built-in sources, including
        // a program placed there by addGLProgram; keys with nothing stored are skipped.
        GLProgram* program = getGLProgram(kBuiltinPrograms[type].key);
        if (!program)
            continue;
        // Reset first so the same object, which program states may already hold, is rebuilt rather
        // than replaced.
        program->reset();
        loadBuiltinProgram(program, type);
    }
}

GLProgram* GLProgramCache::getGLProgram(std::string_view key) const
{
    // KeyHash and std::equal_to<> make the lookup transparent, so a string_view key is searched
    // without constructing a std::string.
    auto found = _programs.find(key);
    return found != _programs.end() ? found->second : nullptr;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key)
{
    if (!program)
        return;
    // Retained before the map is touched: adding the program already stored under this key retains
    // and then releases the same object, leaving its count unchanged.
    program->retain();
    auto [entry, inserted] = _programs.try_emplace(key, program);
    if (!inserted) {
        // Holders of the replaced program keep their own references.
        entry->second->release();
        entry->second = program;
    }
}

} // namespace calyx
