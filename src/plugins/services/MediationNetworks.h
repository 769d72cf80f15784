#pragma once

// The ad networks reached through mediation, as local services: the
// mediation roles an adapter plays for the advertising service, a second
// network with banner views and interstitials addressed by an app key and a
// placement id, and an interstitial network caching and showing ads by
// location name. Each records what it was asked; loads answer on the main
// queue as AdSdk::fills() says. Main thread only.

#include "plugins/services/HostUI.h"

#include <memory>
#include <string>
#include <vector>

namespace calyx::plugin {

// What an adapter reports to the mediating service.
class CustomEventBannerDelegate {
public:
    virtual void customEventBannerDidReceiveAd(const std::shared_ptr<HostView>& view) = 0;
    virtual void customEventBannerDidFail() = 0;
    virtual void customEventBannerWillPresentModal() = 0;
    virtual void customEventBannerDidDismissModal() = 0;
    virtual void customEventBannerWillLeaveApplication() = 0;

protected:
    ~CustomEventBannerDelegate() = default;
};

class CustomEventInterstitialDelegate {
public:
    virtual void customEventInterstitialDidReceiveAd(const std::string& ad) = 0;
    virtual void customEventInterstitialDidFail() = 0;
    virtual void customEventInterstitialWillPresent() = 0;
    virtual void customEventInterstitialDidDismiss() = 0;
    virtual void customEventInterstitialWillLeaveApplication() = 0;

protected:
    ~CustomEventInterstitialDelegate() = default;
};

// The adapter roles the mediating service drives.
class CustomEventBanner {
public:
    virtual ~CustomEventBanner() = default;
    virtual void setDelegate(CustomEventBannerDelegate* delegate) = 0;
    virtual CustomEventBannerDelegate* delegate() const = 0;
    virtual void requestBannerAd(
        float width, float height, const std::string* serverParameter, const std::string& label)
        = 0;
};

class CustomEventInterstitial {
public:
    virtual ~CustomEventInterstitial() = default;
    virtual void setDelegate(CustomEventInterstitialDelegate* delegate) = 0;
    virtual CustomEventInterstitialDelegate* delegate() const = 0;
    virtual void requestInterstitialAd(const std::string* serverParameter, const std::string& label) = 0;
    virtual void presentFromRootViewController(HostViewController* controller) = 0;
};

// The second network.
class SecondNetworkBannerDelegate {
public:
    virtual void bannerViewDidReceived() = 0;
    virtual void bannerViewFailToReceived(int errorCode) = 0;

protected:
    ~SecondNetworkBannerDelegate() = default;
};

struct SecondNetworkBanner : std::enable_shared_from_this<SecondNetworkBanner> {
    SecondNetworkBanner(HostRect frame, std::string appKey, std::string placementId);
    std::shared_ptr<HostView> view;
    std::string appKey, placementId;
    SecondNetworkBannerDelegate* delegate = nullptr;
    HostViewController* viewController = nullptr;
    int refreshInterval = 30;
    bool testMode = true;
    bool locationUse = true;
    int loads = 0;
    void loadAdAndShow();
};

class SecondNetworkInterstitialDelegate {
public:
    virtual void interstitialSuccessToLoadAd() = 0;
    virtual void interstitialFailToLoadAd(int errorCode) = 0;
    virtual void interstitialWillPresentScreen() = 0;
    virtual void interstitialDidPresentScreen() = 0;
    virtual void interstitialDidDismissScreen() = 0;

protected:
    ~SecondNetworkInterstitialDelegate() = default;
};

struct SecondNetworkInterstitial : std::enable_shared_from_this<SecondNetworkInterstitial> {
    SecondNetworkInterstitial(std::string appKey, std::string placementId);
    std::string appKey, placementId;
    SecondNetworkInterstitialDelegate* delegate = nullptr;
    bool locationUse = true;
    int loads = 0;
    void loadAd();
    void presentFromRootViewController(HostViewController* controller);
};

// The interstitial network: one process-wide session.
class InterstitialNetworkDelegate {
public:
    virtual bool shouldRequestInterstitial(const std::string& location) = 0;
    virtual bool shouldDisplayInterstitial(const std::string& location) = 0;
    virtual void didCacheInterstitial(const std::string& location) = 0;
    virtual void didFailToLoadInterstitial(const std::string& location) = 0;
    virtual void didDismissInterstitial(const std::string& location) = 0;

protected:
    ~InterstitialNetworkDelegate() = default;
};

namespace InterstitialNetwork {
void startWithAppId(const std::string& appId, const std::string& appSignature, InterstitialNetworkDelegate* delegate);
// Forgets the delegate when it is this one.
void detach(InterstitialNetworkDelegate* delegate);
void cacheInterstitial(const std::string& location);
void showInterstitial(const std::string& location);
const std::string& startedAppId();
const std::vector<std::string>& cachedLocations();
void reset();
} // namespace InterstitialNetwork

} // namespace calyx::plugin
