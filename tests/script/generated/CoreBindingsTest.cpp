// The natives of the engine services (configuration, textures, GL view,
// director, scheduler, file access) on a real script host over a headless GL
// session: failure texts, singletons and abstract classes, the engine state a
// call leaves, queued main-thread functions and the bounds of script-given
// byte counts.

#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/core/view/GLView.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Texture2D.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

// The headless GL session is made at 64 by 48, through the fixture's template arguments.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

class CoreBindings : public DirectorGLBindingsFixture<kWidth, kHeight> {
protected:
    void SetUp() override
    {
        // If the base SetUp could not make the session it failed fatally, and the setup script is
        // skipped.
        DirectorGLBindingsFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The shared objects used by the tests: director, file access, configuration, a texture, a
        // node, a scheduler made by script, the director's view and `m16`, a 4×4 identity matrix
        // as a flat array.
        run("var d = cc.Director.getInstance(); var f = cc.FileUtils.getInstance();"
            "var cfg = cc.Configuration.getInstance(); var t = new cc.Texture2D(); var n = new cc.Node();"
            "var sch = new cc.Scheduler(); var v = d.getOpenGLView();"
            "var m16 = [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1];");
        // Lines logged while making the shared objects are cleared, so the failure checks see only
        // their own lines.
        log.clear();
    }
};

