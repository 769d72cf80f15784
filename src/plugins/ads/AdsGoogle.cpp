/*
 * Implements the ads plug-in object: the constructor maps each selector the engine can send to a
 * member function, and the banner and full-screen objects call back into this object as their
 * delegate. Configuration is a file-level flag, so only the first configDeveloperInfo in the
 * process takes effect, for any instance. The banner is created on its first show and afterwards
 * only hidden, moved or reloaded. Full-screen ads are loaded ahead through prepareFullScreenAd,
 * whose request and load counters limit reloads.
 */
#include "plugins/ads/AdsGoogle.h"

#include "engine/platform/device/DeviceProfile.h"
#include "plugins/ProtocolAds.h"

namespace calyx::plugin {

namespace {
bool configured = false;

bool deviceIsPhone()
{
    return platform::deviceProfile().idiom != platform::DeviceProfile::Idiom::Pad;
}
} // namespace

void AdsGoogle::resetConfigurationForTesting()
{
    configured = false;
}

AdsGoogle::AdsGoogle()
{
    // Each handler ignores arguments it does not need and returns an empty value unless the
    // selector asks a question.
    defineMethod("configDeveloperInfo:", [this](const PlatformArgs& a) {
        configDeveloperInfo(a[0]);
        return PlatformValue();
    });
    defineMethod("showAds:position:", [this](const PlatformArgs& a) {
        showAds(a[0], a[1].intValue());
        return PlatformValue();
    });
    defineMethod("hideAds:", [this](const PlatformArgs&) {
        showBannerAd(false);
        return PlatformValue();
    });
    // Points are not supported; these selectors are accepted and do nothing.
    defineMethod("queryPoints", [](const PlatformArgs&) { return PlatformValue(); });
    defineMethod("spendPoints:", [](const PlatformArgs&) { return PlatformValue(); });
    defineMethod("setDebugMode:", [this](const PlatformArgs& a) {
        _isDebugMode = a[0].boolValue();
        return PlatformValue();
    });
    defineMethod(
        "getSDKVersion", [](const PlatformArgs&) { return PlatformValue::fromString("AdsGoogle no version info."); });
    defineMethod("getPluginVersion", [](const PlatformArgs&) { return PlatformValue::fromString("0.2.0"); });
    defineMethod("showBannerAd:", [this](const PlatformArgs& a) {
        showBannerAd(a[0].boolValue());
        return PlatformValue();
    });
    defineMethod("adjustPosition", [this](const PlatformArgs&) {
        adjustPosition();
        return PlatformValue();
    });
    defineMethod("refreshBanner", [this](const PlatformArgs&) {
        refreshBanner();
        return PlatformValue();
    });
    defineMethod("prepareFullScreenAd", [this](const PlatformArgs&) {
        prepareFullScreenAd();
        return PlatformValue();
    });
    defineMethod("showFullScreenAd:", [this](const PlatformArgs& a) {
        showFullScreenAd(a[0].boolValue());
        return PlatformValue();
    });
    defineMethod("presentFull", [this](const PlatformArgs&) { return PlatformValue::flagResult(presentFull()); });
}

AdsGoogle::~AdsGoogle()
{
    // Delegates are cleared so an ad callback arriving after destruction does not reach this
    // object.
    if (_bannerView) {
        _bannerView->delegate = nullptr;
        // A banner left on the root view would go on showing for a plug-in that is gone.
        if (_bannerView->rootViewController)
            _bannerView->rootViewController->removeSubview(_bannerView->view.get());
    }
    if (_interstitial)
        _interstitial->delegate = nullptr;
}

void AdsGoogle::configDeveloperInfo(const PlatformValue& devInfo)
{
    // A second call, even with other ids, is ignored until resetConfigurationForTesting.
    if (configured)
        return;
    configured = true;
    const PlatformValue banner = devInfo.valueForKey("AppGoogleBannerId");
    const PlatformValue interstitial = devInfo.valueForKey("AppGoogleInterstialId");
    if (!banner.isNil())
        _bannerUnitId = banner.text();
    if (!interstitial.isNil()) {
        _interstitialUnitId = interstitial.text();
        // Having a full-screen id starts a load at once, so the first show may find an ad ready.
        prepareFullScreenAd();
    }
}

void AdsGoogle::showAds(const PlatformValue& info, int position)
{
    if (!configured) {
        platformLog("configDeveloperInfo() not correctly invoked in AdsGoogle!");
        return;
    }
    // Read on each show, but it only affects the size of a banner not yet created.
    _isPhone = deviceIsPhone();
    const int type = info.valueForKey("type").intValue();
    // Types other than 0 and 1 are ignored.
    if (type == 1) {
        showFullScreenAd(true);
    } else if (type == 0) {
        // The position is applied only when the banner is created or adjustPosition runs again;
        // showing an existing banner does not move it.
        _bannerPosition = position;
        showBannerAd(true);
    }
}

void AdsGoogle::showBannerAd(bool show)
{
    if (!show) {
        if (_bannerView)
            _bannerView->setHidden(true);
        return;
    }
    if (!_bannerView) {
        // Sizes are fixed at creation: a phone gets 320x50, anything else 728x90.
        const float width = _isPhone ? 320.0f : 728.0f;
        const float height = _isPhone ? 50.0f : 90.0f;
        _bannerView = std::make_shared<AdBannerView>(width, height);
        _bannerView->adUnitID = _bannerUnitId;
        _bannerView->delegate = this;
        platformLog("adBannerId = %s", _bannerUnitId.c_str());
        _bannerHeight = height;
        HostViewController* controller = AdsWrapper::getCurrentRootViewController();
        if (controller)
            controller->addSubview(_bannerView->view);
        _bannerView->rootViewController = controller;
        adjustPosition();
    }
    _bannerView->setHidden(false);
    refreshBanner();
}

void AdsGoogle::adjustPosition()
{
    if (!_bannerView)
        return;
    HostViewController* controller = AdsWrapper::getCurrentRootViewController();
    // Without a controller the bounds are zero, so the banner centre lands at x 0.
    const HostRect bounds = controller ? controller->viewFrame() : HostRect {};
    const float h = _bannerHeight;
    // Position 4 puts the banner at the bottom, 7 near the middle, and anything else at the top.
    // Example: bounds 480 high and banner 50 high give centre y 455 for 4, 215 for 7 and 25
    // otherwise.
    float centreY = h / 2;
    if (_bannerPosition == 4)
        centreY = bounds.height - h / 2;
    else if (_bannerPosition == 7)
        centreY = bounds.height / 2 - h / 2;
    _bannerView->setCenter(bounds.width / 2, centreY);
}

void AdsGoogle::refreshBanner()
{
    if (_bannerView)
        _bannerView->loadRequest();
}

void AdsGoogle::prepareFullScreenAd()
{
    platformLog("prepareFullScreenAd");
    // A loaded, unused ad is kept; otherwise a new one may be requested.
    if (_interstitial && !_interstitial->hasBeenUsed() && _interstitial->isReady())
        return;
    platformLog("prepareFullScreenAd: is ready");
    // Only the first request since the counter was last reset proceeds. For example, two shows
    // before any load callback: the second sees 2 and returns.
    ++_requestCount;
    platformLog("prepareFullScreenAd request = %d", _requestCount);
    if (_requestCount > 1)
        return;
    platformLog("prepareFullScreenAd continues");
    // At most two loads run before giving up. A success resets the count and a failure does not,
    // so two failures in a row reach the else branch.
    if (_loadCount < 2) {
        ++_loadCount;
        // The old ad's delegate is cleared so its late callbacks cannot touch the counters for the
        // new one.
        if (_interstitial)
            _interstitial->delegate = nullptr;
        _interstitial = std::make_shared<AdInterstitial>();
        _interstitial->adUnitID = _interstitialUnitId;
        _interstitial->delegate = this;
        _interstitial->loadRequest();
    } else {
        // Two loads in a row came back empty: stop retrying at once, but let
        // the next preparation (a show, a dismissal) try again instead of
        // never loading another full-screen ad in this run.
        platformLog("prepareFullScreenAd: two loads failed; waiting for the next request");
        _loadCount = 0;
        _requestCount = 0;
    }
}

void AdsGoogle::showFullScreenAd(bool show)
{
    _showWanted = show;
    // A hide, or a show that could not present, prepares a load; a presented show does not, since
    // the dismissal prepares the next ad.
    if (!show || !presentFull())
        prepareFullScreenAd();
}

bool AdsGoogle::presentFull()
{
    if (!_showWanted || !_interstitial)
        return false;
    // Presentation is attempted before readiness is checked; _showWanted is cleared only when the
    // ad reports ready, so a false return leaves the show wanted.
    _interstitial->presentFromRootViewController(AdsWrapper::getCurrentRootViewController());
    if (_interstitial->isReady()) {
        _showWanted = false;
        return true;
    }
    return false;
}

void AdsGoogle::adViewDidReceiveAd(AdBannerView*)
{
    platformLog("Received ad successfully");
}

void AdsGoogle::adViewDidFailToReceiveAd(AdBannerView*, const std::string& failureReason)
{
    platformLog("Failed to receive ad with error: %s", failureReason.c_str());
}

void AdsGoogle::interstitialDidReceiveAd(AdInterstitial*)
{
    platformLog("interstitialDidReceiveAd");
    // Both counters reset so the next preparation may load again from scratch.
    _requestCount = 0;
    _loadCount = 0;
    AdsWrapper::onAdsResult(this, 9, "");
}

void AdsGoogle::interstitialDidFailToReceiveAd(AdInterstitial*, const std::string&)
{
    platformLog("interstitial didFailToReceiveAdWithError");
    // Only the request counter resets, so the immediate retry proceeds while _loadCount keeps
    // counting failures; 9 is reported for a failure as well as for a success.
    _requestCount = 0;
    prepareFullScreenAd();
    AdsWrapper::onAdsResult(this, 9, "");
}

void AdsGoogle::interstitialWillPresentScreen(AdInterstitial*)
{
    platformLog("interstitialWillPresentScreen");
    AdsWrapper::onAdsResult(this, 1, "");
}

void AdsGoogle::interstitialWillDismissScreen(AdInterstitial*)
{
    platformLog("interstitialWillPresentScreen");
}

void AdsGoogle::interstitialDidDismissScreen(AdInterstitial*)
{
    platformLog("interstitialDidDismissScreen");
    prepareFullScreenAd();
    AdsWrapper::onAdsResult(this, 2, "");
}

void AdsGoogle::interstitialWillLeaveApplication(AdInterstitial*)
{
    platformLog("interstitialWillLeaveApplication");
}

} // namespace calyx::plugin
