/*
 * Tests for the plug-ins that PluginManager loads by name: ad banner and interstitial layout and
 * listener codes, analytics reports, score and achievement reporting with its on-disk queue, and
 * the share sheet. Each test loads a plug-in front, drives it through its protocol and reaches its
 * platform object through PluginPlatformBridge when it must look inside. Answers from the host
 * services arrive through the platform main queue or the director's frames, so tests drain one or
 * run the other before checking. The results are read back from HostUI, PlayerService,
 * GameAnalytics, the log capture, GL pixels and files in a temporary directory.
 */
#include "engine/core/Director.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/scene/Scene.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginPlatformBridge.h"
#include "plugins/ProtocolAds.h"
#include "plugins/ProtocolAnalytics.h"
#include "plugins/ProtocolShare.h"
#include "plugins/ProtocolSocial.h"
#include "plugins/ads/AdsGoogle.h"
#include "plugins/gamecenter/SocialGameCenter.h"
#include "plugins/services/GameAnalytics.h"
#include "plugins/services/HostInfo.h"
#include "plugins/services/HostUI.h"
#include "plugins/services/PlayerService.h"
#include "plugins/share/QilShare.h"
#include "support/DirectorFixture.h"
#include "support/FrameShots.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace calyx;
using namespace calyx::plugin;
using calyx::test::LogCapture;
using calyx::test::TempDir;

namespace {
namespace plugins_test {

// Each test starts on a 320x480 phone with HostUI, host info overrides, ad configuration, ad fill,
// PlayerService and GameAnalytics reset, so no test depends on another's leftovers.
class Plugins : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::DeviceProfile profile;
        profile.frameWidth = 320;
        profile.frameHeight = 480;
        platform::setDeviceProfile(profile);
        HostUI::reset();
        HostInfo::clearInfoOverrides();
        AdsGoogle::resetConfigurationForTesting();
        AdSdk::setFill(true);
        PlayerService::reset();
        GameAnalytics::clear();
        // Drained after the resets so that nothing queued before the test begins runs in the
        // middle of it.
        runPlatformMainQueue();
    }
    void TearDown() override
    {
        // Unloads every plug-in; the queue is drained afterwards so that work queued while
        // unloading runs before HostUI is reset.
        PluginManager::end();
        runPlatformMainQueue();
        HostUI::reset();
        platform::setDeviceProfile(platform::DeviceProfile());
    }
    // Null when the plug-in does not load or its front is not a Front, because of the
    // dynamic_cast.
    template <class Front> static Front* load(const char* name)
    {
        return dynamic_cast<Front*>(PluginManager::getInstance()->loadPlugin(name));
    }
    // The bridge keeps the platform-side object for each front; the cast gives null if that object
    // is of another class.
    template <class Object> static Object* platformObject(PluginProtocol* front)
    {
        return dynamic_cast<Object*>(PluginPlatformBridge::getPluginData(front)->obj);
    }
};

// Keeps every ad result code in the order it arrives. The tests below see 9 after each
// interstitial load attempt, whether it fills or not, 1 on a show and 2 on a dismissal.
struct CodeListener : AdsListener {
    std::vector<int> codes;
    void onAdsResult(int code, const char*) override { codes.push_back(code); }
    void onPlayerGetPoints(ProtocolAds*, int, const char*) override { }
};

