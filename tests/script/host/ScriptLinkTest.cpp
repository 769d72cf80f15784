#include "HostTestSupport.h"

#include "script/host/ScriptTwins.h"

#include <algorithm>
#include <set>

using namespace calyx;
using namespace calyx::test::host;

namespace {

// A node class that no script class exposes.
class PlainNode : public Node {
public:
    static PlainNode* create()
    {
        auto* node = new PlainNode();
        node->init();
        node->autorelease();
        return node;
    }
};

class UnregisteredRef : public Ref { };

} // namespace

class ScriptLinkTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        start();
        global.emplace(cx(), host->getGlobal());
        realm.emplace(cx(), host->getGlobal());
    }
    void TearDown() override
    {
        realm.reset();
        global.reset();
        HostFixture::TearDown();
    }
    std::string classOf(JSObject* obj)
    {
        JS::RootedObject rooted(cx(), obj);
        JS::RootedValue value(cx(), JS::ObjectValue(*rooted));
        JS_SetProperty(cx(), *global, "probe", value);
        return run("Object.getPrototypeOf(probe) === cc.Scene.prototype ? 'Scene'"
                   " : Object.getPrototypeOf(probe) === cc.Node.prototype ? 'Node' : 'other'");
    }

    mozilla::Maybe<JS::RootedObject> global;
    mozilla::Maybe<JSAutoRealm> realm;
};

TEST_F(ScriptLinkTest, OneEngineObjectAlwaysAnswersTheSameScriptObjectOfItsOwnClass)
{
    Scene* scene = Scene::create();
    js_proxy* first = js_get_or_create_proxy<Node>(cx(), scene);
    ASSERT_NE(first, nullptr);
    js_proxy* second = js_get_or_create_proxy<Scene>(cx(), scene);
    EXPECT_EQ(first, second);
    EXPECT_EQ(getJSObject<Node>(cx(), scene), JS::ObjectValue(*first->obj.get()));
    EXPECT_EQ(classOf(first->obj), "Scene");

    // Its own class is not registered: the requested class is used, never an
    // intermediate one.
    PlainNode* plain = PlainNode::create();
    js_proxy* plainProxy = js_get_or_create_proxy<Node>(cx(), plain);
    ASSERT_NE(plainProxy, nullptr);
    EXPECT_EQ(classOf(plainProxy->obj), "Node");

    // Neither registered: no link and nothing made.
    auto* unknown = new UnregisteredRef();
    const size_t before = js_proxy_count();
    EXPECT_EQ(js_get_or_create_proxy<UnregisteredRef>(cx(), unknown), nullptr);
    EXPECT_EQ(getJSObject<UnregisteredRef>(cx(), unknown), JS::NullValue());
    EXPECT_EQ(js_proxy_count(), before);
    unknown->release();
    EXPECT_EQ(getJSObject<Node>(cx(), static_cast<Node*>(nullptr)), JS::NullValue());
}