TEST_F(CoreBindings, FailureTextsAndLogLines)
{
    // Each case is a script, the error text, and the native named in its log line, or nullptr when
    // the failure must not log. `cfg.dumpInfo` is reported under getInfo, which shows that texts
    // carry the native's name.
    const std::vector<FailureCase> cases = {
        // Texts carry the native's name, not the script name.
        { "cfg.dumpInfo(1)", "js_calyx_Configuration_getInfo : wrong number of arguments: 1, was expecting 0",
            nullptr },
        { "cfg.getValue('a', 1, 2)", "js_calyx_Configuration_getValue : wrong number of arguments: 3, was expecting 1",
            nullptr },
        { "cc.Configuration.getInstance(1)", "js_calyx_Configuration_getInstance : wrong number of arguments",
            nullptr },
        { "cc.Configuration.destroyInstance(1)", "js_calyx_Configuration_destroyInstance : wrong number of arguments",
            nullptr },
        // Overloaded texture natives report every failed try as a count.
        { "t.initWithImage(1, 2, 3)", "js_calyx_Texture2D_initWithImage : wrong number of arguments", nullptr },
        { "t.initWithImage(5)", "js_calyx_Texture2D_initWithImage : wrong number of arguments", nullptr },
        { "t.initWithImage({})", "Invalid Native Object", "js_calyx_Texture2D_initWithImage" },
        // No script object stands for an image: a node is refused, never reinterpreted.
        { "t.initWithImage(n, 2)", "Invalid Native Object", "js_calyx_Texture2D_initWithImage" },
        { "t.initWithString('a', 'b', 1, {width: 1, height: 1}, 0, 0, 7)",
            "js_calyx_Texture2D_initWithString : wrong number of arguments", nullptr },
        { "t.initWithString('a')", "js_calyx_Texture2D_initWithString : wrong number of arguments", nullptr },
        { "t.initWithString('a', 'Sans', 12, 5)", "js_calyx_Texture2D_initWithString : wrong number of arguments",
            nullptr },
        { "t.getBitsPerPixelForFormat(NaN)", "js_calyx_Texture2D_getBitsPerPixelForFormat : wrong number of arguments",
            nullptr },
        { "t.initWithMipmaps(1, 2, 3, 4, 5)", "js_calyx_Texture2D_initWithMipmaps : Error processing arguments",
            "js_calyx_Texture2D_initWithMipmaps" },
        { "t.initWithMipmaps(1)", "js_calyx_Texture2D_initWithMipmaps : wrong number of arguments: 1, was expecting 5",
            nullptr },
        { "t.setShaderProgram(5)", "js_calyx_Texture2D_setGLProgram : Error processing arguments",
            "js_calyx_Texture2D_setGLProgram" },
        { "t.setShaderProgram({})", "Invalid Native Object", "js_calyx_Texture2D_setGLProgram" },
        { "cc.Texture2D.setDefaultAlphaPixelFormat()",
            "js_calyx_Texture2D_setDefaultAlphaPixelFormat : wrong number of arguments", nullptr },
        { "cc.Texture2D.setDefaultAlphaPixelFormat(NaN)",
            "js_calyx_Texture2D_setDefaultAlphaPixelFormat : Error processing arguments",
            "js_calyx_Texture2D_setDefaultAlphaPixelFormat" },
        { "cc.Texture2D.getDefaultAlphaPixelFormat(1)",
            "js_calyx_Texture2D_getDefaultAlphaPixelFormat : wrong number of arguments", nullptr },
        { "cc.GLView.setGLContextAttrs({})", "js_calyx_GLView_setGLContextAttrs : Error processing arguments",
            "js_calyx_GLView_setGLContextAttrs" },
        { "cc.GLView.setGLContextAttrs()", "js_calyx_GLView_setGLContextAttrs : wrong number of arguments", nullptr },
        { "cc.GLView.getGLContextAttrs(1)", "js_calyx_GLView_getGLContextAttrs : wrong number of arguments", nullptr },
        { "v.setFrameSize(1)", "js_calyx_GLView_setFrameSize : wrong number of arguments: 1, was expecting 2",
            nullptr },
        { "v.setDesignResolutionSize(10, 10, undefined)",
            "js_calyx_GLView_setDesignResolutionSize : Error processing arguments",
            "js_calyx_GLView_setDesignResolutionSize" },
        { "cc.Director.getInstance(1)", "js_calyx_Director_getInstance : wrong number of arguments", nullptr },
        { "d.getWinSize(1)", "js_calyx_Director_getWinSize : wrong number of arguments: 1, was expecting 0", nullptr },
        { "d.pushScene(null)", "js_calyx_Director_pushScene : Error processing arguments",
            "js_calyx_Director_pushScene" },
        { "d.pushScene({})", "Invalid Native Object", "js_calyx_Director_pushScene" },
        // A node is not a scene: refused, never reinterpreted.
        { "d.pushScene(n)", "Invalid Native Object", "js_calyx_Director_pushScene" },
        { "d.setScheduler(t)", "Invalid Native Object", "js_calyx_Director_setScheduler" },
        { "d.popToSceneStackLevel(undefined)", "js_calyx_Director_popToSceneStackLevel : Error processing arguments",
            "js_calyx_Director_popToSceneStackLevel" },
        // Both arguments convert, then one failure for the call.
        { "d.loadMatrix(NaN, m16)", "js_calyx_Director_loadMatrix : Error processing arguments",
            "js_calyx_Director_loadMatrix" },
        // `this` of another class.
        { "cc.Director.prototype.getWinSize.call(t)", "js_calyx_Director_getWinSize : Invalid Native Object",
            "js_calyx_Director_getWinSize" },
        { "cc.FileUtils.prototype.isFileExist.call(d, 'x')", "js_calyx_FileUtils_isFileExist : Invalid Native Object",
            "js_calyx_FileUtils_isFileExist" },
        { "cc.FileUtils.prototype.isFileExist.call({}, 'x')", "js_calyx_FileUtils_isFileExist : Invalid Native Object",
            "js_calyx_FileUtils_isFileExist" },
        { "sch.performFunctionInCalyxThread()",
            "js_calyx_Scheduler_performFunctionInCalyxThread : wrong number of arguments: 0, was expecting 1",
            nullptr },
        { "cc.FileUtils.getInstance(1)", "js_calyx_FileUtils_getInstance : wrong number of arguments", nullptr },
        { "f.getWritablePath(1)", "js_calyx_FileUtils_getWritablePath : wrong number of arguments: 1, was expecting 0",
            nullptr },
        { "f.addSearchPath('a', true, 3)",
            "js_calyx_FileUtils_addSearchPath : wrong number of arguments: 3, was expecting 1", nullptr },
        { "f.loadFilenameLookup()",
            "js_calyx_FileUtils_loadFilenameLookupDictionaryFromFile : wrong number of arguments: 0, was expecting 1",
            nullptr },
        // A byte count is never allowed to reach before the text.
        { "f.getValueMapFromData('<plist/>', -1)",
            "js_calyx_FileUtils_getValueMapFromData : Error processing arguments",
            "js_calyx_FileUtils_getValueMapFromData" },
    };
    expectFailures(cases);
}

