/*
 * Fills a triangles render command from the caller's borrowed vertex and index arrays, and later
 * binds the GL state it draws with. init must run before the renderer reads the command, and
 * useMaterial binds what init stored.
 */
#include "engine/rendering/TrianglesCommand.h"

#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/QuadCommand.h"

namespace calyx {

TrianglesCommand::TrianglesCommand()
{
    _type = Type::TRIANGLES_COMMAND;
}

void TrianglesCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState,
    const BlendFunc& blendType, const Triangles& triangles, const Mat4& mv)
{
    _globalOrder = globalOrder;
    _triangles = triangles;
    // Null arrays or negative counts keep the borrowed pointers but zero both counts, so the
    // command draws nothing.
    if (!_triangles.verts || !_triangles.indices || _triangles.vertCount < 0 || _triangles.indexCount < 0) {
        _triangles.vertCount = 0;
        _triangles.indexCount = 0;
    }
    _mv = mv;
    if (_textureID != textureID || _blendType.src != blendType.src || _blendType.dst != blendType.dst
        || _glProgramState != glProgramState) {
        _textureID = textureID;
        _blendType = blendType;
        _glProgramState = glProgramState;
        // No program state, or a state with uniforms, gets material id 0.
        if (!_glProgramState || _glProgramState->getUniformCount() > 0) {
            _materialID = 0;
        } else {
            const GLProgram* program = _glProgramState->getGLProgram();
            _materialID = computeMaterialID(program ? program->getProgram() : 0, _textureID, _blendType);
        }
    }
}

void TrianglesCommand::useMaterial() const
{
    ccGLBindTexture2D(_textureID);
    ccGLBlendFunc(_blendType.src, _blendType.dst);
    if (_glProgramState)
        _glProgramState->apply(_mv);
}

} // namespace calyx