TEST_F(Plugins, AdViewLayoutByPositionAndRotation)
{
    struct Case {
        int pos;
        float x, y;
    } cases[] = { { 0, 0, 215 }, { 1, 0, 0 }, { 3, 0, 0 }, { 4, 0, 430 }, { 6, 0, 430 }, { 9, 0, 215 } };
    for (const Case& c : cases) {
        auto view = std::make_shared<HostView>();
        view->frame = { 0, 0, 320, 50 };
        AdsWrapper::addAdView(view, c.pos);
        EXPECT_FLOAT_EQ(view->frame.x, c.x) << c.pos;
        EXPECT_FLOAT_EQ(view->frame.y, c.y) << c.pos;
    }
    // Landscape phone on a system below 8, app built for 8: the sizes swap.
    platform::DeviceProfile profile = platform::deviceProfile();
    profile.systemVersion = 7.1f;
    platform::setDeviceProfile(profile);
    // With DTPlatformVersion cleared, buildVersion is expected to come from the SDK name, giving
    // "8.1".
    HostInfo::setInfoOverride("DTPlatformVersion", std::nullopt);
    HostInfo::setInfoOverride("DTSDKName", "iphoneos8.1");
    EXPECT_EQ(AdsWrapper::buildVersion(), "8.1");
    // In this landscape setup the screen counts as 480 wide and 320 high: x = (480 - 320) / 2 = 80
    // and y = 320 - 50 = 270 at position 4.
    HostUI::shared().rootController().setInterfaceOrientation(3);
    auto view = std::make_shared<HostView>();
    view->frame = { 0, 0, 320, 50 };
    AdsWrapper::addAdView(view, 4);
    EXPECT_FLOAT_EQ(view->frame.x, 80);
    EXPECT_FLOAT_EQ(view->frame.y, 270);

    LogCapture log;
    // With no window at the normal level, addAdView finds no view controller and only logs.
    HostUI::shared().windows()[0].level = 1; // no window of the normal level
    AdsWrapper::addAdView(view, 4);
    EXPECT_TRUE(log.contains("Can't get the UIViewController object"));
}

TEST_F(Plugins, BannerIsDrawnAtTheBottomOfTheScreen)
{
    // A GL session the size of the screen, so that drawn pixels can be read back.
    test::GLTestContext* context = test::openDirectorGLSession(320, 480);
    ASSERT_TRUE(context->ok()) << context->error();
    Director* director = Director::getInstance();
    platform::VirtualWallClock clock;
    // On the virtual clock each frame moves time by exactly 1/60 s; the clock is detached again at
    // the end because it is a local.
    director->setWallClock(&clock);
    director->runWithScene(Scene::create());
    // A frame on the virtual clock: scheduled work (the services' answers) runs, then the frame is drawn.
    auto frame = [&] {
        clock.advance(1.0 / 60);
        director->mainLoop();
    };
    frame();
    HostUI::shared().rootController().setViewFrameSize(320, 480);

    auto* ads = load<ProtocolAds>("AdsGoogle");
    ASSERT_NE(ads, nullptr);
    LogCapture log;
    // Showing before configDeveloperInfo only logs; the later configuration gives the banner its
    // unit id.
    ads->showAds({ { "type", "0" } }, 4);
    EXPECT_TRUE(log.contains("configDeveloperInfo() not correctly invoked in AdsGoogle!"));
    ads->configDeveloperInfo({ { "AppGoogleBannerId", "banner-1" } });
    ads->showAds({ { "type", "0" } }, 4);
    AdBannerView* banner = platformObject<AdsGoogle>(ads)->bannerView();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->adUnitID, "banner-1");
    // The banner is 50 high: y = 430, so its centre is at 455, 25 points above the bottom at 480;
    // x = 0 puts its centre at 160.
    EXPECT_FLOAT_EQ(banner->view->frame.y + 25, 455); // centre 25 points above the bottom
    EXPECT_FLOAT_EQ(banner->view->frame.x + 160, 160);
    ads->showAds({ { "type", "0" } }, 1); // the position is applied only once
    EXPECT_FLOAT_EQ(banner->view->frame.y, 430);
    // The banner has counted two ad requests by this point.
    EXPECT_EQ(banner->requestCount(), 2);

    frame();
    EXPECT_TRUE(log.contains("Received ad successfully"));
    test::saveFrameIfAsked(*context, 320, 480, "plugins-banner-bottom");
    // Pixel rows count from the bottom: row 10 falls inside the bottom banner, drawn in 30/150/80,
    // and row 200 lies above it.
    const auto inBanner = context->pixel(40, 10);
    const auto above = context->pixel(40, 200);
    EXPECT_EQ(inBanner[0], 30);
    EXPECT_EQ(inBanner[1], 150);
    EXPECT_EQ(inBanner[2], 80);
    EXPECT_NE(above[1], 150);

    // A full-screen ad covers the root view until it is closed.
    ads->configDeveloperInfo({ { "AppGoogleInterstialId", "ignored: configured once" } });
    // Loaded ahead of the show so the frame that follows can deliver it.
    platformObject<AdsGoogle>(ads)->prepareFullScreenAd();
    frame();
    ads->showAds({ { "type", "1" } }, 0);
    frame();
    test::saveFrameIfAsked(*context, 320, 480, "plugins-interstitial");
    // While presented, the interstitial's colours fill both the centre and the corner.
    EXPECT_EQ(context->pixel(160, 240)[0], 220);
    EXPECT_EQ(context->pixel(5, 5)[1], 60);
    EXPECT_TRUE(HostUI::shared().finishPresentation(true));
    frame();
    // After dismissal, the banner shows through again.
    EXPECT_EQ(context->pixel(40, 10)[1], 150);

    ads->hideAds({});
    frame();
    EXPECT_NE(context->pixel(40, 10)[1], 150);
    PluginManager::end(); // an unloaded plug-in leaves no banner behind
    EXPECT_TRUE(HostUI::shared().rootController().subviews().empty());
    // Teardown order: reset the host UI, detach the local clock before it goes out of scope, then
    // close the GL session.
    HostUI::reset();
    director->setWallClock(nullptr);
    test::closeDirectorGLSession(context);
}

