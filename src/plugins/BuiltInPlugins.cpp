/*
 * Enters each shipped plug-in class into PlatformClassRegistry under its class name, together with
 * the interface it implements and a factory lambda that allocates a new instance on each call.
 */
#include "plugins/BuiltInPlugins.h"

#include "plugins/PlatformRuntime.h"
#include "plugins/ads/AdsGoogle.h"
#include "plugins/analytics/AnalyticsTalkingGame.h"
#include "plugins/gamecenter/SocialGameCenter.h"
#include "plugins/share/QilShare.h"

namespace calyx::plugin {

void registerBuiltInPluginClasses()
{
    // Each class is paired with one interface: ads, analytics, social or share.
    PlatformClassRegistry::registerClass("AdsGoogle", { "InterfaceAds" }, [] { return new AdsGoogle(); });
    PlatformClassRegistry::registerClass(
        "AnalyticsTalkingGame", { "InterfaceAnalytics" }, [] { return new AnalyticsTalkingGame(); });
    PlatformClassRegistry::registerClass(
        "SocialGameCenter", { "InterfaceSocial" }, [] { return new SocialGameCenter(); });
    PlatformClassRegistry::registerClass("QilShare", { "InterfaceShare" }, [] { return new QilShare(); });
}

} // namespace calyx::plugin
