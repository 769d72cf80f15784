/*
 * Tests the QilCommon singleton on the common fixture's script host and storage folders. The tests
 * cover saved settings, store and web links caught by a recording URL handler, configuration read
 * back from the scripts' qil.getConfig, the sprite-frame cache reload, and the argument checks of
 * the natives registered as qil.Common. Several expectations rely on the fixture's SetUp having
 * written bundle version 1.2 and set the alias "game". A last test registers over a qil object the
 * scripts made earlier.
 */
#include "common/QilCommon.h"
#include "common/CommonTestSupport.h"
#include "engine/core/view/Application.h"
#include "engine/platform/files/UserDefault.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"
#include "support/LogCapture.h"

#include <string>
#include <vector>

using namespace calyx;
using namespace calyx::common;
using calyx::test::CommonFixture;

namespace {

// Every URL passed to the application's URL handler, in call order; SetUp clears it so no test
// sees another's links.
std::vector<std::string> g_opened;

// An Application whose callbacks do nothing, held as a fixture member so each test runs with one
// in existence.
class TestApplication : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override { }
    void applicationWillEnterForeground() override { }
};

class QilCommonTest : public CommonFixture {
protected:
    void SetUp() override
    {
        CommonFixture::SetUp();
        g_opened.clear();
        // Records the URL instead of opening it and reports success, so the calls below open
        // nothing.
        Application::setUrlHandler([](const std::string& url) {
            g_opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        // Runs before the base TearDown clears the storage paths; destroying UserDefault means the
        // next test gets a fresh instance instead of this one's saved values such as "level".
        Application::setUrlHandler(nullptr);
        UserDefault::destroyInstance();
        CommonFixture::TearDown();
    }
    QilCommon* common() { return QilCommon::getInstance(); }
    TestApplication app;
};

} // namespace

TEST_F(QilCommonTest, SettingsStoreLinksAndTheSoundSwitch)
{
    // A key that was never saved reads as 0.
    EXPECT_EQ(common()->getInt("never saved"), 0);
    common()->saveInt("level", -7);
    EXPECT_EQ(common()->getInt("level"), -7);
    EXPECT_FALSE(common()->isSoundEnabled()) << "off until a script turns it on";

    // An empty id opens nothing. After that, three URLs are expected in order: the review page
    // from rateUs, the store page from launchApp, and the plain page. launchApp reports true even
    // though checkIsInstalled says false.
    common()->rateUs("");
    EXPECT_TRUE(g_opened.empty());
    common()->rateUs("42");
    EXPECT_TRUE(common()->launchApp("42"));
    EXPECT_FALSE(common()->checkIsInstalled("42"));
    common()->openUrl("http://example.org/page");
    const std::vector<std::string> expected = {
        "itms-apps://itunes.apple.com/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=42",
        "itms-apps://itunes.apple.com/cn/app/id42?mt=8",
        "http://example.org/page",
    };
    EXPECT_EQ(g_opened, expected);
    // Comes from the Info.plist the fixture wrote with writeInfo("1.2").
    EXPECT_EQ(common()->getAppVersion(), "1.2");
}

TEST_F(QilCommonTest, ConfigurationComesFromTheScripts)
{
    // The replacement records every key it is asked for and answers the number 7 for the empty
    // key, which comes back as the text "7".
    run("var asked = []; qil.getConfig = function (key) { asked.push(key); return key === '' ? 7 : 'v-' + key; };");
    EXPECT_EQ(common()->getConfig(0), "v-AppName");
    EXPECT_EQ(common()->getConfig(1), "v-AppAlias");
    EXPECT_EQ(common()->getConfig(2), "v-AppDefaultClass");
    // Kinds outside 0 to 2, negative ones included, ask with an empty key.
    EXPECT_EQ(common()->getConfig(5), "7") << "other kinds ask with an empty key";
    EXPECT_EQ(common()->getConfig(-1), "7");
    // Three named keys and then two empty ones join to "AppName,AppAlias,AppDefaultClass,,".
    EXPECT_EQ(run("asked.join(',')"), "AppName,AppAlias,AppDefaultClass,,");

    // Whatever goes wrong, the answer is empty.
    test::LogCapture log;
    // A throwing getConfig is logged with its message; a deleted function or an undefined qil also
    // answers empty.
    run("qil.getConfig = function () { throw new Error('no config'); };");
    EXPECT_EQ(common()->getConfig(1), "");
    EXPECT_TRUE(log.contains("no config"));
    run("delete qil.getConfig;");
    EXPECT_EQ(common()->getConfig(1), "");
    run("qil = undefined;");
    EXPECT_EQ(common()->getConfig(1), "");
}

TEST_F(QilCommonTest, ReloadCacheForgetsSpriteFrames)
{
    // A frame with a null texture and a 1x1 rect, only to have a named cache entry to look for.
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(nullptr, Rect(0, 0, 1, 1)), "f");
    ASSERT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("f"), nullptr);
    common()->reloadCache();
    EXPECT_EQ(SpriteFrameCache::getInstance()->getSpriteFrameByName("f"), nullptr);
}

