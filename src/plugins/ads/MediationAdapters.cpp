/*
 * Provides mediation adapters: factory functions map a class name to a new adapter, or to null for
 * an unknown name. The adapters are a banner and an interstitial for the second network, and an
 * interstitial for the interstitial network. Each adapter parses its server parameter into two
 * comma-separated values and starts the network's object with itself as delegate. It then turns
 * that object's callbacks into calls on its own mediation delegate, skipping each one when no
 * delegate is set. liveBanners counts banner adapters that have made a valid request and are still
 * alive.
 */
#include "plugins/ads/MediationAdapters.h"

#include "plugins/PlatformRuntime.h"
#include "plugins/ProtocolAds.h"

namespace calyx::plugin {

namespace {
int liveBanners = 0;
}

std::unique_ptr<CustomEventBanner> createCustomEventBanner(const std::string& className)
{
    // Names are matched exactly; anything else gives null.
    if (className == "GdtBanner")
        return std::make_unique<GdtBanner>();
    return nullptr;
}

std::unique_ptr<CustomEventInterstitial> createCustomEventInterstitial(const std::string& className)
{
    if (className == "GdtInterstitial")
        return std::make_unique<GdtInterstitial>();
    if (className == "ChartboostInterstitial")
        return std::make_unique<ChartboostInterstitial>();
    return nullptr;
}

// Splits at the first comma only: "a,b,c" gives "a" and "b,c", and ",x" gives an empty first
// value. A null or comma-free parameter is logged and leaves both outputs untouched.
bool splitServerParameter(const std::string* parameter, std::string& first, std::string& second)
{
    const size_t comma = parameter ? parameter->find(',') : std::string::npos;
    if (comma == std::string::npos) {
        platformLog("serverParameter = %s: initialisation failed (expected two values joined by ',')",
            parameter ? parameter->c_str() : "(null)");
        return false;
    }
    first = parameter->substr(0, comma);
    second = parameter->substr(comma + 1);
    return true;
}

// ---- second network, banners ----

int GdtBanner::liveCount()
{
    // All banner adapters share this one file-level counter.
    return liveBanners;
}

GdtBanner::~GdtBanner()
{
    // Only adapters that counted themselves in take themselves out.
    if (_counted) {
        --liveBanners;
        platformLog("dealloc self = %p cnt = %d", static_cast<void*>(this), liveBanners);
    }
    // The network banner's delegate and controller are cleared so it no longer reaches this
    // adapter after destruction.
    _delegate = nullptr;
    if (_gdtBanner) {
        _gdtBanner->delegate = nullptr;
        _gdtBanner->viewController = nullptr;
    }
}

void GdtBanner::requestBannerAd(float, float, const std::string* serverParameter, const std::string&)
{
    std::string appKey, placementId;
    // A bad parameter returns before counting, so such an adapter is never counted or decremented.
    if (!splitServerParameter(serverParameter, appKey, placementId))
        return;
    // Each adapter is counted once, however many requests it makes.
    if (!_counted) {
        _counted = true;
        ++liveBanners;
    }
    platformLog("self = %p serverParameter = %s , appkey = %s placementId = %s cnt = %d", static_cast<void*>(this),
        serverParameter->c_str(), appKey.c_str(), placementId.c_str(), liveBanners);
    // The replaced banner is detached before the shared pointer drops it, so it can no longer
    // reach this adapter.
    if (_gdtBanner)
        _gdtBanner->delegate = nullptr;
    // Always 320x50 at the origin; the width and height passed in are not used.
    _gdtBanner = std::make_shared<SecondNetworkBanner>(HostRect { 0, 0, 320, 50 }, appKey, placementId);
    _gdtBanner->delegate = this;
    _gdtBanner->viewController = AdsWrapper::getCurrentRootViewController();
    // Refresh, test mode and location use are all turned off before loading.
    _gdtBanner->refreshInterval = 0;
    _gdtBanner->testMode = false;
    _gdtBanner->locationUse = false;
    _gdtBanner->loadAdAndShow();
}

void GdtBanner::bannerViewDidReceived()
{
    platformLog("GdtBanner: banner loaded");
    // The delegate gets the network banner's view; nothing is sent if no banner exists.
    if (_delegate && _gdtBanner)
        _delegate->customEventBannerDidReceiveAd(_gdtBanner->view);
}

void GdtBanner::bannerViewFailToReceived(int errorCode)
{
    platformLog("GdtBanner: banner failed, error %d", errorCode);
    if (_delegate)
        _delegate->customEventBannerDidFail();
}

void GdtBanner::bannerViewWillPresentScreen()
{
    platformLog("GdtBanner: banner will present a modal screen");
    if (_delegate)
        _delegate->customEventBannerWillPresentModal();
}

void GdtBanner::bannerViewDidDismissScreen()
{
    platformLog("adViewDidDismissScreen");
    if (_delegate)
        _delegate->customEventBannerDidDismissModal();
}

void GdtBanner::bannerViewWillLeaveApplication()
{
    platformLog("GdtBanner: banner will leave the application");
    if (_delegate)
        _delegate->customEventBannerWillLeaveApplication();
}

// ---- second network, interstitials ----

GdtInterstitial::~GdtInterstitial()
{
    if (_gdtInterstitial)
        _gdtInterstitial->delegate = nullptr;
}

void GdtInterstitial::requestInterstitialAd(const std::string* serverParameter, const std::string&)
{
    std::string appKey, placementId;
    if (!splitServerParameter(serverParameter, appKey, placementId))
        return;
    platformLog("serverParameter = %s , appkey = %s placementId = %s", serverParameter->c_str(), appKey.c_str(),
        placementId.c_str());
    // As with banners, the old interstitial is detached before it is replaced.
    if (_gdtInterstitial)
        _gdtInterstitial->delegate = nullptr;
    _gdtInterstitial = std::make_shared<SecondNetworkInterstitial>(appKey, placementId);
    _gdtInterstitial->delegate = this;
    _gdtInterstitial->locationUse = false;
    _gdtInterstitial->loadAd();
}

void GdtInterstitial::presentFromRootViewController(HostViewController* controller)
{
    // Presenting before any valid request does nothing.
    if (_gdtInterstitial)
        _gdtInterstitial->presentFromRootViewController(controller);
}

void GdtInterstitial::interstitialSuccessToLoadAd()
{
    platformLog("GdtInterstitial: interstitial loaded");
    // The placement id parsed from the server parameter is passed on as the received ad's
    // identifier.
    if (_delegate && _gdtInterstitial)
        _delegate->customEventInterstitialDidReceiveAd(_gdtInterstitial->placementId);
}

void GdtInterstitial::interstitialFailToLoadAd(int errorCode)
{
    platformLog("GdtInterstitial: banner failed, error %d", errorCode);
    if (_delegate)
        _delegate->customEventInterstitialDidFail();
}

void GdtInterstitial::interstitialWillPresentScreen()
{
    platformLog("GdtInterstitial: interstitial will present");
    if (_delegate)
        _delegate->customEventInterstitialWillPresent();
}

void GdtInterstitial::interstitialDidDismissScreen()
{
    platformLog("GdtInterstitial: interstitial dismissed");
    if (_delegate)
        _delegate->customEventInterstitialDidDismiss();
}

void GdtInterstitial::interstitialApplicationWillEnterBackground()
{
    platformLog("GdtInterstitial: interstitial will leave the application");
    // The network's move-to-background callback is reported as leaving the application.
    if (_delegate)
        _delegate->customEventInterstitialWillLeaveApplication();
}

// ---- interstitial network ----

ChartboostInterstitial::~ChartboostInterstitial()
{
    // Removes this adapter from the network before it is freed, since startWithAppId was given it
    // as delegate.
    InterstitialNetwork::detach(this);
}

void ChartboostInterstitial::requestInterstitialAd(const std::string* serverParameter, const std::string&)
{
    std::string appId, signature;
    if (!splitServerParameter(serverParameter, appId, signature))
        return;
    // The parsed values serve only this log line, but a bad parameter still stops the request.
    platformLog("serverParameter = %s , appkey = %s signature = %s", serverParameter->c_str(), appId.c_str(),
        signature.c_str());
    // The account's own id and signature, not the parsed ones.
    InterstitialNetwork::startWithAppId(kAppId, kAppSignature, this);
    // Starting and caching both happen on every request, at the one fixed location.
    InterstitialNetwork::cacheInterstitial(kLocation);
}

void ChartboostInterstitial::presentFromRootViewController(HostViewController*)
{
    // The controller is not used; the network shows the ad cached at kLocation.
    InterstitialNetwork::showInterstitial(kLocation);
}

bool ChartboostInterstitial::shouldRequestInterstitial(const std::string&)
{
    // Every request the network asks about is allowed.
    return true;
}

bool ChartboostInterstitial::shouldDisplayInterstitial(const std::string&)
{
    platformLog("ChartboostInterstitial: interstitial will present");
    // Among the shown callbacks, only display approval marks a show starting, so the will-present
    // event is sent from here; display is always allowed.
    if (_delegate)
        _delegate->customEventInterstitialWillPresent();
    return true;
}

void ChartboostInterstitial::didCacheInterstitial(const std::string& location)
{
    platformLog("ChartboostInterstitial: interstitial cached");
    // The location string is passed on as the received ad's identifier.
    if (_delegate)
        _delegate->customEventInterstitialDidReceiveAd(location);
}

void ChartboostInterstitial::didFailToLoadInterstitial(const std::string&)
{
    platformLog("ChartboostInterstitial: caching failed");
    if (_delegate)
        _delegate->customEventInterstitialDidFail();
}

void ChartboostInterstitial::didDismissInterstitial(const std::string&)
{
    platformLog("ChartboostInterstitial: interstitial dismissed");
    if (_delegate)
        _delegate->customEventInterstitialDidDismiss();
}

} // namespace calyx::plugin
