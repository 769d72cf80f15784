#pragma once

// The ads plug-in: one banner (320x50 on a phone, 728x90 on a tablet) at the
// top, bottom or middle of the root view, and full-screen ads prepared ahead
// and shown on request, reporting 9 (a load ended), 1 (about to show) and 2
// (dismissed) through AdsWrapper. Developer info: "AppGoogleBannerId",
// "AppGoogleInterstialId"; ad info: "type" 0 banner, 1 full screen.

#include "plugins/PlatformRuntime.h"
#include "plugins/services/AdSdk.h"

#include <memory>
#include <string>

namespace calyx::plugin {

class AdsGoogle : public PlatformObject, public AdBannerDelegate, public AdInterstitialDelegate {
public:
    AdsGoogle();
    ~AdsGoogle() override;

    // Configuration is taken once per process; tests start over with this.
    static void resetConfigurationForTesting();

    void configDeveloperInfo(const PlatformValue& devInfo);
    void showAds(const PlatformValue& info, int position);
    void showBannerAd(bool show);
    void adjustPosition();
    void refreshBanner();
    void prepareFullScreenAd();
    void showFullScreenAd(bool show);
    bool presentFull();

    AdBannerView* bannerView() const { return _bannerView.get(); }
    AdInterstitial* interstitial() const { return _interstitial.get(); }

    void adViewDidReceiveAd(AdBannerView* view) override;
    void adViewDidFailToReceiveAd(AdBannerView* view, const std::string& failureReason) override;
    void interstitialDidReceiveAd(AdInterstitial* ad) override;
    void interstitialDidFailToReceiveAd(AdInterstitial* ad, const std::string& failureReason) override;
    void interstitialWillPresentScreen(AdInterstitial* ad) override;
    void interstitialWillDismissScreen(AdInterstitial* ad) override;
    void interstitialDidDismissScreen(AdInterstitial* ad) override;
    void interstitialWillLeaveApplication(AdInterstitial* ad) override;

private:
    std::shared_ptr<AdBannerView> _bannerView;
    float _bannerHeight = 0;
    int _bannerPosition = 0;
    bool _isPhone = false;
    std::string _bannerUnitId;
    std::string _interstitialUnitId;
    std::shared_ptr<AdInterstitial> _interstitial;
    bool _showWanted = false;
    int _requestCount = 0;
    int _loadCount = 0;
    bool _isDebugMode = false;
};

} // namespace calyx::plugin
