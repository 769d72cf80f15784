#pragma once

#include <cstdint>

namespace calyx {

// A unit of drawing work handed by a node to the renderer: what to draw, with
// which material, at which global Z order. Nodes own their commands (usually
// as members) and re-initialise them each frame; the renderer only borrows
// them until the end of Renderer::render.
class RenderCommand {
public:
    enum class Type : std::int32_t {
        UNKNOWN_COMMAND = 0,
        QUAD_COMMAND = 1,
        CUSTOM_COMMAND = 2,
        BATCH_COMMAND = 3,
        GROUP_COMMAND = 4,
        MESH_COMMAND = 5,
        PRIMITIVE_COMMAND = 6,
        TRIANGLES_COMMAND = 7,
    };

    virtual ~RenderCommand() = default;

    Type getType() const { return _type; }
    float getGlobalOrder() const { return _globalOrder; }
    // A transparent command is drawn in the renderer's depth-tested pass.
    bool isTransparent() const { return _isTransparent; }
    void setTransparent(bool isTransparent) { _isTransparent = isTransparent; }

protected:
    RenderCommand() = default;

    Type _type = Type::UNKNOWN_COMMAND;
    float _globalOrder = 0.0f;
    bool _isTransparent = false;
};

} // namespace calyx
