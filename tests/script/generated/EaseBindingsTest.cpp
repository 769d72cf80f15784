// The generated natives of the ease, instant, tween and spline actions, driven
// by scripts on a real script host: failure texts, the elastic and rate
// forms, the curves as a node sees them, the instant actions' effects, the
// class mapping of CallFunc, guarded construction and script subclassing.

#include "engine/actions/Action.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionTween.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "script/generated/BindingsFixture.h"
#include "script/host/ScriptLink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace calyx::test {
namespace {

// A node whose named float properties an ActionTween can drive.
class TweenTarget : public Node, public ActionTweenDelegate {
public:
    void updateTweenAction(float value, const std::string& key) override { updates.emplace_back(key, value); }
    std::vector<std::pair<std::string, float>> updates;
};

class EaseBindings : public BindingsFixture {
protected:
    // Makes the engine object's script object the global `variable`.
    template <class T> void expose(const char* variable, T* object)
    {
        JS::RootedObject global(cx(), host->getGlobal());
        JSAutoRealm realm(cx(), global);
        JS::RootedValue value(cx(), getJSObject<T>(cx(), object));
        ASSERT_TRUE(JS_SetProperty(cx(), global, variable, value));
    }

    double number(const std::string& code) { return std::strtod(run(code).c_str(), nullptr); }
};

TEST_F(EaseBindings, FailureTextsAndLogLines)
{
    run("var m = cc.MoveBy.create(1, {x: 100, y: 0}); var node = new cc.Node();"
        "var elastic = new cc.EaseElasticIn(); var rate = new cc.EaseIn(); var sine = cc.EaseSineIn.create(m);"
        "var bezier = new cc.EaseBezierAction(); var spline = new cc.CardinalSplineTo();"
        "var throwing = { valueOf: function () { throw new Error('from valueOf'); } };"
        "var seen = 0; var counting = { valueOf: function () { seen++; return 2; } };");
    const std::vector<FailureCase> cases = {
        // One-argument creates: conversion failure versus count.
        { "cc.EaseExponentialIn.create(null)", "js_calyx_EaseExponentialIn_create : Error processing arguments",
            "js_calyx_EaseExponentialIn_create" },
        { "cc.EaseExponentialIn.create(undefined)", "js_calyx_EaseExponentialIn_create : Error processing arguments",
            "js_calyx_EaseExponentialIn_create" },
        { "cc.EaseExponentialIn.create(5)", "js_calyx_EaseExponentialIn_create : Error processing arguments",
            "js_calyx_EaseExponentialIn_create" },
        { "cc.EaseExponentialIn.create()", "js_calyx_EaseExponentialIn_create : wrong number of arguments", nullptr },
        { "cc.EaseExponentialIn.create(m, m)", "js_calyx_EaseExponentialIn_create : wrong number of arguments",
            nullptr },
        { "cc.EaseBounceOut.create({})", "Invalid Native Object", "js_calyx_EaseBounceOut_create" },
        // Something linked that is not an interval action is never taken as one.
        { "cc.EaseCubicActionIn.create(node)", "Invalid Native Object", "js_calyx_EaseCubicActionIn_create" },
        { "cc.EaseIn.create(m)", "js_calyx_EaseIn_create : wrong number of arguments", nullptr },
        { "cc.EaseIn.create(m, throwing)", "from valueOf", "js_calyx_EaseIn_create",
            "js_calyx_EaseIn_create : Error processing arguments" },
        // The elastic creates answer every failure but an unlinked object with
        // the short count text.
        { "cc.EaseElasticIn.create(null)", "js_calyx_EaseElasticIn_create : wrong number of arguments", nullptr },
        { "cc.EaseElasticIn.create(null, 0.45)", "js_calyx_EaseElasticIn_create : wrong number of arguments", nullptr },
        { "cc.EaseElasticIn.create(m, 1, 2)", "js_calyx_EaseElasticIn_create : wrong number of arguments", nullptr },
        { "cc.EaseElasticIn.create()", "js_calyx_EaseElasticIn_create : wrong number of arguments", nullptr },
        { "cc.EaseElasticOut.create({}, 0.45)", "Invalid Native Object", "js_calyx_EaseElasticOut_create" },
        // EaseElastic's initWithAction counts like a single-form native.
        { "elastic.initWithAction()",
            "js_calyx_EaseElastic_initWithAction : wrong number of arguments: 0, was expecting 1", nullptr },
        { "elastic.initWithAction(m, 1, 2)",
            "js_calyx_EaseElastic_initWithAction : wrong number of arguments: 3, was expecting 1", nullptr },
        { "elastic.initWithAction(null)", "js_calyx_EaseElastic_initWithAction : Error processing arguments",
            "js_calyx_EaseElastic_initWithAction" },
        { "rate.initWithAction(m)",
            "js_calyx_EaseRateAction_initWithAction : wrong number of arguments: 1, was expecting 2", nullptr },
        { "rate.initWithAction(null, 2)", "js_calyx_EaseRateAction_initWithAction : Error processing arguments",
            "js_calyx_EaseRateAction_initWithAction" },
        { "bezier.setBezierParamer(1, 2, 3)",
            "js_calyx_EaseBezierAction_setBezierParamer : wrong number of arguments: 3, was expecting 4", nullptr },
        // `this` is checked before the count, and for its class.
        { "cc.ActionEase.prototype.getInnerAction.call({}, 1)",
            "js_calyx_ActionEase_getInnerAction : Invalid Native Object", "js_calyx_ActionEase_getInnerAction" },
        { "cc.EaseRateAction.prototype.getRate.call(sine)", "js_calyx_EaseRateAction_getRate : Invalid Native Object",
            "js_calyx_EaseRateAction_getRate" },
        { "cc.ActionEase.prototype.getInnerAction.call(node)",
            "js_calyx_ActionEase_getInnerAction : Invalid Native Object", "js_calyx_ActionEase_getInnerAction" },
        // Instant actions.
        { "cc.Show.create(1)", "js_calyx_Show_create : wrong number of arguments", nullptr },
        { "cc.RemoveSelf.create(true, 1)", "js_calyx_RemoveSelf_create : wrong number of arguments", nullptr },
        { "cc.FlipX.create()", "js_calyx_FlipX_create : wrong number of arguments", nullptr },
        { "cc.Place.create(null)", "js_calyx_Place_create : Error processing arguments", "js_calyx_Place_create" },
        { "new cc.Place().initWithPosition(3)", "js_calyx_Place_initWithPosition : Error processing arguments",
            "js_calyx_Place_initWithPosition" },
        { "new cc.FlipY().initWithFlipY()",
            "js_calyx_FlipY_initWithFlipY : wrong number of arguments: 0, was expecting 1", nullptr },
        { "new cc.CallFunc().execute(1)", "js_calyx_CallFunc_execute : wrong number of arguments: 1, was expecting 0",
            nullptr },
        // Tween and spline.
        { "cc.ActionTween.create(1, 'k', 0)", "js_calyx_ActionTween_create : wrong number of arguments", nullptr },
        { "cc.ActionTween.create(1, 'k', throwing, 1)", "from valueOf", "js_calyx_ActionTween_create",
            "js_calyx_ActionTween_create : Error processing arguments" },
        { "spline.updatePosition(null)", "js_calyx_CardinalSplineTo_updatePosition : Error processing arguments",
            "js_calyx_CardinalSplineTo_updatePosition" },
        { "spline.getPoints(1)", "js_calyx_CardinalSplineTo_getPoints : wrong number of arguments: 1, was expecting 0",
            nullptr },
    };
    expectFailures(cases);
    // The two-argument forms convert the rate even when the action failed.
    EXPECT_EQ(run("seen = 0; try { rate.initWithAction(null, counting); } catch (e) {} seen"), "1");
    EXPECT_EQ(run("seen = 0; try { cc.EaseIn.create(undefined, counting); } catch (e) {} seen"), "1");
    // The elastic create tests the action first and leaves the period alone.
    EXPECT_EQ(run("seen = 0; try { cc.EaseElasticIn.create(null, counting); } catch (e) {} seen"), "0");
    // No failed call gave an engine object an inner action.
    EXPECT_EQ(run("[elastic.getInnerAction(), rate.getInnerAction()].join()"), ",");
}

// Each curve at a quarter of a 1 s MoveBy of 100 points, stepped on a node:
// the x reached is 100 times the curve's value there. Every curve ends on
// 100 but the exponential ones, which have always stopped a little short.
TEST_F(EaseBindings, CurvesMoveTheirTarget)
{
    struct Case {
        const char* make; // a script expression of the ease around `m`
        double atQuarter;
        double atEnd = 100.0;
    };
    const Case cases[] = {
        { "cc.EaseIn.create(m, 2)", 6.25 },
        { "cc.EaseOut.create(m, 2)", 50.0 },
        { "cc.EaseInOut.create(m, 2)", 12.5 },
        { "cc.EaseExponentialIn.create(m)", 0.45243, 99.9 },
        { "cc.EaseExponentialOut.create(m)", 82.3223 },
        { "cc.EaseExponentialInOut.create(m)", 1.5625, 99.95117 },
        { "cc.EaseSineIn.create(m)", 7.61205 },
        { "cc.EaseSineOut.create(m)", 38.26834 },
        { "cc.EaseSineInOut.create(m)", 14.64466 },
        { "cc.EaseElasticIn.create(m)", -0.55243 },
        { "cc.EaseElasticOut.create(m, 0.3)", 91.16117 },
        { "cc.EaseBounceIn.create(m)", 2.73438 },
        { "cc.EaseBounceOut.create(m)", 47.26563 },
        { "cc.EaseBounceInOut.create(m)", 11.71875 },
        { "cc.EaseBackIn.create(m)", -6.41366 },
        { "cc.EaseBackOut.create(m)", 81.74097 },
        { "cc.EaseQuadraticActionIn.create(m)", 6.25 },
        { "cc.EaseQuadraticActionOut.create(m)", 43.75 },
        { "cc.EaseQuadraticActionInOut.create(m)", 12.5 },
        { "cc.EaseCubicActionIn.create(m)", 1.5625 },
        { "cc.EaseCubicActionOut.create(m)", 57.8125 },
        { "cc.EaseQuarticActionIn.create(m)", 0.390625 },
        { "cc.EaseQuarticActionOut.create(m)", 68.359375 },
        { "cc.EaseQuinticActionIn.create(m)", 0.09765625 },
        { "cc.EaseQuinticActionOut.create(m)", 76.26953 },
        { "cc.EaseCircleActionIn.create(m)", 3.17542 },
        { "cc.EaseCircleActionOut.create(m)", 66.14378 },
        { "(function () { var b = cc.EaseBezierAction.create(m); b.setBezierParamer(0, 1, 1, 1); return b; })()",
            57.8125 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        run(std::string("var n = new cc.Node(); var m = cc.MoveBy.create(1, {x: 100, y: 0}); var e = ") + c.make
            + "; e.startWithTarget(n); e.step(0); e.step(0.25);");
        EXPECT_NEAR(number("n.getPositionX()"), c.atQuarter, 1e-3);
        EXPECT_EQ(run("e.step(0.75); e.isDone()"), "true");
        EXPECT_NEAR(number("n.getPositionX()"), c.atEnd, 1e-3);
        endFrame();
    }
}

TEST_F(EaseBindings, ParametersInnerActionAndConstruction)
{
    run("var m = cc.MoveBy.create(2, {x: 10, y: 0});");
    struct Case {
        const char* code;
        std::string expected;
    };
    const Case cases[] = {
        { "cc.EaseIn.create(m, '2').getRate()", "2" },
        { "cc.EaseIn.create(m, 'x').getRate()", "NaN" },
        { "var r = cc.EaseOut.create(m, 3); r.setRate('1.5'); r.getRate()", "1.5" },
        { "cc.EaseElasticOut.create(m).getPeriod()", "0.30000001192092896" },
        { "cc.EaseElasticIn.create(m, 0.45).getPeriod()", "0.44999998807907104" },
        { "var el = new cc.EaseElasticInOut(); [el.initWithAction(m), el.getPeriod()].join()",
            "true,0.30000001192092896" },
        { "var el2 = new cc.EaseElasticIn(); [el2.initWithAction(m, 2), el2.getPeriod()].join()", "true,2" },
        { "var r2 = new cc.EaseInOut(); [r2.initWithAction(m, 4), r2.getRate(), r2.getDuration()].join()", "true,4,2" },
        { "var s = cc.EaseSineOut.create(m); s.getInnerAction() === m", "true" },
        { "cc.EaseSineOut.create(m).getDuration()", "2" },
        { "cc.EaseSineOut.create(m) instanceof cc.EaseSineOut", "true" },
        // Built by new: no inner action until initWithAction gives one.
        { "var b = new cc.EaseBounceIn(); String(b.getInnerAction())", "null" },
        { "[b.initWithAction(m), b.getInnerAction() === m, b.getDuration()].join()", "true,true,2" },
        // The inner action answers as the script object of its own class.
        { "var inner = new cc.EaseBounceIn(); inner.initWithAction(cc.EaseSineIn.create(m));"
          "inner.getInnerAction() instanceof cc.EaseSineIn",
            "true" },
        // A second initWithAction keeps the first inner action.
        { "[b.initWithAction(cc.MoveBy.create(5, {x: 1, y: 1})), b.getInnerAction() === m, b.getDuration()].join()",
            "false,true,2" },
        { "cc.ActionEase.prototype.initWithAction.length + ':' + cc.EaseRateAction.prototype.initWithAction.length + "
          "':'"
          "+ cc.EaseElastic.prototype.initWithAction.length + ':' + cc.EaseIn.create.length + ':'"
          "+ cc.EaseElasticIn.create.length + ':' + cc.EaseBezierAction.prototype.setBezierParamer.length",
            "1:2:1:2:1:4" },
        { "cc.EaseQuinticActionInOut.prototype.__nativeObj", "true" },
        // Script subclassing through "ctor": the new engine object is linked
        // before "_ctor" runs with the ctor's arguments.
        { "var sub = Object.create(cc.EaseCircleActionInOut.prototype);"
          "sub._ctor = function (a) { this.ok = this.initWithAction(a); };"
          "sub.ctor(m); [sub.ok, sub.getInnerAction() === m, sub.getDuration()].join()",
            "true,true,2" },
        // `new` makes what create makes of its arguments.
        { "var q = new cc.EaseQuarticActionOut(m); q.getInnerAction() === m", "true" },
        { "cc.EaseQuarticActionOut.prototype._ctor = function (a) { this.initWithAction(a); };"
          "var q2 = new cc.EaseQuarticActionOut(m); delete cc.EaseQuarticActionOut.prototype._ctor;"
          "q2.getInnerAction() === m",
            "true" },
        // Abstract classes refuse `new` with an error naming the class.
        { "new cc.ActionEase()", abstractNewError("cc.ActionEase") },
        { "new cc.EaseRateAction()", abstractNewError("cc.EaseRateAction") },
        { "new cc.EaseElastic()", abstractNewError("cc.EaseElastic") },
        { "new cc.EaseBounce()", abstractNewError("cc.EaseBounce") },
        { "new cc.ActionInstant()", abstractNewError("cc.ActionInstant") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.expected);
    }
}

TEST_F(EaseBindings, InstantActionsActOnTheirTarget)
{
    Sprite* sprite = Sprite::create();
    ASSERT_NE(sprite, nullptr);
    expose<Node>("sprite", sprite);
    run("var parent = new cc.Node(); var n = new cc.Node(); parent.addChild(n);"
        "function fire(action, target) { action.startWithTarget(target); action.update(1); }");
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        { "fire(cc.Hide.create(), n); n.isVisible()", "false" },
        { "fire(cc.Show.create(), n); n.isVisible()", "true" },
        { "fire(cc.ToggleVisibility.create(), n); n.isVisible()", "false" },
        { "fire(new cc.ToggleVisibility(), n); n.isVisible()", "true" },
        { "fire(cc.Place.create({x: 10, y: 20}), n); [n.getPositionX(), n.getPositionY()].join()", "10,20" },
        { "var p = new cc.Place(); [p.initWithPosition({x: 3, y: 4}), (fire(p, n), n.getPositionX())].join()",
            "true,3" },
        { "fire(cc.FlipX.create('a'), sprite)", "undefined" },
        { "var f = new cc.FlipX(); f.initWithFlipX(true)", "true" },
        { "fire(cc.FlipY.create(1), sprite)", "undefined" },
        { "new cc.CallFunc().execute()", "undefined" },
        { "new cc._CallFunc().execute()", "undefined" },
        { "cc.CallFunc.prototype.execute === cc._CallFunc.prototype.execute", "true" },
        { "new cc.CallFunc() instanceof cc._CallFunc", "true" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.expected);
    }
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_TRUE(sprite->isFlippedY());

    // RemoveSelf: cleanup (which stops the child's actions) unless told not to.
    struct Removal {
        const char* make;
        const char* actionsLeft;
    };
    const Removal removals[] = {
        { "cc.RemoveSelf.create()", "0" },
        { "cc.RemoveSelf.create(true)", "0" },
        { "cc.RemoveSelf.create(false)", "1" },
        { "cc.RemoveSelf.create(0)", "1" },
        { "(function () { var r = new cc.RemoveSelf(); r.init(false); return r; })()", "1" },
    };
    for (const Removal& r : removals) {
        SCOPED_TRACE(r.make);
        run("var child = new cc.Node(); parent.addChild(child); child.runAction(cc.MoveBy.create(5, {x: 1, y: 0}));");
        EXPECT_EQ(run(std::string("fire(") + r.make + ", child); child.getParent() === null"), "true");
        EXPECT_EQ(run("child.getNumberOfRunningActions()"), r.actionsLeft);
        run("child.stopAllActions();");
    }

    // The engine's CallFuncN reaches scripts as "CallFunc", its plain CallFunc
    // as "_CallFunc".
    expose<Action>("withNode", CallFuncN::create([](Node*) {}));
    expose<Action>("plain", CallFunc::create([] {}));
    EXPECT_EQ(run("[withNode instanceof cc.CallFunc, plain instanceof cc.CallFunc, plain instanceof cc._CallFunc,"
                  " Object.getPrototypeOf(cc.CallFunc.prototype) === cc._CallFunc.prototype].join()"),
        "true,false,true,true");
}

TEST_F(EaseBindings, TweenAndSplineActions)
{
    TweenTarget* target = new TweenTarget();
    target->autorelease();
    expose<Node>("target", target);
    // A number as the key goes through the string conversion.
    EXPECT_EQ(run("var t = cc.ActionTween.create(2, 5, 0, 100); t.startWithTarget(target); t.step(0); t.step(1);"
                  "t.getDuration()"),
        "2");
    ASSERT_FALSE(target->updates.empty());
    EXPECT_EQ(target->updates.back().first, "5");
    EXPECT_FLOAT_EQ(target->updates.back().second, 50.0f);

    // On a target that takes no tweens the action only runs its time.
    EXPECT_EQ(
        run("var plainNode = new cc.Node(); var t2 = cc.ActionTween.create(1, 'x', 0, 100);"
            "t2.startWithTarget(plainNode); t2.step(0); t2.step(1); [t2.isDone(), plainNode.getPositionX()].join()"),
        "true,0");

    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        // Guarded construction: refused unless "initializing" is exactly true.
        { "new cc.ActionTween()",
            "Error: Constructor for the requested class is not available, please refer to the API reference." },
        { "var initializing = 1; new cc.CatmullRomTo()",
            "Error: Constructor for the requested class is not available, please refer to the API reference." },
        { "initializing = 'yes'; new cc.CatmullRomBy()",
            "Error: Constructor for the requested class is not available, please refer to the API reference." },
        { "initializing = true; var bare = new cc.ActionTween(); initializing = false; bare instanceof cc.ActionTween",
            "true" },
        { "bare.initWithDuration(1, 'k', 0, 1)",
            "Error: js_calyx_ActionTween_initWithDuration : Invalid Native Object" },
        { "initializing = true; var rom = new cc.CatmullRomBy(); initializing = false;"
          "[rom instanceof cc.CardinalSplineBy, rom instanceof cc.CardinalSplineTo].join()",
            "true,true" },
        // "ctor" gives the bare object its engine object, then runs "_ctor".
        { "bare._ctor = function (d) { this.done = this.initWithDuration(d, 'k', 0, 1); };"
          "bare.ctor(3); [bare.done, bare.getDuration()].join()",
            "true,3" },
        { "cc.ActionTween.prototype.initWithDuration.length + ':' + cc.ActionTween.create.length", "4:4" },
        // Splines built by new: no control points, and no target to move.
        { "var spline = new cc.CardinalSplineTo(); String(spline.getPoints())", "null" },
        { "spline.updatePosition({x: 4, y: 5})", "undefined" },
        // The subclass's override runs through the same native: relative to
        // where the target stood at the start.
        { "var by = new cc.CardinalSplineBy(); target.setPositionX(1); target.setPositionY(1);"
          "by.startWithTarget(target); by.updatePosition({x: 4, y: 5});"
          "[target.getPositionX(), target.getPositionY()].join()",
            "5,6" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.expected);
    }
    // The refusal writes no log line.
    log.clear();
    run("new cc.CatmullRomTo()");
    EXPECT_TRUE(log.all().empty());
}

} // namespace
} // namespace calyx::test
