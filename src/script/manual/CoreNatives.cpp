/*
 * Hand-written natives for the core classes: script-side reference counting, lifecycle methods
 * that script overrides call through to, node setters taking either two numbers or one object, and
 * a few texture, sprite, program and GL helpers. Each native builds a jsb::Call carrying its name
 * for failure texts and reads `this` and its arguments through it. retain and release keep a
 * per-link count of the references scripts took, so a release from script can only give back one
 * of those. jsb_register_core_natives attaches the natives to the "cc" prototypes, constructors
 * and global, and records the lifecycle natives with the host, which compares script overrides
 * with them.
 */
#include "script/manual/CoreNatives.h"

#include "engine/actions/Action.h"
#include "engine/base/Log.h"
#include "engine/core/EventListener.h"
#include "engine/core/Touch.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Texture2D.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"
#include "engine/scene/SpriteFrame.h"
#include "script/host/Binding.h"
#include "script/host/CallbackWrappers.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/SpecificsSupport.h"
#include "script/manual/TouchNatives.h"

#include <js/Array.h>

#include <new>
#include <string>

using jsb::Call;
using jsb::Report;
using jsb::Text;

namespace {

// Runs an engine lifecycle method as called from a script override. The flag
// is consumed by the event the method would send back to the script; a node
// that sends none (made before the host existed) must not leave it set for
// the next, unrelated event.
template <class T, void (T::*Method)()> bool fromScript(Call& call)
{
    // A `this` without a native object fails with the Stop text, raised as a script error;
    // arguments are not read.
    T* object = call.self<T>(Report::Raised, Text::InvalidNativeObjectStop);
    if (!object)
        return false;
    ScriptingCore* host = ScriptingCore::getInstance();
    // Set just before the call, so only the event this method sends back sees the flag.
    host->setCalledFromScript(true);
    (object->*Method)();
    host->setCalledFromScript(false);
    return call.done();
}

// Two numbers, or one object of type V; the result goes to `apply`.
template <class V, class Apply> bool pairOrObject(Call& call, Apply apply)
{
    // A missing node is raised, conversion failures below are only logged, and a wrong count is
    // raised again.
    calyx::Node* node = call.self<calyx::Node>(Report::Raised);
    if (!node)
        return false;
    // Value-initialised, so the one-object branch converts into a zeroed value.
    V value {};
    if (call.argc() == 2) {
        float a = 0.0f;
        float b = 0.0f;
        if (!call.arg(0, &a) || !call.arg(1, &b))
            return call.argumentsError(Report::Logged);
        // Example: setPosition(10, 20) builds Vec2(10, 20), and setContentSize(1, 2) builds
        // Size(1, 2).
        value = V(a, b);
    } else if (call.argc() == 1) {
        // One argument is converted whole to V by the host's converter for that type.
        if (!call.arg(0, &value))
            return call.argumentsError(Report::Logged);
    } else {
        // Any other count, zero included, reports one as the expected count, though two is
        // accepted as well.
        return call.countError(1, Report::Raised);
    }
    apply(node, value);
    return call.done();
}

// A program made from the call's vertex and fragment strings by `init`; null
// when out of memory. `autoreleased`: the frame owns it, else the script does
// (its link carries that reference as the script's own, for one "release").
template <class Init> bool createProgram(Call& call, bool autoreleased, Init init)
{
    // Exactly two strings, vertex first, then fragment: file names for create, shader code for
    // createWithString.
    if (call.argc() != 2)
        return call.countError(2, Report::Raised);
    std::string vertex;
    std::string fragment;
    if (!call.arg(0, &vertex) || !call.arg(1, &fragment))
        return call.argumentsError(Report::Logged);
    auto* program = new (std::nothrow) calyx::GLProgram();
    if (!program)
        return call.nullResult();
    // Put in the frame's pool before init runs, so in the create path the pool holds the reference
    // that new gave.
    if (autoreleased)
        program->autorelease();
    init(program, vertex, fragment);
    // Without autorelease, the reference from new is the only one and passes to the new script
    // object.
    if (!autoreleased)
        return call.resultOwned(program);
    // Finds the program's link or makes one; no link, or a link without a script object, answers
    // null.
    js_proxy* link = js_get_or_create_proxy<calyx::GLProgram>(call.cx(), program);
    if (!link || !link->obj)
        return call.nullResult();
    call.args().rval().setObject(*link->obj.get());
    return true;
}

} // namespace

