/*
 * Checks the adapters that let the AdsGoogle plug-in serve banners and full-screen ads from other
 * networks. splitServerParameter cuts a server parameter at its first comma. The GdtBanner adapter
 * forwards its view events to a CustomEventBannerDelegate and keeps a live count. Interstitial
 * adapters report result codes to an AdsListener through the loaded plug-in. The fixture resets
 * every shared service before and after each test and drains the platform main queue, through
 * which several results are delivered.
 */
#include "engine/platform/device/DeviceProfile.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginPlatformBridge.h"
#include "plugins/ProtocolAds.h"
#include "plugins/ads/AdsGoogle.h"
#include "plugins/ads/MediationAdapters.h"
#include "plugins/services/AdSdk.h"
#include "plugins/services/HostUI.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace calyx;
using namespace calyx::plugin;
using calyx::test::LogCapture;

namespace {
namespace mediation_test {

// Records each delegate call as text. A received ad is written with its view frame cut to whole
// points, as in "received 320x50".
struct BannerEvents : CustomEventBannerDelegate {
    std::vector<std::string> heard;
    void customEventBannerDidReceiveAd(const std::shared_ptr<HostView>& view) override
    {
        heard.push_back("received " + std::to_string(static_cast<int>(view->frame.width)) + "x"
            + std::to_string(static_cast<int>(view->frame.height)));
    }
    void customEventBannerDidFail() override { heard.push_back("failed"); }
    void customEventBannerWillPresentModal() override { heard.push_back("will present"); }
    void customEventBannerDidDismissModal() override { heard.push_back("did dismiss"); }
    void customEventBannerWillLeaveApplication() override { heard.push_back("will leave"); }
};

class Mediation : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostUI::reset();
        AdSdk::setFill(true);
        AdSdk::setMediation("", "", "");
        InterstitialNetwork::reset();
        AdsGoogle::resetConfigurationForTesting();
        // Drained after the resets so that work queued by an earlier test is not delivered into
        // this one.
        runPlatformMainQueue();
    }
    void TearDown() override
    {
        // The plug-in manager ends before the mediation settings are cleared, and the queue is
        // drained before the host UI is reset.
        PluginManager::end();
        AdSdk::setMediation("", "", "");
        runPlatformMainQueue();
        HostUI::reset();
    }
};