TEST_F(Plugins, TabletBannerAtTheTopForPositionZero)
{
    // On a 1024x768 tablet the banner is 728x90. Position 0 puts it at the top, unlike the phone's
    // centred 215, and centres it across at x = (1024 - 728) / 2 = 148.
    platform::DeviceProfile profile = platform::deviceProfile();
    profile.idiom = platform::DeviceProfile::Idiom::Pad;
    profile.frameWidth = 1024;
    profile.frameHeight = 768;
    platform::setDeviceProfile(profile);
    auto* ads = load<ProtocolAds>("AdsGoogle");
    ads->hideAds({}); // before any banner: nothing
    ads->configDeveloperInfo({ { "AppGoogleBannerId", "b" } });
    ads->showAds({ { "type", "0" } }, 0);
    AdBannerView* banner = platformObject<AdsGoogle>(ads)->bannerView();
    ASSERT_NE(banner, nullptr);
    EXPECT_FLOAT_EQ(banner->view->frame.width, 728);
    EXPECT_FLOAT_EQ(banner->view->frame.height, 90);
    EXPECT_FLOAT_EQ(banner->view->frame.y, 0);
    EXPECT_FLOAT_EQ(banner->view->frame.x, (1024 - 728) / 2.0f);
}

TEST_F(Plugins, InterstitialReportsLoadShowDismissInOrder)
{
    auto* ads = load<ProtocolAds>("AdsGoogle");
    CodeListener listener;
    ads->setAdsListener(&listener);
    ads->configDeveloperInfo({ { "AppGoogleInterstialId", "full-1" } });
    ads->configDeveloperInfo({ { "AppGoogleInterstialId", "other" } }); // only the first counts
    AdsGoogle* plugin = platformObject<AdsGoogle>(ads);
    AdInterstitial* first = plugin->interstitial();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->adUnitID, "full-1");
    ads->showAds({ { "type", "1" } }, 0); // still loading: no second load
    EXPECT_EQ(plugin->interstitial(), first);
    // The queued load completes only here, which delivers code 9.
    runPlatformMainQueue();
    EXPECT_EQ(listener.codes, std::vector<int> { 9 });

    ads->showAds({ { "type", "1" } }, 0);
    EXPECT_EQ(listener.codes, (std::vector<int> { 9, 1 }));
    ASSERT_EQ(HostUI::shared().rootController().presented().size(), 1u);
    EXPECT_EQ(HostUI::shared().rootController().presented()[0].kind, "interstitial");
    // Dismissing reports 2 and makes a new interstitial object at once; its load reports 9 once
    // the queue is drained.
    EXPECT_TRUE(HostUI::shared().finishPresentation(true));
    EXPECT_EQ(listener.codes, (std::vector<int> { 9, 1, 2 }));
    EXPECT_NE(plugin->interstitial(), first); // the next one loads at once
    runPlatformMainQueue();
    EXPECT_EQ(listener.codes, (std::vector<int> { 9, 1, 2, 9 }));
}

