// The layer, menu, menu item, protected node and draw node natives, generated
// and hand-written, driven by scripts on a real script host.

#include "engine/menus/Menu.h"
#include "engine/menus/MenuItem.h"
#include "engine/menus/MenuItemToggle.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/Layer.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace calyx::test {
namespace {

// Script host fixture with no GL context or window.
class LayerBindings : public SpecificsBindingsFixture { };

TEST_F(LayerBindings, FailureTexts)
{
    // One object of each class under test. The plain node n serves as a wrong argument or wrong
    // "this".
    run("var c = {r: 255, g: 0, b: 0, a: 255}; var f = function () {};"
        "var layer = new cc.LayerColor(); var g = new cc.LayerGradient(); var mx = new cc.LayerMultiplex();"
        "var item = new cc.MenuItem(); var label = new cc.MenuItemLabel(); var sprite = new cc.MenuItemSprite();"
        "var menu = new cc.Menu(); var toggle = new cc.MenuItemToggle(); var d = new cc.DrawNode();"
        "var p = cc.ProtectedNode.create(); var n = new cc.Node();");
    // Pairs a script with the exact text its error must carry.
    struct Case {
        const char* code;
        const char* raised;
    };
    const Case cases[] = {
        { "cc.LayerColor.create(c, 100)", "js_calyx_LayerColor_create : wrong number of arguments" },
        { "layer.init(null)", "js_calyx_LayerColor_initWithColor : wrong number of arguments" },
        { "cc.LayerGradient.create(c)", "js_calyx_LayerGradient_create : wrong number of arguments" },
        { "g.initWithColor(c, c, 's')", "js_calyx_LayerGradient_initWithColor : wrong number of arguments" },
        { "g.init(1)", "js_calyx_LayerGradient_init : wrong number of arguments: 1, was expecting 0" },
        { "g.setStartOpacity('x')", "js_calyx_LayerGradient_setStartOpacity : Error processing arguments" },
        { "cc.Layer.create(1)", "js_calyx_Layer_create : wrong number of arguments" },
        { "mx.initWithArray('s')", "js_calyx_LayerMultiplex_initWithArray : Error processing arguments" },
        { "mx.addLayer(null)", "js_calyx_LayerMultiplex_addLayer : Error processing arguments" },
        { "mx.addLayer({})", "Invalid Native Object" },
        { "mx.switchTo(3)", "js_calyx_LayerMultiplex_switchTo : index out of range" },
        { "cc.LayerColor.prototype.changeWidth.call(n, 5)", "js_calyx_LayerColor_changeWidth : Invalid Native Object" },
        { "item.initWithCallback(f, 1)",
            "js_calyx_MenuItem_initWithCallback : wrong number of arguments: 2, was expecting 1" },
        { "item.initWithCallback()",
            "js_calyx_MenuItem_initWithCallback : wrong number of arguments: 0, was expecting 1" },
        { "label.initWithLabel(5, f)", "js_calyx_MenuItemLabel_initWithLabel : Error processing arguments" },
        { "label.initWithLabel({}, f)", "Invalid Native Object" },
        { "sprite.initWithNormalSprite(n, null, null, f)",
            "js_calyx_MenuItemSprite_initWithNormalSprite : Error processing arguments" },
        { "sprite.setNormalImage(null)", "js_calyx_MenuItemSprite_setNormalImage : Error processing arguments" },
        { "menu.initWithArray(item)", "js_calyx_Menu_initWithArray : Error processing arguments" },
        { "cc.MenuItemFont.setFontSize()", "js_calyx_MenuItemFont_setFontSize : wrong number of arguments" },
        { "toggle.setSelectedIndex(5)", "js_calyx_MenuItemToggle_setSelectedIndex : index out of range" },
        { "d.drawRect({x: 0, y: 0}, {x: 1, y: 1}, c, 4)", "js_calyx_DrawNode_drawRect : wrong number of arguments" },
        { "d.drawRect({x: 0, y: 0}, 5, c)", "js_calyx_DrawNode_drawRect : wrong number of arguments" },
        { "cc.DrawNode.prototype.drawPoints.call(d, [{x: 0, y: 0}], 1, c)", "Invalid Native Object" },
        { "d.drawPoints(5, 1, c)", "js_calyx_DrawNode_drawPoints : Error processing arguments" },
        { "d.drawQuadBezier({x: 0, y: 0}, {x: 1, y: 1}, {x: 2, y: 0}, 'abc', c)",
            "js_calyx_DrawNode_drawQuadBezier : Error processing arguments" },
        { "d.onDraw(5, 0)", "js_calyx_DrawNode_onDraw : Error processing arguments" },
        { "cc.DrawNode.prototype.clear.call({})", "js_calyx_DrawNode_clear : Invalid Native Object" },
        { "cc.DrawNode.create(1)", "js_calyx_DrawNode_create : wrong number of arguments" },
        { "p.addProtectedChild(null)", "js_calyx_ProtectedNode_addProtectedChild : wrong number of arguments" },
        { "p.removeProtectedChild(n, 1, 2)",
            "js_calyx_ProtectedNode_removeProtectedChild : wrong number of arguments: 3, was expecting 1" },
        // The hand-written natives.
        { "d.drawPoly({}, c, 1, c)", "Vertex should be anArray object" },
        { "d.drawPoly([], c, 1)", "wrong number of arguments: 3, was expecting 4" },
        { "item.setCallback(undefined)", "The callback function is undefined." },
        { "item.setCallback(f, 1, 2)", "wrong number of arguments: 3, was expecting 1 or 2" },
        { "cc.MenuItem.create()", "wrong number of arguments" },
        { "cc.MenuItemSprite.create(n, n, 7)", "Invalid Native Object" },
        { "cc.MenuItemSprite.create(n)", "Invalid number of arguments. Expecting: 2 <= args <= 5" },
        { "cc.MenuItemFont.create()", "wrong number of arguments: 0, was expecting 1 or 2 or 3" },
        { "cc.Menu._create(item, 5)", "Invalid Native Object" },
        { "cc.Menu._create(n)", "Invalid Native Object" },
        { "cc.MenuItemToggle._create()", "wrong number of arguments" },
        { "cc.Layer.prototype.init.call({})", "js_calyx_CCLayer_init : Invalid Native Object" },
        { "cc.Layer.prototype.init.call(new cc.Layer(), 1)",
            "js_calyx_CCLayer_init : wrong number of arguments: 1, was expecting 0" },
    };
    // The run result must equal "Error: " followed by the expected text exactly. On a mismatch the
    // failing script is printed.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), std::string("Error: ") + c.raised) << c.code;
}

TEST_F(LayerBindings, LayerValues)
{
    // The opacity comes from the colour's alpha of 255, and the content size from the 100 x 50
    // arguments.
    EXPECT_EQ(run("var l = cc.LayerColor.create({r: 255, g: 0, b: 0, a: 255}, 100, 50);"
                  "[l.getContentSize().width, l.getContentSize().height, l.getColor().r, l.getOpacity()].join()"),
        "100,50,255,255");
    // The default gradient vector is (0, -1). Opacities keep only the low byte: 256 reads as 0,
    // and 300 reads as 300 - 256 = 44.
    EXPECT_EQ(run("var g = cc.LayerGradient.create({r: 0, g: 0, b: 0, a: 255}, {r: 9, g: 9, b: 9, a: 255});"
                  "var v = g.getVector(); g.setStartOpacity(256); var a = g.getStartOpacity();"
                  "g.setEndOpacity(300); [v.x, v.y, a, g.getEndOpacity()].join()"),
        "0,-1,0,44");
    // Script truthiness again: '' turns interpolation off and '0' turns it on.
    EXPECT_EQ(run("g.setCompressedInterpolation(''); var off = g.isCompressedInterpolation();"
                  "g.setCompressedInterpolation('0'); [off, g.isCompressedInterpolation()].join()"),
        "false,true");
    // The entries 5, null and {} are not layers and are skipped without failing the call. Only the
    // first layer, a, becomes a child.
    EXPECT_EQ(run("var a = new cc.Layer(), b = new cc.Layer(), m = new cc.LayerMultiplex();"
                  "[m.initWithArray([a, 5, null, {}, b]), m.getChildrenCount(), a.getParent() === m].join()"),
        "true,1,true");
    // switchTo(1) reaches b, which shows the skipped entries took no index. a loses its parent
    // (null joins as empty) and b becomes the child.
    EXPECT_EQ(run("m.switchTo(1); [a.getParent(), b.getParent() === m].join()"), ",true");
    // The variadic create skips the non-layer 5 and still returns a multiplex.
    EXPECT_EQ(run("cc.LayerMultiplex.create(a, 5, b) instanceof cc.LayerMultiplex"), "true");
    // "init" of a layer runs the engine object's own init.
    EXPECT_EQ(run("new cc.Layer().init()"), "true");
}

// Director and GL fixture with a 48 x 32 window, so layer sizes can be checked against it.
class LayerWindowBindings : public DirectorGLBindingsFixture<48, 32, SpecificsBindingsFixture> { };

// `new` makes what create() makes: every layer has the window's size at
// once, and an init called after keeps it.
TEST_F(LayerWindowBindings, NewMakesWhatCreateMakesAndInitKeepsTheWindowSize)
{
    // init is called only where a layer has one. The widths are collected before and after, and
    // all must be 48.
    EXPECT_EQ(run("var fresh = [new cc.Layer(), new cc.LayerColor(), new cc.LayerGradient(), new cc.LayerRGBA(),"
                  "  new cc.LayerMultiplex()];"
                  "var widths = fresh.map(function (l) { return l.getContentSize().width; });"
                  "fresh.forEach(function (l) { if (l.init) l.init(); });"
                  "[widths.join(' '), fresh.map(function (l) { return l.getContentSize().width; }).join(' ')].join()"),
        "48 48 48 48 48,48 48 48 48 48");
}

TEST_F(LayerBindings, ItemCallbacksSeeTheItem)
{
    // The first activate, with no callback set, records nothing. The callback then runs with
    // "this" set to the item and the item as its only argument.
    EXPECT_EQ(run("var item = new cc.MenuItem(); var calls = [];"
                  "item.activate();"
                  "var ok = item.initWithCallback(function (sender) {"
                  "  calls.push([this === item, sender === item, arguments.length].join('/')); });"
                  "item.activate(); [ok, calls.join()].join(' ')"),
        "true true/true/1");
    // A callback that replaces itself while it runs; a disabled item calls nothing.
    EXPECT_EQ(run("calls = []; item.initWithCallback(function () { calls.push('f');"
                  "  item.initWithCallback(function () { calls.push('g'); }); });"
                  "item.activate(); item.activate(); item.setEnabled(false); item.activate(); calls.join()"),
        "f,g");
    // A throwing or non-callable callback is reported and the engine carries on.
    EXPECT_EQ(run("var bad = new cc.MenuItem(); bad.initWithCallback(42); bad.activate();"
                  "bad.initWithCallback(function () { throw new Error('boom'); }); bad.activate(); 'on'"),
        "on");
    // A failed init keeps the old callback.
    EXPECT_EQ(run("var label = new cc.MenuItemLabel(); var hits = 0;"
                  "label.initWithLabel(new cc.Node(), function () { hits++; });"
                  "try { label.initWithLabel(5, function () { hits += 100; }); } catch (e) {}"
                  "label.activate(); hits"),
        "1");
}

TEST_F(LayerBindings, FactoriesStoreTheClickCallbackAndTarget)
{
    // With a target, "this" in the callback is the target. Without one, "this" is the item itself,
    // and the sender is the item in both cases.
    EXPECT_EQ(
        run("var target = {name: 'target'}; var seen = [];"
            "var a = cc.MenuItemFont.create('A', function (s) { seen.push(this.name + ':' + (s === a)); }, target);"
            "var b = cc.MenuItemFont.create('B', function (s) { seen.push((this === b) + ':' + (s === b)); });"
            "a.activate(); b.activate(); seen.join()"),
        "target:true,true:true");
    // setCallback replaces the callback stored by the factory, and seen.pop returns the entry it
    // pushed.
    EXPECT_EQ(run("b.setCallback(function () { seen.push('new'); }); b.activate(); seen.pop()"), "new");
    // With two nodes, the arguments are callback and target and no disabled image is set (null
    // joins as empty, hence the double space). With three nodes, the third becomes the disabled
    // image.
    EXPECT_EQ(
        run("var n1 = new cc.Node(), n2 = new cc.Node(), n3 = new cc.Node(); var got = [];"
            "var s1 = cc.MenuItemSprite.create(n1, n2, function () { got.push(this.k); }, {k: 1});"
            "var s2 = cc.MenuItemSprite.create(new cc.Node(), new cc.Node(), n3, function () { got.push(this.k); },"
            "  {k: 2});"
            "s1.activate(); s2.activate();"
            "[got.join(), s1.getDisabledImage(), s2.getDisabledImage() === n3].join(' ')"),
        "1,2  true");
    // Activating the toggle moves the selection from 0 to 1. After setSubItems([]), another
    // activate leaves the index at 1 and there is no selected item (joins as empty).
    EXPECT_EQ(run("var t = cc.MenuItemToggle._create(cc.MenuItemFont.create('x'), cc.MenuItemFont.create('y'));"
                  "t.activate(); var i = t.getSelectedIndex(); t.setSubItems([]); t.activate();"
                  "[i, t.getSelectedIndex(), t.getSelectedItem()].join()"),
        "1,1,");
    // p is read after the column layout and before the row layout, so it reports the x position of
    // b from alignItemsInColumns(1, 1).
    EXPECT_EQ(run("var m = cc.Menu._create(a, b); m.alignItemsInColumns(1, 1); var p = b.getPosition();"
                  "m.alignItemsInRows(); [m.getChildrenCount(), p.x].join()"),
        "2,0");
    // The string entry is skipped and the two items become children.
    EXPECT_EQ(run("var m2 = new cc.Menu(); m2.initWithArray([new cc.MenuItem(), 's', new cc.MenuItem()]);"
                  "m2.getChildrenCount()"),
        "2");
}

TEST_F(LayerBindings, FontNativesOfTheItemAndOfTheClass)
{
    // An item's own size of 30 leaves the class-wide size at 32.
    EXPECT_EQ(run("var f = cc.MenuItemFont.create('x'); f.setFontSize(30);"
                  "[f.getFontSize(), cc.MenuItemFont.getFontSize()].join()"),
        "30,32");
    // The class size at the moment of creation applies to items made then: later gets 40 and f
    // keeps 30. Setting 32 afterwards changes neither item.
    EXPECT_EQ(
        run("cc.MenuItemFont.setFontSize(40); var later = cc.MenuItemFont.create('y');"
            "cc.MenuItemFont.setFontSize(32); [f.getFontSize(), later.getFontSize(), later.getFontName()].join()"),
        "30,40,Marker Felt");
}

TEST_F(LayerBindings, DrawNodeFromScript)
{
    run("var d = cc.DrawNode.create(); var red = {r: 255, g: 0, b: 0, a: 255};");
    // Reads the engine node so the vertex counts below can be checked directly.
    auto* node = native<DrawNode>("d");
    ASSERT_NE(node, nullptr);
    // A non-numeric radius in drawDot still runs without an error.
    EXPECT_EQ(run("d.drawDot({x: 5, y: 5}, 'abc', red); d.drawSegment({x: 0, y: 0}, {x: 9, y: 9}, 1, red);"
                  "d.drawCircle({x: 5, y: 5}, 3, 0, 8, false, red); 'ok'"),
        "ok");
    // Total of triangle and line vertices after the three shapes, kept as a baseline for the
    // polygon.
    const int afterShapes = node->getTriangleVertexCount() + node->getLineVertexCount();
    EXPECT_GT(afterShapes, 0);
    // A filled polygon with border width 1 adds vertices beyond the baseline.
    EXPECT_EQ(run("d.drawPoly([{x: 0, y: 0}, {x: 10, y: 0}, {x: 10, y: 10}], red, 1, red); 'ok'"), "ok");
    EXPECT_GT(node->getTriangleVertexCount() + node->getLineVertexCount(), afterShapes);
    // The empty array raises nothing. The run result is the error from the second call, whose
    // array holds a number, not a point.
    EXPECT_EQ(run("d.drawPoly([], red, 0, red); d.drawPoly([5], red, 0, red)"), "Error: Error processing arguments");
    EXPECT_EQ(run("d.clear(); d.getBlendFunc().src >= 0"), "true");
    // After clear, the triangle, line and point vertex counts must all be zero.
    EXPECT_EQ(node->getTriangleVertexCount() + node->getLineVertexCount() + node->getPointVertexCount(), 0);
}

} // namespace
} // namespace calyx::test