// The singleton services answer the same script object on each call, and `new` on them raises the
// abstract-class error.
TEST_F(CoreBindings, SingletonsAndAbstractClasses)
{
    // Scripts never make the services: `new` is refused with an error.
    for (const char* name : { "Director", "GLView", "Configuration", "FileUtils" }) {
        SCOPED_TRACE(name);
        // abstractNewError builds the expected text from the class's script name.
        EXPECT_EQ(run(std::string("new cc.") + name + "()"), abstractNewError(std::string("cc.") + name));
    }
    EXPECT_EQ(run("cc.Director.getInstance() === d && d.getScheduler() === d.getScheduler() &&"
                  "cc.FileUtils.getInstance() === f && d.getOpenGLView() === v && v instanceof cc.GLView"),
        "true");
    EXPECT_EQ(run("d.getRunningScene()"), "null");

    // The store goes with destroyInstance; its old object fails, the next one is new.
    EXPECT_EQ(run("cfg.setValue('calyx.test', {a: [1, 'x']}); JSON.stringify(cfg.getValue('calyx.test'))"),
        R"({"a":[1,"x"]})");
    // A missing key answers null, or the given default (7) when one is passed.
    EXPECT_EQ(run("cfg.getValue('calyx.never') + ':' + cfg.getValue('calyx.never', 7) + ':' + cfg.supportsETC()"),
        "null:7:false");
    // destroyInstance drops the store, and the next getInstance answers a new object.
    EXPECT_EQ(
        run("cc.Configuration.destroyInstance(); var cfg2 = cc.Configuration.getInstance(); cfg2 !== cfg"), "true");
    // The old object no longer reaches a live configuration, so its call raises.
    EXPECT_EQ(run("cfg.supportsETC()"), "Error: js_calyx_Configuration_supportsETC : Invalid Native Object");
    // The new store does not carry the value set before destroyInstance.
    EXPECT_EQ(run("cfg2.getValue('calyx.test')"), "null");
}