bool js_calyx_CCRef_retain(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // The counting itself is in jsb_script_retain, which takes an existing Call and so can also
    // serve other natives.
    Call call(cx, argc, vp, "js_calyx_CCRef_retain");
    return jsb_script_retain(call);
}

bool js_calyx_CCRef_release(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCRef_release");
    return jsb_script_release(call);
}

bool jsb_script_retain(jsb::Call& call)
{
    // Retain and release both fail, raised, with the Stop text when `this` has no native object.
    calyx::Ref* object = call.self<calyx::Ref>(Report::Raised, Text::InvalidNativeObjectStop);
    if (!object)
        return false;
    // The engine count and the script's own count rise together; release relies on the second.
    // Example: two retains from script give scriptRetains 2, so two releases pass and a third is
    // ignored.
    object->retain();
    ++call.thisLink()->scriptRetains;
    return call.done();
}

bool jsb_script_release(jsb::Call& call)
{
    calyx::Ref* object = call.self<calyx::Ref>(Report::Raised, Text::InvalidNativeObjectStop);
    if (!object)
        return false;
    js_proxy* link = call.thisLink();
    // A reference scripts did not take belongs to the engine (the autorelease
    // pool, a parent): giving it up here would free the object under its
    // owner.
    if (link->scriptRetains == 0) {
        // Logs the native's name and the script class of `this`, then answers as success, so the
        // script sees no error.
        calyx::logMessage("%s: %s was not retained by a script; the release is ignored", call.name(),
            JS::GetClass(call.thisObject())->name);
        return call.done();
    }
    // Counted first: the last release destroys the object and its link.
    --link->scriptRetains;
    object->release();
    return call.done();
}

bool js_calyx_CCNode_onEnter(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_onEnter");
    // The four node lifecycle natives differ only in their name and the Node method that
    // fromScript runs.
    return fromScript<calyx::Node, &calyx::Node::onEnter>(call);
}

bool js_calyx_CCNode_onExit(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_onExit");
    return fromScript<calyx::Node, &calyx::Node::onExit>(call);
}

bool js_calyx_CCNode_onEnterTransitionDidFinish(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_onEnterTransitionDidFinish");
    return fromScript<calyx::Node, &calyx::Node::onEnterTransitionDidFinish>(call);
}

bool js_calyx_CCNode_onExitTransitionDidStart(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_onExitTransitionDidStart");
    return fromScript<calyx::Node, &calyx::Node::onExitTransitionDidStart>(call);
}

bool js_calyx_CCNode_init(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Reads neither `this` nor any argument, so every call succeeds without touching a node.
    Call call(cx, argc, vp, "js_calyx_CCNode_init");
    return call.done();
}

bool js_calyx_CCScene_init(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCScene_init");
    call.prefix("js_calyx_Scene_init");
    // Here and in setColor, failures use the Call's default report, unlike the natives that name
    // Report::Raised or Report::Logged.
    calyx::Scene* scene = call.self<calyx::Scene>();
    if (!scene)
        return false;
    // Zero arguments only; the answer is the boolean from Scene::init.
    if (argc != 0)
        return call.countError(0);
    return call.result(scene->init());
}

bool js_calyx_CCNode_setPosition(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_setPosition");
    // Either x and y as two numbers or one point object, applied through the lambda after
    // conversion.
    return pairOrObject<calyx::Vec2>(call, [](calyx::Node* node, const calyx::Vec2& p) { node->setPosition(p); });
}

bool js_calyx_CCNode_setContentSize(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_setContentSize");
    // Same shape as setPosition, converted to a Size: width first, then height.
    return pairOrObject<calyx::Size>(call, [](calyx::Node* node, const calyx::Size& s) { node->setContentSize(s); });
}

bool js_calyx_CCNode_setAnchorPoint(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_setAnchorPoint");
    return pairOrObject<calyx::Vec2>(call, [](calyx::Node* node, const calyx::Vec2& p) { node->setAnchorPoint(p); });
}

bool js_calyx_CCNode_setColor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_setColor");
    call.prefix("js_calyx_Node_setColor");
    calyx::Node* node = call.self<calyx::Node>();
    if (!node)
        return false;
    // Only one colour object is accepted; unlike the three setters above, there is no two-number
    // form.
    if (argc != 1)
        return call.countError(1);
    calyx::Color3B color;
    if (!call.arg(0, &color))
        return call.argumentsError();
    node->setColor(color);
    return call.done();
}

