#pragma once

#include <GLES2/gl2.h>
#include <cstdint>

#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/rendering/RenderCommand.h"

namespace calyx {

class GLProgramState;

// Indexed triangles of QuadVertex records drawn with one texture, program
// state and blend function; batched by the renderer like quads. A command
// over the renderer's buffer limits (65536 vertices, 98304 indices), or one
// whose indices point past its vertices, is dropped with a log line.
class TrianglesCommand : public RenderCommand {
public:
    struct Triangles {
        const QuadVertex* verts = nullptr; // borrowed
        const unsigned short* indices = nullptr; // borrowed
        int vertCount = 0;
        int indexCount = 0;
    };

    TrianglesCommand();

    // As QuadCommand::init: the material id (same rule as quads) is
    // recomputed only when texture, program state or blend function changed.
    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
        const Triangles& triangles, const Mat4& mv);

    void useMaterial() const;

    std::uint32_t getMaterialID() const { return _materialID; }
    GLuint getTextureID() const { return _textureID; }
    const Triangles& getTriangles() const { return _triangles; }
    const QuadVertex* getVertices() const { return _triangles.verts; }
    const unsigned short* getIndices() const { return _triangles.indices; }
    int getVertexCount() const { return _triangles.vertCount; }
    int getIndexCount() const { return _triangles.indexCount; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    const Mat4& getModelView() const { return _mv; }

private:
    std::uint32_t _materialID = 0;
    GLuint _textureID = 0;
    GLProgramState* _glProgramState = nullptr; // not retained
    BlendFunc _blendType = BlendFunc::Disabled;
    Triangles _triangles;
    Mat4 _mv;
};

} // namespace calyx
