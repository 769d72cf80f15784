/*
 * Implements the local advertising service: module-level fill and mediation settings, banner views
 * drawn as a coloured strip, and interstitials shown as a host presentation. A load either goes
 * through a mediation adapter created by class name, whose callbacks arrive through the
 * CustomEvent delegate methods, or is answered on the main queue by answerLoadLater with the fill
 * state captured at load time. Banners and interstitials clear their adapter's delegate on
 * destruction. Both must be owned by shared_ptr, since loads and callbacks use shared_from_this.
 */
#include "plugins/services/AdSdk.h"

#include "plugins/PlatformRuntime.h"
#include "plugins/ads/MediationAdapters.h"

namespace calyx::plugin {

namespace AdSdk {
namespace {
// Loads fill until the host or a test calls setFill(false).
bool fillState = true;
// All three stay empty until setMediation is called, so loads fill from this service.
std::string bannerAdapterName, interstitialAdapterName, mediationParameter;
} // namespace
void setFill(bool fills)
{
    fillState = fills;
}
bool fills()
{
    return fillState;
}
// The arguments are taken by value and moved, so they are copied once at most.
void setMediation(std::string bannerAdapter, std::string interstitialAdapter, std::string serverParameter)
{
    bannerAdapterName = std::move(bannerAdapter);
    interstitialAdapterName = std::move(interstitialAdapter);
    mediationParameter = std::move(serverParameter);
}
} // namespace AdSdk

// The frame starts at the origin with the given size; the colour and label are fixed until a
// mediated ad replaces them.
AdBannerView::AdBannerView(float width, float height)
    : view(std::make_shared<HostView>())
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
    // Centre to origin: a 320-wide banner centred at x = 160 gets frame.x = 0.
    view->frame.x = x - view->frame.width / 2;
    view->frame.y = y - view->frame.height / 2;
    HostUI::shared().refresh();
}

AdBannerView::~AdBannerView()
{
    if (_adapter)
        _adapter->setDelegate(nullptr);
}

void AdBannerView::loadRequest()
{
    // The request is counted even when no adapter can be created.
    ++_requests;
    if (!AdSdk::bannerAdapterName.empty()) {
        // The old adapter loses its delegate before the assignment below destroys it.
        if (_adapter)
            _adapter->setDelegate(nullptr);
        _adapter = createCustomEventBanner(AdSdk::bannerAdapterName);
        // Without an adapter only a log line is written; the delegate hears nothing.
        if (!_adapter) {
            platformLog("Mediation: no banner adapter of class %s", AdSdk::bannerAdapterName.c_str());
            return;
        }
        _adapter->setDelegate(this);
        // The parameter points at the module-level string, which lives as long as the program.
        _adapter->requestBannerAd(view->frame.width, view->frame.height, &AdSdk::mediationParameter, "");
        return;
    }
    // The answer holds the banner weakly, so a banner released before the main queue runs gets no
    // answer.
    AdSdk::answerLoadLater(shared_from_this(), [](AdBannerView& banner, bool fills) {
        if (!banner.delegate)
            return;
        if (fills)
            banner.delegate->adViewDidReceiveAd(&banner);
        else
            banner.delegate->adViewDidFailToReceiveAd(&banner, "No ad to show");
    });
}

void AdBannerView::customEventBannerDidReceiveAd(const std::shared_ptr<HostView>& networkView)
{
    // Held so the banner survives a delegate that releases it during the callback.
    const auto keepAlive = shared_from_this();
    if (networkView) {
        // Only the colour and text are copied from the network's view; the banner keeps its own
        // frame.
        view->color = networkView->color;
        view->text = networkView->text;
        HostUI::shared().refresh();
    }
    if (delegate)
        delegate->adViewDidReceiveAd(this);
}

void AdBannerView::customEventBannerDidFail()
{
    const auto keepAlive = shared_from_this();
    if (delegate)
        delegate->adViewDidFailToReceiveAd(this, "The mediated network has no ad");
}

