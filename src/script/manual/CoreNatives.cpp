#include "script/manual/CoreNatives.h"

#include "engine/actions/Action.h"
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

namespace {

// The engine object behind `this` as a T (class-checked), or null.
template <class T> T* thisAs(const JS::CallArgs& args)
{
    if (!args.thisv().isObject())
        return nullptr;
    return jsb::linkedAs<T>(&args.thisv().toObject());
}

bool countError(JSContext* cx, unsigned given, unsigned expected, const char* prefix = nullptr)
{
    if (prefix)
        return jsb_raise(cx, "%s : wrong number of arguments: %d, was expecting %d", prefix, static_cast<int>(given),
            static_cast<int>(expected));
    return jsb_raise(
        cx, "wrong number of arguments: %d, was expecting %d", static_cast<int>(given), static_cast<int>(expected));
}

// Runs an engine lifecycle method as called from a script override. The flag
// is consumed by the event the method would send back to the script; a node
// that sends none (made before the host existed) must not leave it set for
// the next, unrelated event.
template <class T, void (T::*Method)()> bool fromScript(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    T* object = thisAs<T>(args);
    if (!object)
        return jsb_raise(cx, "Invalid Native Object.");
    ScriptingCore* host = ScriptingCore::getInstance();
    host->setCalledFromScript(true);
    (object->*Method)();
    host->setCalledFromScript(false);
    args.rval().setUndefined();
    return true;
}

// Calls a reference-counting method on the engine object behind `this`.
template <void (calyx::Ref::*Method)()> bool onRef(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::Ref* object = thisAs<calyx::Ref>(args);
    if (!object)
        return jsb_raise(cx, "Invalid Native Object.");
    (object->*Method)();
    args.rval().setUndefined();
    return true;
}

// Two numbers, or one object read by `readOne`; the result goes to `apply`.
template <class V, class ReadOne, class Apply>
bool pairOrObject(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, ReadOne readOne, Apply apply)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::Node* node = thisAs<calyx::Node>(args);
    if (!node)
        return jsb_raise(cx, "Invalid Native Object");
    V value {};
    if (args.length() == 2) {
        double a = 0.0;
        double b = 0.0;
        const bool okA = JS::ToNumber(cx, args[0], &a);
        const bool okB = okA && JS::ToNumber(cx, args[1], &b);
        if (!okA || !okB)
            return JSB_REPORT_FAILURE(cx, native, "Error processing arguments");
        value = V(static_cast<float>(a), static_cast<float>(b));
    } else if (args.length() == 1) {
        if (!readOne(cx, args[0], &value))
            return JSB_REPORT_FAILURE(cx, native, "Error processing arguments");
    } else {
        return countError(cx, args.length(), 1);
    }
    apply(node, value);
    args.rval().setUndefined();
    return true;
}

JS::Value programObject(JSContext* cx, calyx::GLProgram* program)
{
    js_proxy* proxy = js_proxy_find_by_native(program);
    if (!proxy)
        proxy = js_get_or_create_proxy<calyx::GLProgram>(cx, program);
    return proxy && proxy->obj ? JS::ObjectValue(*proxy->obj.get()) : JS::NullValue();
}

// Both arguments as strings, for the program constructors.
bool twoStrings(JSContext* cx, const JS::CallArgs& args, std::string* first, std::string* second)
{
    if (args.length() != 2)
        return countError(cx, args.length(), 2);
    if (!jsval_to_std_string(cx, args[0], first) || !jsval_to_std_string(cx, args[1], second))
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCGLProgram_create", "Error processing arguments");
    return true;
}

// A program made from the call's vertex and fragment strings by `init`; null
// when out of memory. `autoreleased`: the frame owns it, else the script does.
template <class Init> bool createProgram(JSContext* cx, unsigned argc, JS::Value* vp, bool autoreleased, Init init)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string vertex;
    std::string fragment;
    if (!twoStrings(cx, args, &vertex, &fragment))
        return false;
    auto* program = new (std::nothrow) calyx::GLProgram();
    if (!program) {
        args.rval().setNull();
        return true;
    }
    if (autoreleased)
        program->autorelease();
    init(program, vertex, fragment);
    args.rval().set(programObject(cx, program));
    return true;
}

} // namespace

bool js_calyx_CCRef_retain(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return onRef<&calyx::Ref::retain>(cx, argc, vp);
}

bool js_calyx_CCRef_release(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return onRef<&calyx::Ref::release>(cx, argc, vp);
}

bool js_calyx_CCNode_onEnter(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return fromScript<calyx::Node, &calyx::Node::onEnter>(cx, argc, vp);
}

bool js_calyx_CCNode_onExit(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return fromScript<calyx::Node, &calyx::Node::onExit>(cx, argc, vp);
}

