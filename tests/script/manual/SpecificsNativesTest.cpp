// The hand-written core natives on a real script host over the generated
// module: point math, the property-list parser, file natives, reference
// counting and the lifecycle natives that script overrides call through to,
// and what the registration defines where.

#include "engine/base/Data.h"
#include "engine/base/Log.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/GLProgram.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "script/generated/BindingsFixture.h"
#include "script/manual/SpecificsRegistration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace calyx::test {
namespace {

// Gives the generated bindings fixture the hand-written registration as well, so scripts see the
// generated classes together with the specifics natives. writeFile puts files in the game folder,
// where these tests' relative file names are looked up, and logged searches the captured log.
class SpecificsNatives : public BindingsFixture {
protected:
    // Each entry takes the context and the global object. Only the specifics registration is added
    // here.
    std::vector<void (*)(JSContext*, JS::HandleObject)> moreRegistrations() const override
    {
        return { calyx_specifics_register_all };
    }

    // Binary mode keeps bytes such as 0xff, and empty contents, exactly as given. The ofstream is
    // a temporary, so it is flushed and closed at the end of the statement, before any script
    // reads the file.
    void writeFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(game.path() + "/" + name, std::ios::binary) << bytes;
    }

    // Matches a substring rather than a whole line, so a function name can be found inside a
    // longer message. It answers false when the log is empty.
    bool logged(const std::string& line)
    {
        for (const std::string& l : log.all())
            if (l.find(line) != std::string::npos)
                return true;
        return false;
    }
};

// run answers a thrown error as its text, "Error: " followed by the message, so success and
// failure cases share one table.
struct Case {
    const char* code;
    const char* expected;
};

TEST_F(SpecificsNatives, PointMath)
{
    // Worked values: pDot gives 1*3 + 2*4 = 11, and pCross gives 1*4 - 2*3 = -2. pRotate of (1,2)
    // by (0,1) gives (1*0 - 2*1, 1*1 + 2*0) = (-2,1). Projecting (2,2) onto (1,0) gives dot 2 over
    // squared length 1, which is (2,0). Projecting onto (0,0) divides 0 by 0, hence NaN. pNeg of
    // zero yields -0, which 1/x exposes as -Infinity.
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
        // Once an operand threw, no later operand runs script code.
        { "var ran = false; try { cc.pAdd({get x() { throw new Error('first'); }},"
          " {get x() { ran = true; throw new Error('second'); }}); } catch (e) { ran + ',' + e.message }",
            "false,first" },
    };
    // Streaming the snippet into the message makes a failing row name itself.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
    // Clearing first means the search below only sees lines from this one call.
    log.clear();
    run("cc.pAdd(5, {x: 1, y: 1})");
    // An argument that cannot be converted logs the native's function name as well as throwing.
    EXPECT_TRUE(logged("Function: js_calyx_ccpAdd"));
}

