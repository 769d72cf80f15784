#include "plugins/ProtocolAds.h"

#include "plugins/PluginPlatformBridge.h"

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
    Bridge::sendIfConforms(
        this, "InterfaceAds", "showAds:position:", { Bridge::stringMapToDictionary(info), PlatformValue::fromInt(pos) });
}

void ProtocolAds::hideAds(const AdsInfo& info)
{
    Bridge::sendIfConforms(this, "InterfaceAds", "hideAds:", { Bridge::stringMapToDictionary(info) });
}

void ProtocolAds::queryPoints() { Bridge::callWithoutParam(this, "queryPoints"); }

void ProtocolAds::spendPoints(int points)
{
    Bridge::sendIfConforms(this, "InterfaceAds", "spendPoints:", { PlatformValue::fromInt(points) });
}

namespace AdsWrapper {

    namespace {
        ProtocolAds* adsFront(PlatformObject* plugin)
        {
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

} // namespace AdsWrapper

} // namespace calyx::plugin