bool js_calyx_Component_onEnter(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_Component_onEnter");
    // Component's own onEnter and onExit go through fromScript the same way, but run Component's
    // methods.
    return fromScript<calyx::Component, &calyx::Component::onEnter>(call);
}

bool js_calyx_Component_onExit(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_Component_onExit");
    return fromScript<calyx::Component, &calyx::Component::onExit>(call);
}

bool js_calyx_CCTexture2D_setTexParameters(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCTexture2D_setTexParameters");
    calyx::Texture2D* texture = call.self<calyx::Texture2D>(Report::Raised);
    if (!texture)
        return false;
    // All four are required, each converted to an unsigned 32-bit value.
    if (argc != 4)
        return call.countError(4, Report::Raised);
    uint32_t values[4] = {};
    bool ok = true;
    // Every value is converted, even after one that fails.
    for (unsigned i = 0; i < 4; ++i)
        ok &= call.arg(i, &values[i]);
    if (!ok)
        return call.argumentsError(Report::Logged);
    // Filled in argument order: setTexParameters(a, b, c, d) puts a, b, c, d into the four fields
    // in turn.
    const calyx::Texture2D::TexParams params = { values[0], values[1], values[2], values[3] };
    texture->setTexParameters(params);
    return call.done();
}

bool js_calyx_SpriteBatchNode_getDescendants(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_SpriteBatchNode_getDescendants");
    // A missing `this` and a wrong count use the Call's default report.
    calyx::SpriteBatchNode* batch = call.self<calyx::SpriteBatchNode>();
    if (!batch)
        return false;
    if (argc != 0)
        return call.countError(0);
    // A copy: making twins may run script code that changes the batch.
    const std::vector<calyx::Sprite*> sprites = batch->getDescendants();
    // Starts empty and grows by index; if it cannot be made, the pending exception is dropped and
    // null is answered.
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array) {
        JS_ClearPendingException(cx);
        return call.nullResult();
    }
    JS::RootedValue element(cx);
    for (size_t i = 0; i < sprites.size(); ++i) {
        // Each sprite's script object; making one is the script code the copy above guards
        // against.
        element = getJSObject<calyx::Sprite>(cx, sprites[i]);
        // On a failed store the exception is cleared and the partly filled array is still
        // answered.
        if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), element)) {
            JS_ClearPendingException(cx);
            break;
        }
    }
    call.args().rval().setObject(*array);
    return true;
}

bool js_calyx_CCSprite_textureLoaded(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCSprite_textureLoaded");
    calyx::Sprite* sprite = call.self<calyx::Sprite>(Report::Raised);
    if (!sprite)
        return false;
    // True once the sprite has a texture; arguments are not checked.
    return call.result(sprite->getTexture() != nullptr);
}

bool js_calyx_CCGLProgram_setUniformLocationWith4f(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCGLProgram_setUniformLocationWith4f");
    // A missing `this` is only logged here, not raised.
    calyx::GLProgram* program = call.self<calyx::GLProgram>(Report::Logged);
    if (!program)
        return false;
    call.args().rval().setUndefined();
    // Other counts set nothing and are no error.
    if (argc < 2 || argc > 5)
        return true;
    int32_t location = 0;
    bool ok = call.arg(0, &location);
    // The location comes first, then up to four floats; f starts zeroed. Example: (loc, 1, 2)
    // gives argc 3 and f = {1, 2, 0, 0}, and calls the 2f setter.
    float f[4] = {};
    // Every argument is converted, even after one that fails.
    for (unsigned i = 1; i < argc; ++i)
        ok &= call.arg(i, &f[i - 1]);
    if (!ok)
        return call.argumentsError(Report::Logged);
    // The float count argc - 1 picks the setter; argc 5 falls to default, the 4f form.
    switch (argc) {
    case 2:
        program->setUniformLocationWith1f(location, f[0]);
        break;
    case 3:
        program->setUniformLocationWith2f(location, f[0], f[1]);
        break;
    case 4:
        program->setUniformLocationWith3f(location, f[0], f[1], f[2]);
        break;
    default:
        program->setUniformLocationWith4f(location, f[0], f[1], f[2], f[3]);
        break;
    }
    return true;
}