TEST_F(SpecificsNatives, PlistParser)
{
    // Opens a single-quoted script string literal; parse closes it after the body with
    // "</plist>'".
    const char* head = "'<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    // The body passes through two layers of escaping, C++ and then the script string literal, so a
    // C++ "\\\"" reaches the parser as a plain quote.
    auto parse = [&](const std::string& body) {
        return run("JSON.stringify(cc.PlistParser.getInstance().parse(" + std::string(head) + body + "</plist>'))");
    };
    // JSON.stringify keeps insertion order, so the expected text also shows that dict keys keep
    // their source order n, f, t, s.
    EXPECT_EQ(parse("<dict><key>n</key><integer>5</integer><key>f</key><real>1.5</real>"
                    "<key>t</key><true/><key>s</key><string>hi</string></dict>"),
        "{\"n\":5,\"f\":1.5,\"t\":true,\"s\":\"hi\"}");
    // Nesting works in both directions: a dict inside an array and an array inside a dict.
    EXPECT_EQ(parse("<array><string>a</string><dict><key>k</key><array><false/></array></dict></array>"),
        "[\"a\",{\"k\":[false]}]");
    // Non-ASCII text comes back unchanged through the parser and JSON.stringify.
    EXPECT_EQ(parse("<dict><key>w</key><string>\u00e9t\u00e9</string></dict>"), "{\"w\":\"\u00e9t\u00e9\"}");
    // Text that JSON would not take as it stands keeps the list whole.
    EXPECT_EQ(
        parse("<dict><key>q\\\"</key><string>a\\\\b\\nc &quot;</string></dict>"), "{\"q\\\"\":\"a\\\\b\\nc \\\"\"}");
    // A date stays its text, and data is trimmed of its surrounding blanks. The integers "+7" and
    // "0x10" read as 7 and 16.
    EXPECT_EQ(parse("<dict><key>d</key><date>2020-01-01T00:00:00Z</date><key>b</key><data> AQI= </data>"
                    "<key>i</key><integer>+7</integer><key>h</key><integer>0x10</integer></dict>"),
        "{\"d\":\"2020-01-01T00:00:00Z\",\"b\":\"AQI=\",\"i\":7,\"h\":16}");
    // Integers read as the engine reads them (a leading zero is no octal
    // mark), blank text kept; integer text that is no integer gives null.
    EXPECT_EQ(parse("<array><integer>010</integer><string> </string></array>"), "[10,\" \"]");
    // One bad integer refuses the whole list. The answer is null, and the log names the offending
    // text.
    log.clear();
    EXPECT_EQ(parse("<array><integer>1e999</integer></array>"), "null");
    EXPECT_TRUE(logged("js_PlistParser_parse : <integer> \"1e999\" is not an integer"));

    // Both the empty string and a truncated list answer null. The check that follows only needs
    // the "parse error" line to appear at least once.
    log.clear();
    EXPECT_EQ(run("cc.PlistParser.getInstance().parse('')"), "null");
    EXPECT_EQ(run("cc.PlistParser.getInstance().parse('<plist><dict><key>a</key>')"), "null");
    EXPECT_TRUE(logged("js_PlistParser_parse : parse error"));
    // A missing argument throws instead of answering null.
    EXPECT_EQ(run("cc.PlistParser.getInstance().parse()"),
        "Error: js_PlistParser_parse : wrong number of arguments: 0, was expecting 1");
    // getInstance answers the same object each time.
    EXPECT_EQ(run("var p = cc.PlistParser.getInstance(); p === cc.PlistParser.getInstance()"), "true");
    // parse is reachable only on the instance, not on the prototype or the constructor.
    EXPECT_EQ(run("typeof cc.PlistParser.prototype.parse + typeof cc.PlistParser.parse"), "undefinedundefined");
}

// The file natives are checked through the engine's FileUtils against files written into the game
// folder.
TEST_F(SpecificsNatives, FileNatives)
{
    // Byte 0xff must come back as 255, which shows that the array is unsigned.
    writeFile("three.bin", std::string("\x01\x02\xff", 3));
    // An empty file fails the same way as a missing one.
    writeFile("empty.bin", "");
    run("var fu = cc.FileUtils.getInstance();");
    // A missing plist yields an empty dictionary rather than an error. getSearchPaths builds a new
    // array on each call.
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
    // Rows share the script global fu, so later rows run after earlier ones.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;

    // Search paths are engine-wide state on the FileUtils instance, so they are saved here and
    // restored further down.
    const std::vector<std::string> before = FileUtils::getInstance()->getSearchPaths();
    // The number 5 is skipped and the two strings are kept.
    run("fu.setSearchPaths(['a', 5, 'b'])");
    const std::vector<std::string> paths = FileUtils::getInstance()->getSearchPaths();
    // The two strings, as full folder paths, then the resource root the
    // engine adds.
    ASSERT_EQ(paths.size(), 3u);
    // Only the ends are compared, because the engine expands each entry to a full folder path.
    EXPECT_EQ(paths[0].substr(paths[0].size() - 2), "a/");
    EXPECT_EQ(paths[1].substr(paths[1].size() - 2), "b/");
    // The script sees the engine's list, including the added root.
    EXPECT_EQ(run("fu.getSearchPaths().length"), "3");
    FileUtils::getInstance()->setSearchPaths(before);

    // After the restore the plist is still found by its relative name. Its integer 3 comes back as
    // a script number.
    writeFile("d.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><integer>3</integer>"
        "</dict></plist>");
    EXPECT_EQ(run("JSON.stringify(fu.createDictionaryWithContentsOfFile('d.plist'))"), "{\"k\":3}");
}

