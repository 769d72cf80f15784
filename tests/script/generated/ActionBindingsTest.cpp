// The action natives, generated and hand-written, driven by scripts on a real
// script host: failure texts, overload selection, class checks on object
// arguments, what the engine actions receive, the wrapping natives that move
// a script object to a new action, and script callbacks of callback actions.

#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionMotion.h"
#include "engine/actions/ActionSpeedFollow.h"
#include "engine/scene/Node.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

// Only the shared prefix of the first log line is checked, so lines from the generated natives and
// from hand-written natives that name their own source file after "File " both match.
const char* const kLogSource = "jsb: ERROR: File ";

// Objects a test keeps past its frames go through keep(), and are released
// when the test ends.
class ActionBindings : public SpecificsBindingsFixture {
protected:
    // The base setup has to run first: it installs the host and creates the context that the
    // following script is evaluated in.
    void SetUp() override
    {
        SpecificsBindingsFixture::SetUp();
        // keep retains the object and holds it in the global array, so the object outlives
        // endFrame's clearing of the autorelease pool. It returns its argument, so a constructor
        // call can be wrapped inline, as in var n = keep(new cc.Node()).
        run("var held = []; function keep(o) { o.retain(); held.push(o); return o; }");
    }
    // Every retain made by keep is balanced here while the host still exists. Running this after
    // the base teardown would have no host to evaluate the script in.
    void TearDown() override
    {
        // Emptying held after the releases means no object is released twice if this script runs
        // again.
        run("held.forEach(function (o) { o.release(); }); held = [];");
        SpecificsBindingsFixture::TearDown();
    }
};

