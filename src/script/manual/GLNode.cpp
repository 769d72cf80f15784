/*
 * Lets script code draw a node. GLNode::draw only queues a custom command. When the renderer runs
 * that command, onDraw finds the node's script object and calls its own "draw" method with the
 * visit's transform loaded on the model-view stack. Around that call, two scoped guards take a
 * snapshot of the GL state and of the director's matrix stacks when built and write it back when
 * destroyed, so whatever the script leaves behind is undone whether the call returns or throws.
 * The rest registers the script class "GLNode" on a namespace object with a constructor, a "ctor"
 * for subclasses and a static "create", each of which links a new native node to a script object.
 */
#include "script/manual/GLNode.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/Renderer.h"
#include "script/host/Binding.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptingCore.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <typeinfo>

namespace calyx {

namespace {

// The GL state the engine's state cache and renderer take for granted between
// commands. Script drawing may change any of it; it is put back afterwards so
// that the rest of the frame draws as if the script had not run.
class EngineGLState {
public:
    EngineGLState()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &_program);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &_arrayBuffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &_elementBuffer);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_framebuffer);
        glGetIntegerv(GL_VIEWPORT, _viewport);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &_activeTexture);
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &_textureUnits);
        // Only the first kMaxUnits units are saved and restored. With a driver limit of 32, units
        // 16 to 31 keep whatever the script bound.
        _textureUnits = std::min(_textureUnits, static_cast<GLint>(kMaxUnits));
        // Reading a unit's 2D binding needs that unit to be active, so the loop switches units one
        // by one.
        for (GLint unit = 0; unit < _textureUnits; ++unit) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &_textures[unit]);
        }
        // Puts back the unit that was active before the loop, so building the snapshot leaves GL
        // as it found it.
        glActiveTexture(static_cast<GLenum>(_activeTexture));
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &_attributes);
        // Clipped like the texture units: attribute indices at or above kMaxAttributes are neither
        // read nor restored.
        _attributes = std::min(_attributes, static_cast<GLint>(kMaxAttributes));
        for (GLint index = 0; index < _attributes; ++index)
            glGetVertexAttribiv(static_cast<GLuint>(index), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &_attributeEnabled[index]);
        _blend = glIsEnabled(GL_BLEND);
        // Only the RGB source and destination factors are read. The destructor gives them to
        // glBlendFunc, which sets the RGB and alpha factors alike from these two values.
        glGetIntegerv(GL_BLEND_SRC_RGB, &_blendSource);
        glGetIntegerv(GL_BLEND_DST_RGB, &_blendDestination);
        _depthTest = glIsEnabled(GL_DEPTH_TEST);
        _scissorTest = glIsEnabled(GL_SCISSOR_TEST);
        _cullFace = glIsEnabled(GL_CULL_FACE);
    }

    ~EngineGLState()
    {
        // The casts turn the GLint values that glGetIntegerv wrote back into the GLuint and GLenum
        // types the setters take.
        glUseProgram(static_cast<GLuint>(_program));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(_arrayBuffer));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(_elementBuffer));
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_framebuffer));
        glViewport(_viewport[0], _viewport[1], _viewport[2], _viewport[3]);
        // Each unit is made active in turn because glBindTexture acts only on the active unit. The
        // saved active unit is put back after the loop.
        for (GLint unit = 0; unit < _textureUnits; ++unit) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(_textures[unit]));
        }
        glActiveTexture(static_cast<GLenum>(_activeTexture));
        // Only the enabled flag of each attribute is put back, not its pointer, size or stride.
        for (GLint index = 0; index < _attributes; ++index) {
            if (_attributeEnabled[index])
                glEnableVertexAttribArray(static_cast<GLuint>(index));
            else
                glDisableVertexAttribArray(static_cast<GLuint>(index));
        }
        setEnabled(GL_BLEND, _blend);
        glBlendFunc(static_cast<GLenum>(_blendSource), static_cast<GLenum>(_blendDestination));
        setEnabled(GL_DEPTH_TEST, _depthTest);
        setEnabled(GL_SCISSOR_TEST, _scissorTest);
        setEnabled(GL_CULL_FACE, _cullFace);
    }

    EngineGLState(const EngineGLState&) = delete;
    EngineGLState& operator=(const EngineGLState&) = delete;

private:
    // These bound the arrays below. The constructor clips the driver's limits to them, so the
    // loops never index past 16 entries.
    static constexpr int kMaxUnits = 16;
    static constexpr int kMaxAttributes = 16;

    static void setEnabled(GLenum capability, GLboolean enabled)
    {
        if (enabled)
            glEnable(capability);
        else
            glDisable(capability);
    }

    GLint _program = 0;
    GLint _arrayBuffer = 0;
    GLint _elementBuffer = 0;
    GLint _framebuffer = 0;
    GLint _viewport[4] = { 0, 0, 0, 0 };
    GLint _activeTexture = GL_TEXTURE0;
    GLint _textureUnits = 0;
    GLint _textures[kMaxUnits] = {};
    GLint _attributes = 0;
    GLint _attributeEnabled[kMaxAttributes] = {};
    GLboolean _blend = GL_FALSE;
    GLint _blendSource = GL_ONE;
    GLint _blendDestination = GL_ZERO;
    GLboolean _depthTest = GL_FALSE;
    GLboolean _scissorTest = GL_FALSE;
    GLboolean _cullFace = GL_FALSE;
};

