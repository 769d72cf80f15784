// The transition natives on a real script host over a headless director:
// failure texts and log lines, the argument forms each create and initialiser
// takes down to the engine transition they make, the actions the transitions
// answer, and the refusals that keep a transition from holding itself.

#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionGrid3D.h"
#include "engine/actions/ActionMotion.h"
#include "engine/actions/ActionTiledGrid.h"
#include "engine/scene/Transition.h"
#include "engine/scene/TransitionGrid.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace calyx::test {
namespace {

class TransitionBindings : public DirectorGLBindingsFixture<64, 48, SpecificsBindingsFixture> {
protected:
    void SetUp() override
    {
        DirectorGLBindingsFixture::SetUp();
        if (HasFatalFailure())
            return;
        run("var s = new cc.Scene(); var n = new cc.Node(); var a = cc.MoveBy.create(1, {x: 1, y: 1});"
            "var ts = cc.TransitionScene.create(1, s); var fade = cc.TransitionFade.create(1, s);"
            "var bare = new cc.TransitionFade(); var move = cc.TransitionMoveInL.create(1, s);"
            "var slide = cc.TransitionSlideInR.create(1, s); var tiles = cc.TransitionFadeTR.create(1, s);"
            "var page = cc.TransitionPageTurn.create(1, s, false);");
        log.clear();
    }
    void TearDown() override
    {
        endFrame();
        DirectorGLBindingsFixture::TearDown();
    }
};

TEST_F(TransitionBindings, FailureTextsAndLogLines)
{
    const std::vector<FailureCase> cases = {
        // One-form creates: the short count text, conversions named.
        { "cc.TransitionScene.create(1)", "js_calyx_TransitionScene_create : wrong number of arguments", nullptr },
        { "cc.TransitionScene.create(1, null)", "js_calyx_TransitionScene_create : Error processing arguments",
            "js_calyx_TransitionScene_create" },
        { "cc.TransitionScene.create(1, {})", "Invalid Native Object", "js_calyx_TransitionScene_create" },
        // A node that is not a scene is refused, never taken for one.
        { "cc.TransitionRotoZoom.create(1, n)", "Invalid Native Object", "js_calyx_TransitionRotoZoom_create" },
        { "cc.TransitionSceneOriented.create(1, s, NaN)",
            "js_calyx_TransitionSceneOriented_create : Error processing arguments",
            "js_calyx_TransitionSceneOriented_create" },
        { "cc.TransitionSceneOriented.create(1, s)",
            "js_calyx_TransitionSceneOriented_create : wrong number of arguments", nullptr },
        // Multi-form natives: every failed form ends in the short count text.
        { "cc.TransitionFade.create(1, null)", "js_calyx_TransitionFade_create : wrong number of arguments", nullptr },
        { "cc.TransitionFade.create(1, s, 'red')", "js_calyx_TransitionFade_create : wrong number of arguments",
            nullptr },
        { "cc.TransitionFade.create(1, {}, {r: 0, g: 0, b: 0})", "Invalid Native Object",
            "js_calyx_TransitionFade_create" },
        { "bare.initWithDuration(1, null)", "js_calyx_TransitionFade_initWithDuration : wrong number of arguments",
            nullptr },
        { "bare.initWithDuration(1)", "js_calyx_TransitionFade_initWithDuration : wrong number of arguments", nullptr },
        { "cc.TransitionFlipX.create(1, s, NaN)", "js_calyx_TransitionFlipX_create : wrong number of arguments",
            nullptr },
        { "cc.TransitionZoomFlipAngular.create(1)",
            "js_calyx_TransitionZoomFlipAngular_create : wrong number of arguments", nullptr },
        { "cc.TransitionFlipY.create(1, s, 0, 0)", "js_calyx_TransitionFlipY_create : wrong number of arguments",
            nullptr },
        { "cc.TransitionPageTurn.create(1, s)", "js_calyx_TransitionPageTurn_create : wrong number of arguments",
            nullptr },
        { "cc.TransitionProgressOutIn.create(1, s, 1)",
            "js_calyx_TransitionProgressOutIn_create : wrong number of arguments", nullptr },
        // Instance natives: counted texts, unlogged.
        { "page.initWithDuration(1, s)",
            "js_calyx_TransitionPageTurn_initWithDuration : wrong number of arguments: 2, was expecting 3", nullptr },
        { "page.actionWithSize()",
            "js_calyx_TransitionPageTurn_actionWithSize : wrong number of arguments: 0, was expecting 1", nullptr },
        { "tiles.actionWithSize(5)", "js_calyx_TransitionFadeTR_actionWithSize : Error processing arguments",
            "js_calyx_TransitionFadeTR_actionWithSize" },
        { "cc.TransitionSplitCols.prototype.action.call(move)",
            "js_calyx_TransitionSplitCols_action : Invalid Native Object", "js_calyx_TransitionSplitCols_action" },
        { "ts.finish(1)", "js_calyx_TransitionScene_finish : wrong number of arguments: 1, was expecting 0", nullptr },
        { "ts.hideOutShowIn(1)",
            "js_calyx_TransitionScene_hideOutShowIn : wrong number of arguments: 1, was expecting 0", nullptr },
        { "ts.initWithDuration(1)",
            "js_calyx_TransitionScene_initWithDuration : wrong number of arguments: 1, was expecting 2", nullptr },
        { "slide.action(1)", "js_calyx_TransitionSlideInR_action : wrong number of arguments: 1, was expecting 0",
            nullptr },
        { "move.easeActionWithAction(null)",
            "js_calyx_TransitionMoveInL_easeActionWithAction : Error processing arguments",
            "js_calyx_TransitionMoveInL_easeActionWithAction" },
        { "move.easeActionWithAction({})", "Invalid Native Object", "js_calyx_TransitionMoveInL_easeActionWithAction" },
        // A node is not an interval action.
        { "move.easeActionWithAction(n)", "Invalid Native Object", "js_calyx_TransitionMoveInL_easeActionWithAction" },
        // `this` is checked for its class before anything else.
        { "cc.TransitionScene.prototype.finish.call(n)", "js_calyx_TransitionScene_finish : Invalid Native Object",
            "js_calyx_TransitionScene_finish" },
        { "cc.TransitionScene.prototype.finish.call({}, 1)", "js_calyx_TransitionScene_finish : Invalid Native Object",
            "js_calyx_TransitionScene_finish" },
        { "cc.TransitionMoveInL.prototype.action.call(fade)",
            "js_calyx_TransitionMoveInL_action : Invalid Native Object", "js_calyx_TransitionMoveInL_action" },
        // The ease operation only on a transition that has it.
        { "cc.TransitionEaseScene.prototype.easeActionWithAction.call(fade, a)",
            "js_calyx_TransitionEaseScene_easeActionWithAction : Invalid Native Object",
            "js_calyx_TransitionEaseScene_easeActionWithAction" },
        { "cc.TransitionEaseScene.prototype.easeActionWithAction.call(n, a)",
            "js_calyx_TransitionEaseScene_easeActionWithAction : Invalid Native Object",
            "js_calyx_TransitionEaseScene_easeActionWithAction" },
        // A transition never initialised has no scenes to finish with.
        { "bare.finish()", "js_calyx_TransitionScene_finish : transition not initialised",
            "js_calyx_TransitionScene_finish" },
        { "bare.hideOutShowIn()", "js_calyx_TransitionScene_hideOutShowIn : transition not initialised",
            "js_calyx_TransitionScene_hideOutShowIn" },
    };
    expectFailures(cases);
    // The refused calls left the transition without scenes.
    ASSERT_NE(native<TransitionFade>("bare"), nullptr);
    EXPECT_EQ(native<TransitionFade>("bare")->getInScene(), nullptr);
}

TEST_F(TransitionBindings, FormsReachTheEngine)
{
    // Two arguments give each flip its own default orientation, three the one
    // given.
    struct Flip {
        const char* name;
        int defaultOrientation;
    };
    const Flip flips[] = {
        { "TransitionFlipX", 1 },
        { "TransitionFlipY", 0 },
        { "TransitionFlipAngular", 1 },
        { "TransitionZoomFlipX", 1 },
        { "TransitionZoomFlipY", 0 },
        { "TransitionZoomFlipAngular", 1 },
    };
    for (const Flip& flip : flips) {
        SCOPED_TRACE(flip.name);
        const std::string cls = std::string("cc.") + flip.name;
        run("var f2 = " + cls + ".create(0.5, s); var f0 = " + cls + ".create(0.5, s, 0); var f1 = " + cls
            + ".create(0.5, s, 1);");
        EXPECT_EQ(run("f2 instanceof " + cls + " && f2 instanceof cc.TransitionSceneOriented"), "true");
        auto orientation = [&](const char* variable) {
            auto* t = native<TransitionSceneOriented>(variable);
            return t ? static_cast<int>(t->getOrientation()) : -1;
        };
        EXPECT_EQ(orientation("f2"), flip.defaultOrientation);
        EXPECT_EQ(orientation("f0"), 0);
        EXPECT_EQ(orientation("f1"), 1);
        ASSERT_NE(native<TransitionScene>("f2"), nullptr);
        EXPECT_EQ(native<TransitionScene>("f2")->getInScene(), native<Scene>("s"));
        EXPECT_FLOAT_EQ(native<TransitionScene>("f2")->getDuration(), 0.5f);
    }

    // The oriented base: create and initWithDuration pass the orientation.
    run("var o = cc.TransitionSceneOriented.create(1, s, 1); var o2 = new cc.TransitionSceneOriented();");
    EXPECT_EQ(run("o2.initWithDuration('2', s, '0')"), "true");
    EXPECT_EQ(static_cast<int>(native<TransitionSceneOriented>("o")->getOrientation()), 1);
    EXPECT_EQ(static_cast<int>(native<TransitionSceneOriented>("o2")->getOrientation()), 0);
    EXPECT_FLOAT_EQ(native<TransitionSceneOriented>("o2")->getDuration(), 2.0f);

    // Durations convert as numbers; one that is no number makes no transition.
    EXPECT_EQ(run("var d2 = cc.TransitionJumpZoom.create('2', s); d2 instanceof cc.TransitionJumpZoom"), "true");
    EXPECT_FLOAT_EQ(native<TransitionScene>("d2")->getDuration(), 2.0f);
    EXPECT_EQ(run("cc.TransitionShrinkGrow.create('soon', s)"), "null");

    // The fade's two initialisers on a transition made by `new`.
    EXPECT_EQ(run("bare.initWithDuration(0.5, s)"), "true");
    EXPECT_EQ(run("var red = new cc.TransitionFade(); red.initWithDuration(0.5, s, {r: 255, g: 0, b: 0})"), "true");
    EXPECT_EQ(native<TransitionScene>("red")->getInScene(), native<Scene>("s"));

    // The page turn's direction is the truthiness of its third argument.
    run("var forward = cc.TransitionPageTurn.create(1, s, ''); var back = cc.TransitionPageTurn.create(1, s, '0');"
        "var later = new cc.TransitionPageTurn();");
    EXPECT_EQ(run("later.initWithDuration(0.5, s, {})"), "true");
    EXPECT_FALSE(native<TransitionPageTurn>("forward")->isBackwards());
    EXPECT_TRUE(native<TransitionPageTurn>("back")->isBackwards());
    EXPECT_TRUE(native<TransitionPageTurn>("later")->isBackwards());
    EXPECT_FLOAT_EQ(native<TransitionPageTurn>("later")->getDuration(), 0.5f);

    // Every class but the ease operation can be made with `new`; that one
    // refuses it.
    EXPECT_EQ(run("new cc.TransitionEaseScene()"), abstractNewError("cc.TransitionEaseScene"));
    EXPECT_EQ(run("[cc.TransitionScene, cc.TransitionSlideInB, cc.TransitionMoveInT, cc.TransitionRotoZoom]"
                  ".every(function (C) { var t = new C(); return t instanceof C && t.initWithDuration(1, s); })"),
        "true");

    // The one "ctor" gives a script subclass an object of the class it
    // extends.
    run("var sub = Object.create(cc.TransitionFlipX.prototype); sub.ctor();");
    TransitionScene* sub = native<TransitionScene>("sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(typeid(*sub), typeid(TransitionFlipX));
}

TEST_F(TransitionBindings, ActionsOfTheTransitions)
{
    // The ease operation wraps the action given in an EaseOut of rate 2,
    // whichever native reaches it.
    for (const char* code :
        { "move.easeActionWithAction(a)", "cc.TransitionSlideInL.create(1, s).easeActionWithAction(a)",
            "cc.TransitionShrinkGrow.create(1, s).easeActionWithAction(a)",
            "cc.TransitionEaseScene.prototype.easeActionWithAction.call(move, a)",
            "cc.TransitionEaseScene.prototype.easeActionWithAction.call(cc.TransitionMoveInB.create(1, s), a)" }) {
        SCOPED_TRACE(code);
        run(std::string("var e = ") + code + ";");
        EXPECT_EQ(run("e instanceof cc.EaseOut && e.getInnerAction() === a && e.getRate()"), "2");
    }

    // The tile kinds hand the action back unchanged; the splits ease in and
    // out at rate 3.
    EXPECT_EQ(run("cc.TransitionTurnOffTiles.create(1, s).easeActionWithAction(a) === a &&"
                  "cc.TransitionFadeBL.create(1, s).easeActionWithAction(a) === a &&"
                  "cc.TransitionEaseScene.prototype.easeActionWithAction.call(tiles, a) === a"),
        "true");
    EXPECT_EQ(run("var e = cc.TransitionSplitRows.create(1, s).easeActionWithAction(a);"
                  "e instanceof cc.EaseInOut && e.getInnerAction() === a && e.getRate()"),
        "3");

    // action(): the move-in kinds move to the origin, the slides move by the
    // window less half a point, each in its own direction; the inherited
    // native reaches the subclass's own operation.
    const Size win = Director::getInstance()->getWinSize();
    struct Case {
        std::string code;
        std::string actionClass;
        Vec2 amount;
    };
    const Case cases[] = {
        { "move.action()", "cc.MoveTo", Vec2(0, 0) },
        { "cc.TransitionMoveInR.create(1, s).action()", "cc.MoveTo", Vec2(0, 0) },
        { "cc.TransitionSlideInL.create(1, s).action()", "cc.MoveBy", Vec2(win.width - 0.5f, 0) },
        { "slide.action()", "cc.MoveBy", Vec2(-(win.width - 0.5f), 0) },
        { "cc.TransitionSlideInL.prototype.action.call(cc.TransitionSlideInT.create(1, s))", "cc.MoveBy",
            Vec2(0, -(win.height - 0.5f)) },
        { "cc.TransitionSlideInB.create(1, s).action()", "cc.MoveBy", Vec2(0, win.height - 0.5f) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        run("var act = " + c.code + ";");
        EXPECT_EQ(run("act instanceof " + c.actionClass + " && act.getDuration()"), "1");
        // Where the action takes a node from the origin.
        run("var probe = new cc.Node(); act.startWithTarget(probe); act.update(1); var p = probe.getPosition();");
        EXPECT_NEAR(std::stod(run("p.x")), c.amount.x, 1e-3);
        EXPECT_NEAR(std::stod(run("p.y")), c.amount.y, 1e-3);
    }
}

// The grid actions the grid kinds answer: each kind its own effect, through
// the inherited natives too, lasting the transition's duration (the split
// half of it); grid sizes the grid refuses give null.
TEST_F(TransitionBindings, GridActionsOfTheGridKinds)
{
    struct Case {
        std::string code;
        const std::type_info& type;
        float duration;
    };
    const Case cases[] = {
        { "cc.TransitionSplitCols.create(2, s).action()", typeid(SplitCols), 1.0f },
        { "cc.TransitionSplitRows.create(2, s).action()", typeid(SplitRows), 1.0f },
        { "tiles.actionWithSize({width: 3, height: 4})", typeid(FadeOutTRTiles), 1.0f },
        { "cc.TransitionFadeBL.create(2, s).actionWithSize({width: 3, height: 4})", typeid(FadeOutBLTiles), 2.0f },
        { "cc.TransitionFadeUp.create(2, s).actionWithSize({width: 3, height: 4})", typeid(FadeOutUpTiles), 2.0f },
        { "cc.TransitionFadeDown.create(2, s).actionWithSize({width: 3, height: 4})", typeid(FadeOutDownTiles), 2.0f },
        { "page.actionWithSize({width: 16, height: 12})", typeid(PageTurn3D), 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run("var grid = " + c.code + "; grid instanceof cc.ActionInterval"), "true");
        auto* action = native<ActionInterval>("grid");
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(typeid(*action), c.type);
        EXPECT_FLOAT_EQ(action->getDuration(), c.duration);
    }
    for (const char* size : { "{}", "{width: NaN, height: 3}", "{width: 0.5, height: 3}", "{width: -2, height: 3}",
             "{width: 1e6, height: 1e6}" }) {
        SCOPED_TRACE(size);
        EXPECT_EQ(run(std::string("tiles.actionWithSize(") + size + ")"), "null");
        EXPECT_EQ(run(std::string("page.actionWithSize(") + size + ")"), "null");
    }
}

TEST_F(TransitionBindings, InitialisationRefusesATransitionThatHoldsItself)
{
    struct Case {
        const char* code;
        const char* reason;
    };
    const Case cases[] = {
        { "ts.initWithDuration(1, ts)", "the incoming scene is or holds this transition" },
        // A transition into ts holds ts as its incoming scene.
        { "ts.initWithDuration(1, cc.TransitionFade.create(1, ts))", "the incoming scene is or holds this transition" },
        { "var flip = cc.TransitionFlipY.create(1, ts); flip.initWithDuration(1, flip, 1)",
            "the incoming scene is or holds this transition" },
        { "fade.initWithDuration(1, fade, {r: 0, g: 0, b: 0})", "the incoming scene is or holds this transition" },
        { "page.initWithDuration(1, cc.TransitionProgressInOut.create(1, page), true)",
            "the incoming scene is or holds this transition" },
    };
    Scene* before = native<TransitionScene>("ts")->getInScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        log.clear();
        const std::string result = run(c.code);
        EXPECT_NE(result.find(" : Error processing arguments"), std::string::npos) << result;
        const std::vector<std::string> lines = log.all();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[0].find(std::string(": ") + c.reason), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].rfind(kGeneratedLogSource, 0), 0u) << lines[1];
    }
    // Nothing changed; a scene that does not hold it is taken.
    EXPECT_EQ(native<TransitionScene>("ts")->getInScene(), before);
    EXPECT_EQ(native<TransitionScene>("fade")->getInScene(), before);
    EXPECT_EQ(run("var other = new cc.Scene(); ts.initWithDuration(1, other)"), "true");
    EXPECT_EQ(native<TransitionScene>("ts")->getInScene(), native<Scene>("other"));
}

} // namespace
} // namespace calyx::test