AdInterstitial::~AdInterstitial()
{
    if (_adapter)
        _adapter->setDelegate(nullptr);
}

void AdInterstitial::loadRequest()
{
    // A load while one is pending or an ad is ready is rejected; each ad loads once.
    if (_loading || _ready) {
        platformLog("Interstitial %s: already loading or loaded", adUnitID.c_str());
        return;
    }
    _loading = true;
    if (!AdSdk::interstitialAdapterName.empty()) {
        _adapter = createCustomEventInterstitial(AdSdk::interstitialAdapterName);
        if (!_adapter) {
            platformLog("Mediation: no interstitial adapter of class %s", AdSdk::interstitialAdapterName.c_str());
            return;
        }
        _adapter->setDelegate(this);
        _adapter->requestInterstitialAd(&AdSdk::mediationParameter, "");
        return;
    }
    // The flags are set before the delegate runs, so isReady already holds the result inside the
    // callback.
    AdSdk::answerLoadLater(shared_from_this(), [](AdInterstitial& ad, bool fills) {
        ad._loading = false;
        ad._ready = fills;
        if (!ad.delegate)
            return;
        if (fills)
            ad.delegate->interstitialDidReceiveAd(&ad);
        else
            ad.delegate->interstitialDidFailToReceiveAd(&ad, "No ad to show");
    });
}

void AdInterstitial::presentFromRootViewController(HostViewController* controller)
{
    // Each ad is shown at most once, and only when ready and given a controller.
    if (!controller || !_ready || _used) {
        platformLog("Interstitial %s: not ready to be presented", adUnitID.c_str());
        return;
    }
    // Marked used before either path, so a mediated ad also counts as shown.
    _used = true;
    if (_adapter) {
        // On this path the adapter reports present and dismiss through the customEvent methods.
        _adapter->presentFromRootViewController(controller);
        return;
    }
    if (delegate)
        delegate->interstitialWillPresentScreen(this);
    HostPresentation screen;
    screen.kind = "interstitial";
    screen.items = { "Full-screen advertisement" };
    // The closure holds the ad weakly; closing the screen reports will dismiss, then did dismiss.
    screen.onFinish = [weak = weak_from_this()](bool, const std::string&) {
        auto ad = weak.lock();
        if (!ad || !ad->delegate)
            return;
        ad->delegate->interstitialWillDismissScreen(ad.get());
        ad->delegate->interstitialDidDismissScreen(ad.get());
    };
    controller->presentViewController(std::move(screen));
}

void AdInterstitial::customEventInterstitialDidReceiveAd(const std::string&)
{
    const auto keepAlive = shared_from_this(); // the delegate may drop this ad and its adapter
    _loading = false;
    _ready = true;
    if (delegate)
        delegate->interstitialDidReceiveAd(this);
}

void AdInterstitial::customEventInterstitialDidFail()
{
    const auto keepAlive = shared_from_this(); // the delegate may drop this ad and its adapter
    _loading = false;
    if (delegate)
        delegate->interstitialDidFailToReceiveAd(this, "The mediated network has no ad");
}

void AdInterstitial::customEventInterstitialWillPresent()
{
    const auto keepAlive = shared_from_this(); // the delegate may drop this ad and its adapter
    if (delegate)
        delegate->interstitialWillPresentScreen(this);
}

void AdInterstitial::customEventInterstitialDidDismiss()
{
    const auto keepAlive = shared_from_this(); // the delegate may drop this ad and its adapter
    if (!delegate)
        return;
    // Both dismiss callbacks run in order, as on the local presentation path.
    delegate->interstitialWillDismissScreen(this);
    delegate->interstitialDidDismissScreen(this);
}

void AdInterstitial::customEventInterstitialWillLeaveApplication()
{
    const auto keepAlive = shared_from_this(); // the delegate may drop this ad and its adapter
    if (delegate)
        delegate->interstitialWillLeaveApplication(this);
}

} // namespace calyx::plugin
