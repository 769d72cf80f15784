/*
 * Records what a batched atlas draw needs and replays it when the renderer executes the command.
 * Both init forms end in initWith, which stores a type-erased atlas pointer along with a plain
 * function that casts it back, so execute needs no atlas type. Execution runs in a fixed order:
 * program and built-in uniforms, then texture, then blend, then the quad draw.
 */
#include "engine/rendering/BatchCommand.h"

#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"

namespace calyx {

BatchCommand::BatchCommand()
{
    _type = Type::BATCH_COMMAND;
}

void BatchCommand::init(float globalOrder, GLProgram* shader, const BlendFunc& blendType, TextureAtlas* textureAtlas,
    const Mat4& modelViewTransform)
{
    // A null atlas, or an atlas without a texture, leads to binding texture 0.
    const GLuint texture = textureAtlas && textureAtlas->getTexture() ? textureAtlas->getTexture()->getName() : 0;
    initWith(
        globalOrder, shader, blendType, texture, textureAtlas,
        [](void* atlas) { static_cast<TextureAtlas*>(atlas)->drawQuads(); }, modelViewTransform);
}

void BatchCommand::initWith(float globalOrder, GLProgram* shader, const BlendFunc& blendType, GLuint textureID,
    void* atlas, void (*drawQuads)(void* atlas), const Mat4& modelViewTransform)
{
    _globalOrder = globalOrder;
    _shader = shader;
    _blendType = blendType;
    _textureID = textureID;
    _textureAtlas = atlas;
    _drawQuads = drawQuads;
    _mv = modelViewTransform;
}

void BatchCommand::execute()
{
    if (_shader) {
        _shader->use();
        _shader->setUniformsForBuiltins(_mv);
    }
    ccGLBindTexture2D(_textureID);
    ccGLBlendFunc(_blendType.src, _blendType.dst);
    // Without an atlas or a draw function, the GL state is still set but nothing is drawn.
    if (_textureAtlas && _drawQuads)
        _drawQuads(_textureAtlas);
}

} // namespace calyx
