#pragma once

#include <GLES2/gl2.h>

#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/rendering/RenderCommand.h"

namespace calyx {

class GLProgramState;
class Primitive;

// Draws one Primitive with a texture, program state and blend function.
class PrimitiveCommand : public RenderCommand {
public:
    PrimitiveCommand();

    // Neither the program state nor the primitive is retained.
    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
        Primitive* primitive, const Mat4& mv);

    // Binds, applies the program state, draws and counts the draw in the
    // director's renderer. Nothing without a primitive or program state.
    void execute() const;

    GLuint getTextureID() const { return _textureID; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    Primitive* getPrimitive() const { return _primitive; }
    const Mat4& getModelView() const { return _mv; }

private:
    GLuint _textureID = 0;
    GLProgramState* _glProgramState = nullptr;
    BlendFunc _blendType = BlendFunc::Disabled;
    Primitive* _primitive = nullptr;
    Mat4 _mv;
};

} // namespace calyx
