/*
 * Tests the app shell in five parts: reading "config.json" into the launch configuration, the
 * launch setting up the director, view, search paths and frame rate, the life-cycle messages,
 * Application's language, platform and URL services, and the order of the script binding
 * registrations. ShellTest keeps one GL context for the whole suite. Each test points storage at
 * its own temporary game and writable folders. TearDown ends the director, the director caller and
 * the audio engine, and resets the device profile and launch configuration, so no singleton's
 * state carries into the next test.
 */
#include "app/AppDelegate.h"
#include "app/AppController.h"
#include "app/LaunchConfig.h"
#include "app/RootViewController.h"
#include "engine/audio/SimpleAudioEngineFacade.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/CCEAGLView.h"
#include "engine/core/view/GLViewImpl.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/scene/Scene.h"
#include "script/ScriptTestSupport.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using calyx::Director;
using calyx::test::TempDir;

// A game folder (with the given "config.json", or none) as the bundle, a
// temporary writable path, and the screen surface for the views.
class ShellTest : public testing::Test {
protected:
    // One 64x48 context serves every test of the suite; SetUp asserts it came up, so a failed
    // context fails each test with its error instead of crashing on a null surface.
    static void SetUpTestSuite() { s_gl = new calyx::test::GLTestContext(64, 48); }
    static void TearDownTestSuite()
    {
        delete s_gl;
        s_gl = nullptr;
    }

    // The paths are set before FileUtils is destroyed, so the instance made next is built against
    // these folders. The launch configuration is reset so values read by an earlier test do not
    // stay.
    void useGame(const char* config)
    {
        if (config)
            game.write("config.json", config);
        calyx::platform::setStoragePaths({ game.path(), writable.path() });
        calyx::FileUtils::destroyInstance();
        LaunchConfig::getInstance()->reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_gl->ok()) << s_gl->error();
        // The views the launch makes draw onto this surface, so it must be installed before any
        // test launches.
        calyx::CCEAGLView::setScreenSurface(&s_gl->host());
        useGame(nullptr);
    }

    void TearDown() override
    {
        // peekInstance makes no director when none exists. end() only asks for the stop, and the
        // mainLoop pass that follows carries it out.
        if (Director* director = Director::peekInstance()) {
            director->end();
            director->mainLoop();
        }
        calyx::CCDirectorCaller::destroy();
        CalyxSound::SimpleAudioEngine::end();
        calyx::CCEAGLView::setScreenSurface(nullptr);
        // Tests change the device profile, and the default profile is put back after each one.
        calyx::platform::setDeviceProfile(calyx::platform::DeviceProfile());
        LaunchConfig::getInstance()->reset();
    }

    static calyx::test::GLTestContext* s_gl;
    TempDir game;
    TempDir writable;
};

calyx::test::GLTestContext* ShellTest::s_gl = nullptr;

