#pragma once

// Adapters through which the advertising service's mediation fills banners
// and full-screen ads from two further networks. The mediating service
// creates them by class name ("GdtBanner", "GdtInterstitial",
// "ChartboostInterstitial") and passes the network's server parameter: two
// values joined by the first ','. They report to the mediating service only.

#include "plugins/services/MediationNetworks.h"

#include <memory>
#include <string>

namespace calyx::plugin {

// Null for a class name that is no adapter of that role.
std::unique_ptr<CustomEventBanner> createCustomEventBanner(const std::string& className);
std::unique_ptr<CustomEventInterstitial> createCustomEventInterstitial(const std::string& className);

// The two values of a server parameter, split at its first ','; false with
// a log line naming the parameter when there is no ',' (or no parameter).
bool splitServerParameter(const std::string* parameter, std::string& first, std::string& second);

class GdtBanner : public CustomEventBanner, public SecondNetworkBannerDelegate {
public:
    ~GdtBanner() override;
    // Banner adapters alive with a request made.
    static int liveCount();

    void setDelegate(CustomEventBannerDelegate* delegate) override { _delegate = delegate; }
    CustomEventBannerDelegate* delegate() const override { return _delegate; }
    // Always a 320x50 banner, whatever size is asked for.
    void requestBannerAd(
        float width, float height, const std::string* serverParameter, const std::string& label) override;
    SecondNetworkBanner* gdtBanner() const { return _gdtBanner.get(); }

    void bannerViewDidReceived() override;
    void bannerViewFailToReceived(int errorCode) override;
    void bannerViewWillPresentScreen();
    void bannerViewDidDismissScreen();
    void bannerViewWillLeaveApplication();
    void bannerViewMemoryWarning() { }

private:
    CustomEventBannerDelegate* _delegate = nullptr;
    std::shared_ptr<SecondNetworkBanner> _gdtBanner;
    bool _counted = false;
};

class GdtInterstitial : public CustomEventInterstitial, public SecondNetworkInterstitialDelegate {
public:
    ~GdtInterstitial() override;

    void setDelegate(CustomEventInterstitialDelegate* delegate) override { _delegate = delegate; }
    CustomEventInterstitialDelegate* delegate() const override { return _delegate; }
    void requestInterstitialAd(const std::string* serverParameter, const std::string& label) override;
    void presentFromRootViewController(HostViewController* controller) override;
    SecondNetworkInterstitial* gdtInterstitial() const { return _gdtInterstitial.get(); }

    void interstitialSuccessToLoadAd() override;
    void interstitialFailToLoadAd(int errorCode) override;
    void interstitialWillPresentScreen() override;
    void interstitialDidPresentScreen() override { }
    void interstitialDidDismissScreen() override;
    void interstitialApplicationWillEnterBackground();

private:
    CustomEventInterstitialDelegate* _delegate = nullptr;
    std::shared_ptr<SecondNetworkInterstitial> _gdtInterstitial;
};

class ChartboostInterstitial : public CustomEventInterstitial, public InterstitialNetworkDelegate {
public:
    // The app's account with the interstitial network.
    static constexpr const char* kAppId = "5a1c0e3b9d2f4a6c8e0b1d3f";
    static constexpr const char* kAppSignature = "3f9a0c2e4b6d8f1a3c5e7b9d0f2a4c6e8b1d3f5a";
    static constexpr const char* kLocation = "Home Screen";

    ~ChartboostInterstitial() override;

    void setDelegate(CustomEventInterstitialDelegate* delegate) override { _delegate = delegate; }
    CustomEventInterstitialDelegate* delegate() const override { return _delegate; }
    void requestInterstitialAd(const std::string* serverParameter, const std::string& label) override;
    void presentFromRootViewController(HostViewController* controller) override;

    bool shouldRequestInterstitial(const std::string& location) override;
    bool shouldDisplayInterstitial(const std::string& location) override;
    void didCacheInterstitial(const std::string& location) override;
    void didFailToLoadInterstitial(const std::string& location) override;
    void didDismissInterstitial(const std::string& location) override;

private:
    CustomEventInterstitialDelegate* _delegate = nullptr;
};

} // namespace calyx::plugin