TEST_F(CoreBindings, DirectorState)
{
    Director* director = Director::getInstance();
    // The script's window size must equal the director's, with both sides truncated to whole
    // numbers.
    EXPECT_EQ(run("var s = d.getWinSize(); s.width + 'x' + s.height"),
        std::to_string(static_cast<int>(director->getWinSize().width)) + "x"
            + std::to_string(static_cast<int>(director->getWinSize().height)));

    // The full double reaches the director and comes back unchanged.
    const double interval = director->getAnimationInterval();
    // 1/30 has no exact binary form, so an exact match shows no narrowing to float on the way
    // through.
    EXPECT_EQ(run("d.setAnimationInterval(1 / 30); d.getAnimationInterval() === 1 / 30"), "true");
    EXPECT_EQ(director->getAnimationInterval(), 1.0 / 30);
    director->setAnimationInterval(interval);

    // Truthiness: a non-empty string is true.
    EXPECT_EQ(run("d.setDisplayStats('0'); d.isDisplayStats()"), "true");
    // The stats are turned off natively so later tests start from the usual state.
    director->setDisplayStats(false);

    // Matrix stacks: a failed call changes nothing; an unknown stack type
    // and a pop of the last matrix are ignored.
    const Mat4 top = director->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    run("d.loadMatrix(NaN, [2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1])");
    const Mat4 after = director->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    EXPECT_EQ(std::vector<float>(after.m, after.m + 16), std::vector<float>(top.m, top.m + 16));
    const size_t depth = director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_TEXTURE);
    // 7 and -1 name no stack and are ignored. The two `popMatrix(2)` calls act on the stack whose
    // depth was read just before, and the expected depth is derived from that value.
    EXPECT_EQ(run("d.pushMatrix(7); d.popMatrix(-1); d.loadIdentityMatrix(3); d.popMatrix(2); d.popMatrix(2);"
                  "d.getMatrix(2).a"),
        "1");
    EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_TEXTURE), depth > 1 ? depth - 2 : 1u);
    // The array is column-major, so 5 and 6 sit in the translation slots; the affine form answers
    // a=3, d=3, tx=5, ty=6. The pop leaves the stack as it was.
    EXPECT_EQ(run("d.pushMatrix(2); d.loadMatrix(2, [3,0,0,0, 0,3,0,0, 0,0,1,0, 5,6,0,1]);"
                  "var m = d.getMatrix(2); d.popMatrix(2); [m.a, m.d, m.tx, m.ty].join()"),
        "3,3,5,6");

    // The live director is never initialised a second time: its view and
    // services stay.
    GLView* view = director->getOpenGLView();
    Scheduler* scheduler = director->getScheduler();
    // init answers true, but the script's scheduler object stays the same; the next two lines
    // check that the native view and scheduler are unchanged too.
    EXPECT_EQ(run("var before = d.getScheduler(); d.init() + ',' + (d.getScheduler() === before)"), "true,true");
    EXPECT_EQ(director->getOpenGLView(), view);
    EXPECT_EQ(director->getScheduler(), scheduler);

    // popScene on an empty stack does nothing.
    EXPECT_EQ(run("d.popScene(); d.getRunningScene()"), "null");
    EXPECT_EQ(director->getSceneStackSize(), 0);
}

TEST_F(CoreBindings, GLViewThroughTheDirector)
{
    GLView* view = Director::getInstance()->getOpenGLView();
    ASSERT_NE(view, nullptr);
    // The frame size, design resolution and policy are saved so the end of the test can restore
    // the shared view.
    const Size frame = view->getFrameSize();
    const Size design = view->getDesignResolutionSize();
    const ResolutionPolicy policy = view->getResolutionPolicy();

    // A new frame size also appears as the design size here, so all four numbers read 480 and 320.
    EXPECT_EQ(run("v.setFrameSize(480, 320); var a = v.getFrameSize(), b = v.getDesignResolutionSize();"
                  "[a.width, a.height, b.width, b.height].join()"),
        "480,320,480,320");
    // A zero size leaves the design resolution, the policy and the scales.
    EXPECT_EQ(run("v.setDesignResolutionSize(240, 160, 2); var p = v.getResolutionPolicy(), sx = v.getScaleX();"
                  "v.setDesignResolutionSize(0, 100, 0); var s = v.getDesignResolutionSize();"
                  "[s.width, s.height, v.getResolutionPolicy() === p, v.getScaleX() === sx, p, sx].join()"),
        "240,160,true,true,2,2");
    // The zoom factor reads back as 1 despite the 2. The context attributes are null, so they join
    // as nothing after the last comma.
    EXPECT_EQ(run("v.setFrameZoomFactor(2); [v.getFrameZoomFactor(), v.getRetinaFactor(), v.windowShouldClose(),"
                  "cc.GLView.getGLContextAttrs()].join()"),
        "1,1,false,");
    EXPECT_EQ(run("cc.GLView.getGLContextAttrs()"), "null");
    // The number 5 is stored as the text "5".
    EXPECT_EQ(run("v.setViewName(5); typeof v.getViewName() + v.getViewName()"), "string5");

    // The view is put back as it was, for the tests that run after this one.
    view->setFrameSize(frame.width, frame.height);
    view->setDesignResolutionSize(design.width, design.height, policy);
}

