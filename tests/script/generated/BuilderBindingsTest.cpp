// The builder module and the reader's hand-written natives on a real script
// host: their failure texts and log lines, the calls that end a script
// without an error, and how the hand-written functions are defined.

#include "script/generated/BindingsFixture.h"
#include "script/generated/jsb_calyx_builder_auto.h"
#include "script/manual/ReaderNatives.h"

#include <gtest/gtest.h>

#include <vector>

namespace calyx::test {
namespace {

// The log prefix for failures raised in the generated builder natives; it stops before the line
// number, so only the text up to the number is fixed by these tests.
constexpr const char* kBuilderLogSource
    = "jsb: ERROR: File frameworks/js-bindings/bindings/auto/jsb_calyx_builder_auto: Line: ";
// Hand-written natives name their own source file.
constexpr const char* kManualLogSource = "jsb: ERROR: File ";

// Every test here starts with an animation manager `m` and a node `n` in the script global, and
// the log is empty when the test body begins.
class BuilderBindings : public BindingsFixture {
protected:
    std::vector<Registration> moreRegistrations() const override
    {
        // The generated builder classes and the hand-written reader natives are registered
        // together, so one script object such as `cc._Reader` carries functions from both.
        return { js_calyx_builder_register_all, js_bindings_ccbreader_register_all };
    }
    void SetUp() override
    {
        BindingsFixture::SetUp();
        // The setup script makes the shared objects once, so each test's scripts can refer to `m`
        // and `n` without building them.
        run("var m = new cc.BuilderAnimationManager(); var n = new cc.Node();");
        // Whatever the setup script logged is cleared, so the log checks in the tests see only
        // lines from their own scripts.
        log.clear();
    }
    void TearDown() override
    {
        // The frame the test ran in is ended while the host still exists, before the base fixture
        // tears the host down.
        endFrame();
        BindingsFixture::TearDown();
    }
};

TEST_F(BuilderBindings, FailureTextsAndLogLines)
{
    // Each case is a script, the error text it must raise, and the native that must appear in a
    // log line after kBuilderLogSource. A nullptr third field means the failure must raise without
    // writing a log line, as in the next group.
    expectFailures(
        {
            { "m.getContainerSize(null)",
                "js_calyx_builder_CCBAnimationManager_getContainerSize : Error processing arguments",
                "js_calyx_builder_CCBAnimationManager_getContainerSize" },
            { "m.setRootNode({})", "Invalid Native Object", "js_calyx_builder_CCBAnimationManager_setRootNode" },
            { "cc.BuilderAnimationManager.prototype.getRootNode()",
                "js_calyx_builder_CCBAnimationManager_getRootNode : Invalid Native Object",
                "js_calyx_builder_CCBAnimationManager_getRootNode" },
            { "m.runAnimationsForSequenceNamed.call(n, 'a')",
                "js_calyx_builder_CCBAnimationManager_runAnimationsForSequenceNamed : Invalid Native Object",
                "js_calyx_builder_CCBAnimationManager_runAnimationsForSequenceNamed" },
            { "new cc._Reader(n)", "Invalid Native Object", "js_calyx_builder_CCBReader_constructor" },
            // A sequence or a delegate has no script class: any object is refused.
            { "m.actionForCallbackChannel(n)", "Invalid Native Object",
                "js_calyx_builder_CCBAnimationManager_actionForCallbackChannel" },
            { "m.setDelegate(m)", "Invalid Native Object", "js_calyx_builder_CCBAnimationManager_setDelegate" },
        },
        kBuilderLogSource);
    // Counts and overloads raise without logging.
    expectFailures({
        { "m.runAnimationsForSequenceNamedTweenDuration('a', 0)",
            "js_calyx_builder_CCBAnimationManager_runAnimationsForSequenceNamedTweenDuration : wrong number of "
            "arguments: 2, was expecting 3",
            nullptr },
        { "m.runAnimationsForSequenceIdTweenDuration(0, 0, true)",
            "js_calyx_builder_CCBAnimationManager_runAnimationsForSequenceIdTweenDuration : wrong number of "
            "arguments: 3, was expecting 2",
            nullptr },
        { "m.runAnimationsForSequenceNamed()", "wrong number of arguments: 0, was expecting 1", nullptr },
        { "new cc._Reader(1)", "js_calyx_builder_CCBReader_constructor : wrong number of arguments", nullptr },
        { "new cc._Reader(n, n, n, n, n)", "js_calyx_builder_CCBReader_constructor : wrong number of arguments",
            nullptr },
        { "cc._Reader.setResolutionScale(1, 2)",
            "js_calyx_builder_CCBReader_setResolutionScale : wrong number of arguments", nullptr },
        // The hand-written natives: counts they do not take raise the
        // prefixed count text; `this` and owners raise the bare text.
        { "cc._Reader.create().load('a', null, {width: 1, height: 1}, 4)",
            "js_calyx_CCBReader_readNodeGraphFromFile : wrong number of arguments: 4, was expecting 1 or 2 or 3",
            nullptr },
        { "cc._Reader.create().load()",
            "js_calyx_CCBReader_readNodeGraphFromFile : wrong number of arguments: 0, was expecting 1 or 2 or 3",
            nullptr },
        { "cc._Reader.loadScene.call(cc._Reader.create())",
            "js_calyx_CCBReader_createSceneWithNodeGraphFromFile : wrong number of arguments: 0, was expecting 1 or 2 "
            "or 3",
            nullptr },
        { "m.setCompletedAnimationCallback()",
            "js_calyx_CCBAnimationManager_setCompletedAnimationCallback : wrong number of arguments: 0, was "
            "expecting 1 or 2",
            nullptr },
        { "cc._Reader.create().load.call({}, 'a.ccbi')", "Invalid Native Object", nullptr },
        { "cc._Reader.loadScene('a.ccbi')", "Invalid Native Object", nullptr },
        { "cc._Reader.loadScene.call(cc._Reader.create(), 'a.ccbi', null)", "Invalid Native Object", nullptr },
        { "m.setCompletedAnimationCallback.call(n, {})", "Invalid Native Object", nullptr },
    });
    // The hand-written natives fail their argument conversion here: a number where a size belongs,
    // and a string in the fourth place. Their log lines begin with kManualLogSource and not the
    // generated file's path, because they name their own source file.
    expectFailures(
        {
            { "cc._Reader.create().load('a.ccbi', null, 5)", "Error processing arguments",
                "js_calyx_CCBReader_readNodeGraphFromFile" },
            { "cc._Reader.loadScene.call(cc._Reader.create(), 'a.ccbi', n, 'wide')", "Error processing arguments",
                "js_calyx_CCBReader_createSceneWithNodeGraphFromFile" },
        },
        kManualLogSource);
}

TEST_F(BuilderBindings, AnswersAndDefinitions)
{
    // Each case is a script and the text its last value must print as. The manager's callback
    // setter answers `undefined`, and a reader made from another reader's object is still a
    // `cc._Reader`.
    expectAnswers({
        { "m.setCompletedAnimationCallback({}, function () {})", "undefined" },
        { "m.init()", "true" },
        // A missing document answers null (its log line is the reader's);
        // with no document there is nothing to read at the cursor.
        { "cc._Reader.create().load('nothing-here.ccbi')", "null" },
        { "JSON.stringify(cc._Reader.create().readUTF8())", "\"\"" },
        { "cc._Reader.create() instanceof cc._Reader", "true" },
        { "new cc._Reader(cc._Reader.create()) instanceof cc._Reader", "true" },
        // The four functions: declared count 2, read-only and permanent.
        { "[cc._Reader.create, cc._Reader.loadScene, cc._Reader.prototype.load,"
          " cc.BuilderAnimationManager.prototype.setCompletedAnimationCallback].map(f => f.length).join()",
            "2,2,2,2" },
        { "['create', 'loadScene'].map(k => Object.getOwnPropertyDescriptor(cc._Reader, k))"
          ".every(d => !d.writable && !d.configurable)",
            "true" },
        { "var d = Object.getOwnPropertyDescriptor(cc._Reader.prototype, 'load'); !d.writable && !d.configurable",
            "true" },
    });
    // This is checked after the answers. It shows that the `null` from the missing document came
    // with the reader's own log line and not with a script error.
    EXPECT_TRUE(
        log.contains("CCBReader: the scene document \"nothing-here.ccbi\" was not found along the search paths"));
}

} // namespace
} // namespace calyx::test
