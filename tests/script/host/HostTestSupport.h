#pragma once

// A script host for tests: a fresh host installed as the engine's script
// engine, a game folder in a temporary directory, and a few small script
// classes over real engine objects ("cc.Node", "cc.Scene", touches, events,
// the scheduler) that stand in for the generated bindings.

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Director.h"
#include "engine/core/Event.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Touch.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "script/ScriptTestSupport.h"
#include "script/host/Binding.h"
#include "script/host/CallbackWrappers.h"
#include "script/host/ScriptScheduling.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/ScheduleNatives.h"
#include "script/manual/TouchNatives.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace calyx::test::host {

// Engine log lines written while it lives.
using Log = LogCapture;

// --- the stand-in classes -------------------------------------------------------

inline const JSClass kNodeClass
    = { "Node", JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots), &jsb_linked_class_ops, nullptr, nullptr, nullptr };
inline const JSClass kSceneClass
    = { "Scene", JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots), &jsb_linked_class_ops, nullptr, nullptr, nullptr };
inline const JSClass kTouchClass
    = { "Touch", JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots), &jsb_linked_class_ops, nullptr, nullptr, nullptr };
inline const JSClass kEventClass
    = { "Event", JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots), &jsb_linked_class_ops, nullptr, nullptr, nullptr };
inline const JSClass kEventTouchClass
    = { "EventTouch", JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots), &jsb_linked_class_ops, nullptr, nullptr, nullptr };
// Without the link slot: its objects are found through the table.
inline const JSClass kSchedulerClass = { "Scheduler", 0, nullptr, nullptr, nullptr, nullptr };

// new cc.Node(), new cc.Scene(): an autoreleased engine object linked to the
// new script object.
template <class T, const JSClass* Class> bool linkedConstructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedObject obj(cx, JS_NewObjectForConstructor(cx, Class, args));
    if (!obj)
        return false;
    T* native = T::create();
    js_proxy_link(native, obj);
    args.rval().setObject(*obj);
    return true;
}
inline constexpr JSNative Node_constructor = linkedConstructor<Node, &kNodeClass>;
inline constexpr JSNative Scene_constructor = linkedConstructor<Scene, &kSceneClass>;

// "ctor": links `this` (a script subclass instance) to a new engine node.
inline bool Node_ctor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedObject obj(cx);
    if (!args.computeThis(cx, &obj))
        return false;
    Node* node = Node::create();
    js_proxy_link(node, obj);
    args.rval().setUndefined();
    return true;
}

inline bool Node_addChild(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_Node_addChild");
    Node* node = call.self<Node>();
    if (!node)
        return false;
    Node* child = call.object<Node>(0);
    if (!child)
        return call.fail(jsb::Text::InvalidNativeObject, jsb::Report::Raised);
    node->addChild(child);
    return call.done();
}

inline bool Node_getChildrenCount(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_Node_getChildrenCount");
    Node* node = call.self<Node>();
    return node && call.result(static_cast<int>(node->getChildrenCount()));
}

inline bool Node_getParent(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_Node_getParent");
    Node* node = call.self<Node>();
    return node && call.result(node->getParent());
}

inline bool Node_isRunning(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_Node_isRunning");
    Node* node = call.self<Node>();
    return node && call.result(node->isRunning());
}

template <void (Ref::*Method)()> bool Node_refCount(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_Node_refCount");
    Node* node = call.self<Node>();
    if (!node)
        return false;
    (node->*Method)();
    return call.done();
}

template <void (Node::*Method)()> bool Node_lifecycle(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_Node_lifecycle");
    Node* node = call.self<Node>();
    if (!node)
        return false;
    ScriptingCore::getInstance()->setCalledFromScript(true);
    (node->*Method)();
    return call.done();
}

// Classes whose objects only the engine makes.
inline bool noConstructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "noConstructor");
    return call.fail("no constructor", jsb::Report::Raised);
}

inline bool getScheduler(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().set(getJSObject<Scheduler>(cx, Director::getInstance()->getScheduler()));
    return true;
}

inline JSObject* defineClass(JSContext* cx, JS::HandleObject ns, JS::HandleObject parentProto, const JSClass* clasp,
    JSNative constructor, const JSFunctionSpec* functions)
{
    return JS_InitClass(
        cx, ns, parentProto, clasp, constructor ? constructor : noConstructor, 0, nullptr, functions, nullptr, nullptr);
}

