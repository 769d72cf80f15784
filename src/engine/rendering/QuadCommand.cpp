/*
 * Sets up a QuadCommand's material and its batching key. init records the quads and matrix on
 * every call, but hashes program, texture and blend only when one of them changes. useMaterial
 * applies those three settings before the renderer draws a run.
 */
#include "engine/rendering/QuadCommand.h"

#include <xxhash.h>

#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"

namespace calyx {

std::uint32_t computeMaterialID(GLuint program, GLuint texture, const BlendFunc& blend)
{
    // The GL name and the two blend enums go in as 32-bit words, so the hash covers 16 bytes.
    const std::uint32_t words[4] = { program, texture, blend.src, blend.dst };
    return XXH32(words, sizeof words, 0);
}

QuadCommand::QuadCommand()
{
    _type = Type::QUAD_COMMAND;
}

void QuadCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
    const TexturedQuad* quads, ssize_t quadCount, const Mat4& mv)
{
    _globalOrder = globalOrder;
    // A null quad pointer or a negative count leaves nothing to draw.
    _quadsCount = quadCount > 0 && quads ? quadCount : 0;
    _quads = quads;
    _mv = mv;
    if (_textureID != textureID || _blendType.src != blendType.src || _blendType.dst != blendType.dst
        || _glProgramState != glProgramState) {
        _textureID = textureID;
        _blendType = blendType;
        _glProgramState = glProgramState;
        generateMaterialID();
    }
}

void QuadCommand::generateMaterialID()
{
    // Stored uniform values belong to the state, not to this command: such
    // commands cannot share a draw.
    if (!_glProgramState || _glProgramState->getUniformCount() > 0) {
        _materialID = 0;
        return;
    }
    const GLProgram* program = _glProgramState->getGLProgram();
    // Without a program object, the hash uses 0 in its place.
    _materialID = computeMaterialID(program ? program->getProgram() : 0, _textureID, _blendType);
}

void QuadCommand::useMaterial() const
{
    ccGLBindTexture2D(_textureID);
    ccGLBlendFunc(_blendType.src, _blendType.dst);
    if (_glProgramState)
        _glProgramState->apply(_mv);
}

} // namespace calyx
