// Plug-ins used from script the way a game uses them, with the platform side
// answering: a score the player service rejects waits in the queue file and
// is accepted after a restart, results reach per-call callbacks (plain and
// as JSON), and calls by name pack their parameters.

#include "engine/platform/files/StoragePaths.h"
#include "plugins/AgentManager.h"
#include "plugins/FacebookAgent.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginPlatformBridge.h"
#include "plugins/PluginTestSupport.h"
#include "plugins/ProtocolAds.h"
#include "plugins/ProtocolShare.h"
#include "plugins/ProtocolUser.h"
#include "plugins/services/PlayerService.h"
#include "script/ScriptTestSupport.h"
#include "script/plugin/PluginxNatives.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace calyx::plugin;
using calyx::test::RecordingPlugin;
using calyx::test::runSnippet;
using calyx::test::TempDir;

// Each test gets storage roots inside a temporary directory, a reset player service and recording
// plug-in, and a script host carrying both pluginx registrations; TearDown takes these down and
// puts the earlier storage paths back.
class PluginxEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept so that TearDown can restore the storage paths that were in force before the test.
        saved = calyx::platform::storagePaths();
        // Both roots point into the temporary directory, with the writable one in its "writable/"
        // subdirectory; the first test looks for the score queue file there.
        calyx::platform::setStoragePaths({ dir.path(), dir.path() + "writable/" });
        // Reset before the host is installed, so scores, sign-in state and recorded calls from
        // another test cannot show up here.
        PlayerService::reset();
        RecordingPlugin::reset();
        host = calyx::test::installScriptHost({ js_pluginx_protocols_register_all, jsb_pluginx_manual_register_all });
        host->createRuntimeAndContext();
    }
    void TearDown() override
    {
        // The agent and the plug-in manager are taken down while the script host still exists, and
        // then the host itself.
        FacebookAgent::destroyInstance();
        PluginManager::end();
        calyx::test::uninstallScriptHost();
        // These are the names this file's tests declare through RecordingPlugin; unregistering
        // them lets the next test declare them afresh.
        for (const char* name : { "UserFacebook", "ShareFacebook", "Sharer", "Probe" })
            PlatformClassRegistry::unregisterClass(name);
        PlayerService::reset();
        calyx::platform::setStoragePaths(saved);
    }

    std::string run(const std::string& code) { return runSnippet(host, code); }

    // Goes from a plug-in front to the platform object behind it through the bridge's data, giving
    // null for a null front or one without data; the tests use it to deliver results as the
    // platform side would.
    static PlatformObject* platformObjectOf(PluginProtocol* front)
    {
        _PluginOCData* data = front ? PluginPlatformBridge::getPluginData(front) : nullptr;
        return data ? data->obj : nullptr;
    }

    TempDir dir;
    calyx::platform::StoragePaths saved;
    ScriptingCore* host = nullptr;
};

