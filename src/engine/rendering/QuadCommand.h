#pragma once

#include <GLES2/gl2.h>
#include <cstdint>

#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/rendering/RenderCommand.h"

namespace calyx {

class GLProgramState;

// Textured quads drawn with one texture, program state and blend function.
// The renderer moves the quads to world space with the model-view matrix
// (when the command is added; see Renderer::addCommand) and draws runs of
// consecutive commands with the same non-zero material id in one call.
class QuadCommand : public RenderCommand {
public:
    QuadCommand();

    // Stores the order, quads and matrix; the material id is recomputed only
    // when texture, program state or blend function changed. The quads are
    // borrowed and must stay valid until the renderer has drawn them.
    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
        const TexturedQuad* quads, ssize_t quadCount, const Mat4& mv);

    // Binds the texture, sets the blend function and applies the program state.
    void useMaterial() const;

    // 0 means the command is never batched with its neighbours: that is the
    // case when its program state stores uniform values.
    std::uint32_t getMaterialID() const { return _materialID; }
    GLuint getTextureID() const { return _textureID; }
    const TexturedQuad* getQuads() const { return _quads; }
    ssize_t getQuadCount() const { return _quadsCount; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    const Mat4& getModelView() const { return _mv; }

private:
    void generateMaterialID();

    std::uint32_t _materialID = 0;
    GLuint _textureID = 0;
    GLProgramState* _glProgramState = nullptr; // not retained
    BlendFunc _blendType = BlendFunc::Disabled;
    const TexturedQuad* _quads = nullptr;
    ssize_t _quadsCount = 0;
    Mat4 _mv;
};

// The material id of a (program, texture, blend) triple: XXH32 with seed 0 of
// the four values as native 32-bit words in that order. Shared by the
// command kinds that batch.
std::uint32_t computeMaterialID(GLuint program, GLuint texture, const BlendFunc& blend);

} // namespace calyx
