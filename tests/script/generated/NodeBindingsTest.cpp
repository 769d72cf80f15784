// The generated node natives, driven by scripts on a real script host: the
// failure texts, overload selection, the class check on `this` and object
// arguments, constructors and script subclassing, callbacks, registration.

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Touch.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "script/generated/BindingsFixture.h"
#include "script/generated/jsb_calyx_auto.h"
#include "script/host/ScriptingCore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace calyx::test {
namespace {

class NodeBindings : public BindingsFixture { };

// Every failure text: the raised message, and whether the two log lines
// (the source line naming the native, then the message) came first.
TEST_F(NodeBindings, FailureTextsAndLogLines)
{
    run("var n = new cc.Node(); var s = new cc.Scene(); var c = new cc.Node();"
        "var throwing = { valueOf: function () { throw new Error('from valueOf'); } };"
        "var throwingText = { toString: function () { throw new Error('from valueOf'); } };");
    const std::vector<FailureCase> cases = {
        // `this` is checked before the count.
        { "cc.Node.prototype.getTag.call({})", "js_calyx_Node_getTag : Invalid Native Object", "js_calyx_Node_getTag" },
        { "cc.Node.prototype.getTag.call({}, 1)", "js_calyx_Node_getTag : Invalid Native Object",
            "js_calyx_Node_getTag" },
        { "n.getTag(1)", "js_calyx_Node_getTag : wrong number of arguments: 1, was expecting 0", nullptr },
        { "n.removeChild()", "js_calyx_Node_removeChild : wrong number of arguments: 0, was expecting 1", nullptr },
        { "n.removeChild(c, true, 3)", "js_calyx_Node_removeChild : wrong number of arguments: 3, was expecting 1",
            nullptr },
        { "n.setTag('abc')", "js_calyx_Node_setTag : Error processing arguments", "js_calyx_Node_setTag" },
        // The script's own exception wins over the native's text, which
        // goes to the log.
        { "n.setTag(throwing)", "from valueOf", "js_calyx_Node_setTag",
            "js_calyx_Node_setTag : Error processing arguments" },
        { "n.addChild(5)", "js_calyx_Node_addChild : wrong number of arguments", nullptr },
        { "n.addChild()", "js_calyx_Node_addChild : wrong number of arguments", nullptr },
        { "n.addChild({})", "Invalid Native Object", "js_calyx_Node_addChild" },
        // An unlinked object ends the call even after an earlier failure.
        { "n.reorderChild({}, 'x')", "Invalid Native Object", "js_calyx_Node_reorderChild" },
        { "n.reorderChild(5, NaN)", "js_calyx_Node_reorderChild : Error processing arguments",
            "js_calyx_Node_reorderChild" },
        { "n.getParent(1)", "js_calyx_Node_getParent : wrong number of arguments", nullptr },
        { "n.getPosition(1)", "js_calyx_Node_getPosition : wrong number of arguments", nullptr },
        { "cc.Node.create(1)", "js_calyx_Node_create : wrong number of arguments", nullptr },
        // Errors carry the native's own name, not the script name.
        { "n.setShaderProgram(null)", "js_calyx_Node_setGLProgram : Error processing arguments",
            "js_calyx_Node_setGLProgram" },
        { "n.setUserObject(null)", "js_calyx_Node_setUserObject : Error processing arguments",
            "js_calyx_Node_setUserObject" },
        // Parameters whose class no script can hold.
        { "n.setGLProgramState(5)", "js_calyx_Node_setGLProgramState : Error processing arguments",
            "js_calyx_Node_setGLProgramState" },
        { "n.setPhysicsBody(c)", "Invalid Native Object", "js_calyx_Node_setPhysicsBody" },
        { "n.visit(1, [], 0)", "js_calyx_Node_visit : wrong number of arguments", nullptr },
        { "n.draw({}, [], 0)", "Invalid Native Object", "js_calyx_Node_draw" },
        { "n.setAdditionalTransform(null)", "js_calyx_Node_setAdditionalTransform : wrong number of arguments",
            nullptr },
        { "n.removeComponent({})", "Invalid Native Object", "js_calyx_Node_removeComponent" },
        { "n.enumerateChildren(throwingText, function () {})", "from valueOf", "js_calyx_Node_enumerateChildren",
            "js_calyx_Node_enumerateChildren : Error processing arguments" },
        { "cc.Scene.create(1)", "js_calyx_Scene_create : wrong number of arguments", nullptr },
        { "cc.Scene.createWithSize()", "js_calyx_Scene_createWithSize : wrong number of arguments", nullptr },
        { "cc.Scene.createWithSize(5)", "js_calyx_Scene_createWithSize : Error processing arguments",
            "js_calyx_Scene_createWithSize" },
        { "s.initWithSize({width: 1, height: 2}, 3)",
            "js_calyx_Scene_initWithSize : wrong number of arguments: 2, was expecting 1", nullptr },
        { "s.render(5)", "js_calyx_Scene_render : Error processing arguments", "js_calyx_Scene_render" },
        { "s.render(c)", "Invalid Native Object", "js_calyx_Scene_render" },
        { "s.onProjectionChanged(5)", "js_calyx_Scene_onProjectionChanged : Error processing arguments",
            "js_calyx_Scene_onProjectionChanged" },
    };
    expectFailures(cases);
    // A parent that does not hold the node as a child: a cycle (walking up
    // the tree would never end) or a pointer the other node's end would leave
    // dangling.
    for (const char* code : { "n.setParent(n)", "n.setParent(s)" })
        EXPECT_EQ(run(code), "Error: js_calyx_Node_setParent : Error processing arguments") << code;
    // None of the failed calls changed the node.
    EXPECT_EQ(run("n.getTag() + ':' + n.getChildrenCount() + ':' + n.getParent()"), "-1:0:null");
    EXPECT_EQ(run("s.addChild(c); c.setParent(s); c.getParent() === s"), "true");
}

TEST_F(NodeBindings, ConversionsByParameterType)
{
    run("var n = new cc.Node();");
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        { "n.setTag('12'); n.getTag()", "12" },
        { "n.setTag(7.9); n.getTag()", "7" },
        { "n.setOpacity(300); n.getOpacity()", "44" },
        { "n.setOpacity(256); n.getOpacity()", "0" },
        { "n.setRotation('abc'); n.getRotation()", "NaN" },
        { "n.setRotation(null); n.getRotation()", "0" },
        { "n.setVisible(''); n.isVisible()", "false" },
        { "n.setVisible({}); n.isVisible()", "true" },
        { "n.setName(42); n.getName()", "42" },
        { "n.setCameraMask(3); n.getCameraMask()", "3" },
        { "n.setCameraMask(65537, false); n.getCameraMask()", "1" },
        { "n.setRotation(30); n.setRotationX(10); [n.getRotationX(), n.getRotationY()].join()", "10,30" },
        { "n.setVertexZ(4); n.getVertexZ() + ':' + n.getPosition3D().z", "4:4" },
        { "n.setScale(2); [n.getScaleX(), n.getScaleY(), n.getScaleZ()].join()", "2,2,2" },
        { "n.setScale(2, 3); [n.getScaleX(), n.getScaleY(), n.getScaleZ()].join()", "2,3,2" },
        { "var t = n.getNodeToWorldTransform(); Object.keys(t).sort().join()", "a,b,c,d,tx,ty" },
        { "n.getChildren().length + ':' + Array.isArray(n.getChildren())", "0:true" },
        { "n.getOnEnterCallback()", "null" },
        { "n.getPhysicsBody() + ':' + n.getGLProgramState()", "null:null" },
        { "n.isScheduled('nothing')", "false" },
        { "n.getPosition().x + ':' + n.getContentSize().width", "0:0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.expected);
    }
}

TEST_F(NodeBindings, OverloadSelection)
{
    run("var p = new cc.Node(); var a = new cc.Node(); var b = new cc.Node(); var h = new cc.Node();");
    EXPECT_EQ(run("p.addChild(a, 1, 7); p.getChildByTag(7) === a"), "true");
    EXPECT_EQ(run("p.addChild(b, 5, '9'); b.getTag() + ':' + b.getLocalZOrder()"), "9:5");
    EXPECT_EQ(run("p.addChild(h, 1, 'hero'); p.getChildByName('hero') === h && h.getTag() === -1"), "true");
    // Children come back as the script objects they were added as.
    EXPECT_EQ(run("var kids = p.getChildren(); kids.length + ':' + (kids[0] === a) + ':' + (a.getParent() === p)"),
        "3:true:true");
    EXPECT_EQ(run("p.removeChildByTag(7); p.getChildrenCount()"), "2");
    EXPECT_EQ(run("p.removeAllChildren(false); p.getChildrenCount() + ':' + b.getParent()"), "0:null");
    EXPECT_EQ(run("p.addChild(a); a.removeFromParent(); p.getChildrenCount()"), "0");

    // Object form first, then the name form: a number is a name.
    Component* named = Component::create();
    named->setName("3");
    Node* parent = native("p");
    ASSERT_NE(parent, nullptr);
    ASSERT_TRUE(parent->addComponent(named));
    EXPECT_EQ(run("p.removeComponent(3)"), "true");
    EXPECT_EQ(parent->getComponent("3"), nullptr);
    EXPECT_EQ(run("p.removeComponent('3')"), "false");

    EXPECT_EQ(run("p.setAdditionalTransform({a: 1, b: 0, c: 0, d: 1, tx: 5, ty: 0});"
                  "p.convertToWorldSpace({x: 0, y: 0}).x"),
        "5");
}

// A native applied to an object of another class fails; it never treats the
// engine object as the wrong class.
TEST_F(NodeBindings, ClassCheckOnThisAndArguments)
{
    run("var n = new cc.Node(); var s = new cc.Scene(); var touch = {};");
    Touch* touch = new Touch();
    {
        JS::RootedObject global(cx(), host->getGlobal());
        JSAutoRealm realm(cx(), global);
        JS::RootedValue value(cx());
        ASSERT_TRUE(JS_GetProperty(cx(), global, "touch", &value));
        js_proxy_link(touch, &value.toObject());
    }
    EXPECT_EQ(run("cc.Node.prototype.getTag.call(touch)"), "Error: js_calyx_Node_getTag : Invalid Native Object");
    EXPECT_EQ(run("cc.Scene.prototype.initWithSize.call(n, {width: 5, height: 5})"),
        "Error: js_calyx_Scene_initWithSize : Invalid Native Object");
    EXPECT_EQ(run("n.addChild(touch)"), "Error: Invalid Native Object");
    EXPECT_EQ(run("n.setUserObject(touch); 'stored'"), "stored"); // any engine object
    // A scene is a node: Node natives and Node arguments accept it.
    EXPECT_EQ(
        run("cc.Node.prototype.setTag.call(s, 4); n.addChild(s); s.getTag() + ':' + n.getChildrenCount()"), "4:1");
    // Subclass objects answer for their own class.
    EXPECT_EQ(run("n.getChildByTag(4) === s && s instanceof cc.Scene"), "true");
    Node* node = native("n");
    ASSERT_NE(node, nullptr);
    node->setUserObject(nullptr);
    touch->release();
}

TEST_F(NodeBindings, ConstructorsAndScriptSubclasses)
{
    // `new` links before "_ctor" runs, which gets the constructor's arguments.
    EXPECT_EQ(run("cc.Node.prototype._ctor = function (a, b) { this.setTag(a + b); };"
                  "var n = new cc.Node(2, 3); delete cc.Node.prototype._ctor;"
                  "n.getTag() + ':' + n.__nativeObj"),
        "5:true");
    // new runs no init: a scene has no size until init.
    EXPECT_EQ(run("var s = new cc.Scene(); s.getContentSize().width"), "0");
    EXPECT_EQ(run("s.initWithSize({width: 30, height: 20}) + ':' + s.getContentSize().height"), "true:20");
    EXPECT_EQ(run("cc.Scene.createWithSize({width: 7, height: 8}).getContentSize().width"), "7");
    EXPECT_EQ(run("cc.Scene.create().getPhysicsWorld()"), "null");
    EXPECT_EQ(run("cc.Node.create() instanceof cc.Node"), "true");
    EXPECT_EQ(run("var rgba = new cc.NodeRGBA(); rgba.setOpacity(10);"
                  "rgba.getOpacity() + ':' + rgba.__nativeObj + ':' + (rgba instanceof cc.Node)"),
        "10:true:true");

    // Script subclasses on plain prototypes: "ctor" of the native class.
    EXPECT_EQ(run("function Hero(tag) { cc.Node.prototype.ctor.call(this, tag); }"
                  "Hero.prototype = Object.create(cc.Node.prototype);"
                  "Hero.prototype._ctor = function (tag) { this.setTag(tag); };"
                  "Hero.prototype.describe = function () { return 'hero ' + this.getTag(); };"
                  "var hero = new Hero(9); hero.describe()"),
        "hero 9");
    EXPECT_EQ(run("function Stage() { cc.Scene.prototype.ctor.call(this); }"
                  "Stage.prototype = Object.create(cc.Scene.prototype);"
                  "var stage = new Stage(); stage.addChild(hero); hero.getParent() === stage"),
        "true");
    EXPECT_NE(native<Scene>("stage"), nullptr);

    // A second "ctor" replaces the object's engine node; it never stands for two.
    const size_t links = js_proxy_count();
    Node* first = native("hero");
    first->retain();
    EXPECT_EQ(run("cc.Node.prototype.ctor.call(hero, 4); hero.getTag() + ':' + hero.getParent()"), "4:null");
    EXPECT_EQ(js_proxy_count(), links);
    EXPECT_NE(native("hero"), first);
    EXPECT_EQ(js_proxy_find_by_native(first), nullptr);
    first->release();

    // An unretained node dies with the frame; its script object stays behind.
    run("var lonely = new cc.Node();");
    endFrame();
    EXPECT_EQ(run("lonely.getTag()"), "Error: js_calyx_Node_getTag : Invalid Native Object");
    EXPECT_EQ(run("hero.getTag()"), "Error: js_calyx_Node_getTag : Invalid Native Object");
    EXPECT_EQ(run("stage.getChildrenCount() > 0"), "Error: js_calyx_Node_getChildrenCount : Invalid Native Object");
}

// The module's abstract constructor names the class it stands for (the
// constructor called) and raises an error the script catches; nothing is
// logged.
TEST_F(NodeBindings, AbstractConstructorRaisesACatchableError)
{
    {
        JS::RootedObject global(cx(), host->getGlobal());
        JSAutoRealm realm(cx(), global);
        ASSERT_TRUE(JS_DefineFunction(cx(), global, "Abstract", js_calyx_abstract_constructor, 0, JSFUN_CONSTRUCTOR));
    }
    log.clear();
    EXPECT_EQ(run("var reached = 0; try { new Abstract(); } catch (e) { reached = e instanceof Error; } finally {"
                  " reached = reached && 'caught and finally'; } reached"),
        "caught and finally");
    EXPECT_EQ(run("new Abstract()"), abstractNewError("cc.Abstract"));
    EXPECT_EQ(run("class Sub extends cc.Action {} new Sub()"), abstractNewError("cc.Action"));
    EXPECT_TRUE(log.all().empty());
}

TEST_F(NodeBindings, Callbacks)
{
    run("var p = new cc.Node();"
        "var seen = []; p.setOnEnterCallback(function () { seen.push(this === p); });");
    Node* parent = native("p");
    ASSERT_NE(parent, nullptr);
    parent->retain();
    parent->onEnter();
    EXPECT_EQ(run("seen.join()"), "true");
    EXPECT_EQ(run("p.getOnEnterCallback()"), "null");

    // Any value is accepted; calling a non-function is a reported script error.
    EXPECT_EQ(run("p.setOnExitCallback(42)"), "undefined");
    const int errors = host->scriptErrorCount();
    parent->onExit();
    EXPECT_EQ(host->scriptErrorCount(), errors + 1);

    // enumerateChildren: the child's script object, `this` the parent, stops
    // at the first true.
    EXPECT_EQ(run("var a = new cc.Node(); var b = new cc.Node(); a.setName('x'); b.setName('x');"
                  "p.addChild(a); p.addChild(b); var visited = [];"
                  "p.enumerateChildren('x', function (child) { visited.push(child === a, this === p); return true; });"
                  "visited.join()"),
        "true,true");
    EXPECT_EQ(run("var count = 0; p.enumerateChildren('x', function () { count++; }); count"), "2");
    const int before = host->scriptErrorCount();
    EXPECT_EQ(run("p.enumerateChildren('x', function () { throw new Error('in callback'); })"), "undefined");
    EXPECT_EQ(host->scriptErrorCount(), before + 2);
    parent->release();
}

TEST_F(NodeBindings, RegistrationTablesAndRestart)
{
    EXPECT_EQ(run("[cc.Node.prototype.addChild.length, cc.Node.prototype.visit.length,"
                  " cc.Node.prototype.reorderChild.length, cc.Node.prototype.enumerateChildren.length,"
                  " cc.Scene.prototype.initWithSize.length, cc.Scene.createWithSize.length].join()"),
        "1,0,2,2,1,1");
    EXPECT_EQ(run("Object.getPrototypeOf(cc.Scene.prototype) === cc.Node.prototype &&"
                  " Object.getPrototypeOf(cc.NodeRGBA.prototype) === cc.Node.prototype &&"
                  " Object.getPrototypeOf(cc.Node.prototype) === Object.prototype"),
        "true");
    EXPECT_EQ(run("Object.keys(cc.Node.prototype).pop() + ':' + Object.keys(cc.NodeRGBA.prototype).join()"),
        "ctor:__nativeObj,ctor");
    EXPECT_EQ(
        run("typeof cc.Node.prototype.getShaderProgram + typeof cc.Node.prototype.getGLProgram"), "functionundefined");
    js_type_class* node = jsb_find_class("N5calyx4NodeE");
    js_type_class* scene = jsb_find_class("N5calyx5SceneE");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(jsb_find_class("N5calyx10__NodeRGBAE"), nullptr);
    EXPECT_EQ(node->parentProto.get(), nullptr);
    EXPECT_EQ(scene->parentProto.get(), node->proto.get());

    // A new context registers again: subclasses find the new parent prototype.
    host->createRuntimeAndContext();
    EXPECT_EQ(run("var s = new cc.Scene(); s.setTag(3); s.getTag() + ':' + (s instanceof cc.Node)"), "3:true");
}

} // namespace
} // namespace calyx::test