TEST_F(PluginxEndToEnd, ARejectedScoreWaitsInTheQueueFileAndIsAcceptedAfterARestart)
{
    // The same game script on both runs: sign in, and (first run) post a score.
    const std::string signIn = "var social = plugin.PluginManager.getInstance().loadPlugin('SocialGameCenter');"
                               "social.callFuncWithParam('login'); social instanceof plugin.ProtocolSocial";
    // The queue file under the writable root, read back with TempDir::read after each run of the
    // game.
    const std::string queue = dir.path() + "writable/P1.storedScores.plist";

    // With score reports failing, the submitted score cannot be accepted and has to stay in the
    // queue file.
    PlayerService::setScoreReportsFail(true);
    ASSERT_EQ(run(signIn), "true");
    // Runs the work waiting on the platform's main queue; only after that does the player service
    // report the sign-in as done.
    runPlatformMainQueue();
    ASSERT_TRUE(PlayerService::isAuthenticated());
    // Two scores go out, but the queue checked below holds only the 1200 entry.
    EXPECT_EQ(run("social.submitScore('board', 1200, function () {}); social.submitScore('board', 0); 'sent'"), "sent");
    runPlatformMainQueue();
    EXPECT_TRUE(PlayerService::acceptedScores().empty());
    EXPECT_EQ(TempDir::read(queue), R"([{"category":"board","value":1200}])");

    // The game ends and starts again: a new plug-in reads the queue.
    PluginManager::end();
    // The manager is ended before the VM restarts, so the sign-in script below loads the plug-in
    // anew instead of reusing the first one.
    host->restartVM();
    PlayerService::setScoreReportsFail(false);
    ASSERT_EQ(run(signIn), "true");
    runPlatformMainQueue();
    runPlatformMainQueue();
    // Exactly one score is accepted: the queued 1200 on board, sent again without the second run
    // submitting it.
    ASSERT_EQ(PlayerService::acceptedScores().size(), 1u);
    EXPECT_EQ(PlayerService::acceptedScores()[0].category, "board");
    EXPECT_EQ(PlayerService::acceptedScores()[0].value, 1200);
    // Once the score is accepted, its entry leaves the file, which stays as an empty JSON array.
    EXPECT_EQ(TempDir::read(queue), "[]");
}

TEST_F(PluginxEndToEnd, TheSameGameRunsAgainAfterTheHostRestarts)
{
    // The game loads three plug-ins, sets an ads listener and a per-call share callback, and
    // records in heard whatever reaches them.
    const std::string game = "var m = plugin.PluginManager.getInstance(); var ads = m.loadPlugin('AdsGoogle');"
                             "var heard = []; ads.setListener({ onAdsResult: function (c) { heard.push(c); } });"
                             "var share = m.loadPlugin('QilShare');"
                             "share.share({ msg: 'x' }, function (c) { heard.push('share ' + c); });"
                             "var stats = m.loadPlugin('AnalyticsTalkingGame'); stats.logEvent('start', { n: '1' });"
                             "ads.showAds({ type: '0' }); ads instanceof plugin.ProtocolAds";
    ASSERT_EQ(run(game), "true");
    // Loading a name the manager already holds reaches the plug-ins the script loaded, which gives
    // the test their platform objects.
    PluginManager* manager = PluginManager::getInstance();
    PlatformObject* ads = platformObjectOf(manager->loadPlugin("AdsGoogle"));
    PlatformObject* share = platformObjectOf(manager->loadPlugin("QilShare"));
    // Code 9 reaches the first runtime's listener.
    AdsWrapper::onAdsResult(ads, 9, "");
    EXPECT_EQ(run("heard.join()"), "9");

    // The manager is not ended here, so the same platform objects go on to serve the second run of
    // the game.
    host->restartVM();
    // The first runtime's listener and callback are gone with it: late
    // results reach nobody.
    AdsWrapper::onAdsResult(ads, 2, "");
    ShareWrapper::onShareResult(share, 0, "late");
    ASSERT_EQ(run(game), "true");
    AdsWrapper::onAdsResult(ads, 1, "");
    ShareWrapper::onShareResult(share, 0, "now");
    // Only results sent after the second run reach the script: 1 through the new listener and
    // share 0 through the new callback; the 2 and the "late" share are absent.
    EXPECT_EQ(run("heard.join()"), "1,share 0");
    // After unloading, the script's share object is dead, and its natives refuse it with the
    // invalid-object text.
    EXPECT_EQ(run("m.unloadPlugin('QilShare'); try { share.share({}); } catch (e) { e.message }"),
        "js_pluginx_protocols_ProtocolShare_share : Invalid Native Object");
}