TEST_F(ShellTest, LaunchConfigReadsWhatIsWellFormedAndKeepsDefaultsOtherwise)
{
    // The values the configuration keeps for one file, and the log lines it must write, each once
    // and in any order.
    struct Case {
        const char* config; // nullptr: no file
        float width, height;
        const char* name;
        bool landscape;
        size_t screenSizes;
        std::vector<std::string> logged; // each once, and no other line
    };
    // A width without a height drops the whole size, so 960x640 stays. In the fifth case only "a"
    // and "c" are well-formed screen sizes, so 2 are kept with no line for the rest. A top-level
    // array logs nothing and keeps every default.
    const Case cases[] = {
        { nullptr, 960, 640, "HelloJavascript", true, 0, {} },
        { R"({"init_cfg": {"width": 640, "height": 960, "name": "Game", "isLandscape": false}})", 960, 640, "Game",
            false, 0, {} },
        { R"({"init_cfg": {"width": 1024, "isLandscape": "no", "name": 7, "entry": null}})", 960, 640,
            "HelloJavascript", true, 0,
            { R"(config.json: "init_cfg"."name" should be a string, found the number 7; ignored)",
                R"(config.json: "init_cfg"."isLandscape" should be true or false, found the string "no"; ignored)",
                R"(config.json: "init_cfg"."entry" should be a string, found null; ignored)",
                R"(config.json: "init_cfg" has a width but no height; the size is ignored)" } },
        { R"({"init_cfg": {"width": -5, "height": 10.5}})", 960, 640, "HelloJavascript", true, 0,
            { R"(config.json: "init_cfg"."width" should be a whole number of pixels, found the number -5; ignored)",
                R"(config.json: "init_cfg"."height" should be a whole number of pixels, found the number 10.5; ignored)" } },
        { R"({"init_cfg": [1, 2], "simulator_screen_size": [{"title": "a", "width": 1, "height": 2},
              {"title": 3, "width": 1, "height": 2}, {"title": "b", "width": 5}, 7, {"title": "c", "width": 3, "height": 4}]})",
            960, 640, "HelloJavascript", true, 2,
            { R"(config.json: "init_cfg" should be an object, found an array; ignored)" } },
        { R"({"init_cfg": {"width": 100, )", 960, 640, "HelloJavascript", true, 0,
            { "config.json is not valid JSON (Missing a name for object member. at offset 28); the launch defaults "
              "stay" } },
        { "[1, 2, 3]", 960, 640, "HelloJavascript", true, 0, {} },
    };
    // Each case gets a fresh folder, a fresh FileUtils and a reset configuration, so nothing read
    // by an earlier case leaks into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "no config.json");
        calyx::test::LogCapture log;
        TempDir dir;
        if (c.config)
            dir.write("config.json", c.config);
        calyx::platform::setStoragePaths({ dir.path(), writable.path() });
        calyx::FileUtils::destroyInstance();
        LaunchConfig* config = LaunchConfig::getInstance();
        config->reset();
        config->readConfigFile();
        EXPECT_TRUE(config->isRead());
        EXPECT_EQ(config->getInitViewSize().width, c.width);
        EXPECT_EQ(config->getInitViewSize().height, c.height);
        EXPECT_EQ(config->getInitViewName(), c.name);
        EXPECT_EQ(config->isLandscape(), c.landscape);
        EXPECT_EQ(config->getScreenSizes().size(), c.screenSizes);
        // Both lists are sorted, so the check covers which lines appear and how often, not their
        // order.
        std::vector<std::string> logged = log.lines();
        std::sort(logged.begin(), logged.end());
        std::vector<std::string> expected = c.logged;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(logged, expected);
        // The controller's rotation answers follow the landscape flag just read, so they are
        // checked against each case's config.
        RootViewController controller;
        EXPECT_EQ(controller.shouldAutorotate(), c.landscape);
        EXPECT_EQ(controller.supportedInterfaceOrientations(), c.landscape ? 24u : 6u);
        EXPECT_EQ(controller.shouldAutorotateToInterfaceOrientation(3), c.landscape);
        EXPECT_EQ(controller.shouldAutorotateToInterfaceOrientation(1), !c.landscape);
    }
}

TEST_F(ShellTest, LaunchPreparesTheDirectorSearchPathsAndFrameRate)
{
    // The search paths from before the launch, which must still follow the three entries the
    // launch puts in front.
    const std::vector<std::string> before = calyx::FileUtils::getInstance()->getSearchPaths();
    AppDelegate application;
    AppController controller;
    ASSERT_TRUE(controller.didFinishLaunching());

    Director* director = Director::getInstance();
    calyx::GLView* view = director->getOpenGLView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getEAGLView()->pixelFormat(), calyx::kEAGLColorFormatRGBA8);
    EXPECT_EQ(view->getEAGLView()->depthFormat(), calyx::kGL_DEPTH24_STENCIL8_OES);
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D);
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
    EXPECT_TRUE(calyx::CCDirectorCaller::sharedDirectorCaller()->isRunning());
    EXPECT_EQ(calyx::CCDirectorCaller::sharedDirectorCaller()->interval(), 1);

    // The launch puts the writable folder's "update/", then the writable folder, then the
    // bundle-relative "res/" in front of the paths it found.
    const std::vector<std::string>& paths = calyx::FileUtils::getInstance()->getSearchPaths();
    ASSERT_GE(paths.size(), 3u);
    EXPECT_EQ(paths[0], writable.path() + "update/");
    EXPECT_EQ(paths[1], writable.path());
    EXPECT_EQ(paths[2], "res/") << "kept relative to the bundle";
    EXPECT_EQ(std::vector<std::string>(paths.begin() + 3, paths.end()), before);

    // The empty game scene runs from the second frame on.
    calyx::platform::VirtualWallClock clock;
    // On the virtual clock each refresh sees exactly 1/60 s pass, whatever the real time.
    director->setWallClock(&clock);
    director->startAnimation();
    // Two refreshes run, and the scene is set after them with a total of one frame counted.
    for (int i = 0; i < 2; ++i) {
        clock.advance(1.0 / 60);
        calyx::CCDirectorCaller::sharedDirectorCaller()->onRefresh();
    }
    ASSERT_NE(director->getRunningScene(), nullptr);
    EXPECT_EQ(director->getTotalFrames(), 1u);

    // The launch keeps a view the director already has.
    director->end();
    director->mainLoop();
    // After the end has been carried out, getInstance gives a new director, and it has no view
    // until one is set.
    Director* second = Director::getInstance();
    calyx::GLView* own = calyx::GLViewImpl::createWithViewRect("mine", calyx::Rect(0, 0, 320, 200));
    second->setOpenGLView(own);
    // A second launch on the director that already has this 320x200 view must leave the view in
    // place.
    application.applicationDidFinishLaunching();
    EXPECT_EQ(second->getOpenGLView(), own);
}