// In this table every "wrong number of arguments" case and most hand-written failures expect no
// log line at all. Failures in argument conversion and on unlinked objects expect two lines: the
// source line naming the native, then the message.
TEST_F(ActionBindings, FailureTextsAndLogLines)
{
    // Objects made with `new` skip any init, so the init and setter cases reach their argument
    // checks on these objects. n and m go through keep because m is still read after the table has
    // run.
    run("var n = keep(new cc.Node());"
        "var m = keep(cc.MoveBy.create(1, {x: 10, y: 0}));"
        "var a = new cc.FadeTo(); var fi = cc.FadeIn.create(1); var rt = new cc.RotateTo();"
        "var anim = new cc.Animate(); var cam = new cc.ActionCamera(); var orbit = new cc.OrbitCamera();"
        "var am = new cc.ActionManager(); var seq = new cc.Sequence(); var f = new cc.Follow();"
        "var bz = new cc.BezierBy();");
    // A null third field means the call must leave the log empty. "Invalid Native Object" without
    // a prefix is how several natives report an argument that has no engine object behind it.
    const std::vector<FailureCase> cases = {
        // The base classes.
        { "cc.Action.prototype.getTag.call({}, 1)", "js_calyx_Action_getTag : Invalid Native Object",
            "js_calyx_Action_getTag" },
        { "a.setTag(undefined)", "js_calyx_Action_setTag : Error processing arguments", "js_calyx_Action_setTag" },
        { "cc.Speed.create(m)", "js_calyx_Speed_create : wrong number of arguments", nullptr },
        { "cc.Speed.create(5, 1)", "js_calyx_Speed_create : Error processing arguments", "js_calyx_Speed_create" },
        { "cc.Speed.create({}, 1)", "Invalid Native Object", "js_calyx_Speed_create" },
        { "f.initWithTarget()", "js_calyx_Follow_initWithTarget : wrong number of arguments: 0, was expecting 1",
            nullptr },
        { "f.initWithTarget(n, {}, 3)",
            "js_calyx_Follow_initWithTarget : wrong number of arguments: 3, was expecting 1", nullptr },
        // Composites.
        { "cc.Repeat.create(m, undefined)", "js_calyx_Repeat_create : Error processing arguments",
            "js_calyx_Repeat_create" },
        { "cc.RepeatForever.create()", "js_calyx_RepeatForever_create : wrong number of arguments", nullptr },
        { "cc.RepeatForever.create(5)", "js_calyx_RepeatForever_create : Error processing arguments",
            "js_calyx_RepeatForever_create" },
        { "seq.initWithTwoActions(m)",
            "js_calyx_Sequence_initWithTwoActions : wrong number of arguments: 1, was expecting 2", nullptr },
        // An unlinked second object ends the call although the first failed.
        { "seq.initWithTwoActions(5, {})", "Invalid Native Object", "js_calyx_Sequence_initWithTwoActions" },
        // Transforms: overloaded, counted and static texts.
        { "cc.RotateTo.create(2)", "js_calyx_RotateTo_create : wrong number of arguments", nullptr },
        { "cc.RotateTo.create(2, 1, 2, 3)", "js_calyx_RotateTo_create : wrong number of arguments", nullptr },
        { "rt.initWithDuration(2, 90)", "js_calyx_RotateTo_initWithDuration : wrong number of arguments", nullptr },
        { "cc.RotateTo.prototype.initWithDuration.call(Object.create(cc.RotateTo.prototype))",
            "js_calyx_RotateTo_initWithDuration : Invalid Native Object", "js_calyx_RotateTo_initWithDuration" },
        { "cc.ScaleTo.create(1, 2, 3, 4, 5)", "js_calyx_ScaleTo_create : wrong number of arguments", nullptr },
        { "cc.MoveBy.create(1, 10)", "js_calyx_MoveBy_create : Error processing arguments", "js_calyx_MoveBy_create" },
        { "cc.MoveTo.create(1)", "js_calyx_MoveTo_create : wrong number of arguments", nullptr },
        { "new cc.MoveTo().initWithDuration(1)",
            "js_calyx_MoveTo_initWithDuration : wrong number of arguments: 1, was expecting 2", nullptr },
        { "cc.Blink.create(1, 'abc')", "js_calyx_Blink_create : Error processing arguments", "js_calyx_Blink_create" },
        // Fade, tint, timing.
        { "cc.FadeTo.create(2, NaN)", "js_calyx_FadeTo_create : Error processing arguments", "js_calyx_FadeTo_create" },
        { "cc.FadeTo.create(2)", "js_calyx_FadeTo_create : wrong number of arguments", nullptr },
        { "a.initWithDuration(1)", "js_calyx_FadeTo_initWithDuration : wrong number of arguments: 1, was expecting 2",
            nullptr },
        { "fi.setReverseAction(null)", "js_calyx_FadeIn_setReverseAction : Error processing arguments",
            "js_calyx_FadeIn_setReverseAction" },
        { "fi.setReverseAction({})", "Invalid Native Object", "js_calyx_FadeIn_setReverseAction" },
        { "cc.TargetedAction.create(undefined, {})", "Invalid Native Object", "js_calyx_TargetedAction_create" },
        { "cc.TargetedAction.create(n, 5)", "js_calyx_TargetedAction_create : Error processing arguments",
            "js_calyx_TargetedAction_create" },
        { "anim.getAnimation(1)", "js_calyx_Animate_getAnimation : wrong number of arguments", nullptr },
        // An object of another engine class is no action.
        { "cc.ReverseTime.create(n)", "Invalid Native Object", "js_calyx_ReverseTime_create" },
        // Cameras and the action manager.
        { "cam.setEye(5)", "js_calyx_ActionCamera_setEye : wrong number of arguments", nullptr },
        { "cam.setEye(1, 2)", "js_calyx_ActionCamera_setEye : wrong number of arguments", nullptr },
        { "cam.setCenter(5)", "js_calyx_ActionCamera_setCenter : Error processing arguments",
            "js_calyx_ActionCamera_setCenter" },
        { "cc.OrbitCamera.create(1, 2, 3, 4, 5, 6)", "js_calyx_OrbitCamera_create : wrong number of arguments",
            nullptr },
        { "orbit.sphericalRadius(1, 2, 3)", "js_calyx_OrbitCamera_sphericalRadius : Error processing arguments",
            "js_calyx_OrbitCamera_sphericalRadius" },
        { "orbit.sphericalRadius(1, 2)",
            "js_calyx_OrbitCamera_sphericalRadius : wrong number of arguments: 2, was expecting 3", nullptr },
        { "am.removeActionByTag('abc', n)", "js_calyx_ActionManager_removeActionByTag : Error processing arguments",
            "js_calyx_ActionManager_removeActionByTag" },
        { "am.removeActionByTag(1, {})", "Invalid Native Object", "js_calyx_ActionManager_removeActionByTag" },
        { "am.resumeTargets(5)", "js_calyx_ActionManager_resumeTargets : Error processing arguments",
            "js_calyx_ActionManager_resumeTargets" },
        // Hand-written natives.
        { "cc.Sequence.create()", "wrong number of arguments", nullptr },
        { "cc.Sequence.create(m, 5)", "Invalid Native Object", nullptr },
        { "cc.Spawn.create(5)", "Invalid Native Object", nullptr },
        { "cc.Sequence.create(n)", "Invalid Native Object", nullptr },
        { "cc.CallFunc.create()", "Invalid number of arguments", nullptr },
        { "cc.CallFunc.create(function () {}, null, 1, 2)", "Invalid number of arguments", nullptr },
        { "m.repeat(0)", "js_calyx_ActionInterval_repeat : Repeat times must be greater than 0", nullptr },
        { "m.repeat(0.5)", "js_calyx_ActionInterval_repeat : Repeat times must be greater than 0", nullptr },
        { "m.repeat(NaN)", "js_calyx_ActionInterval_repeat : Repeat times must be greater than 0", nullptr },
        { "m.repeat()", "js_calyx_ActionInterval_repeat : wrong number of arguments: 0, was expecting 1", nullptr },
        { "m.repeatForever(1)", "js_calyx_ActionInterval_repeatForever : wrong number of arguments: 1, was expecting 0",
            nullptr },
        { "m._speed(-1)", "js_calyx_ActionInterval_speed : Speed must not be negative", nullptr },
        { "m.easing({tag: 0})",
            "js_calyx_ActionInterval_easing : Invalid action: At least one action was expecting parameter", nullptr },
        { "cc.ActionInterval.prototype.repeat.call(n, 2)", "js_calyx_ActionInterval_repeat : Invalid Native Object",
            "js_calyx_ActionInterval_repeat" },
        { "cc.BezierBy.create(1)", "wrong number of arguments: 1, was expecting 2", nullptr },
        // Fewer than three points would be read past their end.
        { "cc.BezierBy.create(1, [{x: 1, y: 1}, {x: 2, y: 2}])", "Error processing arguments",
            "js_BezierActions_create" },
        { "bz.initWithDuration(1, 5)", "js_calyx_Bezier_initWithDuration : Error processing arguments",
            "js_BezierActions_initWithDuration" },
        { "bz.initWithDuration(1)",
            "js_calyx_BezierTo_initWithDuration : wrong number of arguments: 1, was expecting 2", nullptr },
        { "cc.CardinalSplineTo.create(1, 5, 0.5)", "Error processing arguments", "js_CardinalSplineActions_create" },
        { "cc.CatmullRomBy.create(1)", "wrong number of arguments: 1, was expecting 2", nullptr },
    };
    // The short prefix is passed instead of the default generated-module prefix because some
    // logged natives, such as js_BezierActions_create, write from a hand-written source file.
    expectFailures(cases, kLogSource);
    // None of the failed calls changed an object or rewired a script object.
    EXPECT_EQ(run("m.getDuration() + ':' + (m instanceof cc.MoveBy) + ':' + a.getTag()"), "1:true:-1");
    // m still stands for a MoveBy, so the failed m.repeat, m._speed and m.easing calls did not
    // move it to a wrapper the way a successful repeat does in WrappingMovesTheScriptObject.
    EXPECT_NE(native<MoveBy>("m"), nullptr);
    // Abstract classes refuse `new` with an error naming the class.
    EXPECT_EQ(run("new cc.Action()"), abstractNewError("cc.Action"));
    EXPECT_EQ(run("new cc.ActionInterval()"), abstractNewError("cc.ActionInterval"));
}