bool js_calyx_CCNode_onEnterTransitionDidFinish(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return fromScript<calyx::Node, &calyx::Node::onEnterTransitionDidFinish>(cx, argc, vp);
}

bool js_calyx_CCNode_onExitTransitionDidStart(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return fromScript<calyx::Node, &calyx::Node::onExitTransitionDidStart>(cx, argc, vp);
}

bool js_calyx_CCNode_init(JSContext*, unsigned argc, JS::Value* vp)
{
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

bool js_calyx_CCScene_init(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::Scene* scene = thisAs<calyx::Scene>(args);
    if (!scene)
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCScene_init", "js_calyx_Scene_init : Invalid Native Object");
    if (args.length() != 0)
        return countError(cx, args.length(), 0, "js_calyx_Scene_init");
    args.rval().setBoolean(scene->init());
    return true;
}

bool js_calyx_CCNode_setPosition(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOrObject<calyx::Vec2>(cx, argc, vp, "js_calyx_CCNode_setPosition", jsval_to_ccpoint,
        [](calyx::Node* node, const calyx::Vec2& p) { node->setPosition(p); });
}

bool js_calyx_CCNode_setContentSize(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOrObject<calyx::Size>(cx, argc, vp, "js_calyx_CCNode_setContentSize", jsval_to_size,
        [](calyx::Node* node, const calyx::Size& s) { node->setContentSize(s); });
}

bool js_calyx_CCNode_setAnchorPoint(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOrObject<calyx::Vec2>(cx, argc, vp, "js_calyx_CCNode_setAnchorPoint", jsval_to_ccpoint,
        [](calyx::Node* node, const calyx::Vec2& p) { node->setAnchorPoint(p); });
}

bool js_calyx_CCNode_setColor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::Node* node = thisAs<calyx::Node>(args);
    if (!node)
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCNode_setColor", "js_calyx_Node_setColor : Invalid Native Object");
    if (args.length() != 1)
        return countError(cx, args.length(), 1, "js_calyx_Node_setColor");
    calyx::Color3B color;
    if (!jsval_to_color3b(cx, args[0], &color))
        return JSB_REPORT_FAILURE(
            cx, "js_calyx_CCNode_setColor", "js_calyx_Node_setColor : Error processing arguments");
    node->setColor(color);
    args.rval().setUndefined();
    return true;
}

bool js_calyx_Component_onEnter(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return fromScript<calyx::Component, &calyx::Component::onEnter>(cx, argc, vp);
}

bool js_calyx_Component_onExit(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return fromScript<calyx::Component, &calyx::Component::onExit>(cx, argc, vp);
}

bool js_calyx_CCTexture2D_setTexParameters(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::Texture2D* texture = thisAs<calyx::Texture2D>(args);
    if (!texture)
        return jsb_raise(cx, "Invalid Native Object");
    if (args.length() != 4)
        return countError(cx, args.length(), 4);
    uint32_t values[4] = {};
    bool ok = true;
    for (unsigned i = 0; i < 4; ++i)
        ok &= jsval_to_uint32(cx, args[i], &values[i]);
    if (!ok)
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCTexture2D_setTexParameters", "Error processing arguments");
    const calyx::Texture2D::TexParams params = { values[0], values[1], values[2], values[3] };
    texture->setTexParameters(params);
    args.rval().setUndefined();
    return true;
}

bool js_calyx_SpriteBatchNode_getDescendants(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::SpriteBatchNode* batch = thisAs<calyx::SpriteBatchNode>(args);
    if (!batch)
        return JSB_REPORT_FAILURE(cx, "js_calyx_SpriteBatchNode_getDescendants",
            "js_calyx_SpriteBatchNode_getDescendants : Invalid Native Object");
    if (args.length() != 0)
        return countError(cx, args.length(), 0, "js_calyx_SpriteBatchNode_getDescendants");
    // A copy: making twins may run script code that changes the batch.
    const std::vector<calyx::Sprite*> sprites = batch->getDescendants();
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array) {
        JS_ClearPendingException(cx);
        args.rval().setNull();
        return true;
    }
    JS::RootedValue element(cx);
    for (size_t i = 0; i < sprites.size(); ++i) {
        element = getJSObject<calyx::Sprite>(cx, sprites[i]);
        if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), element)) {
            JS_ClearPendingException(cx);
            break;
        }
    }
    args.rval().setObject(*array);
    return true;
}

bool js_calyx_CCSprite_textureLoaded(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::Sprite* sprite = thisAs<calyx::Sprite>(args);
    if (!sprite)
        return jsb_raise(cx, "Invalid Native Object");
    args.rval().setBoolean(sprite->getTexture() != nullptr);
    return true;
}