// Puts the director's matrix stacks back to the depth and top the script
// found. A "draw" that pushes a matrix and then throws (or forgets its pop)
// would otherwise leave one more matrix behind every frame, and the rest of
// the frame would draw with it. (Matrices below the top that a script popped
// come back as copies of the top.)
class DirectorMatrices {
public:
    // Built in onDraw after the model-view push and load, so the snapshot's depth counts the
    // node's own entry and its top is the node's transform.
    explicit DirectorMatrices(Director* director)
        : _director(director)
    {
        // Walks the stacks by casting 0, 1 and 2 to MatrixStackType.
        for (int i = 0; i < kStacks; ++i) {
            _depth[i] = director->getMatrixStackDepth(type(i));
            _top[i] = director->getMatrix(type(i));
        }
    }

    ~DirectorMatrices()
    {
        for (int i = 0; i < kStacks; ++i) {
            // Example: saved depth 3 and the script left depth 5, so two pops. If the script left
            // depth 1 instead, there are two pushes. Either way loadMatrix then resets the top.
            while (_director->getMatrixStackDepth(type(i)) > _depth[i])
                _director->popMatrix(type(i));
            while (_director->getMatrixStackDepth(type(i)) < _depth[i])
                _director->pushMatrix(type(i));
            // Runs after the depth repair, so the top matches the snapshot even when the script
            // loaded a different matrix without pushing.
            _director->loadMatrix(type(i), _top[i]);
        }
    }

    DirectorMatrices(const DirectorMatrices&) = delete;
    DirectorMatrices& operator=(const DirectorMatrices&) = delete;

private:
    static constexpr int kStacks = 3;
    static MatrixStackType type(int index) { return static_cast<MatrixStackType>(index); }

    Director* _director;
    size_t _depth[kStacks] = {};
    Mat4 _top[kStacks];
};

// The "draw" that script GLNodes inherit from the Node class: drawing the node
// through the renderer again, while the renderer executes its commands, would
// queue the node's command without end. Such a node counts as having no
// "draw".
bool isInheritedNodeDraw(JSContext* cx, JS::HandleValue draw)
{
    // A "draw" that is not an object is not the inherited one. onDraw then tries the call, and its
    // failure is reported there.
    if (!draw.isObject())
        return false;
    // Looks up Node's registered prototype by its C++ type name. If Node was never registered
    // there is nothing to compare with, and any "draw" counts as the script's own.
    js_type_class* node = jsb_find_class(typeid(Node).name());
    if (!node || !node->proto)
        return false;
    JS::RootedObject proto(cx, node->proto);
    JS::RootedValue nodeDraw(cx);
    // Reading the prototype's "draw" can throw (for example from a getter). The exception is
    // cleared and the method is treated as the script's own.
    if (!JS_GetProperty(cx, proto, "draw", &nodeDraw)) {
        JS_ClearPendingException(cx);
        return false;
    }
    // Compares object identity. A subclass that overrides "draw", even with a function that only
    // forwards to Node's, is still called.
    return nodeDraw.isObject() && &nodeDraw.toObject() == &draw.toObject();
}

} // namespace

void GLNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Re-initialised on every visit, so a changed global Z order takes effect in the same frame.
    _customCommand.init(getGlobalZOrder());
    // The callback reads the copies kept here; binding it once avoids a heap
    // allocation every frame.
    _drawTransform = transform;
    _drawFlags = flags;
    // The lambda captures only `this` and reads the stored transform and flags when the renderer
    // runs it, so it sees the values of the latest visit.
    if (!_customCommand.func)
        _customCommand.func = [this] { onDraw(_drawTransform, _drawFlags); };
    // The command is queued by address, so the node has to stay alive until the renderer has
    // executed it.
    renderer->addCommand(&_customCommand);
}