// What the engine action receives: each is started on a node and run to its
// end through the generated "startWithTarget" and "update".
TEST_F(ActionBindings, ArgumentsReachTheEngineAction)
{
    // finish resets only the position before starting, then update(1) applies the end state at
    // once. The value a case reads is therefore the action's final value, and for position it does
    // not depend on earlier cases.
    run("var n = keep(new cc.Node());"
        "function finish(action) { n.setPosition(0, 0); action.startWithTarget(n); action.update(1); return n; }");
    // Each case pairs a snippet with the exact text run returns for it, so numbers compare as
    // their script string form.
    struct Case {
        const char* code;
        const char* expected;
    };
    // Out-of-range colour parts wrap instead of clamping: FadeTo 300 ends at 44 (300 − 256),
    // FadeTo −1 ends at 255, and TintTo 256, 128, −1 gives 0, 128, 255. A MoveBy given only x
    // leaves y as NaN. Repeat of a 0.5 s delay 4.5 times lasts 2, so the count is cut to 4. A zero
    // DelayTime is stored as 2^−23. A Sequence built from an array skips the 5 and the node,
    // leaving 1 + 2 = 3.
    const Case cases[] = {
        { "finish(cc.RotateTo.create(2, 90)); n.getRotationX() + ',' + n.getRotationY()", "90,90" },
        { "finish(cc.RotateTo.create(2, 90, 45)); n.getRotationX() + ',' + n.getRotationY()", "90,45" },
        // A plain object selects the 3D form; a numeric string keeps the angle form.
        { "finish(cc.RotateTo.create(2, {x: 10, y: 20, z: 30})); var r = n.getRotation3D(); r.x + ',' + r.y + ',' + "
          "r.z",
            "10,20,30" },
        { "finish(cc.RotateTo.create(2, '45')); n.getRotationX()", "45" },
        { "n.setRotation(0); var rb = new cc.RotateBy(); rb.initWithDuration(1, 30) && rb.getDuration()", "1" },
        { "n.setRotation3D({x: 0, y: 0, z: 0}); var rb3 = new cc.RotateBy(); rb3.initWithDuration(1, {x: 0, y: 0, z: "
          "15}); finish(rb3); n.getRotation3D().z",
            "15" },
        { "finish(cc.ScaleTo.create(1, 2, 3)); n.getScaleX() + ',' + n.getScaleY() + ',' + n.getScaleZ()", "2,3,1" },
        { "var mb = cc.MoveBy.create(1, {x: 5}); finish(mb); n.getPositionX() + ',' + n.getPositionY()", "5,NaN" },
        { "var jt = new cc.JumpTo(); jt.initWithDuration(1, {x: 100, y: 0}, 50, 3) && finish(jt).getPositionX()",
            "100" },
        { "n.setScale(3); var sb = new cc.ScaleBy(); sb.initWithDuration(1, 2); sb.startWithTarget(n); sb.update(1); "
          "n.getScaleX()",
            "6" },
        { "n.setOpacity(0); finish(cc.FadeTo.create(2, 300)); n.getOpacity()", "44" },
        { "finish(cc.FadeTo.create(2, -1)); n.getOpacity()", "255" },
        { "finish(cc.TintTo.create(1, 256, 128, -1)); var c = n.getColor(); c.r + ',' + c.g + ',' + c.b", "0,128,255" },
        { "var fd = new cc.FadeIn(); fd.initWithDuration('0.5', 128) && fd.getDuration()", "0.5" },
        { "cc.Blink.create(1, -1) instanceof cc.Blink", "true" },
        { "new cc.Blink().initWithDuration(1, -1)", "false" },
        // Composite durations and counts.
        { "var d0 = new cc.DelayTime(); d0.initWithDuration(0); d0.getDuration() === Math.pow(2, -23)", "true" },
        { "var s2 = new cc.Sequence(); s2.initWithTwoActions(cc.DelayTime.create(1), cc.DelayTime.create(2)) && "
          "s2.getDuration()",
            "3" },
        { "var p2 = new cc.Spawn(); p2.initWithTwoActions(cc.DelayTime.create(1), cc.DelayTime.create(2)) && "
          "p2.getDuration()",
            "2" },
        { "cc.Repeat.create(cc.DelayTime.create(0.5), 4.5).getDuration()", "2" },
        { "var inner = cc.MoveBy.create(0.5, {x: 1, y: 0}); cc.Repeat.create(inner, 2).getInnerAction() === inner",
            "true" },
        { "cc.Sequence.create(cc.DelayTime.create(1), cc.DelayTime.create(2), cc.DelayTime.create(3)).getDuration()",
            "6" },
        { "cc.Sequence.create([cc.DelayTime.create(1), 5, n, cc.DelayTime.create(2)]).getDuration()", "3" },
        { "cc.Spawn.create([]) === null && cc.Spawn.create([5]) === null", "true" },
        { "cc.Spawn.create(cc.DelayTime.create(1), cc.DelayTime.create(4)) instanceof cc.Spawn", "true" },
        // Results take the most derived registered class.
        { "cc.MoveTo.create(1, {x: 0, y: 0}).clone() instanceof cc.MoveTo", "true" },
        { "cc.RotateTo.create(1, 5).reverse()", "null" },
        { "var sp = new cc.Speed(); sp.getInnerAction() + ',' + sp._getSpeed() + ',' + typeof sp.getSpeed",
            "null,0,undefined" },
        { "var cam = new cc.ActionCamera(); var e = cam.getEye(); (e.z === Math.fround(Math.pow(2, -23))) + ',' + "
          "(cam.getEye() !== e)",
            "true,true" },
        { "cam.setEye({x: 1, y: 2, z: 3}); var e1 = cam.getEye(); cam.setEye(1, 2, 3); var e2 = cam.getEye(); "
          "[e1.x, e1.y, e1.z, e2.x, e2.y, e2.z].join()",
            "1,2,3,1,2,3" },
        { "new cc.OrbitCamera().initWithDuration(1, 2, 3, 4, 5, 6, 7)", "true" },
        { "cc.Follow.create(n).isBoundarySet() + ',' + cc.Follow.create(n, {x: 0, y: 0, width: 50, height: "
          "50}).isBoundarySet()",
            "false,true" },
        // Table lengths: the smallest accepted count.
        { "[cc.JumpBy.create.length, cc.SkewTo.prototype.initWithDuration.length,"
          " cc.RotateTo.prototype.initWithDuration.length, cc.Sequence.create.length, cc.CallFunc.create.length,"
          " cc.ActionInterval.prototype.repeat.length, cc.CardinalSplineTo.prototype.initWithDuration.length].join()",
            "4,3,2,0,1,1,3" },
        { "cc.BezierBy.create(1, [{x: 0, y: 10}, {x: 10, y: 10}, {x: 10, y: 0}, {x: 99, y: 99}]) instanceof "
          "cc.BezierBy && finish(cc.BezierBy.create(1, [{x: 0, y: 10}, {x: 10, y: 10}, {x: 10, y: 0}, {x: 99, y: "
          "99}])).getPositionX()",
            "10" },
        { "var bt = new cc.BezierTo(); bt.initWithDuration(1, [{x: 0, y: 1}, {x: 1, y: 1}, {x: 7, y: 8}]) && "
          "finish(bt).getPositionY()",
            "8" },
        { "var cr = cc.CatmullRomTo.create(1, [{x: 0, y: 0}, {x: 4, y: 4}]); (cr instanceof cc.CatmullRomTo) + ',' + "
          "cr.initWithDuration(2, [{x: 1, y: 1}]) + ',' + cr.getDuration()",
            "true,true,2" },
        { "var cs = cc.CardinalSplineBy.create(1, [{x: 0, y: 0}, {x: 4, y: 4}], 'x'); (cs instanceof "
          "cc.CardinalSplineBy) + ',' + cs.initWithDuration(3, [], 0.5) + ',' + cs.getDuration()",
            "true,true,3" },
    };
    // All cases share n and run in order. Rotation, scale, opacity and colour carry over from one
    // case to the next, which is why some cases reset rotation first. The ScaleBy case sets scale
    // 3 before its factor 2 ends at 6.
    for (const Case& c : cases) {
        // The snippet is added to any failure message, since the cases all share one loop.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.expected);
    }
}