TEST_F(ShellTest, LifeCycleMessagesPauseStopAndAnnounce)
{
    AppDelegate application;
    AppController controller;
    ASSERT_TRUE(controller.didFinishLaunching());
    Director* director = Director::getInstance();
    std::vector<std::string> seen;
    // Each listener records its event's name, so the order and count of announcements can be
    // checked.
    for (const char* name : { "game_on_hide", "game_on_show" })
        director->getEventDispatcher()->addCustomEventListener(name, [&seen, name](calyx::EventCustom* event) {
            seen.push_back(name);
            EXPECT_EQ(event->getUserData(), nullptr);
        });

    // While inactive the director is paused and its caller's interval becomes 15.
    controller.applicationWillResignActive();
    EXPECT_TRUE(director->isPaused());
    EXPECT_EQ(calyx::CCDirectorCaller::sharedDirectorCaller()->interval(), 15);
    controller.applicationDidBecomeActive();
    EXPECT_FALSE(director->isPaused());

    // Entering the background twice announces "game_on_hide" twice. The expected list holds two of
    // them, so the repeat is not folded into one.
    controller.applicationDidEnterBackground();
    controller.applicationDidEnterBackground();
    // isInvalid lives on DisplayLinkDirector, so the director is cast to read it.
    auto* displayLink = static_cast<calyx::DisplayLinkDirector*>(director);
    EXPECT_TRUE(displayLink->isInvalid());
    controller.applicationWillEnterForeground();
    EXPECT_FALSE(displayLink->isInvalid());
    // After the foreground returns, the next frame's delta time is zero.
    EXPECT_TRUE(director->isNextDeltaTimeZero());
    EXPECT_EQ(seen, (std::vector<std::string> { "game_on_hide", "game_on_hide", "game_on_show" }));
    // Memory warnings are only checked to run without failing.
    controller.applicationDidReceiveMemoryWarning();
}