bool js_calyx_CCGLProgram_getProgram(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCGLProgram_getProgram");
    calyx::GLProgram* program = call.self<calyx::GLProgram>(Report::Logged);
    if (!program)
        return false;
    if (argc != 0)
        return call.countError(0, Report::Raised);
    // The GL program id is answered as an unsigned 32-bit number; a wrong count is raised, unlike
    // the logged missing `this`.
    return call.result(static_cast<uint32_t>(program->getProgram()));
}

bool js_calyx_CCGLProgram_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCGLProgram_create");
    // create: initialised from two files and left in the frame's pool.
    return createProgram(call, true, [](calyx::GLProgram* program, const std::string& v, const std::string& f) {
        program->initWithFilenames(v, f);
    });
}

bool js_calyx_CCGLProgram_createWithString(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Both program constructors have always logged their failures under the
    // name of "create".
    Call call(cx, argc, vp, "js_calyx_CCGLProgram_create");
    // createWithString: the shader code is passed as C strings, and the program is owned by the
    // script.
    return createProgram(call, false, [](calyx::GLProgram* program, const std::string& v, const std::string& f) {
        program->initWithByteArrays(v.c_str(), f.c_str());
    });
}

bool js_calyx_ccGLEnableVertexAttribs(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccGLEnableVertexAttribs");
    if (argc != 1)
        return call.countError(1, Report::Raised);
    uint32_t mask = 0;
    if (!call.arg(0, &mask))
        return call.argumentsError(Report::Logged);
    calyx::ccGLEnableVertexAttribs(mask);
    // Answers null after enabling the attributes named by the mask.
    return call.nullResult();
}

bool js_calyx_garbageCollect(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_garbageCollect");
    // Collects at once; arguments are ignored.
    JS_GC(cx);
    return call.done();
}