TEST_F(ActionBindings, ActionManagerOfItsOwn)
{
    // The manager made by the script is separate from the node's own: it counts one action while
    // n.getNumberOfRunningActions() stays 0. The absent tag 8 joins as empty text, which is why
    // the expected string ends in a comma.
    EXPECT_EQ(run("var n = keep(new cc.Node()); var am = new cc.ActionManager();"
                  "var mv = cc.MoveBy.create(1, {x: 10, y: 0}); mv.setTag(7);"
                  "am.addAction(mv, n, false);"
                  "[am.getNumberOfRunningActionsInTarget(n), n.getNumberOfRunningActions(),"
                  " am.getActionByTag(7, n) === mv, am.getActionByTag(8, n)].join()"),
        "1,0,true,");
    // Only its own update advances it (the first step applies progress 0).
    EXPECT_EQ(run("am.update(0); am.update(0.5); n.getPositionX()"), "5");
    // pauseAllRunningActions returns the targets it paused. Called again at once, it finds n
    // already paused and returns an empty list.
    EXPECT_EQ(run("var paused = am.pauseAllRunningActions(); [paused.length, paused[0] === n,"
                  " am.pauseAllRunningActions().length].join()"),
        "1,true,0");
    // Worked through: update(0) applies progress 0, then update(0.5) moves 10 × 0.5 = 5. The
    // paused update leaves x at 5. After the resume, 0.25 more brings 10 × 0.75 = 7.5.
    EXPECT_EQ(run("am.update(0.25); var x = n.getPositionX(); am.resumeTargets(paused); am.update(0.25);"
                  "x + ',' + n.getPositionX()"),
        "5,7.5");
    // A target added paused (any non-empty string is true) is not paused again.
    EXPECT_EQ(run("var n2 = keep(new cc.Node()); am.addAction(cc.DelayTime.create(1), n2, '0');"
                  "var again = am.pauseAllRunningActions(); again.length + ',' + (again[0] === n)"),
        "1,true");
    // Removing every action from n leaves it with no running action in this manager.
    EXPECT_EQ(run("am.removeAllActionsFromTarget(n); am.getNumberOfRunningActionsInTarget(n)"), "0");
}