TEST_F(Plugins, FailedInterstitialLoadsRetryOnceThenWaitForTheNextShow)
{
    // With no fill, every interstitial load fails.
    AdSdk::setFill(false);
    auto* ads = load<ProtocolAds>("AdsGoogle");
    CodeListener listener;
    ads->setAdsListener(&listener);
    ads->configDeveloperInfo({ { "AppGoogleInterstialId", "full" } });
    AdsGoogle* plugin = platformObject<AdsGoogle>(ads);
    runPlatformMainQueue(); // two loads fail, then preparation stops
    EXPECT_EQ(listener.codes, (std::vector<int> { 9, 9 }));
    AdInterstitial* stalled = plugin->interstitial();
    AdSdk::setFill(true);
    ads->showAds({ { "type", "1" } }, 0); // a later show loads again
    // The show replaces the stalled interstitial with a new one that loads with fill back on.
    EXPECT_NE(plugin->interstitial(), stalled);
    runPlatformMainQueue();
    EXPECT_EQ(listener.codes.back(), 9);
    EXPECT_TRUE(plugin->interstitial()->isReady());
}

TEST_F(Plugins, AnalyticsReportsReachTheService)
{
    auto* stats = load<ProtocolAnalytics>("AnalyticsTalkingGame");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->getPluginVersion(), "0.1.0");
    EXPECT_EQ(stats->getSDKVersion(), "unknown");
    PluginParam level(7);
    stats->callFuncWithParam("logPlayerLevel", std::vector<PluginParam*> { &level }); // no session yet: dropped
    {
        LogCapture log;
        stats->stopSession(); // debug off: not even a trace line
        EXPECT_EQ(log.count(), 0u);
    }
    stats->startSession("app-key");
    stats->callFuncWithParam("logPlayerLevel", std::vector<PluginParam*> { &level });
    ProtocolAnalytics::LogEventParamMap params { { "stage", "2" } };
    stats->logEvent("boss", &params);
    PluginParam purchase(
        std::map<std::string, std::string> { { "itemID", "sword" }, { "number", "3" }, { "price", "2.5" } });
    stats->callFuncWithParam("logItemPurchase", std::vector<PluginParam*> { &purchase });
    PluginParam charge(
        std::map<std::string, std::string> { { "orderID", "o1" }, { "iapID", "gems" }, { "currencyAmount", "0.99" },
            { "currencyType", "USD" }, { "productAmount", "100" }, { "paymentType", "store" } });
    stats->callFuncWithParam("logChargeRequest", std::vector<PluginParam*> { &charge });
    stats->logTimedEventBegin("m1");
    // Six calls yield seven lines in call order, since startSession yields both "start app-key
    // AppStore" and "type 1". The player-level call made before the session yields none.
    const std::vector<std::string> expected { "start app-key AppStore", "type 1", "level calyx-device 7",
        "event boss stage=2", "itemPurchase sword 3 2.5", "chargeRequest o1 gems 0.99 USD 100 store",
        "missionBegin m1" };
    EXPECT_EQ(GameAnalytics::reports(), expected);

    // setDebugMode sets the service's verbose logging in both directions, overriding the value set
    // just before.
    GameAnalytics::setVerboseLogging(true);
    stats->setDebugMode(true);
    EXPECT_TRUE(GameAnalytics::verboseLogging());
    stats->setDebugMode(false);
    EXPECT_FALSE(GameAnalytics::verboseLogging());
}