// The natives' argument rules and failure texts.
TEST_F(QilCommonTest, NativesCheckTheirArguments)
{
    struct Case {
        const char* code;
        std::string expected;
    };
    // The cases run in order in one context, so later ones use the `c` and the key 'k' set by
    // earlier ones. setSoundEnabled('yes') is what leaves the sound switch on for the check after
    // the loop.
    const Case cases[] = {
        { "var c = qil.Common.getInstance(); c === qil.Common.getInstance()", "true" },
        { "qil.Common.getInstance(1)", "Error: wrong number of arguments" },
        { "c.saveInt('k', 5, 1)", "Error: wrong number of arguments: 3, was expecting 2" },
        { "c.saveInt('k', 5); c.getInt('k')", "5" },
        { "c.getInt('k', 1)", "Error: wrong number of arguments: 2, was expecting 1" },
        { "c.saveInt('k', 'five')", "Error: Error processing arguments" },
        { "c.getConfig({})", "Error: Error processing arguments" },
        { "c.getConfig(1)", "game" },
        { "c.downloadImage('u')", "Error: wrong number of arguments: 1, was expecting 2" },
        { "c.requestServer('u', 'b')", "Error: wrong number of arguments: 2, was expecting 3" },
        { "c.requestServer('u', 'b', 'post')", "Error: Error processing arguments" },
        { "c.isDebugMode()", "false" },
        { "c.isDebugMode(1)", "Error: wrong number of arguments: 1, was expecting 0" },
        { "c.saveImage(5, 'x.png')", "Error: Error processing arguments" },
        { "c.saveImage({}, 'x.png')", "Error: Invalid Native Object" },
        { "c.saveToFile('abc', 'f'); c.loadFromFile('f')", "abc" },
        { "c.saveToFile(12, 'n'); c.loadFromFile('n')", "12" },
        { "c.loadFromFile('missing')", "" },
        { "c.launchApp('1')", "true" },
        { "c.checkIsInstalled('1')", "false" },
        { "c.checkLocalUpdate()", "false" },
        { "c.setSoundEnabled('yes'); 0", "0" },
        { "({ f: c.getInt }).f('k')", "Error: Invalid Native Object" },
        { "new qil.Common()", test::abstractNewError("qil.Common") },
        { "Object.keys(Object.getPrototypeOf(c)).length", "16" },
        { "c.getInt.length + ',' + c.requestServer.length", "2,5" },
    };
    test::LogCapture log;
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
    EXPECT_TRUE(common()->isSoundEnabled());
    // Argument failures are logged with the file and the native's function name.
    EXPECT_TRUE(log.contains("jsb: ERROR: File"));
    EXPECT_TRUE(log.contains("Function: js_QilCommon_getInt"));
}

// A "qil" the scripts made before the registration keeps its members.
TEST(QilRegistration, AnEarlierQilObjectIsKept)
{
    test::TempDir game;
    // This callback runs before jsb_qil_common_register_all and puts a global qil holding mine =
    // 1.
    ScriptingCore* host = test::installScriptHost({ [](JSContext* cx, JS::HandleObject global) {
                                                       JS::RootedObject mine(cx, JS_NewPlainObject(cx));
                                                       JS::RootedValue one(cx, JS::Int32Value(1));
                                                       JS_SetProperty(cx, mine, "mine", one);
                                                       JS::RootedValue value(cx, JS::ObjectValue(*mine));
                                                       JS_SetProperty(cx, global, "qil", value);
                                                   },
        jsb_qil_common_register_all });
    host->createRuntimeAndContext();
    // Both the earlier member and the added Common must be there.
    EXPECT_EQ(test::runSnippet(host, "qil.mine + ',' + typeof qil.Common.getInstance"), "1,function");
    test::uninstallScriptHost();
}