TEST_F(PluginxEndToEnd, ResultsReachThePerCallCallbacksPlainAndAsJson)
{
    const PlatformValue none;
    // The agent's login goes to the plug-in declared as UserFacebook; ShareFacebook is declared
    // with no selectors, and Sharer takes share: calls.
    RecordingPlugin::declare("UserFacebook", { "InterfaceUser" }, { { "login", none } });
    RecordingPlugin::declare("ShareFacebook", { "InterfaceShare" }, {});
    RecordingPlugin::declare("Sharer", { "InterfaceShare" }, { { "share:", none } });
    ASSERT_EQ(
        run("var got = [];"
            "var agent = plugin.FacebookAgent.getInstance();"
            "agent.login(function (code, data) { got.push(['login', code, typeof data,"
            "    data && data.accessToken]); });"
            "var share = plugin.PluginManager.getInstance().loadPlugin('Sharer');"
            "share.share({ msg: 'hi' }, function (code, msg) { got.push(['share', this === share, code, msg]); });"
            "'ok'"),
        "ok");
    // Two calls reached the platform: the agent's login first, then share: with the script's map
    // as its dictionary argument.
    ASSERT_EQ(RecordingPlugin::calls.size(), 2u);
    EXPECT_EQ(RecordingPlugin::calls[1].selector, "share:");
    EXPECT_EQ(RecordingPlugin::calls[1].args.at(0).valueForKey("msg").text(), "hi");

    // The agent's user plug-in is reached through AgentManager, since that is where the login
    // went.
    PlatformObject* user = platformObjectOf(AgentManager::getInstance()->getUserPlugin());
    PlatformObject* share = platformObjectOf(PluginManager::getInstance()->loadPlugin("Sharer"));
    ASSERT_NE(user, nullptr);
    ASSERT_NE(share, nullptr);
    // A JSON message reaches the login callback parsed, here with accessToken tok; text that is
    // not JSON gives undefined data.
    UserWrapper::onActionResult(user, 2, R"({"accessToken":"tok","permissions":["email"]})");
    UserWrapper::onActionResult(user, 5, "not JSON");
    // Share results call the callback with the share object as this, and the empty message arrives
    // as null.
    ShareWrapper::onShareResult(share, 0, "shared");
    ShareWrapper::onShareResult(share, 1, "");
    EXPECT_EQ(run("JSON.stringify(got)"),
        R"([["login",2,"object","tok"],["login",5,"undefined",null],["share",true,0,"shared"],)"
        R"(["share",true,1,null]])");
}

TEST_F(PluginxEndToEnd, CallsByNamePackSeveralParametersIntoOneDictionary)
{
    // echo: records its arguments, and ping answers the text pong to the string call.
    RecordingPlugin::declare(
        "Probe", { "InterfaceAds" }, { { "echo:", {} }, { "ping", PlatformValue::fromString("pong") } });
    // The three PluginParams of the first call are packed into one dictionary under Param1, Param2
    // and Param3 in argument order, holding 1.5, 'x' and the map; the single parameter of the
    // second call goes as the bare value 7.
    ASSERT_EQ(run("var probe = plugin.PluginManager.getInstance().loadPlugin('Probe');"
                  "probe.callFuncWithParam('echo', new plugin.PluginParam(2, 1.5), new plugin.PluginParam(4, 'x'),"
                  "    new plugin.PluginParam(5, { k: 'v' }));"
                  "probe.callFuncWithParam('echo', new plugin.PluginParam(1, 7));"
                  "probe.callStringFuncWithParam('ping')"),
        "pong");
    // Three recorded calls: the packed echo, the single echo, and ping.
    ASSERT_EQ(RecordingPlugin::calls.size(), 3u);
    const PlatformValue& packed = RecordingPlugin::calls[0].args.at(0);
    EXPECT_FLOAT_EQ(packed.valueForKey("Param1").floatValue(), 1.5f);
    EXPECT_EQ(packed.valueForKey("Param2").text(), "x");
    EXPECT_EQ(packed.valueForKey("Param3").valueForKey("k").text(), "v");
    // One parameter travels as itself.
    EXPECT_EQ(RecordingPlugin::calls[1].args.at(0).intValue(), 7);
    // A call with no parameters hands the plug-in no arguments.
    EXPECT_TRUE(RecordingPlugin::calls[2].args.empty());
}

} // namespace
