#pragma once

#include "engine/math/Mat4.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/scene/Node.h"

#include <jsapi.h>

#include <cstdint>

namespace calyx {

class Renderer;

// A node whose drawing is written in script: at render time it calls the
// "draw" method of its script object with the node's transform loaded as the
// top of the director's model-view stack, so that the method can draw with the
// functions of the script object "gl". Main thread only.
class GLNode : public Node {
public:
    GLNode() = default;
    ~GLNode() override = default;

    using Node::draw;
    // Queues the node's custom command (at the node's global Z order) bound to
    // this frame's transform; nothing is drawn now.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // The body of the custom command: calls the script "draw" (when the script
    // object has one of its own and not the Node prototype's native one) with
    // the transform pushed on the model-view stack; pops it whatever the script
    // did. An exception thrown by the script is reported and cleared.
    void onDraw(const Mat4& transform, uint32_t flags);

private:
    CustomCommand _customCommand;
    // The transform and flags of the latest visit, read by the command.
    Mat4 _drawTransform;
    uint32_t _drawFlags = 0;
};

} // namespace calyx

// Registers the script class "GLNode" on the namespace object (normally "cc"),
// inheriting from the registered "Node" class. Called by jsb_opengl_register_all.
void js_calyx_GLNode_register(JSContext* cx, JS::HandleObject ns);

// new cc.GLNode(): no arguments ("wrong number of arguments: %d, was expecting
// %d" otherwise); an autoreleased node linked to the new object.
bool js_calyx_GLNode_constructor(JSContext* cx, unsigned argc, JS::Value* vp);
// "ctor" for script subclasses: links a new autoreleased node to `this`.
bool js_calyx_GLNode_ctor(JSContext* cx, unsigned argc, JS::Value* vp);
// cc.GLNode.create(): a node with one reference of its own (not autoreleased),
// answered as its script object.
bool js_calyx_GLNode_create(JSContext* cx, unsigned argc, JS::Value* vp);
