/*
 * Draws one indexed mesh from GL buffers that its owner keeps, either alone through execute or
 * inside a renderer batch in which beginBatch binds texture, blend function and buffers (or a
 * vertex array object) once, drawInBatch draws each command, and endBatch unbinds. A file-wide
 * record of cull-face and depth state is shared by every command: applyRenderState issues GL
 * enables only when the record shows them off, restoreRenderState turns off whatever the record
 * shows, and resetRenderStateCache clears the record. On each draw, lighting reads the running
 * scene's light list, filters it by the command's light mask and packs it into file-wide arrays
 * sized by Configuration's limit for each light type. init has to run before a draw, since it sets
 * the buffers, the index count and the batch id.
 */
#include "engine/rendering/MeshCommand.h"

#include <algorithm>
#include <vector>

#include "engine/core/Director.h"
#include "engine/math/Vec3.h"
#include "engine/rendering/BaseLight.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLExtensions.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/QuadCommand.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Scene.h"

#include <xxhash.h>

namespace calyx {

namespace {

// Shared by every mesh command so that state is switched only on change.
struct RenderStateRecord {
    // These mirror GL only while nothing outside this file changes the same states;
    // resetRenderStateCache brings the record back to all-off.
    bool cullFace = false;
    bool depthTest = false;
    bool depthWrite = false;
    // 0 stands for "mode not yet set", so the next command that turns culling on always issues
    // glCullFace.
    GLenum cullFaceMode = 0;
};
RenderStateRecord renderState;

// The light uniform arrays, kept between passes.
struct LightArrays {
    std::vector<Vec3> dirColor, dirDirection;
    std::vector<Vec3> pointColor, pointPosition;
    std::vector<float> pointRangeInverse;
    std::vector<Vec3> spotColor, spotPosition, spotDirection;
    std::vector<float> spotInnerCos, spotOuterCos, spotRangeInverse;
};
// One set of arrays is shared across draws and reused, so the vectors keep their capacity; each
// lit draw resizes and zeroes them.
LightArrays lights;

// A negative count gives an empty array; every slot is reset to a value-initialised T, so slots
// beyond the lights found are uploaded as zeros.
template <class T> void resetArray(std::vector<T>& array, int count)
{
    array.assign(static_cast<size_t>(std::max(count, 0)), T());
}

// Colour bytes are scaled to 0..1 and then by intensity; red 255 at intensity 0.5 gives 0.5.
Vec3 lightColor(const BaseLight* light)
{
    const Color3B& color = light->getDisplayedColor();
    const float intensity = light->getIntensity();
    return Vec3(color.r / 255.0f * intensity, color.g / 255.0f * intensity, color.b / 255.0f * intensity);
}

Vec3 normalized(Vec3 vector)
{
    vector.normalize();
    return vector;
}

// Returns null both when no scene is running and when its light list is empty, which lets the draw
// paths skip the lighting work entirely.
const std::vector<BaseLight*>* sceneLights()
{
    Scene* scene = Director::getInstance()->getRunningScene();
    if (!scene || scene->getLights().empty())
        return nullptr;
    return &scene->getLights();
}

// Each draw counts as one batch and adds its index count as vertices; without a renderer nothing
// is counted.
void countDraw(ssize_t indexCount)
{
    if (Renderer* renderer = Director::getInstance()->getRenderer()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(indexCount);
    }
}

} // namespace

MeshCommand::MeshCommand()
{
    _type = Type::MESH_COMMAND;
}

MeshCommand::~MeshCommand()
{
    releaseVertexArray();
}

// The batch id is a 32-bit xxHash, with seed 0, of six words: the program id (0 when there is no
// state or program), the texture, the blend source and destination, and both buffers. Primitive,
// index format, model-view matrix and the cull and depth flags do not enter it.
void MeshCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
    GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive, GLenum indexFormat, ssize_t indexCount, const Mat4& mv)
{
    _globalOrder = globalOrder;
    _textureID = textureID;
    _blendType = blendType;
    _glProgramState = glProgramState;
    _vertexBuffer = vertexBuffer;
    _indexBuffer = indexBuffer;
    _primitive = primitive;
    _indexFormat = indexFormat;
    _indexCount = indexCount;
    _mv = mv;
    const GLProgram* program = glProgramState ? glProgramState->getGLProgram() : nullptr;
    const std::uint32_t words[6]
        = { program ? program->getProgram() : 0u, textureID, blendType.src, blendType.dst, vertexBuffer, indexBuffer };
    _batchId = XXH32(words, sizeof words, 0);
}