void GLNode::onDraw(const Mat4& transform, uint32_t)
{
    // Without a script host, context or global object there is nothing to call, and the command
    // draws nothing.
    ScriptingCore* host = ScriptingCore::peekInstance();
    if (!host || !host->getContext() || !host->getGlobal())
        return;
    JSContext* cx = host->getContext();
    JSAutoRealm realm(cx, host->getGlobal());
    // Looks up the node's script object as a Node, creating one when the node has none yet.
    js_proxy* proxy = js_get_or_create_proxy<Node>(cx, this);
    if (!proxy || !proxy->obj)
        return;
    JS::RootedObject twin(cx, proxy->obj);
    bool hasDraw = false;
    // Reached both when the lookup throws and when there is no "draw". Only the first case leaves
    // an exception pending to report.
    if (!JS_HasProperty(cx, twin, "draw", &hasDraw) || !hasDraw) {
        ScriptingCore::reportPendingException(cx);
        return;
    }
    JS::RootedValue draw(cx);
    if (!JS_GetProperty(cx, twin, "draw", &draw)) {
        ScriptingCore::reportPendingException(cx);
        return;
    }
    if (isInheritedNodeDraw(cx, draw))
        return;

    Director* director = Director::getInstance();
    // Pushed before the guards are built, so DirectorMatrices keeps this entry and the pop after
    // the inner scope removes exactly it.
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, transform);
    {
        // The guards are destroyed in reverse order (call scope, then matrices, then GL state),
        // all before the model-view pop below.
        EngineGLState engineState;
        DirectorMatrices matrices(director);
        ScriptingCore::ScriptCallScope running(host);
        JS::RootedValue thisValue(cx, JS::ObjectValue(*twin));
        JS::RootedValue result(cx);
        // Called with the script object as `this` and no arguments. The result is discarded.
        if (!JS::Call(cx, thisValue, draw, JS::HandleValueArray::empty(), &result))
            ScriptingCore::reportFailedCall(cx);
    }
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

} // namespace calyx

// --- script class -------------------------------------------------------------------

namespace {

// Uses kJsbReservedSlots reserved slots and the linked class operations; the remaining hooks are
// null.
const JSClass kGLNodeClass = {
    "GLNode",
    JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots),
    &jsb_linked_class_ops,
    nullptr,
    nullptr,
    nullptr,
};

// The only instance function is "ctor", which script subclasses call to attach a native node to
// `this`.
const JSFunctionSpec kGLNodeFunctions[] = {
    JS_FN("ctor", js_calyx_GLNode_ctor, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_FS_END,
};

const JSFunctionSpec kGLNodeStaticFunctions[] = {
    JS_FN("create", js_calyx_GLNode_create, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_FS_END,
};

// GLNode's C++ type name is the key under which the class record is stored and looked up.
const char* glNodeTypeName()
{
    return typeid(calyx::GLNode).name();
}

} // namespace

void js_calyx_GLNode_register(JSContext* cx, JS::HandleObject ns)
{
    // If Node is registered, GLNode instances inherit Node's script methods. Otherwise the
    // prototype chain starts at Object and the class is still made.
    js_type_class* node = jsb_find_class(typeid(calyx::Node).name());
    JS::RootedObject parentProto(cx, node ? node->proto.get() : nullptr);
    if (!parentProto)
        calyx::logMessage("js_calyx_GLNode_register: the Node class is not registered; GLNode derives from Object");
    JS::RootedObject proto(cx,
        JS_InitClass(cx, ns, parentProto, &kGLNodeClass, js_calyx_GLNode_constructor, 0, nullptr, kGLNodeFunctions,
            nullptr, kGLNodeStaticFunctions));
    if (!proto) {
        calyx::logMessage("js_calyx_GLNode_register: the class cannot be made");
        JS_ClearPendingException(cx);
        return;
    }
    // When registration runs again, JS_InitClass still defines the class anew, but the first
    // stored record, with its prototype, is kept.
    if (!jsb_find_class(glNodeTypeName()))
        jsb_register_class(glNodeTypeName(), &kGLNodeClass, proto, parentProto);
}

bool js_calyx_GLNode_constructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_GLNode_constructor");
    if (argc != 0)
        return call.countError(0, jsb::Report::Raised);
    js_type_class* type = jsb_find_class(glNodeTypeName());
    if (!type)
        return call.fail("GLNode is not registered", jsb::Report::Raised);
    JS::RootedObject proto(cx, jsb::prototypeForNew(call, type->proto));
    JS::RootedObject obj(cx, proto ? JS_NewObjectWithGivenProto(cx, type->jsclass, proto) : nullptr);
    if (!obj)
        return false;
    // The construction reference goes to the autorelease pool here, whereas create keeps it.
    calyx::GLNode* node = new calyx::GLNode();
    node->autorelease();
    // Linked as Node, the type onDraw passes to its proxy lookup, so onDraw finds this same
    // object.
    js_proxy_link(static_cast<calyx::Node*>(node), obj);
    call.args().rval().setObject(*obj);
    return true;
}

bool js_calyx_GLNode_ctor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_GLNode_ctor");
    JS::RootedObject thisObject(cx, call.thisObject());
    if (!thisObject)
        return false;
    calyx::GLNode* node = new calyx::GLNode();
    // `this` is the object that the script subclass has already constructed; it is linked to the
    // new node instead of a fresh object being made.
    js_proxy_relink(static_cast<calyx::Node*>(node), thisObject);
    node->autorelease();
    return call.done();
}

bool js_calyx_GLNode_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_GLNode_create");
    // The node keeps the reference it was made with: scripts release it.
    return call.resultOwned(new calyx::GLNode());
}
