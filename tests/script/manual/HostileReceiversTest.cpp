// The hand-written menu and action natives called on receivers and with
// arguments that are not what they stand for: objects of another engine class,
// the file-lookup object (linked, but no reference-counted engine object),
// plain objects, primitives and undefined. Each ends in the native's own
// "Invalid Native Object" failure, with its log lines where it has them, and
// changes nothing.

#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace calyx::test {
namespace {

const char* const kHandWrittenLogSource = "jsb: ERROR: File ";

class HostileReceivers : public SpecificsBindingsFixture {
protected:
    void SetUp() override
    {
        SpecificsBindingsFixture::SetUp();
        run("var fu = cc.FileUtils.getInstance(); var n = new cc.Node(); var f = function () {};"
            "var c = {r: 255, g: 0, b: 0, a: 255}; var pts = [{x: 0, y: 0}, {x: 1, y: 1}, {x: 2, y: 2}];"
            "var m = cc.MoveBy.create(1, {x: 10, y: 0}); m.retain(); var bz = new cc.BezierBy();"
            "var spline = new cc.CardinalSplineTo(); var show = cc.Show.create(); show.retain();"
            "var d = new cc.DrawNode();");
    }
    void TearDown() override
    {
        run("m.release(); show.release();");
        SpecificsBindingsFixture::TearDown();
    }
};

TEST_F(HostileReceivers, MenuNatives)
{
    const std::vector<FailureCase> cases = {
        { "cc.MenuItemSprite.create(fu, fu)", "Invalid Native Object", nullptr },
        { "cc.MenuItemSprite.create(n, fu)", "Invalid Native Object", nullptr },
        { "cc.MenuItemSprite.create(n, n, fu, f)", "Invalid Native Object", nullptr },
        { "cc.MenuItemLabel.create(fu, f)", "Invalid Native Object", nullptr },
        { "cc.MenuItemToggle._create(new cc.MenuItem(), fu)", "Invalid Native Object", nullptr },
        { "cc.Menu._create(fu)", "Invalid Native Object", nullptr },
        { "cc.MenuItem.prototype.setCallback.call(fu, f)", "Invalid Native Object", nullptr },
        { "cc.MenuItem.prototype.setCallback.call(n, f)", "Invalid Native Object", nullptr },
        { "cc.MenuItem.prototype.setCallback.call(undefined, f)", "Invalid Native Object", nullptr },
        { "cc.Menu.prototype.alignItemsInRows.call(fu, 1)", "Invalid Native Object", nullptr },
        { "cc.Menu.prototype.alignItemsInColumns.call(new cc.MenuItem(), 1)", "Invalid Native Object", nullptr },
        { "cc.Layer.prototype.init.call(fu)", "js_calyx_CCLayer_init : Invalid Native Object",
            "js_calyx_CCLayer_init" },
        { "cc.Layer.prototype.init.call(7)", "js_calyx_CCLayer_init : Invalid Native Object", "js_calyx_CCLayer_init" },
        { "cc.DrawNode.prototype.drawPoly.call(fu, pts, c, 1, c)", "Invalid Native Object", nullptr },
        { "cc.DrawNode.prototype.drawPoly.call(n, pts, c, 1, c)", "Invalid Native Object", nullptr },
        // Once an argument's script code threw, no later conversion runs more.
        { "d.drawPoly(pts, { get r() { throw new Error('first'); } },"
          " { valueOf() { throw new Error('second'); } }, c)",
            "first", "js_calyx_CCDrawNode_drawPolygon", "Error parsing arguments" },
    };
    expectFailures(cases, kHandWrittenLogSource);
    // Linked objects of another class among the multiplex's layers are skipped.
    EXPECT_EQ(run("cc.LayerMultiplex.create(fu, n) instanceof cc.LayerMultiplex"), "true");
    EXPECT_EQ(run("typeof fu.isFileExist('none') + ',' + n.getChildrenCount()"), "boolean,0");
}

TEST_F(HostileReceivers, ActionNatives)
{
    const std::vector<FailureCase> cases = {
        { "cc.Sequence.create(fu)", "Invalid Native Object", nullptr },
        { "cc.Spawn.create(m, fu)", "Invalid Native Object", nullptr },
        { "cc.CallFunc.prototype.initWithFunction.call(fu, f)", "Invalid Native Object",
            "js_calyx_CallFunc_initWithFunction" },
        { "cc.CallFunc.prototype.initWithFunction.call(m, f)", "Invalid Native Object",
            "js_calyx_CallFunc_initWithFunction" },
        { "cc.BezierBy.prototype.initWithDuration.call(fu, 1, pts)",
            "js_calyx_Bezier_initWithDuration : Invalid Native Object", "js_BezierActions_initWithDuration" },
        // A BezierTo is a BezierBy; the reverse does not hold.
        { "cc.BezierTo.prototype.initWithDuration.call(bz, 1, pts)",
            "js_calyx_Bezier_initWithDuration : Invalid Native Object", "js_BezierActions_initWithDuration" },
        { "cc.CatmullRomTo.prototype.initWithDuration.call(spline, 1, pts)",
            "js_calyx_CatmullRom_initWithDuration : Invalid Native Object", "js_CatmullRomActions_initWithDuration" },
        { "cc.CatmullRomBy.prototype.initWithDuration.call(undefined, 1, pts)",
            "js_calyx_CatmullRom_initWithDuration : Invalid Native Object", "js_CatmullRomActions_initWithDuration" },
        { "cc.CardinalSplineTo.prototype.initWithDuration.call(fu, 1, pts, 0.5)",
            "js_calyx_CardinalSplineTo_initWithDuration : Invalid Native Object",
            "js_calyx_CardinalSplineTo_initWithDuration" },
        { "cc.ActionInterval.prototype.repeatForever.call(fu)",
            "js_calyx_ActionInterval_repeatForever : Invalid Native Object", "js_calyx_ActionInterval_repeatForever" },
        { "cc.ActionInterval.prototype._speed.call(show, 2)", "js_calyx_ActionInterval_speed : Invalid Native Object",
            "js_calyx_ActionInterval_speed" },
        { "cc.ActionInterval.prototype.repeat.call({}, 2)", "js_calyx_ActionInterval_repeat : Invalid Native Object",
            "js_calyx_ActionInterval_repeat" },
        { "cc.ActionInterval.prototype.easing.call('s', {tag: 3})",
            "js_calyx_ActionInterval_easing : Invalid Native Object", "js_calyx_ActionInterval_easing" },
    };
    expectFailures(cases, kHandWrittenLogSource);
    // Array elements of another class are skipped; a descriptor that is an
    // engine object has no tag and is skipped too.
    EXPECT_EQ(run("cc.Sequence.create([fu, m, m.clone()]).getDuration()"), "2");
    EXPECT_EQ(run("m.easing(fu, n) === m && m instanceof cc.MoveBy"), "true");
}

} // namespace
} // namespace calyx::test