void MeshCommand::resetRenderStateCache()
{
    renderState = RenderStateRecord();
}

void MeshCommand::applyRenderState()
{
    // This only turns states on; turning them off is left to restoreRenderState, so within one
    // batch a state stays on once any command has enabled it.
    if (_cullFaceEnabled && !renderState.cullFace) {
        glEnable(GL_CULL_FACE);
        // glCullFace is issued only while culling is being turned on, and only when the recorded
        // mode differs.
        if (renderState.cullFaceMode != _cullFace) {
            glCullFace(_cullFace);
            renderState.cullFaceMode = _cullFace;
        }
        renderState.cullFace = true;
    }
    if (_depthTestEnabled && !renderState.depthTest) {
        glEnable(GL_DEPTH_TEST);
        renderState.depthTest = true;
    }
    if (_depthWriteEnabled && !renderState.depthWrite) {
        glDepthMask(GL_TRUE);
        renderState.depthWrite = true;
    }
}

// Leaves the depth mask at GL_FALSE and clears the recorded cull mode, so the next command that
// enables culling sets its mode again.
void MeshCommand::restoreRenderState()
{
    if (renderState.cullFace) {
        glDisable(GL_CULL_FACE);
        renderState.cullFace = false;
    }
    if (renderState.depthTest) {
        glDisable(GL_DEPTH_TEST);
        renderState.depthTest = false;
    }
    if (renderState.depthWrite) {
        glDepthMask(GL_FALSE);
        renderState.depthWrite = false;
    }
    renderState.cullFaceMode = 0;
}

// u_color is stored on every draw. The palette is uploaded by a callback that captures the
// borrowed pointer and the row count by value, so the palette memory must stay valid until the
// program state runs that callback.
void MeshCommand::storeColorAndPalette()
{
    _glProgramState->setUniformVec4("u_color", _displayColor);
    if (_matrixPalette && _matrixPaletteSize > 0) {
        const Vec4* palette = _matrixPalette;
        const int rows = _matrixPaletteSize;
        _glProgramState->setUniformCallback("u_matrixPalette", [palette, rows](GLProgram* program, Uniform* uniform) {
            // The shader's array bounds the upload.
            const int count = std::min(rows, uniform->size);
            program->setUniformLocationWith4fv(
                uniform->location, reinterpret_cast<const GLfloat*>(palette), static_cast<unsigned int>(count));
        });
    }
}

// The VAO is built lazily on the first batch when shareable VAOs are supported; buildVertexArray
// can still leave _vao at 0, and the code then binds buffers and attributes directly.
void MeshCommand::beginBatch()
{
    ccGLBindTexture2D(_textureID);
    ccGLBlendFunc(_blendType.src, _blendType.dst);
    if (Configuration::getInstance()->supportsShareableVAO() && _vao == 0)
        buildVertexArray();
    if (_vao) {
        ccGLBindVAO(_vao);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
        if (_glProgramState)
            _glProgramState->applyAttributes(true);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    }
}

// Expects beginBatch to have bound the buffers or VAO; the null offset draws from the start of the
// bound index buffer.
void MeshCommand::drawInBatch()
{
    if (!_glProgramState)
        return;
    applyRenderState();
    storeColorAndPalette();
    _glProgramState->applyGLProgram(_mv);
    _glProgramState->applyUniforms();
    if (sceneLights())
        setLightUniforms();
    glDrawElements(_primitive, static_cast<GLsizei>(_indexCount), _indexFormat, nullptr);
    countDraw(_indexCount);
}