TEST_F(CoreBindings, QueuedFunctionsRunOnTheNextTick)
{
    // The queued function records whether `this` is the scheduler it was queued on.
    run("var ran = []; sch.performFunctionInCalyxThread(function () { ran.push(this === sch); });");
    Scheduler* scheduler = native<Scheduler>("sch");
    ASSERT_NE(scheduler, nullptr);
    // Queuing does not run the function; the next update of that scheduler runs it.
    EXPECT_EQ(run("ran.length"), "0");
    scheduler->update(0.016f);
    EXPECT_EQ(run("ran.join()"), "true");
    // A second tick does not run it again, so the queue is emptied by the tick that ran it.
    scheduler->update(0.016f);
    EXPECT_EQ(run("ran.length"), "1");

    // A value that is not a function is accepted now and reported when the tick calls it.
    EXPECT_EQ(run("sch.performFunctionInCalyxThread(42)"), "undefined");
    // The error count is read just before the tick, so the increase is the one error from calling
    // 42.
    const int errors = host->scriptErrorCount();
    scheduler->update(0.016f);
    EXPECT_EQ(host->scriptErrorCount(), errors + 1);

    // A new scheduler starts with time scale 1, and 0.5 reads back exactly.
    EXPECT_EQ(run("var s2 = new cc.Scheduler(); var before = s2.getTimeScale(); s2.setTimeScale(0.5);"
                  "before + ',' + s2.getTimeScale()"),
        "1,0.5");
    // After endFrame, the script's `s2` no longer reaches an engine scheduler, so its next call
    // raises.
    endFrame();
    EXPECT_EQ(run("s2.getTimeScale()"), "Error: js_calyx_Scheduler_getTimeScale : Invalid Native Object");
}

TEST_F(CoreBindings, TexturesFromText)
{
    // An empty texture is 0 pixels wide and has no format text and no program, so those join as
    // nothing.
    EXPECT_EQ(run("[t.getPixelsWide(), t.getStringForFormat(), t.getShaderProgram(), t.getBitsPerPixelForFormat(2)]"
                  ".join()"),
        "0,,,32");
    EXPECT_EQ(run("t.getStringForFormat()"), "null");
    // A font name and size render the text; the script's width and height must then match the
    // native texture's.
    EXPECT_EQ(run("t.initWithString('Hi', 'DejaVu Sans', 20)"), "true");
    auto* texture = native<Texture2D>("t");
    ASSERT_NE(texture, nullptr);
    EXPECT_GT(texture->getPixelsWide(), 0);
    EXPECT_EQ(run("t.getPixelsWide() + 'x' + t.getPixelsHigh()"),
        std::to_string(texture->getPixelsWide()) + "x" + std::to_string(texture->getPixelsHigh()));
    // The same text is also accepted with a font definition object in place of the name and size.
    EXPECT_EQ(
        run("var t2 = new cc.Texture2D(); t2.initWithString('Hi', {fontName: 'DejaVu Sans', fontSize: 12})"), "true");
    // Empty text renders nothing: the engine's refusal, not a script error.
    EXPECT_EQ(run("new cc.Texture2D().initWithString('', 'DejaVu Sans', 12)"), "false");
}