TEST(Application, LanguagesMapByTheirCodeAndUrlsNeedAScheme)
{
    // Application is abstract, so the test derives the least it needs and never launches it.
    struct Dummy : calyx::Application {
        bool applicationDidFinishLaunching() override { return false; }
        void applicationDidEnterBackground() override { }
        void applicationWillEnterForeground() override { }
    };
    Dummy application;
    // Identifiers map to the numbers listed. "sv" and the empty string give the same number as
    // "en-GB", and every language code is at most two characters.
    const std::pair<const char*, int> cases[]
        = { { "zh-Hans", 1 }, { "en-GB", 0 }, { "fr", 2 }, { "nb_NO", 13 }, { "pl", 14 }, { "sv", 0 }, { "", 0 } };
    for (const auto& [identifier, number] : cases) {
        calyx::platform::DeviceProfile profile;
        profile.preferredLanguages = { identifier };
        ASSERT_TRUE(calyx::platform::setDeviceProfile(profile));
        EXPECT_EQ(application.getCurrentLanguage(), number) << identifier;
        EXPECT_LE(std::string(application.getCurrentLanguageCode()).size(), 2u);
    }
    calyx::platform::DeviceProfile pad;
    pad.idiom = calyx::platform::DeviceProfile::Idiom::Pad;
    calyx::platform::setDeviceProfile(pad);
    // A pad gives 5 as the target platform, and the default profile gives 4.
    EXPECT_EQ(application.getTargetPlatform(), 5);
    calyx::platform::setDeviceProfile(calyx::platform::DeviceProfile());
    EXPECT_EQ(application.getTargetPlatform(), 4);

    // The list is static so that the captureless lambda passed as the handler can reach it.
    static std::vector<std::string> opened;
    calyx::Application::setUrlHandler([](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // URLs without a scheme, and the empty string, are refused before the handler is called, since
    // only the https URL reaches "opened". That URL arrives with its space kept.
    EXPECT_FALSE(application.openURL("no scheme here"));
    EXPECT_FALSE(application.openURL(""));
    EXPECT_TRUE(application.openURL("https://example.org/a b"));
    EXPECT_EQ(opened, std::vector<std::string> { "https://example.org/a b" });
    // The handler is cleared so that no later test calls into this test's lambda.
    calyx::Application::setUrlHandler(nullptr);
    EXPECT_EQ(calyx::Application::getInstance(), &application);
}

} // namespace

namespace {

// The launch's binding registrations come in their order, and each finds the
// prototypes it builds on: a class whose parent class is not registered yet
// is logged (and made a root class), as is a hand-written native meant for a
// class that does not exist yet. Handing them over backwards shows the check
// has teeth.
TEST(LaunchRegistrations, ComeInTheirOrderAndFindTheClassesTheyBuildOn)
{
    std::vector<std::string> names;
    // The registrations must come in exactly this order, one name for each.
    for (const LaunchRegistration& registration : launchRegistrations())
        names.push_back(registration.name);
    EXPECT_EQ(names,
        (std::vector<std::string> { "js_calyx_register_all", "js_calyx_extension_register_all",
            "calyx_specifics_register_all", "jsb_calyx_extension_manual_register_all",
            "js_bindings_system_functions_register_all", "jsb_opengl_register_all", "js_calyx_builder_register_all",
            "js_bindings_ccbreader_register_all", "js_pluginx_protocols_register_all",
            "jsb_pluginx_manual_register_all", "js_calyx_ui_register_all", "js_xmlhttprequest_register_all",
            "jsb_websocket_register_all", "jsb_socketio_register_all", "jsb_qil_common_register_all" }));

    // The log lines of a missing parent or target class while registering in
    // the given order, and what a script then finds of each registration.
    const auto registerInOrder = [](bool backwards, std::string& found) {
        std::vector<ScriptingCore::RegistrationCallback> callbacks;
        for (const LaunchRegistration& registration : launchRegistrations())
            callbacks.push_back(registration.callback);
        // In reverse order, classes register before the parents and targets they build on, which
        // must produce the logged lines this test looks for.
        if (backwards)
            std::reverse(callbacks.begin(), callbacks.end());
        calyx::test::LogCapture log;
        // A fresh script host runs the callbacks in the given order when its runtime and context
        // are created. The host is removed after the snippet, so each run starts clean.
        ScriptingCore* host = calyx::test::installScriptHost(callbacks);
        host->createRuntimeAndContext();
        // The snippet reports one typeof per registration, plus whether ccui.Widget's prototype
        // chain reaches cc.ProtectedNode.
        found = calyx::test::runSnippet(host,
            "[typeof cc.Sprite, typeof cc.ControlButton, typeof cc.TableView, typeof cc._Reader, "
            "typeof cc._Reader.prototype.load, typeof plugin.PluginManager, typeof ccui.EditBox, "
            "typeof XMLHttpRequest, typeof WebSocket, typeof SocketIO, typeof qil, "
            "Object.getPrototypeOf(ccui.Widget.prototype) === cc.ProtectedNode.prototype].join()");
        calyx::test::uninstallScriptHost();
        std::vector<std::string> missing;
        // Only the lines about a missing parent or target class are kept. Other log lines do not
        // count.
        for (const std::string& line : log.lines()) {
            if (line.find("is not registered") != std::string::npos
                || line.find("has no prototype") != std::string::npos)
                missing.push_back(line);
        }
        return missing;
    };
    // localStorage opens its database in the writable folder, never in the
    // working directory.
    TempDir game;
    // The storage paths are set and FileUtils is remade before the host registers, so localStorage
    // opens its database under the writable folder.
    TempDir writable;
    calyx::platform::setStoragePaths({ game.path(), writable.path() });
    calyx::FileUtils::destroyInstance();

    std::string found;
    const std::vector<std::string> missing = registerInOrder(false, found);
    // front() is only streamed when the expectation fails, which happens only when the list is not
    // empty.
    EXPECT_TRUE(missing.empty()) << missing.front();
    EXPECT_EQ(
        found, "function,function,function,function,function,function,function,function,function,function,object,true");
    // The backwards order must log at least one missing class.
    EXPECT_FALSE(registerInOrder(true, found).empty());
    EXPECT_TRUE(std::filesystem::exists(writable.path() + "jsb.sqlite"));
    // Destroying FileUtils again leaves no instance built on these temporary folders, which end
    // with the test.
    calyx::FileUtils::destroyInstance();
}

} // namespace