TEST_F(Mediation, ServerParameterSplitsAtTheFirstComma)
{
    struct Case {
        const char* parameter;
        bool ok;
        const char* first;
        const char* second;
    } cases[] = { { "key,place", true, "key", "place" }, { "key,place,more", true, "key", "place,more" },
        { ",x", true, "", "x" }, { "nocomma", false, "", "" } };
    for (const Case& c : cases) {
        // Worked splits from the cases: "key,place,more" keeps everything after the first comma in
        // second, and ",x" gives an empty first. "nocomma" fails and leaves both strings empty.
        std::string parameter = c.parameter, first, second;
        EXPECT_EQ(splitServerParameter(&parameter, first, second), c.ok) << c.parameter;
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    std::string first, second;
    LogCapture log;
    // A null parameter also fails, with the same failure text in the log.
    EXPECT_FALSE(splitServerParameter(nullptr, first, second));
    EXPECT_TRUE(log.contains("initialisation failed"));
}

TEST_F(Mediation, SecondNetworkBannerAdapter)
{
    LogCapture log;
    BannerEvents events;
    auto bad = createCustomEventBanner("GdtBanner");
    bad->setDelegate(&events);
    const std::string noComma = "appkey-only";
    // A parameter without a comma fails at once. The adapter logs the parameter with the failure
    // text, creates no network banner and tells the delegate nothing, even after the queue runs.
    bad->requestBannerAd(728, 90, &noComma, "");
    EXPECT_TRUE(log.contains("appkey-only: initialisation failed"));
    EXPECT_EQ(dynamic_cast<GdtBanner*>(bad.get())->gdtBanner(), nullptr);
    runPlatformMainQueue();
    EXPECT_TRUE(events.heard.empty()); // the mediating service is left waiting

    // Counts are taken relative to before, so only the banners made here are measured.
    const int before = GdtBanner::liveCount();
    auto first = std::make_unique<GdtBanner>();
    auto second = std::make_unique<GdtBanner>();
    first->setDelegate(&events);
    const std::string parameter = "key,placement";
    first->requestBannerAd(728, 90, &parameter, ""); // a tablet slot still gets 320x50
    second->requestBannerAd(320, 50, &parameter, "");
    // Each successful request adds one to the live count.
    EXPECT_EQ(GdtBanner::liveCount(), before + 2);
    EXPECT_EQ(first->gdtBanner()->appKey, "key");
    EXPECT_EQ(first->gdtBanner()->placementId, "placement");
    // The network banner is made with no refresh interval, test mode off and exactly one load.
    EXPECT_EQ(first->gdtBanner()->refreshInterval, 0);
    EXPECT_FALSE(first->gdtBanner()->testMode);
    EXPECT_EQ(first->gdtBanner()->loads, 1);
    second.reset();
    EXPECT_EQ(GdtBanner::liveCount(), before + 1);
    // The log carries the count as it stood with both banners alive.
    EXPECT_TRUE(log.contains("cnt = " + std::to_string(before + 2)));
    bad.reset(); // never counted: the count stays right
    EXPECT_EQ(GdtBanner::liveCount(), before + 1);

    // Draining the queue delivers the received ad. The three view events then reach the delegate
    // at once and in call order.
    runPlatformMainQueue();
    first->bannerViewWillPresentScreen();
    first->bannerViewDidDismissScreen();
    first->bannerViewWillLeaveApplication();
    EXPECT_EQ(
        events.heard, (std::vector<std::string> { "received 320x50", "will present", "did dismiss", "will leave" }));
    EXPECT_TRUE(log.contains("adViewDidDismissScreen"));
}

// Keeps only the result codes; points are ignored.
struct CodeListener : AdsListener {
    std::vector<int> codes;
    void onAdsResult(int code, const char*) override { codes.push_back(code); }
    void onPlayerGetPoints(ProtocolAds*, int, const char*) override { }
};

TEST_F(Mediation, FullScreenAdsThroughEachInterstitialAdapter)
{
    // Both adapters must give the same code sequence. Configuration and the network are reset in
    // each round and the plug-in is unloaded at its end, so each round loads a fresh AdsGoogle.
    for (const char* adapter : { "GdtInterstitial", "ChartboostInterstitial" }) {
        SCOPED_TRACE(adapter);
        AdsGoogle::resetConfigurationForTesting();
        InterstitialNetwork::reset();
        AdSdk::setMediation("", adapter, "account-id,account-signature");
        auto* ads = dynamic_cast<ProtocolAds*>(PluginManager::getInstance()->loadPlugin("AdsGoogle"));
        ASSERT_NE(ads, nullptr);
        CodeListener listener;
        ads->setAdsListener(&listener);
        ads->configDeveloperInfo({ { "AppGoogleInterstialId", "full" } });
        runPlatformMainQueue();
        // Configuring the full-screen id and draining the queue reports one 9. Showing then
        // reports 1 and presents exactly one controller, and finishing that presentation reports
        // 2.
        EXPECT_EQ(listener.codes, std::vector<int> { 9 });
        ads->showAds({ { "type", "1" } }, 0);
        EXPECT_EQ(listener.codes, (std::vector<int> { 9, 1 }));
        ASSERT_EQ(HostUI::shared().rootController().presented().size(), 1u);
        EXPECT_TRUE(HostUI::shared().finishPresentation(true));
        EXPECT_EQ(listener.codes, (std::vector<int> { 9, 1, 2 }));
        runPlatformMainQueue(); // the next one was requested through the adapter again
        EXPECT_EQ(listener.codes.back(), 9);
        if (std::string(adapter) == "ChartboostInterstitial") {
            // Only the Chartboost adapter is checked for starting the network with its own app id.
            EXPECT_EQ(InterstitialNetwork::startedAppId(), ChartboostInterstitial::kAppId);
        }
        PluginManager::getInstance()->unloadPlugin("AdsGoogle");
    }
}

TEST_F(Mediation, FailedMediatedLoadReportsNine)
{
    // With fill off, the listener hears 9 twice and nothing else, and the network caches no
    // location.
    AdSdk::setFill(false);
    AdSdk::setMediation("", "ChartboostInterstitial", "a,b");
    auto* ads = dynamic_cast<ProtocolAds*>(PluginManager::getInstance()->loadPlugin("AdsGoogle"));
    CodeListener listener;
    ads->setAdsListener(&listener);
    ads->configDeveloperInfo({ { "AppGoogleInterstialId", "full" } });
    runPlatformMainQueue();
    EXPECT_EQ(listener.codes, (std::vector<int> { 9, 9 }));
    EXPECT_TRUE(InterstitialNetwork::cachedLocations().empty());
}

TEST_F(Mediation, MediatedBannerShowsTheNetworksAd)
{
    // The banner adapter is named together with its "k,p" parameter. After showAds and a drained
    // queue, the plug-in's banner view holds a GdtBanner adapter.
    AdSdk::setMediation("GdtBanner", "", "k,p");
    auto* ads = dynamic_cast<ProtocolAds*>(PluginManager::getInstance()->loadPlugin("AdsGoogle"));
    ads->configDeveloperInfo({ { "AppGoogleBannerId", "b" } });
    LogCapture log;
    ads->showAds({ { "type", "0" } }, 4);
    runPlatformMainQueue();
    EXPECT_TRUE(log.contains("Received ad successfully"));
    auto* plugin = dynamic_cast<AdsGoogle*>(PluginPlatformBridge::getPluginData(ads)->obj);
    EXPECT_NE(dynamic_cast<GdtBanner*>(plugin->bannerView()->adapter()), nullptr);
    EXPECT_EQ(plugin->bannerView()->view->color.r, 200); // drawn in the network's colours
}

} // namespace mediation_test
} // namespace
