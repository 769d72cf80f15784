/*
 * Sends the ads operations to the platform object when it conforms to "InterfaceAds", and carries
 * results back. The wrapper finds the front for a platform object through the bridge's reverse
 * table and hands the result to its listener or callback. It also places an ad view on the root
 * view, swapping width and height when requireRotation holds. That test rests on the build's
 * recorded platform version and the running system version.
 */
#include "plugins/ProtocolAds.h"

#include "plugins/PluginPlatformBridge.h"
#include "plugins/services/HostInfo.h"
#include "plugins/services/HostUI.h"

#include "engine/platform/device/DeviceProfile.h"

#include <cctype>

namespace calyx::plugin {

namespace Bridge = PluginPlatformBridge;

ProtocolAds::~ProtocolAds() = default;

void ProtocolAds::configDeveloperInfo(const AdsInfo& devInfo)
{
    if (devInfo.empty()) {
        Bridge::log("The developer info is empty for %s!", getPluginName());
        return;
    }
    Bridge::sendIfConforms(this, "InterfaceAds", "configDeveloperInfo:", { Bridge::stringMapToDictionary(devInfo) });
}

void ProtocolAds::showAds(const AdsInfo& info, int pos)
{
    Bridge::sendIfConforms(this, "InterfaceAds",
        "showAds:position:", { Bridge::stringMapToDictionary(info), PlatformValue::fromInt(pos) });
}

void ProtocolAds::hideAds(const AdsInfo& info)
{
    Bridge::sendIfConforms(this, "InterfaceAds", "hideAds:", { Bridge::stringMapToDictionary(info) });
}

void ProtocolAds::queryPoints()
{
    // Unlike the other operations this goes through callWithoutParam, so it makes no conformance
    // check, and a missing record or method logs a line.
    Bridge::callWithoutParam(this, "queryPoints");
}

void ProtocolAds::spendPoints(int points)
{
    Bridge::sendIfConforms(this, "InterfaceAds", "spendPoints:", { PlatformValue::fromInt(points) });
}

namespace AdsWrapper {

namespace {
ProtocolAds* adsFront(PlatformObject* plugin)
{
    // dynamic_cast gives null when the front registered for this object belongs to another
    // protocol; the result is then dropped after the log line.
    auto* ads = dynamic_cast<ProtocolAds*>(Bridge::getPluginForObject(plugin));
    if (!ads)
        Bridge::log("The ads plugin %s has no engine-side object; its result is dropped",
            plugin ? plugin->className().c_str() : "(null)");
    return ads;
}
} // namespace

void onAdsResult(PlatformObject* plugin, int code, const std::string& message)
{
    ProtocolAds* ads = adsFront(plugin);
    if (!ads)
        return;
    if (AdsListener* listener = ads->getAdsListener()) {
        listener->onAdsResult(code, message.c_str());
    } else if (ProtocolCallback callback = ads->getCallback()) {
        // The callback takes a non-const string reference, so it gets a copy rather than the
        // message itself.
        std::string text = message;
        callback(code, text);
    }
}

void onPlayerGetPoints(PlatformObject* plugin, int points, const std::string& message)
{
    ProtocolAds* ads = adsFront(plugin);
    if (!ads)
        return;
    if (AdsListener* listener = ads->getAdsListener())
        listener->onPlayerGetPoints(ads, points, message.c_str());
}

HostViewController* getCurrentRootViewController()
{
    return HostUI::shared().getCurrentRootViewController();
}

void addAdView(const std::shared_ptr<HostView>& view, int pos)
{
    HostViewController* controller = getCurrentRootViewController();
    if (!controller) {
        Bridge::log("Can't get the UIViewController object");
        return;
    }
    const HostRect root = controller->viewFrame();
    float W = root.width, H = root.height;
    const float w = view ? view->frame.width : 0, h = view ? view->frame.height : 0;
    const int orientation = controller->interfaceOrientation();
    if (requireRotation() && (orientation == 3 || orientation == 4))
        std::swap(W, H);
    // Starts centred; the switch changes only the coordinates its position names. Example: a 320
    // by 480 root and a 320 by 50 view at position 4 give x = 0, y = 430.
    float x = (W - w) / 2, y = (H - h) / 2;
    switch (pos) {
    case 1:
        y = 0;
        break;
    case 2:
        x = 0;
        y = 0;
        break;
    case 3:
        x = W - w;
        y = 0;
        break;
    case 4:
        y = H - h;
        break;
    case 5:
        x = 0;
        y = H - h;
        break;
    case 6:
        x = W - w;
        y = H - h;
        break;
    default:
        break;
    }
    // The position is worked out even for a null view, but only a non-null view is placed and
    // added.
    if (!view)
        return;
    view->frame = { x, y, w, h };
    controller->addSubview(view);
}

std::optional<std::string> buildVersion()
{
    if (auto platformVersion = HostInfo::objectForInfoDictionaryKey("DTPlatformVersion"))
        return platformVersion;
    auto sdkName = HostInfo::objectForInfoDictionaryKey("DTSDKName");
    if (!sdkName)
        return std::nullopt;
    std::string piece;
    // A space is appended so that a numeric piece at the very end is still closed and returned;
    // "os7.1" yields "7.1".
    for (const char c : *sdkName + " ") {
        const auto u = static_cast<unsigned char>(c);
        if (std::isdigit(u) || std::ispunct(u))
            piece += c;
        else if (!piece.empty())
            return piece;
    }
    return std::nullopt;
}

bool wasBuiltForiOS8orLater()
{
    const auto version = buildVersion();
    // Compares strings character by character, so "7.1" against "8.0" gives false; with no
    // recorded version the answer is true.
    return !version || !(*version < std::string("8.0"));
}

bool requireRotation()
{
    // True when wasBuiltForiOS8orLater is false or the running system reports a version below 8.0.
    return !wasBuiltForiOS8orLater() || platform::deviceProfile().systemVersion < 8.0f;
}

} // namespace AdsWrapper

} // namespace calyx::plugin
