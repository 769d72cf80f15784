/*
 * Implements the mediated ad networks locally. Second-network banners and interstitials are shared
 * objects that hand their loads to AdSdk::answerLoadLater, and one static session backs the
 * interstitial network's cache of locations. The load answers receive the object by reference,
 * report through whatever delegate is set when the answer arrives, and are dropped when none is
 * set. Interstitials are shown as HostPresentation screens on a host view controller, and their
 * onFinish carries the dismissal back to a delegate.
 */
#include "plugins/services/MediationNetworks.h"

#include "plugins/PlatformRuntime.h"
#include "plugins/services/AdSdk.h"

#include <algorithm>

namespace calyx::plugin {

SecondNetworkBanner::SecondNetworkBanner(HostRect frame, std::string key, std::string placement)
    : view(std::make_shared<HostView>())
    , appKey(std::move(key))
    , placementId(std::move(placement))
{
    view->frame = frame;
    view->color = Color4B(200, 140, 20, 255);
    view->text = "Advertisement";
}

void SecondNetworkBanner::loadAdAndShow()
{
    // loads counts every request, including those whose answer never reaches a delegate.
    ++loads;
    // shared_from_this needs the banner to be owned by a std::shared_ptr already; otherwise it
    // throws std::bad_weak_ptr.
    AdSdk::answerLoadLater(shared_from_this(), [](SecondNetworkBanner& banner, bool fills) {
        if (!banner.delegate)
            return;
        if (fills)
            banner.delegate->bannerViewDidReceived();
        else
            banner.delegate->bannerViewFailToReceived(5004);
    });
}

SecondNetworkInterstitial::SecondNetworkInterstitial(std::string key, std::string placement)
    : appKey(std::move(key))
    , placementId(std::move(placement))
{
}

void SecondNetworkInterstitial::loadAd()
{
    ++loads;
    AdSdk::answerLoadLater(shared_from_this(), [](SecondNetworkInterstitial& ad, bool fills) {
        if (!ad.delegate)
            return;
        if (fills)
            ad.delegate->interstitialSuccessToLoadAd();
        else
            ad.delegate->interstitialFailToLoadAd(5004);
    });
}

void SecondNetworkInterstitial::presentFromRootViewController(HostViewController* controller)
{
    // A null controller returns before any delegate callback, so the delegate hears nothing.
    if (!controller)
        return;
    if (delegate)
        delegate->interstitialWillPresentScreen();
    HostPresentation screen;
    screen.kind = "interstitial";
    screen.items = { "Full-screen advertisement (" + placementId + ")" };
    // The weak reference lets the screen outlive the ad; if the ad is gone by the time it is
    // dismissed, no delegate is told.
    screen.onFinish = [weak = weak_from_this()](bool, const std::string&) {
        auto ad = weak.lock();
        if (ad && ad->delegate)
            ad->delegate->interstitialDidDismissScreen();
    };
    controller->presentViewController(std::move(screen));
    // DidPresent fires after presentViewController has returned, when the controller already holds
    // the screen.
    if (delegate)
        delegate->interstitialDidPresentScreen();
}

namespace InterstitialNetwork {

namespace {
struct Session {
    std::string appId;
    InterstitialNetworkDelegate* delegate = nullptr;
    std::vector<std::string> cached;
};
Session& session()
{
    static Session s;
    return s;
}
} // namespace

void startWithAppId(const std::string& appId, const std::string&, InterstitialNetworkDelegate* delegate)
{
    session().appId = appId;
    session().delegate = delegate;
}

void detach(InterstitialNetworkDelegate* delegate)
{
    if (session().delegate == delegate)
        session().delegate = nullptr;
}

void cacheInterstitial(const std::string& location)
{
    // Fill is sampled at request time, but the delegate is read and asked only when the posted
    // task runs, so a detach in between drops the answer.
    const bool fills = AdSdk::fills();
    postToPlatformMainQueue([location, fills] {
        InterstitialNetworkDelegate* delegate = session().delegate;
        if (!delegate || !delegate->shouldRequestInterstitial(location))
            return;
        if (fills) {
            // Each success appends, so a location cached twice can be shown twice.
            session().cached.push_back(location);
            delegate->didCacheInterstitial(location);
        } else {
            delegate->didFailToLoadInterstitial(location);
        }
    });
}

void showInterstitial(const std::string& location)
{
    auto& cached = session().cached;
    auto it = std::find(cached.begin(), cached.end(), location);
    InterstitialNetworkDelegate* delegate = session().delegate;
    if (it == cached.end() || !delegate || !delegate->shouldDisplayInterstitial(location))
        return;
    // The entry is erased before the controller lookup; with no root controller it is gone and
    // nothing is presented.
    cached.erase(it);
    HostViewController* controller = HostUI::shared().getCurrentRootViewController();
    if (!controller)
        return;
    HostPresentation screen;
    screen.kind = "interstitial";
    screen.items = { location };
    screen.onFinish = [location](bool, const std::string&) {
        // Reads the session's delegate at dismissal, not the one set at show time, so a reset or
        // detach before then silences it.
        if (InterstitialNetworkDelegate* d = session().delegate)
            d->didDismissInterstitial(location);
    };
    controller->presentViewController(std::move(screen));
}

const std::string& startedAppId()
{
    return session().appId;
}
const std::vector<std::string>& cachedLocations()
{
    return session().cached;
}
void reset()
{
    // Replacing the whole session drops the app id, the delegate and every cached location.
    session() = Session();
}

} // namespace InterstitialNetwork

} // namespace calyx::plugin