TEST_F(CoreBindings, FilesFromScripts)
{
    // The test's game directory; files written there are read back by plain names through `f`.
    const std::string dir = game.path();
    // Text files arrive whole, NULs included; each maximal part of a broken
    // UTF-8 sequence reads as U+FFFD, wherever it is. (Characters outside
    // printable ASCII are shown as <hex>.)
    run("var shown = function (t) { return t === null ? 'null' : t.replace(/[^ -~]/g,"
        " function (c) { return '<' + c.charCodeAt(0).toString(16) + '>'; }); };");
    // The raw bytes of a text file, and how `shown` must print the text read from it.
    struct TextCase {
        std::string bytes;
        const char* text;
    };
    const TextCase texts[] = {
        { std::string("ab\0cd", 5), "ab<0>cd" },
        { std::string("\0ab\0", 4), "<0>ab<0>" },
        { "\xff\xfe", "<fffd><fffd>" },
        { "\xff"
          "ab",
            "<fffd>ab" },
        { "a\xff"
          "b",
            "a<fffd>b" },
        { "ab\xc3", "ab<fffd>" },
        { "a\xe2\x82"
          "b\xe2\x82\xac",
            "a<fffd>b<20ac>" },
        { "x\xed\xa0\x80y", "x<fffd><fffd><fffd>y" },
        { "\xef\xbb\xbf"
          "bom",
            "<feff>bom" },
        { "", "" },
    };
    // Each file is written in binary mode so its bytes reach the disk unchanged, including NULs.
    for (size_t i = 0; i < std::size(texts); ++i) {
        const std::string name = "text" + std::to_string(i) + ".txt";
        std::ofstream(dir + "/" + name, std::ios::binary) << texts[i].bytes;
        EXPECT_EQ(run("shown(f.getStringFromFile('" + name + "'))"), texts[i].text) << name;
    }
    // A long file whose last byte starts a sequence loses that byte alone.
    {
        std::ofstream longText(dir + "/long.txt", std::ios::binary);
        // (2 << 20) - 1 is 2097151 'x' bytes, plus one final byte, for 2097152 bytes in all.
        longText << std::string((2 << 20) - 1, 'x') << '\xc3';
    }
    // The text read back has length 2 << 20: the 2097151 'x' characters and a single U+FFFD, which
    // the regex confirms is the only other character.
    EXPECT_EQ(run("var t = f.getStringFromFile('long.txt'); t.length + ' ' + shown(t.slice(-2)) + ' ' +"
                  "/^x*\\ufffd$/.test(t)"),
        std::to_string(2 << 20) + " x<fffd> true");
    // A missing file, and a name holding a NUL (it names no file), give "".
    EXPECT_EQ(run("JSON.stringify([f.getStringFromFile('missing.txt'), f.getStringFromFile('text0.txt\\u0000x')])"),
        R"(["",""])");
    // '/x' is absolute and 'x/' is not; a missing file's size reads as 0.
    EXPECT_EQ(run("'' + f.isAbsolutePath('/x') + f.isAbsolutePath('x/') + '|' + f.getFileSize('missing.txt')"),
        "truefalse|0");

    // Counts beyond the text read the whole text, never past it.
    const std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><integer>3</integer>"
                              "</dict></plist>";
    // 1 << 30 is far longer than the text; the map is read from the text and nothing past it.
    EXPECT_EQ(run("var p = '" + plist + "'; JSON.stringify(f.getValueMapFromData(p, 1 << 30))"), R"({"k":3})");
    // A count equal to the text's length gives the same map.
    EXPECT_EQ(run("JSON.stringify(f.getValueMapFromData(p, p.length))"), R"({"k":3})");

    // A null map writes an empty dictionary.
    const std::string out = dir + "/out.plist";
    // writeToFile answers true and writes an empty dictionary, which reads back as `{}`.
    EXPECT_EQ(
        run("f.writeToFile(null, '" + out + "') + JSON.stringify(f.getValueMapFromFile('" + out + "'))"), "true{}");
    // Writing to the same path again replaces the empty dictionary with the given map.
    EXPECT_EQ(run("f.writeToFile({a: 'b'}, '" + out + "') + JSON.stringify(f.getValueMapFromFile('" + out + "'))"),
        R"(true{"a":"b"})");
}

} // namespace
} // namespace calyx::test