void jsb_register_core_natives(JSContext* cx, JS::HandleObject global)
{
    // Names this function in the log lines of the prototype and constructor lookups.
    const char* const caller = "jsb_register_core_natives";
    // Looks up a cc prototype by class name; a class not found gives a null object, as the
    // GLProgram check below shows.
    auto proto
        = [&](const char* name) { return JS::RootedObject(cx, jsb_specifics_prototype(cx, global, name, caller)); };
    auto ctor
        = [&](const char* name) { return JS::RootedObject(cx, jsb_specifics_constructor(cx, global, name, caller)); };
    // The same retain and release pair goes on seven prototypes: Node, EventListener, Touch,
    // GLProgram, Action, Animation and SpriteFrame.
    static const JsbNativeRow refCounting[] = {
        { "retain", js_calyx_CCRef_retain, 0 },
        { "release", js_calyx_CCRef_release, 0 },
    };

    JS::RootedObject node = proto("Node");
    jsb_define_natives(cx, node, refCounting, kJsbPrototypeFunctionFlags);
    jsb_define_natives(cx, proto("EventListener"), refCounting, kJsbPrototypeFunctionFlags);
    jsb_define_natives(cx, proto("Touch"), refCounting, kJsbPrototypeFunctionFlags);

    // EventTouch's natives are defined by the touch natives' own registration.
    jsb_register_event_touch_natives(cx, proto("EventTouch"));

    JS::RootedObject program = proto("GLProgram");
    jsb_define_natives(cx, program, refCounting, kJsbPrototypeFunctionFlags);

    // The host compares overrides with these very functions, so they are
    // defined once, on the Node prototype.
    static const JsbNativeRow nodeLifecycle[] = {
        { "onEnter", js_calyx_CCNode_onEnter, 0 },
        { "onExit", js_calyx_CCNode_onExit, 0 },
        { "onEnterTransitionDidFinish", js_calyx_CCNode_onEnterTransitionDidFinish, 0 },
        { "onExitTransitionDidStart", js_calyx_CCNode_onExitTransitionDidStart, 0 },
        { "init", js_calyx_CCNode_init, 0 },
    };
    jsb_define_natives(cx, node, nodeLifecycle, kJsbPrototypeFunctionFlags);

    static const JsbNativeRow nodeSetters[] = {
        { "setPosition", js_calyx_CCNode_setPosition, 1 },
        { "setContentSize", js_calyx_CCNode_setContentSize, 1 },
        { "setAnchorPoint", js_calyx_CCNode_setAnchorPoint, 1 },
        { "setColor", js_calyx_CCNode_setColor, 1 },
    };
    jsb_define_natives(cx, node, nodeSetters, kJsbPrototypeFunctionFlags);

    static const JsbNativeRow componentLifecycle[] = {
        { "onEnter", js_calyx_Component_onEnter, 0 },
        { "onExit", js_calyx_Component_onExit, 0 },
    };
    jsb_define_natives(cx, proto("Component"), componentLifecycle, kJsbPrototypeFunctionFlags);

    // The script name setUniformLocationF32 maps to the native that takes one to four floats.
    static const JsbNativeRow programMethods[] = {
        { "setUniformLocationF32", js_calyx_CCGLProgram_setUniformLocationWith4f, 1 },
        { "getProgram", js_calyx_CCGLProgram_getProgram, 1 },
    };
    jsb_define_natives(cx, program, programMethods, kJsbPrototypeFunctionFlags);

    static const JsbNativeRow texture[] = { { "setTexParameters", js_calyx_CCTexture2D_setTexParameters, 4 } };
    jsb_define_natives(cx, proto("Texture2D"), texture, kJsbPrototypeFunctionFlags);

    static const JsbNativeRow sprite[] = { { "textureLoaded", js_calyx_CCSprite_textureLoaded, 0 } };
    jsb_define_natives(cx, proto("Sprite"), sprite, kJsbPrototypeFunctionFlags);
    static const JsbNativeRow batch[] = { { "getDescendants", js_calyx_SpriteBatchNode_getDescendants, 0 } };
    jsb_define_natives(cx, proto("SpriteBatchNode"), batch, kJsbPrototypeFunctionFlags);

    jsb_define_natives(cx, proto("Action"), refCounting, kJsbPrototypeFunctionFlags);
    jsb_define_natives(cx, proto("Animation"), refCounting, kJsbPrototypeFunctionFlags);
    jsb_define_natives(cx, proto("SpriteFrame"), refCounting, kJsbPrototypeFunctionFlags);

    static const JsbNativeRow sceneInit[] = { { "init", js_calyx_CCScene_init, 0 } };
    jsb_define_natives(cx, proto("Scene"), sceneInit, kJsbPrototypeFunctionFlags);

    static const JsbNativeRow programCreators[] = {
        { "create", js_calyx_CCGLProgram_create, 1 },
        { "createWithString", js_calyx_CCGLProgram_createWithString, 1 },
    };
    // The static creators are added only when the GLProgram prototype was found.
    if (program)
        jsb_define_natives(cx, ctor("GLProgram"), programCreators, kJsbStaticFunctionFlags);

    static const JsbNativeRow gc[] = { { "garbageCollect", js_calyx_garbageCollect, 1 } };
    // The global object is taken as `this` of a function called plainly, falling back to `global`
    // when the evaluation gives no object.
    JS::RootedValue globalValue(cx, js_evaluate_string(cx, global, "(function () { return this; })()"));
    JS::RootedObject globalObject(cx, globalValue.isObject() ? &globalValue.toObject() : global.get());
    jsb_define_natives(cx, globalObject, gc, kJsbGlobalFunctionFlags);

    JS::RootedObject cc(cx);
    // glEnableVertexAttribs goes on the "cc" object, which is made if missing; if that fails it is
    // not defined.
    if (ensure_namespace_object(cx, global, "cc", &cc)) {
        static const JsbNativeRow attribs[] = { { "glEnableVertexAttribs", js_calyx_ccGLEnableVertexAttribs, 1 } };
        jsb_define_natives(cx, cc, attribs, kJsbStaticFunctionFlags);
    }

    // These must be the same functions defined on the prototypes above; Component's update is
    // recorded by jsb_register_component_natives.
    ScriptingCore::LifecycleNatives& lifecycle = ScriptingCore::lifecycleNatives();
    lifecycle.nodeOnEnter = js_calyx_CCNode_onEnter;
    lifecycle.nodeOnExit = js_calyx_CCNode_onExit;
    lifecycle.nodeOnEnterTransitionDidFinish = js_calyx_CCNode_onEnterTransitionDidFinish;
    lifecycle.nodeOnExitTransitionDidStart = js_calyx_CCNode_onExitTransitionDidStart;
    lifecycle.componentOnEnter = js_calyx_Component_onEnter;
    lifecycle.componentOnExit = js_calyx_Component_onExit;
}
