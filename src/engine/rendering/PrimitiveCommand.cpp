/*
 * Draws one Primitive outside the renderer's quad and triangle batches. execute applies the
 * texture, blend and program state with the stored model-view matrix, then lets the primitive
 * issue its own GL draw.
 */
#include "engine/rendering/PrimitiveCommand.h"

#include "engine/core/Director.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Primitive.h"
#include "engine/rendering/Renderer.h"

namespace calyx {

PrimitiveCommand::PrimitiveCommand()
{
    _type = Type::PRIMITIVE_COMMAND;
}

void PrimitiveCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState,
    const BlendFunc& blendType, Primitive* primitive, const Mat4& mv)
{
    _globalOrder = globalOrder;
    _textureID = textureID;
    _glProgramState = glProgramState;
    _blendType = blendType;
    _primitive = primitive;
    _mv = mv;
}

void PrimitiveCommand::execute() const
{
    if (!_primitive || !_glProgramState)
        return;
    ccGLBindTexture2D(_textureID);
    ccGLBlendFunc(_blendType.src, _blendType.dst);
    _glProgramState->apply(_mv);
    _primitive->draw();
    // The primitive's count, whether indices or vertices, is added to the renderer's drawn
    // vertices.
    if (Renderer* renderer = Director::getInstance()->getRenderer()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(_primitive->getCount());
    }
}

} // namespace calyx