// The wrapping natives keep the script object and make it stand for the
// wrapper; the inner action lives on inside it.
TEST_F(ActionBindings, WrappingMovesTheScriptObject)
{
    // repeat returns the same script object, which now stands for a Repeat lasting 3 × the one
    // second of the move.
    EXPECT_EQ(run("var m = cc.MoveBy.create(1, {x: 10, y: 0}); var r = m.repeat(3); (r === m) + ',' + m.getDuration()"),
        "true,3");
    // The template argument picks the engine class that the object linked to m is read as; a null
    // result would mean m is not linked to a Repeat.
    auto* repeat = native<Repeat>("m");
    ASSERT_NE(repeat, nullptr);
    // The wrapped engine object is still the original MoveBy, now held inside the Repeat.
    EXPECT_NE(dynamic_cast<MoveBy*>(repeat->getInnerAction()), nullptr);
    // The inner action gets a new script object on request.
    EXPECT_EQ(run("cc.Repeat.prototype.getInnerAction.call(m) instanceof cc.MoveBy"), "true");

    // The test expects the last valid descriptor, tag 3, to be outermost and the first, tag 0 with
    // param 2, to be its inner action. The tag 99 entry, the 5 and the 'x' leave that outcome
    // unchanged.
    EXPECT_EQ(
        run("var e = cc.DelayTime.create(2); e.easing({tag: 0, param: 2}, {tag: 3}, {tag: 99}, 5, 'x') === e"), "true");
    auto* outer = native<EaseExponentialIn>("e");
    ASSERT_NE(outer, nullptr);
    auto* easeIn = dynamic_cast<EaseIn*>(outer->getInnerAction());
    ASSERT_NE(easeIn, nullptr);
    EXPECT_FLOAT_EQ(easeIn->getRate(), 2.0f);

    // Three wrappings with unusual input: an elastic easing without a param, a bezier easing with
    // four params, and _speed given a non-numeric string.
    run("var el = cc.DelayTime.create(1); el.easing({tag: 9});"
        "var bz = cc.DelayTime.create(1); bz.easing({tag: 18, param: 0.1, param2: 0.2, param3: 0.3, param4: 0.4});"
        "var sp = cc.DelayTime.create(1); sp._speed('x');");
    ASSERT_NE(native<EaseElasticIn>("el"), nullptr);
    // Without a param the elastic easing keeps a period of 0.3.
    EXPECT_FLOAT_EQ(native<EaseElasticIn>("el")->getPeriod(), 0.3f);
    EXPECT_NE(native<EaseBezierAction>("bz"), nullptr);
    ASSERT_NE(native<Speed>("sp"), nullptr);
    // 'x' becomes NaN, which the negative-speed check lets through, so the Speed stores NaN rather
    // than failing like _speed(-1).
    EXPECT_TRUE(std::isnan(native<Speed>("sp")->getSpeed()));

    // A failed easing leaves the object standing for what it stood for.
    EXPECT_EQ(
        run("var k = cc.DelayTime.create(1); try { k.easing({tag: 3}, {tag: 1}); } catch (err) {} k.getDuration()"),
        "1");
    // Although the first descriptor was valid, the throwing call did not relink k, and it still
    // reads as a one-second DelayTime.
    EXPECT_NE(native<DelayTime>("k"), nullptr);

    // The wrapper dies with the frame unless something holds it, as any action.
    endFrame();
    // endFrame clears the autorelease pool. Nothing held the Repeat behind m, so the engine object
    // is gone and the call reports an unlinked object.
    EXPECT_EQ(run("m.getDuration()"), "Error: js_calyx_FiniteTimeAction_getDuration : Invalid Native Object");
}