// The override counts entries and calls through to the prototype's native onEnter, which must run
// exactly once per event.
TEST_F(SpecificsNatives, LifecycleOverrideCallsThroughOnce)
{
    run("var entered = 0; var n = new cc.Node(); var child = new cc.Node(); n.addChild(child);"
        "n.onEnter = function () { entered++; cc.Node.prototype.onEnter.call(this); };");
    // native looks up the engine object behind a script variable.
    Node* node = native("n");
    Node* child = native("child");
    ASSERT_TRUE(node && child);
    // An engine-side onEnter reaches the script override. The running child shows that the
    // call-through reached the engine's own onEnter.
    node->onEnter();
    EXPECT_EQ(run("entered"), "1");
    EXPECT_TRUE(node->isRunning());
    EXPECT_TRUE(child->isRunning());
    // The flag was consumed: the next event reaches the override again.
    node->onExit();
    node->onEnter();
    EXPECT_EQ(run("entered"), "2");

    // A plain object has no engine object behind it; this error text ends with a period.
    EXPECT_EQ(run("cc.Node.prototype.onEnter.call({})"), "Error: Invalid Native Object.");
    EXPECT_EQ(run("cc.Node.prototype.retain.call({})"), "Error: Invalid Native Object.");
}

TEST_F(SpecificsNatives, RetainKeepsAnObjectPastTheFrame)
{
    // The script retain is what keeps the node alive once the frame ends.
    run("var kept = new cc.Node(); kept.retain();");
    Node* kept = native("kept");
    ASSERT_NE(kept, nullptr);
    // Count now includes the autorelease pool's reference.
    const unsigned count = kept->getReferenceCount();
    // Ending the frame drains the pool, dropping exactly one reference.
    endFrame();
    EXPECT_EQ(kept->getReferenceCount(), count - 1);
    // The test's own reference keeps the node alive while the script's release is checked: count-1
    // goes to count, then back to count-1.
    kept->retain();
    run("kept.release()");
    EXPECT_EQ(kept->getReferenceCount(), count - 1);
    kept->release();
}