TEST_F(ScriptLinkTest, ADestroyedEngineObjectLeavesAScriptObjectWhoseNativesFail)
{
    run("globalThis.n = new cc.Node(); n.retain(); globalThis.child = new cc.Node(); n.addChild(child);");
    EXPECT_EQ(run("n.getChildrenCount()"), "1");
    // The child's twin is the one the script made.
    EXPECT_EQ(run("child.getParent() === n"), "true");
    Node* node = jsb_native<Node>(object("n"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(js_proxy_find_by_native(node)->obj.get(), object("n"));

    Log log;
    run("n.release()");
    // The frame ends: the pool gives up the last reference.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(js_proxy_find_by_native(node), nullptr);
    EXPECT_EQ(run("n.getChildrenCount()"), "Error: js_calyx_Node_getChildrenCount : Invalid Native Object");
    EXPECT_TRUE(log.contains("jsb: ERROR: File"));
    // Still an ordinary object.
    EXPECT_EQ(run("n.tag = 5; n.tag"), "5");
}

TEST_F(ScriptLinkTest, ASecondCtorReplacesTheFirstLink)
{
    run("globalThis.o = {}; Object.setPrototypeOf(o, cc.Node.prototype); o.ctor();");
    Node* first = jsb_native<Node>(object("o"));
    first->retain();
    run("o.ctor()");
    Node* second = jsb_native<Node>(object("o"));
    EXPECT_NE(first, second);
    EXPECT_EQ(js_proxy_find_by_native(first), nullptr);
    // Destroying the first engine object leaves the second link alone.
    first->release();
    EXPECT_EQ(jsb_native<Node>(object("o")), second);
}

TEST_F(ScriptLinkTest, VectorsConvertToArraysOfTwinsAndBack)
{
    Vector<Node*> nodes;
    nodes.pushBack(Node::create());
    nodes.pushBack(Scene::create());
    JS::RootedValue array(cx(), ccvector_to_jsval(cx(), nodes));
    JS_SetProperty(cx(), *global, "arr", array);
    EXPECT_EQ(run("arr.length + ',' + (arr[1] instanceof cc.Scene)"), "2,true");

    run("arr.push(5, {}, cc.testScheduler(), new cc.Node());");
    Vector<Node*> back;
    EXPECT_TRUE(jsval_to_ccvector(cx(), array, &back));
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back.at(0), nodes.at(0));
    EXPECT_EQ(back.at(1), nodes.at(1));

    JS::RootedValue notArray(cx(), JS::Int32Value(3));
    EXPECT_FALSE(jsval_to_ccvector(cx(), notArray, &back));
    JS::RootedValue plain(cx(), JS::ObjectValue(*object("({length: 1, 0: 1})")));
    EXPECT_FALSE(jsval_to_ccvector(cx(), plain, &back));
}

// Links survive minor and compacting collections: objects move, lookups by
// script object and by engine object keep answering the same pairs.
TEST_F(ScriptLinkTest, HundredThousandLinksSurviveMovingCollectionsAndGoWhenDropped)
{
    constexpr int kCount = 100000;
    run("globalThis.Sub = function () { cc.Node.prototype.ctor.call(this); this.mark = 1; };"
        "Sub.prototype = Object.create(cc.Node.prototype);"
        "globalThis.all = [];"
        "for (var i = 0; i < "
        + std::to_string(kCount / 2) + "; i++) { all.push(new Sub()); all.push(new cc.Node()); }");
    ASSERT_EQ(run("all.length"), std::to_string(kCount));
    std::vector<Node*> natives;
    natives.reserve(kCount);
    {
        JS::RootedObject all(cx(), object("all"));
        JS::RootedValue element(cx());
        for (int i = 0; i < kCount; ++i) {
            ASSERT_TRUE(JS_GetElement(cx(), all, i, &element));
            natives.push_back(jsb_native<Node>(&element.toObject()));
            ASSERT_NE(natives.back(), nullptr);
        }
    }
    JS::PrepareForFullGC(cx());
    JS::NonIncrementalGC(cx(), JS::GCOptions::Shrink, JS::GCReason::API);
    JS_GC(cx());
    run("all = all.reverse();");
    JS::NonIncrementalGC(cx(), JS::GCOptions::Shrink, JS::GCReason::API);

    {
        JS::RootedObject all(cx(), object("all"));
        JS::RootedValue element(cx());
        for (int i = 0; i < kCount; ++i) {
            ASSERT_TRUE(JS_GetElement(cx(), all, kCount - 1 - i, &element));
            JSObject* obj = &element.toObject();
            ASSERT_EQ(jsb_native<Node>(obj), natives[i]) << i;
            js_proxy* proxy = js_proxy_find_by_native(natives[i]);
            ASSERT_NE(proxy, nullptr);
            ASSERT_EQ(proxy->obj.get(), obj) << i;
        }
    }
    EXPECT_EQ(run("all.every(function (n) { return n.getChildrenCount() === 0; })"), "true");

    // Dropped by both sides: the engine objects go at the end of the frame,
    // their links with them, and the collector takes the script objects.
    run("globalThis.probes = [new WeakRef(all[0]), new WeakRef(all[1]), new WeakRef(all[77777])]; all = null;");
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(js_proxy_count(), 0u);
    JS::NonIncrementalGC(cx(), JS::GCOptions::Shrink, JS::GCReason::API);
    EXPECT_EQ(run("probes.map(function (p) { return p.deref(); }).join('|')"), "||");
}

// Subclass instances are found by address between moves. After objects
// move, fresh objects that land on the old addresses are not mistaken for
// the linked ones, links made and dropped in between leave nothing behind,
// and every linked instance still reaches its own engine object.
TEST_F(ScriptLinkTest, SubclassInstancesAreFoundByAddressAcrossMovesAndReuse)
{
    constexpr int kCount = 3000;
    const std::string made = run("globalThis.Sub = function () { cc.Node.prototype.ctor.call(this); this.retain(); };"
                                 "Sub.prototype = Object.create(cc.Node.prototype);"
                                 "globalThis.subs = [];"
                                 "for (var i = 0; i < "
        + std::to_string(kCount)
        + "; i++) subs.push(new Sub());"
          "globalThis.strangersRefused = function (n) {"
          "  var refused = 0;"
          "  for (var i = 0; i < n; i++) {"
          "    try { cc.Node.prototype.getChildrenCount.call({ k: i }); } catch (e) { refused++; }"
          "  }"
          "  return refused; };"
          "globalThis.replaceEvery = function (first, step) {"
          "  for (var i = first; i < subs.length; i += step) { subs[i].release(); subs[i] = new Sub(); } };"
          "subs.every(function (s) { return s.getChildrenCount() === 0; })");
    ASSERT_EQ(made, "true");

    // The engine object each script instance reaches, by index.
    auto reached = [&] {
        std::vector<Node*> natives;
        JS::RootedObject subs(cx(), object("subs"));
        JS::RootedValue element(cx());
        for (int i = 0; i < kCount; ++i) {
            if (!JS_GetElement(cx(), subs, i, &element) || !element.isObject())
                return std::vector<Node*>();
            natives.push_back(jsb_native<Node>(&element.toObject()));
        }
        return natives;
    };
    std::vector<Node*> expected = reached();
    ASSERT_EQ(expected.size(), size_t(kCount));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        JS::PrepareForFullGC(cx());
        JS::NonIncrementalGC(cx(), JS::GCOptions::Shrink, JS::GCReason::API);
        EXPECT_EQ(run("strangersRefused(20000)"), "20000");
        EXPECT_EQ(reached(), expected);
        // Some instances replaced by new ones: the old engine objects go at
        // the end of the frame with their links, the new ones link.
        run("replaceEvery(" + std::to_string(round) + ", 7)");
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        JS_GC(cx());
        expected = reached();
        EXPECT_EQ(std::set<Node*>(expected.begin(), expected.end()).size(), size_t(kCount));
        EXPECT_EQ(std::count(expected.begin(), expected.end(), nullptr), 0);
        EXPECT_EQ(js_proxy_count(), size_t(kCount));
        EXPECT_EQ(run("subs.every(function (s) { return s.getChildrenCount() === 0; })"), "true");
    }
    run("subs.forEach(function (s) { s.release(); }); subs = null;");
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(js_proxy_count(), 0u);
}