// The registration the test hosts run: the stand-in classes on "cc".
inline void registerTestClasses(JSContext* cx, JS::HandleObject global)
{
    JS::RootedValue ccValue(cx);
    JS_GetProperty(cx, global, "cc", &ccValue);
    JS::RootedObject cc(cx, &ccValue.toObject());
    constexpr unsigned EP = JSPROP_ENUMERATE | JSPROP_PERMANENT;
    static const JSFunctionSpec nodeFunctions[] = {
        JS_FN("ctor", Node_ctor, 0, EP),
        JS_FN("addChild", Node_addChild, 1, EP),
        JS_FN("getChildrenCount", Node_getChildrenCount, 0, EP),
        JS_FN("getParent", Node_getParent, 0, EP),
        JS_FN("isRunning", Node_isRunning, 0, EP),
        JS_FN("retain", Node_refCount<&Ref::retain>, 0, EP),
        JS_FN("release", Node_refCount<&Ref::release>, 0, EP),
        JS_FN("onEnter", Node_lifecycle<&Node::onEnter>, 0, EP),
        JS_FN("onExit", Node_lifecycle<&Node::onExit>, 0, EP),
        JS_FS_END,
    };
    JS::RootedObject none(cx);
    JS::RootedObject nodeProto(cx, defineClass(cx, cc, none, &kNodeClass, Node_constructor, nodeFunctions));
    jsb_register_class<Node>(&kNodeClass, nodeProto, nullptr);
    JS::RootedObject sceneProto(cx, defineClass(cx, cc, nodeProto, &kSceneClass, Scene_constructor, nullptr));
    jsb_register_class<Scene>(&kSceneClass, sceneProto, nodeProto);
    JS::RootedObject touchProto(cx, defineClass(cx, cc, none, &kTouchClass, nullptr, nullptr));
    jsb_register_class<Touch>(&kTouchClass, touchProto, nullptr);
    JS::RootedObject eventProto(cx, defineClass(cx, cc, none, &kEventClass, nullptr, nullptr));
    jsb_register_class<Event>(&kEventClass, eventProto, nullptr);
    static const JSFunctionSpec eventTouchFunctions[] = {
        JS_FN("getTouches", js_calyx_EventTouch_getTouches, 0, EP),
        JS_FN("setTouches", js_calyx_EventTouch_setTouches, 1, EP),
        JS_FS_END,
    };
    JS::RootedObject eventTouchProto(
        cx, defineClass(cx, cc, eventProto, &kEventTouchClass, nullptr, eventTouchFunctions));
    jsb_register_class<EventTouch>(&kEventTouchClass, eventTouchProto, eventProto);
    JS::RootedObject schedulerProto(cx, defineClass(cx, cc, none, &kSchedulerClass, nullptr, nullptr));
    jsb_register_class<Scheduler>(&kSchedulerClass, schedulerProto, nullptr);
    jsb_register_schedule_natives(cx, nodeProto, schedulerProto);
    jsb_register_touch_delegate(cx, cc);
    JS_DefineFunction(cx, cc, "testScheduler", getScheduler, 0, 0);

    ScriptingCore::LifecycleNatives& natives = ScriptingCore::lifecycleNatives();
    natives.nodeOnEnter = Node_lifecycle<&Node::onEnter>;
    natives.nodeOnExit = Node_lifecycle<&Node::onExit>;
}

// A fresh host per test, installed as the engine's script engine before any
// node is made, over a game folder in a temporary directory.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileUtils::getInstance()->setSearchPaths({ game.path() });
        FileUtils::getInstance()->purgeCachedEntries();
        host = installScriptHost({ registerTestClasses });
    }
    void TearDown() override { uninstallScriptHost(); }

    // Makes the context (without a boot script).
    void start() { host->createRuntimeAndContext(); }
    JSContext* cx() const { return host->getContext(); }

    // Evaluates a snippet in the global realm; a thrown error is answered as
    // "Error: <message>" text and cleared.
    std::string run(const std::string& code)
    {
        const std::string answer = runSnippet(host, code);
        // Each snippet is one job: weak references it read may go afterwards.
        JS::ClearKeptObjects(cx());
        return answer;
    }

    std::string text(JS::HandleValue value) { return scriptText(cx(), value); }

    // The script object that a snippet answers (rooted by the caller).
    JSObject* object(const std::string& code)
    {
        JSContext* c = cx();
        JS::RootedObject global(c, host->getGlobal());
        JSAutoRealm realm(c, global);
        JS::RootedValue result(c);
        if (!evaluateSnippet(c, code, "test.js", &result) || !result.isObject()) {
            JS_ClearPendingException(c);
            return nullptr;
        }
        return &result.toObject();
    }

    TempDir game;
    ScriptingCore* host = nullptr;
};

} // namespace calyx::test::host