TEST_F(Plugins, RejectedScoreIsQueuedAndAcceptedAfterARestart)
{
    TempDir dir;
    // The second storage path is the documents directory, where the score queue file is written.
    platform::setStoragePaths({ dir.path(), dir.path() + "docs/" });
    auto* social = load<ProtocolSocial>("SocialGameCenter");
    ASSERT_NE(social, nullptr);
    social->submitScore("board", 50.0); // not signed in: neither reported nor queued
    social->showLeaderboard("");
    ASSERT_EQ(HostUI::shared().alerts().size(), 1u);
    EXPECT_EQ(HostUI::shared().alerts()[0].title, "Game Center Unavailable");
    EXPECT_EQ(HostUI::shared().alerts()[0].message, "Player is not signed in");
    EXPECT_EQ(HostUI::shared().alerts()[0].buttons, std::vector<std::string> { "OK" });
    EXPECT_TRUE(HostUI::shared().dismissAlert());

    social->configDeveloperInfo({ { "any", "thing" } });
    runPlatformMainQueue();
    PlayerService::setScoreReportsFail(true);
    // Every report fails, yet the file keeps only 10, 20 and 99: the 0 score is not queued and the
    // fractions are cut to whole numbers.
    for (double score : { 10.0, 0.0, 20.5, 99.9 })
        social->submitScore("board", score);
    runPlatformMainQueue();
    const std::string queueFile = dir.path() + "docs/P1.storedScores.plist";
    EXPECT_EQ(TempDir::read(queueFile),
        R"([{"category":"board","value":10},{"category":"board","value":20},{"category":"board","value":99}])");
    EXPECT_TRUE(PlayerService::acceptedScores().empty());

    // A new process: a fresh manager and plug-in find the file and resubmit it, newest first.
    PluginManager::end();
    PlayerService::setScoreReportsFail(false);
    social = load<ProtocolSocial>("SocialGameCenter");
    social->configDeveloperInfo({ { "any", "thing" } });
    runPlatformMainQueue();
    std::vector<long long> values;
    for (const auto& score : PlayerService::acceptedScores())
        values.push_back(score.value);
    EXPECT_EQ(values, (std::vector<long long> { 99, 20, 10 }));
    EXPECT_EQ(TempDir::read(queueFile), "[]");

    // A named category is passed as the leaderboard's only presented item.
    social->showLeaderboard("weekly");
    ASSERT_EQ(HostUI::shared().rootController().presented().size(), 1u);
    EXPECT_EQ(HostUI::shared().rootController().presented()[0].items, std::vector<std::string> { "weekly" });
    // An unlocked achievement is reported at 100 percent with the completion banner shown.
    social->unlockAchievement({ { "AchievementID", "first-win" } });
    runPlatformMainQueue();
    ASSERT_EQ(PlayerService::acceptedAchievements().size(), 1u);
    EXPECT_EQ(PlayerService::acceptedAchievements()[0].percentComplete, 100.0);
    EXPECT_TRUE(PlayerService::acceptedAchievements()[0].showsCompletionBanner);
}

TEST_F(Plugins, DamagedScoreQueueStartsEmptyAndOldSystemsDoNotSignIn)
{
    TempDir dir;
    platform::setStoragePaths({ dir.path(), dir.path() });
    // Truncated JSON in the queue file; loading logs "unreadable", submits nothing and rewrites
    // the file as "[]".
    dir.write("P1.storedScores.plist", R"([{"category":"board","val)");
    auto* social = load<ProtocolSocial>("SocialGameCenter");
    LogCapture log;
    social->configDeveloperInfo({ { "k", "v" } });
    runPlatformMainQueue();
    EXPECT_TRUE(log.contains("unreadable"));
    EXPECT_TRUE(PlayerService::acceptedScores().empty());
    EXPECT_EQ(TempDir::read(dir.path() + "P1.storedScores.plist"), "[]");

    PluginManager::end();
    PlayerService::reset();
    platform::DeviceProfile profile = platform::deviceProfile();
    // On system 4.0 the player never signs in, and the plug-in does not mark authentication
    // complete.
    profile.systemVersion = 4.0f;
    platform::setDeviceProfile(profile);
    social = load<ProtocolSocial>("SocialGameCenter");
    social->configDeveloperInfo({ { "k", "v" } });
    runPlatformMainQueue();
    EXPECT_FALSE(PlayerService::isAuthenticated());
    EXPECT_FALSE(platformObject<SocialGameCenter>(social)->isGameCenterAuthenticationComplete());
}

// Counts result callbacks so the test can show that none arrive.
struct ShareListener : ShareResultListener {
    int heard = 0;
    void onShareResult(int, const char*) override { ++heard; }
};

TEST_F(Plugins, ShareSheetItemsInOrderWithoutExcludedActivities)
{
    auto* share = load<ProtocolShare>("QilShare");
    ASSERT_NE(share, nullptr);
    ShareListener listener;
    share->setResultListener(&listener);
    // The image path does not exist, so only the text and the url items are presented, in that
    // order.
    share->share(
        { { "msg", "Beat my score" }, { "imgPath", "/nonexistent/shot.png" }, { "url", "https://example.org/g" } });
    const auto& presented = HostUI::shared().rootController().presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].items, (std::vector<std::string> { "text:Beat my score", "url:https://example.org/g" }));
    EXPECT_EQ(presented[0].excludedActivities.size(), 4u);
    EXPECT_EQ(presented[0].sourceView, "root");
    // Finishing with an activity id still leads to no result callback.
    EXPECT_TRUE(HostUI::shared().finishPresentation(true, "com.example.post"));
    EXPECT_EQ(listener.heard, 0); // the sheet reports nothing back
    EXPECT_EQ(share->getPluginVersion(), "0.2.0");
}

} // namespace plugins_test
} // namespace