// Undoes whichever binding beginBatch chose, VAO or plain buffers, and turns off every state the
// batch enabled.
void MeshCommand::endBatch()
{
    restoreRenderState();
    if (_vao) {
        ccGLBindVAO(0);
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

// This path never uses the VAO: it binds both buffers itself, draws, restores the recorded state
// and leaves both buffer targets unbound.
void MeshCommand::execute()
{
    if (!_glProgramState)
        return;
    applyRenderState();
    ccGLBindTexture2D(_textureID);
    ccGLBlendFunc(_blendType.src, _blendType.dst);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    storeColorAndPalette();
    _glProgramState->apply(_mv);
    if (sceneLights())
        setLightUniforms();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    glDrawElements(_primitive, static_cast<GLsizei>(_indexCount), _indexFormat, nullptr);
    countDraw(_indexCount);
    restoreRenderState();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Attribute arrays are enabled for each set bit until no higher bit remains; flags 0b1011 enables
// 0, 1 and 3 and stops at i = 4.
void MeshCommand::buildVertexArray()
{
    releaseVertexArray();
    const GLExtensionFunctions& gl = glExtensions();
    if (!gl.hasVertexArrays() || !_glProgramState)
        return;
    gl.genVertexArrays(1, &_vao);
    ccGLBindVAO(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    const std::uint32_t flags = _glProgramState->getVertexAttribsFlags();
    for (GLuint i = 0; flags >> i; ++i) {
        if (flags & (1u << i))
            glEnableVertexAttribArray(i);
    }
    _glProgramState->applyAttributes(false);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    // The element-array binding is part of a VAO's state, so the VAO is unbound before the index
    // buffer is, which lets the VAO keep the index buffer.
    ccGLBindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// _vao is zeroed even when the extension no longer reports vertex arrays, so no later call tries
// to delete the same name.
void MeshCommand::releaseVertexArray()
{
    if (_vao) {
        if (glExtensions().hasVertexArrays())
            glExtensions().deleteVertexArrays(1, &_vao);
        _vao = 0;
        ccGLBindVAO(0);
    }
}

// There are two paths, chosen by whether the program has a normal attribute: with normals, full
// per-type light arrays plus the ambient sum are uploaded; without them, only ambient light is
// applied, folded into u_color.
void MeshCommand::setLightUniforms()
{
    const std::vector<BaseLight*>* sceneLightList = sceneLights();
    GLProgram* program = _glProgramState->getGLProgram();
    if (!sceneLightList || !program)
        return;
    Configuration* configuration = Configuration::getInstance();
    const int maxDir = configuration->getMaxSupportDirLightInShader();
    const int maxPoint = configuration->getMaxSupportPointLightInShader();
    const int maxSpot = configuration->getMaxSupportSpotLightInShader();

    auto lit = [this](const BaseLight* light) {
        // A light counts when it is enabled and shares at least one bit with the mask; the default
        // mask of all ones accepts any flag.
        return light && light->isEnabled() && (light->getLightFlag() & _lightMask) != 0;
    };

    if (_glProgramState->getVertexAttribsFlags() & (1u << kVertexAttribNormal)) {
        resetArray(lights.dirColor, maxDir);
        resetArray(lights.dirDirection, maxDir);
        resetArray(lights.pointColor, maxPoint);
        resetArray(lights.pointPosition, maxPoint);
        resetArray(lights.pointRangeInverse, maxPoint);
        resetArray(lights.spotColor, maxSpot);
        resetArray(lights.spotPosition, maxSpot);
        resetArray(lights.spotDirection, maxSpot);
        resetArray(lights.spotInnerCos, maxSpot);
        resetArray(lights.spotOuterCos, maxSpot);
        resetArray(lights.spotRangeInverse, maxSpot);
        Vec3 ambient(0.0f, 0.0f, 0.0f);
        int dirCount = 0;
        int pointCount = 0;
        int spotCount = 0;
        // Lights beyond a type's limit are skipped in list order: with maxPoint 2 and three point
        // lights, the third is ignored.
        for (const BaseLight* light : *sceneLightList) {
            if (!lit(light))
                continue;
            switch (light->getLightType()) {
            case LightType::DIRECTIONAL:
                if (dirCount < maxDir) {
                    lights.dirColor[dirCount] = lightColor(light);
                    lights.dirDirection[dirCount] = normalized(light->getDirectionInWorld());
                    ++dirCount;
                }
                break;
            case LightType::POINT:
                if (pointCount < maxPoint) {
                    lights.pointColor[pointCount] = lightColor(light);
                    lights.pointPosition[pointCount] = light->getPositionInWorld();
                    lights.pointRangeInverse[pointCount] = 1.0f / light->getRange();
                    ++pointCount;
                }
                break;
            case LightType::SPOT:
                if (spotCount < maxSpot) {
                    lights.spotColor[spotCount] = lightColor(light);
                    lights.spotPosition[spotCount] = light->getPositionInWorld();
                    lights.spotDirection[spotCount] = normalized(light->getDirectionInWorld());
                    lights.spotInnerCos[spotCount] = light->getCosInnerAngle();
                    lights.spotOuterCos[spotCount] = light->getCosOuterAngle();
                    lights.spotRangeInverse[spotCount] = 1.0f / light->getRange();
                    ++spotCount;
                }
                break;
            // Ambient lights are summed without a cap, so two ambient lights of 0.3 each give 0.6.
            case LightType::AMBIENT: {
                const Vec3 color = lightColor(light);
                ambient.x += color.x;
                ambient.y += color.y;
                ambient.z += color.z;
                break;
            }
            }
        }
        // Vec3 arrays are passed as consecutive float triples.
        auto vec3s = [](const std::vector<Vec3>& array) { return reinterpret_cast<const GLfloat*>(array.data()); };
        auto location = [program](const char* name) { return program->getUniformLocationForName(name); };
        // The full limit is uploaded for each type; slots that no light filled carry the zeros set
        // by resetArray, for example a black colour.
        if (maxDir > 0) {
            const auto count = static_cast<unsigned int>(maxDir);
            program->setUniformLocationWith3fv(location("u_DirLightSourceColor"), vec3s(lights.dirColor), count);
            program->setUniformLocationWith3fv(
                location("u_DirLightSourceDirection"), vec3s(lights.dirDirection), count);
        }
        if (maxPoint > 0) {
            const auto count = static_cast<unsigned int>(maxPoint);
            program->setUniformLocationWith3fv(location("u_PointLightSourceColor"), vec3s(lights.pointColor), count);
            program->setUniformLocationWith3fv(
                location("u_PointLightSourcePosition"), vec3s(lights.pointPosition), count);
            program->setUniformLocationWith1fv(
                location("u_PointLightSourceRangeInverse"), lights.pointRangeInverse.data(), count);
        }
        if (maxSpot > 0) {
            const auto count = static_cast<unsigned int>(maxSpot);
            program->setUniformLocationWith3fv(location("u_SpotLightSourceColor"), vec3s(lights.spotColor), count);
            program->setUniformLocationWith3fv(
                location("u_SpotLightSourcePosition"), vec3s(lights.spotPosition), count);
            program->setUniformLocationWith3fv(
                location("u_SpotLightSourceDirection"), vec3s(lights.spotDirection), count);
            program->setUniformLocationWith1fv(
                location("u_SpotLightSourceInnerAngleCos"), lights.spotInnerCos.data(), count);
            program->setUniformLocationWith1fv(
                location("u_SpotLightSourceOuterAngleCos"), lights.spotOuterCos.data(), count);
            program->setUniformLocationWith1fv(
                location("u_SpotLightSourceRangeInverse"), lights.spotRangeInverse.data(), count);
        }
        program->setUniformLocationWith3f(location("u_AmbientLightSourceColor"), ambient.x, ambient.y, ambient.z);
    } else {
        Vec3 ambient(0.0f, 0.0f, 0.0f);
        for (const BaseLight* light : *sceneLightList) {
            if (!lit(light) || light->getLightType() != LightType::AMBIENT)
                continue;
            const Vec3 color = lightColor(light);
            ambient.x += color.x;
            ambient.y += color.y;
            ambient.z += color.z;
        }
        program->setUniformLocationWith4f(program->getUniformLocationForName("u_color"), _displayColor.x * ambient.x,
            _displayColor.y * ambient.y, _displayColor.z * ambient.z, _displayColor.w);
    }
}

} // namespace calyx