bool js_calyx_CCGLProgram_setUniformLocationWith4f(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::GLProgram* program = thisAs<calyx::GLProgram>(args);
    if (!program)
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCGLProgram_setUniformLocationWith4f", "Invalid Native Object");
    const unsigned n = args.length();
    args.rval().setUndefined();
    // Other counts set nothing and are no error.
    if (n < 2 || n > 5)
        return true;
    int32_t location = 0;
    bool ok = jsval_to_int32(cx, args[0], &location);
    float f[4] = {};
    for (unsigned i = 1; i < n; ++i) {
        double value = 0.0;
        ok &= JS::ToNumber(cx, args[i], &value);
        f[i - 1] = static_cast<float>(value);
    }
    if (!ok)
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCGLProgram_setUniformLocationWith4f", "Error processing arguments");
    switch (n) {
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
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::GLProgram* program = thisAs<calyx::GLProgram>(args);
    if (!program)
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCGLProgram_getProgram", "Invalid Native Object");
    if (args.length() != 0)
        return countError(cx, args.length(), 0);
    args.rval().setNumber(static_cast<uint32_t>(program->getProgram()));
    return true;
}

bool js_calyx_CCGLProgram_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return createProgram(cx, argc, vp, true, [](calyx::GLProgram* program, const std::string& v, const std::string& f) {
        program->initWithFilenames(v, f);
    });
}

bool js_calyx_CCGLProgram_createWithString(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Keeps its creation reference: scripts release it.
    return createProgram(cx, argc, vp, false, [](calyx::GLProgram* program, const std::string& v, const std::string& f) {
        program->initWithByteArrays(v.c_str(), f.c_str());
    });
}

bool js_calyx_ccGLEnableVertexAttribs(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.length() != 1)
        return countError(cx, args.length(), 1);
    uint32_t mask = 0;
    if (!jsval_to_uint32(cx, args[0], &mask))
        return JSB_REPORT_FAILURE(cx, "js_calyx_ccGLEnableVertexAttribs", "Error processing arguments");
    calyx::ccGLEnableVertexAttribs(mask);
    args.rval().setNull();
    return true;
}

bool js_calyx_garbageCollect(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS_GC(cx);
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

void jsb_register_core_natives(JSContext* cx, JS::HandleObject global)
{
    const char* const caller = "jsb_register_core_natives";
    auto proto
        = [&](const char* name) { return JS::RootedObject(cx, jsb_specifics_prototype(cx, global, name, caller)); };
    auto ctor
        = [&](const char* name) { return JS::RootedObject(cx, jsb_specifics_constructor(cx, global, name, caller)); };
    static const JsbNativeRow refCounting[] = {
        { "retain", js_calyx_CCRef_retain, 0 },
        { "release", js_calyx_CCRef_release, 0 },
    };

    JS::RootedObject node = proto("Node");
    jsb_define_natives(cx, node, refCounting, kJsbPrototypeFunctionFlags);
    jsb_define_natives(cx, proto("EventListener"), refCounting, kJsbPrototypeFunctionFlags);
    jsb_define_natives(cx, proto("Touch"), refCounting, kJsbPrototypeFunctionFlags);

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
    if (program)
        jsb_define_natives(cx, ctor("GLProgram"), programCreators, kJsbStaticFunctionFlags);

    static const JsbNativeRow gc[] = { { "garbageCollect", js_calyx_garbageCollect, 1 } };
    JS::RootedValue globalValue(cx, js_evaluate_string(cx, global, "(function () { return this; })()"));
    JS::RootedObject globalObject(cx, globalValue.isObject() ? &globalValue.toObject() : global.get());
    jsb_define_natives(cx, globalObject, gc, kJsbStaticFunctionFlags);

    JS::RootedObject cc(cx);
    if (ensure_namespace_object(cx, global, "cc", &cc)) {
        static const JsbNativeRow attribs[] = { { "glEnableVertexAttribs", js_calyx_ccGLEnableVertexAttribs, 1 } };
        jsb_define_natives(cx, cc, attribs, kJsbStaticFunctionFlags);
    }

    ScriptingCore::LifecycleNatives& lifecycle = ScriptingCore::lifecycleNatives();
    lifecycle.nodeOnEnter = js_calyx_CCNode_onEnter;
    lifecycle.nodeOnExit = js_calyx_CCNode_onExit;
    lifecycle.nodeOnEnterTransitionDidFinish = js_calyx_CCNode_onEnterTransitionDidFinish;
    lifecycle.nodeOnExitTransitionDidStart = js_calyx_CCNode_onExitTransitionDidStart;
    lifecycle.componentOnEnter = js_calyx_Component_onEnter;
    lifecycle.componentOnExit = js_calyx_Component_onExit;
}
