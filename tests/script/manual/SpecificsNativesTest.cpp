// The hand-written core natives on a real script host over the generated
// module: point math, the property-list parser, file natives, reference
// counting and the lifecycle natives that script overrides call through to,
// and what the registration defines where.

#include "engine/base/Data.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "script/generated/BindingsFixture.h"
#include "script/manual/SpecificsRegistration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

class SpecificsNatives : public BindingsFixture {
protected:
    std::vector<void (*)(JSContext*, JS::HandleObject)> moreRegistrations() const override
    {
        return { calyx_specifics_register_all };
    }

    void writeFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(game.path() + "/" + name, std::ios::binary) << bytes;
    }

    bool logged(const std::string& line)
    {
        for (const std::string& l : log.all())
            if (l.find(line) != std::string::npos)
                return true;
        return false;
    }
};

struct Case {
    const char* code;
    const char* expected;
};

TEST_F(SpecificsNatives, PointMath)
{
    const Case cases[] = {
        { "JSON.stringify(cc.pAdd({x: 1, y: 2}, {x: 3, y: 4}))", "{\"x\":4,\"y\":6}" },
        { "JSON.stringify(cc.pSub({x: 1, y: 2}, {x: 3, y: 5}))", "{\"x\":-2,\"y\":-3}" },
        { "var p = cc.pNeg({x: 0, y: 0}); [1 / p.x, 1 / p.y].join()", "-Infinity,-Infinity" },
        { "JSON.stringify(cc.pMult({x: 1, y: 2}, '3'))", "{\"x\":3,\"y\":6}" },
        { "JSON.stringify(cc.pMidpoint({x: 0, y: 0}, {x: 3, y: 5}))", "{\"x\":1.5,\"y\":2.5}" },
        { "cc.pDot({x: 1, y: 2}, {x: 3, y: 4})", "11" },
        { "cc.pCross({x: 1, y: 2}, {x: 3, y: 4})", "-2" },
        { "JSON.stringify([cc.pPerp({x: 1, y: 2}), cc.pRPerp({x: 1, y: 2})])",
            "[{\"x\":-2,\"y\":1},{\"x\":2,\"y\":-1}]" },
        { "JSON.stringify(cc.pProject({x: 2, y: 2}, {x: 1, y: 0}))", "{\"x\":2,\"y\":0}" },
        { "var p = cc.pProject({x: 2, y: 2}, {x: 0, y: 0}); isNaN(p.x) && isNaN(p.y)", "true" },
        { "JSON.stringify(cc.pRotate({x: 1, y: 2}, {x: 0, y: 1}))", "{\"x\":-2,\"y\":1}" },
        { "JSON.stringify(cc.pNormalize({x: 0, y: 0}))", "{\"x\":0,\"y\":0}" },
        { "JSON.stringify(cc.pNormalize({x: 1, y: 0}))", "{\"x\":1,\"y\":0}" },
        // Single precision: 0.6f and 0.8f as doubles.
        { "var p = cc.pNormalize({x: 3, y: 4}); [p.x === Math.fround(0.6), p.y === Math.fround(0.8)].join()",
            "true,true" },
        { "JSON.stringify(cc.pClamp({x: 5, y: 5}, {x: 10, y: 0}, {x: 0, y: 10}))", "{\"x\":5,\"y\":5}" },
        { "JSON.stringify(cc.pClamp({x: -1, y: 20}, {x: 10, y: 0}, {x: 0, y: 10}))", "{\"x\":0,\"y\":10}" },
        { "[cc.pLengthSQ({x: 3, y: 4}), cc.pLength({x: 3, y: 4})].join()", "25,5" },
        { "[cc.pDistanceSQ({x: 0, y: 0}, {x: 3, y: 4}), cc.pDistance({x: 0, y: 0}, {x: 3, y: 4})].join()", "25,5" },
        { "var a = {x: 1, y: 1}; var r = cc.pAdd(a, {x: 0, y: 0}); r.x = 9; [r !== a, a.x].join()", "true,1" },
        { "cc.pAdd({x: 1, y: 1})", "Error: wrong number of arguments: 1, was expecting 2" },
        { "cc.pClamp({x: 1, y: 1}, {x: 1, y: 1})", "Error: wrong number of arguments: 2, was expecting 3" },
        { "cc.pLength()", "Error: wrong number of arguments: 0, was expecting 1" },
        { "cc.pAdd(5, {x: 1, y: 1})", "Error: Error processing arguments" },
        // The script's own error wins over the native's text.
        { "cc.pMult({x: 1, y: 1}, Symbol())", "Error: can't convert symbol to number" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
    log.clear();
    run("cc.pAdd(5, {x: 1, y: 1})");
    EXPECT_TRUE(logged("Function: js_calyx_ccpAdd"));
}

TEST_F(SpecificsNatives, PlistParser)
{
    const char* head = "'<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    auto parse = [&](const std::string& body) {
        return run("JSON.stringify(cc.PlistParser.getInstance().parse(" + std::string(head) + body + "</plist>'))");
    };
    EXPECT_EQ(parse("<dict><key>n</key><integer>5</integer><key>f</key><real>1.5</real>"
                    "<key>t</key><true/><key>s</key><string>hi</string></dict>"),
        "{\"n\":5,\"f\":1.5,\"t\":true,\"s\":\"hi\"}");
    EXPECT_EQ(parse("<array><string>a</string><dict><key>k</key><array><false/></array></dict></array>"),
        "[\"a\",{\"k\":[false]}]");
    EXPECT_EQ(parse("<dict><key>w</key><string>\u00e9t\u00e9</string></dict>"), "{\"w\":\"\u00e9t\u00e9\"}");
    // Text that JSON would not take as it stands keeps the list whole.
    EXPECT_EQ(
        parse("<dict><key>q\\\"</key><string>a\\\\b\\nc &quot;</string></dict>"), "{\"q\\\"\":\"a\\\\b\\nc \\\"\"}");
    EXPECT_EQ(parse("<dict><key>d</key><date>2020-01-01T00:00:00Z</date><key>b</key><data> AQI= </data>"
                    "<key>i</key><integer>+7</integer><key>h</key><integer>0x10</integer></dict>"),
        "{\"d\":\"2020-01-01T00:00:00Z\",\"b\":\"AQI=\",\"i\":7,\"h\":16}");

    log.clear();
    EXPECT_EQ(run("cc.PlistParser.getInstance().parse('')"), "null");
    EXPECT_EQ(run("cc.PlistParser.getInstance().parse('<plist><dict><key>a</key>')"), "null");
    EXPECT_TRUE(logged("js_PlistParser_parse : parse error"));
    EXPECT_EQ(run("cc.PlistParser.getInstance().parse()"),
        "Error: js_PlistParser_parse : wrong number of arguments: 0, was expecting 1");
    EXPECT_EQ(run("var p = cc.PlistParser.getInstance(); p === cc.PlistParser.getInstance()"), "true");
    EXPECT_EQ(run("typeof cc.PlistParser.prototype.parse + typeof cc.PlistParser.parse"), "undefinedundefined");
}

TEST_F(SpecificsNatives, FileNatives)
{
    writeFile("three.bin", std::string("\x01\x02\xff", 3));
    writeFile("empty.bin", "");
    run("var fu = cc.FileUtils.getInstance();");
    const Case cases[] = {
        { "Array.from(fu.getByteArrayFromFile('three.bin')).join()", "1,2,255" },
        { "fu.getByteArrayFromFile('three.bin') instanceof Uint8Array", "true" },
        { "fu.getByteArrayFromFile('missing.bin')", "Error: get file(missing.bin) data fails" },
        { "fu.getByteArrayFromFile('empty.bin')", "Error: get file(empty.bin) data fails" },
        { "fu.getByteArrayFromFile('a', 'b')", "Error: wrong number of arguments: 2, was expecting 1" },
        { "JSON.stringify(fu.createDictionaryWithContentsOfFile('missing.plist'))", "{}" },
        { "fu.setSearchPaths('res')", "Error: Object must be an array" },
        { "fu.getSearchPaths(1)", "Error: wrong number of arguments: 1, was expecting 0" },
        { "cc.FileUtils.prototype.getSearchPaths.call(new cc.Node())", "Error: Invalid Native Object" },
        { "fu.getSearchPaths() !== fu.getSearchPaths()", "true" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;

    const std::vector<std::string> before = FileUtils::getInstance()->getSearchPaths();
    run("fu.setSearchPaths(['a', 5, 'b'])");
    const std::vector<std::string> paths = FileUtils::getInstance()->getSearchPaths();
    // The two strings, as full folder paths, then the resource root the
    // engine adds.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].substr(paths[0].size() - 2), "a/");
    EXPECT_EQ(paths[1].substr(paths[1].size() - 2), "b/");
    EXPECT_EQ(run("fu.getSearchPaths().length"), "3");
    FileUtils::getInstance()->setSearchPaths(before);

    writeFile("d.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><integer>3</integer>"
        "</dict></plist>");
    EXPECT_EQ(run("JSON.stringify(fu.createDictionaryWithContentsOfFile('d.plist'))"), "{\"k\":3}");
}

TEST_F(SpecificsNatives, LifecycleOverrideCallsThroughOnce)
{
    run("var entered = 0; var n = new cc.Node(); var child = new cc.Node(); n.addChild(child);"
        "n.onEnter = function () { entered++; cc.Node.prototype.onEnter.call(this); };");
    Node* node = native("n");
    Node* child = native("child");
    ASSERT_TRUE(node && child);
    node->onEnter();
    EXPECT_EQ(run("entered"), "1");
    EXPECT_TRUE(node->isRunning());
    EXPECT_TRUE(child->isRunning());
    // The flag was consumed: the next event reaches the override again.
    node->onExit();
    node->onEnter();
    EXPECT_EQ(run("entered"), "2");

    EXPECT_EQ(run("cc.Node.prototype.onEnter.call({})"), "Error: Invalid Native Object.");
    EXPECT_EQ(run("cc.Node.prototype.retain.call({})"), "Error: Invalid Native Object.");
}

TEST_F(SpecificsNatives, RetainKeepsAnObjectPastTheFrame)
{
    run("var kept = new cc.Node(); kept.retain();");
    Node* kept = native("kept");
    ASSERT_NE(kept, nullptr);
    const unsigned count = kept->getReferenceCount();
    endFrame();
    EXPECT_EQ(kept->getReferenceCount(), count - 1);
    kept->retain();
    run("kept.release()");
    EXPECT_EQ(kept->getReferenceCount(), count - 1);
    kept->release();
}

TEST_F(SpecificsNatives, NodeSettersAndInit)
{
    run("var n = new cc.Node(); var s = new cc.Scene();");
    const Case cases[] = {
        { "n.setPosition(10, 20); var p = n.getPosition(); p.x + ',' + p.y", "10,20" },
        { "n.setPosition({x: 3, y: 4}); var p = n.getPosition(); p.x + ',' + p.y", "3,4" },
        { "n.setContentSize('5', '6'); var s2 = n.getContentSize(); s2.width + ',' + s2.height", "5,6" },
        { "n.setAnchorPoint(0.25, 1); n.getAnchorPoint().x", "0.25" },
        { "n.setPosition()", "Error: wrong number of arguments: 0, was expecting 1" },
        { "n.setPosition(5)", "Error: Error processing arguments" },
        { "n.setColor(1, 2)", "Error: js_calyx_Node_setColor : wrong number of arguments: 2, was expecting 1" },
        { "n.setColor(5)", "Error: js_calyx_Node_setColor : Error processing arguments" },
        { "cc.Node.prototype.setPosition.call({}, 1, 2)", "Error: Invalid Native Object" },
        { "n.init()", "undefined" },
        { "s.init()", "true" },
        { "cc.Scene.prototype.init.call(n)", "Error: js_calyx_Scene_init : Invalid Native Object" },
        { "s.init(1)", "Error: js_calyx_Scene_init : wrong number of arguments: 1, was expecting 0" },
        { "new cc.SpriteBatchNode().getDescendants().length", "0" },
        { "cc.SpriteBatchNode.prototype.getDescendants.call(n)",
            "Error: js_calyx_SpriteBatchNode_getDescendants : Invalid Native Object" },
        { "cc.Texture2D.prototype.setTexParameters.call(n, 1, 2, 3, 4)", "Error: Invalid Native Object" },
        { "new cc.Sprite().textureLoaded()", "false" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

// Where the registration puts its functions and with which attributes.
TEST_F(SpecificsNatives, RegistrationAttributes)
{
    const Case cases[] = {
        { "Object.keys(cc).indexOf('pAdd')", "-1" },
        { "cc.pAdd = 1; typeof cc.pAdd", "function" },
        { "delete cc.pAdd", "false" },
        { "cc.pAdd.length + ',' + cc.pClamp.length + ',' + cc.pSub.length", "1,2,0" },
        { "var keys = []; for (var k in new cc.Node()) keys.push(k); keys.indexOf('retain') >= 0", "true" },
        { "Object.getOwnPropertyDescriptor(cc.Node.prototype, 'retain').writable", "true" },
        { "var d = Object.getOwnPropertyDescriptor(cc.FileUtils.prototype, 'setSearchPaths');"
          "[d.enumerable, d.writable, d.configurable].join()",
            "true,true,false" },
        { "Object.getOwnPropertyDescriptor(console, 'log').writable", "false" },
        { "typeof garbageCollect", "function" },
        { "Object.keys(this).indexOf('garbageCollect')", "-1" },
        { "garbageCollect(); 1", "1" },
        { "cc.glEnableVertexAttribs.length", "1" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

void predefineConsole(JSContext* cx, JS::HandleObject global)
{
    JS::RootedObject console(cx, JS_NewPlainObject(cx));
    JS::RootedValue marker(cx, JS::Int32Value(7));
    JS_SetProperty(cx, console, "marker", marker);
    JS::RootedValue value(cx, JS::ObjectValue(*console));
    JS_SetProperty(cx, global, "console", value);
}

class SpecificsWithConsole : public SpecificsNatives {
protected:
    std::vector<void (*)(JSContext*, JS::HandleObject)> moreRegistrations() const override
    {
        return { predefineConsole, calyx_specifics_register_all };
    }
};

TEST_F(SpecificsWithConsole, LogJoinsAnExistingConsole)
{
    EXPECT_EQ(run("console.marker + ',' + typeof console.log"), "7,function");
}

} // namespace
} // namespace calyx::test
