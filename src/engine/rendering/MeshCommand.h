#pragma once

#include <GLES2/gl2.h>
#include <cstdint>

#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/math/Vec4.h"
#include "engine/rendering/RenderCommand.h"

namespace calyx {

class GLProgramState;

// One indexed mesh drawn from GL buffers that its owner keeps, with its own
// face-culling and depth state, an optional skinning palette and the running
// scene's lights. Consecutive mesh commands with the same batch id share one
// begin/end of batch in the renderer.
class MeshCommand : public RenderCommand {
public:
    MeshCommand();
    ~MeshCommand() override;
    MeshCommand(const MeshCommand&) = delete;
    MeshCommand& operator=(const MeshCommand&) = delete;

    // The program state is not retained; buffers belong to the caller.
    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
        GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive, GLenum indexFormat, ssize_t indexCount,
        const Mat4& mv);

    void setCullFaceEnabled(bool enable) { _cullFaceEnabled = enable; }
    void setCullFace(GLenum cullFace) { _cullFace = cullFace; }
    void setDepthTestEnabled(bool enable) { _depthTestEnabled = enable; }
    void setDepthWriteEnabled(bool enable) { _depthWriteEnabled = enable; }
    void setDisplayColor(const Vec4& color) { _displayColor = color; }
    // `matrixPalette` (borrowed) holds `size` vec4 rows.
    void setMatrixPalette(const Vec4* matrixPalette) { _matrixPalette = matrixPalette; }
    void setMatrixPaletteSize(int size) { _matrixPaletteSize = size; }
    void setLightMask(std::uint32_t lightmask) { _lightMask = lightmask; }
    void setTransparent(bool value) { _isTransparent = value; }

    // The stand-alone draw (depth-tested pass): state, material, draw, restore.
    void execute();

    // The batched draw, run by the renderer: one beginBatch, a drawInBatch
    // per command of the batch, one endBatch.
    void beginBatch();
    void drawInBatch();
    void endBatch();

    // Builds a vertex array object over the buffers (shareable VAOs only);
    // releaseVertexArray deletes it.
    void buildVertexArray();
    void releaseVertexArray();

    // Commands with equal batch ids draw with the same texture, blend
    // function, program and buffers. init derives it from those; a producer
    // may set its own.
    std::uint32_t getBatchId() const { return _batchId; }
    void setBatchId(std::uint32_t batchId) { _batchId = batchId; }
    GLuint getTextureID() const { return _textureID; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    GLuint getVertexBuffer() const { return _vertexBuffer; }
    GLuint getIndexBuffer() const { return _indexBuffer; }
    ssize_t getIndexCount() const { return _indexCount; }
    const Mat4& getModelView() const { return _mv; }
    GLuint getVAO() const { return _vao; }

    // The process-wide render-state record shared by all mesh commands.
    static void resetRenderStateCache();

private:
    void applyRenderState();
    void restoreRenderState();
    void setLightUniforms();
    void storeColorAndPalette();

    GLuint _textureID = 0;
    GLProgramState* _glProgramState = nullptr;
    BlendFunc _blendType = BlendFunc::Disabled;
    Vec4 _displayColor { 1.0f, 1.0f, 1.0f, 1.0f };
    const Vec4* _matrixPalette = nullptr;
    int _matrixPaletteSize = 0;
    std::uint32_t _batchId = 0;
    GLuint _vao = 0;
    GLuint _vertexBuffer = 0;
    GLuint _indexBuffer = 0;
    GLenum _primitive = GL_TRIANGLES;
    GLenum _indexFormat = GL_UNSIGNED_SHORT;
    ssize_t _indexCount = 0;
    bool _cullFaceEnabled = false;
    GLenum _cullFace = GL_BACK;
    bool _depthTestEnabled = false;
    bool _depthWriteEnabled = false;
    Mat4 _mv;
    std::uint32_t _lightMask = 0xFFFFFFFFu;
};

} // namespace calyx
