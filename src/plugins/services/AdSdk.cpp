#include "plugins/services/AdSdk.h"

#include "plugins/PlatformRuntime.h"

namespace calyx::plugin {

namespace AdSdk {
    namespace {
        bool fillState = true;
    }
    void setFill(bool fills) { fillState = fills; }
    bool fills() { return fillState; }
} // namespace AdSdk

AdBannerView::AdBannerView(float width, float height) : view(std::make_shared<HostView>())
{
    view->frame = { 0, 0, width, height };
    view->color = Color4B(30, 150, 80, 255);
    view->text = "Advertisement";
}

void AdBannerView::setHidden(bool hidden)
{
    view->hidden = hidden;
    HostUI::shared().refresh();
}

void AdBannerView::setCenter(float x, float y)
{
    view->frame.x = x - view->frame.width / 2;
    view->frame.y = y - view->frame.height / 2;
    HostUI::shared().refresh();
}

void AdBannerView::loadRequest()
{
    ++_requests;
    const bool fills = AdSdk::fills();
    postToPlatformMainQueue([weak = weak_from_this(), fills] {
        auto banner = weak.lock();
        if (!banner || !banner->delegate)
            return;
        if (fills)
            banner->delegate->adViewDidReceiveAd(banner.get());
        else
            banner->delegate->adViewDidFailToReceiveAd(banner.get(), "No ad to show");
    });
}

void AdInterstitial::loadRequest()
{
    if (_loading || _ready) {
        platformLog("Interstitial %s: already loading or loaded", adUnitID.c_str());
        return;
    }
    _loading = true;
    const bool fills = AdSdk::fills();
    postToPlatformMainQueue([weak = weak_from_this(), fills] {
        auto ad = weak.lock();
        if (!ad)
            return;
        ad->_loading = false;
        ad->_ready = fills;
        if (!ad->delegate)
            return;
        if (fills)
            ad->delegate->interstitialDidReceiveAd(ad.get());
        else
            ad->delegate->interstitialDidFailToReceiveAd(ad.get(), "No ad to show");
    });
}

void AdInterstitial::presentFromRootViewController(HostViewController* controller)
{
    if (!controller || !_ready || _used) {
        platformLog("Interstitial %s: not ready to be presented", adUnitID.c_str());
        return;
    }
    _used = true;
    if (delegate)
        delegate->interstitialWillPresentScreen(this);
    HostPresentation screen;
    screen.kind = "interstitial";
    screen.items = { "Full-screen advertisement" };
    screen.onFinish = [weak = weak_from_this()](bool, const std::string&) {
        auto ad = weak.lock();
        if (!ad || !ad->delegate)
            return;
        ad->delegate->interstitialWillDismissScreen(ad.get());
        ad->delegate->interstitialDidDismissScreen(ad.get());
    };
    controller->presentViewController(std::move(screen));
}

} // namespace calyx::plugin
