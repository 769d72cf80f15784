#pragma once

#include <GLES2/gl2.h>

#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/rendering/RenderCommand.h"

namespace calyx {

class GLProgram;
class TextureAtlas;

// Draws a texture atlas's quads with one program, texture and blend function.
class BatchCommand : public RenderCommand {
public:
    BatchCommand();

    // Stores the command; the texture is the atlas texture's GL name, read
    // now. The atlas is not retained and must live until the frame is drawn.
    void init(float globalOrder, GLProgram* shader, const BlendFunc& blendType, TextureAtlas* textureAtlas,
        const Mat4& modelViewTransform);

    // The same for any atlas-like type: it only needs getTexture()->getName()
    // and drawQuads(), read at the call site.
    template <class Atlas>
    void init(float globalOrder, GLProgram* shader, const BlendFunc& blendType, Atlas* textureAtlas,
        const Mat4& modelViewTransform)
    {
        GLuint texture = 0;
        if (textureAtlas && textureAtlas->getTexture())
            texture = textureAtlas->getTexture()->getName();
        initWith(
            globalOrder, shader, blendType, texture, textureAtlas,
            [](void* atlas) { static_cast<Atlas*>(atlas)->drawQuads(); }, modelViewTransform);
    }

    // The form the template forwards to: `drawQuads` draws the atlas given
    // as `atlas`.
    void initWith(float globalOrder, GLProgram* shader, const BlendFunc& blendType, GLuint textureID, void* atlas,
        void (*drawQuads)(void* atlas), const Mat4& modelViewTransform);

    // Makes the program current with its built-ins for the model-view matrix,
    // binds the texture, sets the blend function and draws the atlas.
    void execute();

    GLuint getTextureID() const { return _textureID; }
    GLProgram* getShader() const { return _shader; }
    BlendFunc getBlendType() const { return _blendType; }
    const Mat4& getModelView() const { return _mv; }

private:
    GLuint _textureID = 0;
    GLProgram* _shader = nullptr; // not retained
    BlendFunc _blendType = BlendFunc::Disabled;
    void* _textureAtlas = nullptr; // not retained
    void (*_drawQuads)(void*) = nullptr;
    Mat4 _mv;
};

} // namespace calyx
