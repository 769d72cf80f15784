#pragma once

// A local advertising service with the operations the ads plug-in needs:
// banner views and full-screen (interstitial) ads that load from a request
// and answer through delegates on the main queue (runPlatformMainQueue).
// Whether loads fill is set by the host or a test. Banners are drawn as a
// coloured strip; a presented interstitial covers the root view until the
// user closes it (HostUI::finishPresentation). Main thread only.

#include "plugins/PlatformRuntime.h"
#include "plugins/services/HostUI.h"
#include "plugins/services/MediationNetworks.h"

#include <memory>
#include <string>

namespace calyx::plugin {

class AdBannerView;
class AdInterstitial;

class AdBannerDelegate {
public:
    virtual void adViewDidReceiveAd(AdBannerView* view) = 0;
    virtual void adViewDidFailToReceiveAd(AdBannerView* view, const std::string& failureReason) = 0;

protected:
    ~AdBannerDelegate() = default;
};

class AdInterstitialDelegate {
public:
    virtual void interstitialDidReceiveAd(AdInterstitial* ad) = 0;
    virtual void interstitialDidFailToReceiveAd(AdInterstitial* ad, const std::string& failureReason) = 0;
    virtual void interstitialWillPresentScreen(AdInterstitial* ad) = 0;
    virtual void interstitialWillDismissScreen(AdInterstitial* ad) = 0;
    virtual void interstitialDidDismissScreen(AdInterstitial* ad) = 0;
    virtual void interstitialWillLeaveApplication(AdInterstitial* ad) = 0;

protected:
    ~AdInterstitialDelegate() = default;
};

namespace AdSdk {
// Whether the next loads fill (true at start).
void setFill(bool fills);
bool fills();
// Fills later loads through the mediation adapter of that class name
// with that server parameter; empty names fill from this service itself.
void setMediation(std::string bannerAdapter, std::string interstitialAdapter, std::string serverParameter);

// Answers a load on the main queue: answer(target, fills) runs there if
// the target still exists, with the fill state of the time of the load.
template <class T, class Answer> void answerLoadLater(const std::shared_ptr<T>& target, Answer answer)
{
    postToPlatformMainQueue([weak = std::weak_ptr<T>(target), fills = fills(), answer] {
        if (auto held = weak.lock())
            answer(*held, fills);
    });
}
} // namespace AdSdk

class AdBannerView : public std::enable_shared_from_this<AdBannerView>, public CustomEventBannerDelegate {
public:
    AdBannerView(float width, float height);
    ~AdBannerView();

    std::string adUnitID;
    AdBannerDelegate* delegate = nullptr;
    HostViewController* rootViewController = nullptr;
    // What the host draws; its frame is the banner's.
    std::shared_ptr<HostView> view;

    void setHidden(bool hidden);
    void setCenter(float x, float y);
    // Counts the request; the result reaches the delegate on the main queue.
    void loadRequest();
    int requestCount() const { return _requests; }
    CustomEventBanner* adapter() const { return _adapter.get(); }

    void customEventBannerDidReceiveAd(const std::shared_ptr<HostView>& view) override;
    void customEventBannerDidFail() override;
    void customEventBannerWillPresentModal() override { }
    void customEventBannerDidDismissModal() override { }
    void customEventBannerWillLeaveApplication() override { }

private:
    int _requests = 0;
    std::unique_ptr<CustomEventBanner> _adapter;
};

class AdInterstitial : public std::enable_shared_from_this<AdInterstitial>, public CustomEventInterstitialDelegate {
public:
    ~AdInterstitial();
    std::string adUnitID;
    AdInterstitialDelegate* delegate = nullptr;

    void loadRequest();
    bool isReady() const { return _ready; }
    bool hasBeenUsed() const { return _used; }
    // Shows the ad over controller's view when ready and unused; the close
    // of the screen reports will dismiss and did dismiss.
    void presentFromRootViewController(HostViewController* controller);
    CustomEventInterstitial* adapter() const { return _adapter.get(); }

    void customEventInterstitialDidReceiveAd(const std::string& ad) override;
    void customEventInterstitialDidFail() override;
    void customEventInterstitialWillPresent() override;
    void customEventInterstitialDidDismiss() override;
    void customEventInterstitialWillLeaveApplication() override;

private:
    std::unique_ptr<CustomEventInterstitial> _adapter;
    bool _loading = false;
    bool _ready = false;
    bool _used = false;
};

} // namespace calyx::plugin