// record writes whether `this` is the owner, whether it is null or the global object, whether the
// node is n, how many arguments arrived, and the data as text.
TEST_F(ActionBindings, CallbackActionsCallWithThisAndData)
{
    run("var n = keep(new cc.Node()); var owner = {name: 'owner'}; var calls = [];"
        "function record(node, data) { calls.push([this === owner, this === null || this === globalThis,"
        "  node === n, arguments.length, String(data)].join(':')); }"
        "function fire(action) { action.startWithTarget(n); action.update(1); }");
    // The expected strings show that null data is passed as a second argument, while undefined
    // data is left out (one argument). A clone keeps the function, `this` and data. Without a
    // target object, `this` is null or the global object.
    EXPECT_EQ(run("var withData = cc.CallFunc.create(record, owner, null); fire(withData);"
                  "fire(withData.clone()); fire(cc.CallFunc.create(record));"
                  "fire(cc.CallFunc.create(record, owner, undefined)); calls.join(' | ')"),
        "true:false:true:2:null | true:false:true:2:null | false:true:true:1:undefined | "
        "true:false:true:1:undefined");
    // initWithFunction installs the same callable on a constructed action.
    EXPECT_EQ(run("calls = []; var c = new cc.CallFunc(); c.initWithFunction(record, owner, 5); fire(c); calls.join()"),
        "true:false:true:2:5");
    // A plain object has no engine action behind it, so the call fails with the bare message and
    // no native-name prefix.
    EXPECT_EQ(run("cc.CallFunc.prototype.initWithFunction.call({}, record)"), "Error: Invalid Native Object");
    // An undefined callback does nothing; a throwing one is reported and the
    // action completes.
    EXPECT_EQ(run("var quiet = cc.CallFunc.create(undefined); fire(quiet); quiet.isDone()"), "true");
    // The thrown error does not escape fire: the snippet still yields isDone() as true.
    EXPECT_EQ(run("var loud = cc.CallFunc.create(function () { throw new Error('boom'); }); fire(loud); loud.isDone()"),
        "true");
    // A clone made now still calls after the original and its script object
    // are gone: the wrapper holds the function, this and data.
    run("var later = keep(cc.CallFunc.create(record, owner, 'kept').clone()); calls = [];");
    // Clearing the pool and then collecting garbage removes the original CallFunc and its
    // unreferenced script object, while keep holds the clone.
    endFrame();
    JS_GC(cx());
    EXPECT_EQ(run("fire(later); calls.join()"), "true:false:true:2:kept");
}

// Script-constructed composites and wrappers without an inner action can be
// run without harm: they are done at once.
TEST_F(ActionBindings, EmptyCompositesAreSafeToRun)
{
    // Each of the eight classes is constructed without any inner action, and then every call is
    // made on it. A count of 8 shows each object got through start, step, update, clone and
    // reverse without throwing.
    EXPECT_EQ(run("var n = keep(new cc.Node()); var done = [];"
                  "[new cc.Sequence(), new cc.Spawn(), new cc.Repeat(), new cc.RepeatForever(), new cc.Speed(),"
                  " new cc.ReverseTime(), new cc.TargetedAction(), new cc.Animate()].forEach(function (a) {"
                  "  a.startWithTarget(n); a.step(0.1); a.update(1); a.clone(); a.reverse(); done.push(a.isDone()); });"
                  "done.length"),
        "8");
}

} // namespace
} // namespace calyx::test