// setPosition accepts either two numbers or one point; a single number is a conversion error.
// setColor's messages carry the native's name, and the generic setters' messages do not.
TEST_F(SpecificsNatives, NodeSettersAndInit)
{
    run("var n = new cc.Node(); var s = new cc.Scene();");
    // Node init answers undefined, while Scene init answers true.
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
    // Rows share n and s, so state set by one row carries over to the next.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

// A script "release" may only give back what a script "retain" took: the
// engine's own reference (here the autorelease pool's) is not the script's to
// drop. Under the sanitizer build a release that got through would show as a
// use-after-free when the pool is cleared.
TEST_F(SpecificsNatives, ScriptReleaseBeyondScriptRetainsIsRefused)
{
    // Every refused release must log exactly this line.
    const char* const refused = "js_calyx_CCRef_release: Node was not retained by a script; the release is ignored";
    // Rows: a release with no retain at all; two releases on a constructed node; one retain
    // followed by two releases, where only the second is refused. Each node survives, so getTag
    // still answers -1.
    const Case refusals[] = {
        { "var made = cc.Node.create(); made.release(); made.getTag()", "-1" },
        { "var constructed = new cc.Node(); constructed.release(); constructed.release(); constructed.getTag()", "-1" },
        { "var once = new cc.Node(); once.retain(); once.release(); once.release(); once.getTag()", "-1" },
    };
    // Each row must log at least one line, and every line must be the refusal.
    for (const Case& c : refusals) {
        log.clear();
        EXPECT_EQ(run(c.code), c.expected) << c.code;
        const std::vector<std::string> lines = log.all();
        ASSERT_FALSE(lines.empty()) << c.code;
        for (const std::string& line : lines)
            EXPECT_EQ(line, refused) << c.code;
    }
    // The single remaining reference is the pool's, which the refused release left alone.
    Node* made = native("made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getReferenceCount(), 1u);
    // Draining the pool destroys the node, so the script object is left with no engine object.
    endFrame();
    EXPECT_EQ(run("made.getTag()"), "Error: js_calyx_Node_getTag : Invalid Native Object");

    // Pairs balance: each retain allows one release, the last one destroys.
    run("var kept = new cc.Node(); kept.retain(); kept.retain();");
    // After the frame, both remaining references are the script's two retains.
    Node* kept = native("kept");
    ASSERT_NE(kept, nullptr);
    endFrame();
    EXPECT_EQ(kept->getReferenceCount(), 2u);
    log.clear();
    run("kept.release()");
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    // The second release drops the last reference and destroys the node.
    EXPECT_EQ(run("kept.release(); kept.getTag()"), "Error: js_calyx_Node_getTag : Invalid Native Object");
    // With no engine object left, release throws instead of logging a refusal.
    EXPECT_EQ(run("kept.release()"), "Error: Invalid Native Object.");
    EXPECT_EQ(log.all().size(), 2u) << "only the two getTag failures";
}

// The script's retains stay with its object when the object gets a new engine
// object: a second "ctor" (bare for a node, by the class's maker for a
// sprite) and a wrapping action method. The new engine object takes them on,
// for the releases that balance them, and the old one gives them back.
// Watched through a reference of the test's own on the old object.
TEST_F(SpecificsNatives, ScriptRetainsGoWithTheirObjectToANewEngineObject)
{
    // Each row makes a retained object, then replaces its engine object.
    const struct {
        const char* make;
        const char* replace;
        unsigned wrapperHolds; // a wrapper holds the action it wraps
    } cases[] = {
        { "new cc.Node()", "a.ctor()", 0 },
        { "new cc.Sprite()", "a.ctor()", 0 },
        { "cc.MoveBy.create(1, { x: 1, y: 1 })", "a.repeatForever()", 1 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.replace + std::string(" on ") + row.make);
        // "undefined" confirms the setup ran without throwing.
        ASSERT_EQ(run(std::string("var a = ") + row.make + "; a.retain(); a.retain();"), "undefined");
        Ref* first = native<Ref>("a");
        ASSERT_NE(first, nullptr);
        // The test's reference keeps the first engine object alive after it gives back the
        // script's retains.
        first->retain();
        const unsigned held = first->getReferenceCount();
        log.clear();
        run(row.replace);
        Ref* second = native<Ref>("a");
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        // Worked example: held h becomes h-2 for ctor. For repeatForever it becomes h-1, because
        // the new wrapper holds the MoveBy it wraps.
        EXPECT_EQ(first->getReferenceCount(), held - 2 + row.wrapperHolds);
        // The pool's reference and the two retains.
        EXPECT_EQ(second->getReferenceCount(), 3u);
        // Two releases balance exactly the two retains it took over, so neither is refused.
        run("a.release(); a.release();");
        EXPECT_EQ(second->getReferenceCount(), 1u);
        EXPECT_FALSE(logged("was not retained by a script"));
        // Drops the test's own reference taken above.
        first->release();
    }
}

// `this` of the wrong kind for every converted native that reads it: another
// engine class, the file-lookup object (linked, but no Ref), a plain object,
// undefined. Each ends in the native's "Invalid Native Object" failure.
TEST_F(SpecificsNatives, HostileReceivers)
{
    // n, s and fu are receivers of the wrong class for most rows below.
    run("var n = new cc.Node(); var s = new cc.Sprite(); var fu = cc.FileUtils.getInstance();");
    const std::vector<FailureCase> cases = {
        { "cc.Node.prototype.retain.call(fu)", "Invalid Native Object.", nullptr },
        { "cc.Node.prototype.release.call(undefined)", "Invalid Native Object.", nullptr },
        { "cc.Node.prototype.onExit.call(fu)", "Invalid Native Object.", nullptr },
        { "cc.Node.prototype.setAnchorPoint.call(fu, 1, 2)", "Invalid Native Object", nullptr },
        { "cc.Node.prototype.setContentSize.call(undefined, {width: 1, height: 1})", "Invalid Native Object", nullptr },
        { "cc.Node.prototype.setColor.call(fu, {r: 1, g: 2, b: 3})", "js_calyx_Node_setColor : Invalid Native Object",
            "js_calyx_CCNode_setColor" },
        { "cc.Scene.prototype.init.call(fu)", "js_calyx_Scene_init : Invalid Native Object", "js_calyx_CCScene_init" },
        { "cc.Sprite.prototype.textureLoaded.call(n)", "Invalid Native Object", nullptr },
        { "cc.Sprite.prototype.textureLoaded.call(fu)", "Invalid Native Object", nullptr },
        { "cc.Texture2D.prototype.setTexParameters.call(s, 1, 2, 3, 4)", "Invalid Native Object", nullptr },
        { "cc.SpriteBatchNode.prototype.getDescendants.call(s)",
            "js_calyx_SpriteBatchNode_getDescendants : Invalid Native Object",
            "js_calyx_SpriteBatchNode_getDescendants" },
        { "cc.Label.prototype.setTTFConfig.call(fu, {})", "js_calyx_Label_setTTFConfig : Invalid Native Object",
            "js_calyx_Label_setTTFConfig" },
        { "fu.getSearchPaths.call(n)", "Invalid Native Object", "js_calyx_CCFileUtils_getSearchPaths" },
        { "fu.setSearchResolutionsOrder.call({}, [])", "Invalid Native Object",
            "js_calyx_CCFileUtils_setSearchResolutionsOrder" },
        { "fu.getByteArrayFromFile.call(s, 'a')", "Invalid Native Object",
            "js_calyx_CCFileUtils_getByteArrayFromFile" },
        { "fu.createDictionaryWithContentsOfFile.call(undefined, 'a')", "Invalid Native Object",
            "js_calyx_FileUtils_createDictionaryWithContentsOfFile" },
    };
    // The prefix that the hand-written natives' log lines begin with.
    expectFailures(cases, "jsb: ERROR: File ");
}

// Where the registration puts its functions and with which attributes.
TEST_F(SpecificsNatives, RegistrationAttributes)
{
    // pAdd is non-enumerable, read-only (the assignment is ignored silently) and non-configurable
    // (delete answers false). The lengths 1, 2 and 0 differ from the argument counts the calls
    // need, such as 2 for pAdd and 3 for pClamp.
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
        { "var c = Object.getOwnPropertyDescriptor(console, 'log'); [c.writable, c.configurable].join()", "true,true" },
        { "typeof garbageCollect", "function" },
        { "Object.keys(this).indexOf('garbageCollect')", "-1" },
        { "garbageCollect(); 1", "1" },
        { "cc.glEnableVertexAttribs.length", "1" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

// Adds the same specifics registration, here as the base for the GL fixture template below.
class ProgramBindingsFixture : public BindingsFixture {
protected:
    std::vector<Registration> moreRegistrations() const override { return { calyx_specifics_register_all }; }
};

// Runs on a 16 × 16 headless GL context with a director, which GLProgram needs.
class SpecificsNativesGL : public DirectorGLBindingsFixture<16, 16, ProgramBindingsFixture> {
protected:
    // Unlike SpecificsNatives::logged, this matches whole lines only.
    bool logged(const std::string& line)
    {
        const std::vector<std::string> lines = log.all();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// A program from "createWithString" keeps its creation reference for the
// script: one "release" is the script's to make, and it frees the program.
TEST_F(SpecificsNativesGL, ProgramFromSourcesIsTheScriptsToReleaseOnce)
{
    // Both sources must compile and link, which makes getProgram positive.
    run("var p = cc.GLProgram.createWithString('attribute vec4 a_position; void main() { gl_Position = a_position; }',"
        " 'void main() { gl_FragColor = vec4(1.0); }');");
    GLProgram* program = native<GLProgram>("p");
    ASSERT_NE(program, nullptr);
    // After the frame, the creation reference remains and is held for the script.
    endFrame();
    EXPECT_EQ(program->getReferenceCount(), 1u);
    EXPECT_EQ(run("p.getProgram() > 0"), "true");
    // A balanced retain and release pair leaves the program intact.
    EXPECT_EQ(run("p.retain(); p.release(); p.getProgram() > 0"), "true");
    EXPECT_EQ(program->getReferenceCount(), 1u);
    log.clear();
    // The first release frees the program. The second finds no engine object and throws.
    EXPECT_EQ(run("p.release(); p.release()"), "Error: Invalid Native Object.");
    // Releasing the creation reference is accepted, so no refusal line is logged.
    EXPECT_TRUE(log.all().empty());

    // One made from files belongs to the frame: the script has nothing to give back.
    run("var q = cc.GLProgram.create('missing.vsh', 'missing.fsh'); q.release();");
    // A program made from files is autoreleased, so its release is refused and logged.
    EXPECT_TRUE(logged("js_calyx_CCRef_release: GLProgram was not retained by a script; the release is ignored"));
    // Draining the pool frees q before the receiver checks.
    endFrame();

    run("var n = new cc.Node(); var fu = cc.FileUtils.getInstance();");
    const std::vector<FailureCase> receivers = {
        { "cc.GLProgram.prototype.release.call({})", "Invalid Native Object.", nullptr },
        { "cc.GLProgram.prototype.getProgram.call(n)", "Invalid Native Object", "js_calyx_CCGLProgram_getProgram" },
        { "cc.GLProgram.prototype.setUniformLocationF32.call(fu, 0, 1)", "Invalid Native Object",
            "js_calyx_CCGLProgram_setUniformLocationWith4f" },
    };
    expectFailures(receivers, "jsb: ERROR: File ");
}

// Installs a console object carrying marker 7 before the specifics registration runs. The test
// then shows that log is added to this object and does not replace it.
void predefineConsole(JSContext* cx, JS::HandleObject global)
{
    JS::RootedObject console(cx, JS_NewPlainObject(cx));
    JS::RootedValue marker(cx, JS::Int32Value(7));
    JS_SetProperty(cx, console, "marker", marker);
    JS::RootedValue value(cx, JS::ObjectValue(*console));
    JS_SetProperty(cx, global, "console", value);
}

// Same fixture as SpecificsNatives, with the console predefined before the specifics registration.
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

// The lines the debug console is offered, bytes and all.
std::vector<std::string>& consoleLines()
{
    // A function-local static, because the callback receives no usable context pointer and its
    // first parameter is ignored.
    static std::vector<std::string> lines;
    return lines;
}

void keepConsoleLine(void*, const char* text, size_t length)
{
    // Copies exactly length bytes, so embedded NULs survive.
    consoleLines().emplace_back(text, length);
}

TEST_F(SpecificsNatives, ConsoleLogWritesEveryCharacter)
{
    // Cleared first, because the static vector outlives each test.
    consoleLines().clear();
    setLogConsole(&keepConsoleLine, this);
    // Covers a NUL in the middle, NULs at both ends, lone surrogates and one valid pair. Each lone
    // surrogate must become EF BF BD, U+FFFD, and the pair one four-byte UTF-8 sequence. Every
    // line ends with a newline.
    run("console.log('a\\u0000b'); console.log('\\u0000ends\\u0000'); console.log('x\\ud800y\\udc00');"
        "console.log('\\ud83c\\udfae')");
    // Detached before the checks, so later logging cannot add lines.
    setLogConsole(nullptr, nullptr);
    EXPECT_EQ(consoleLines(),
        (std::vector<std::string> { std::string("a\0b\n", 4), std::string("\0ends\0\n", 7),
            "x\xef\xbf\xbdy\xef\xbf\xbd\n", "\xf0\x9f\x8e\xae\n" }));
}

} // namespace
} // namespace calyx::test
