/*
 * Forwards leaderboard, achievement and developer-info requests to a social platform plug-in under
 * the "InterfaceSocial" protocol, and routes its results back. Every request except
 * showAchievements goes through the local send helper; showAchievements uses callWithoutParam
 * instead. Overloads taking a callback store it in the front before sending.
 * SocialWrapper::onSocialResult later looks the front up from the platform object and prefers its
 * listener over that callback.
 */
#include "plugins/ProtocolSocial.h"

#include "plugins/PluginPlatformBridge.h"

namespace calyx::plugin {

namespace Bridge = PluginPlatformBridge;

namespace {
// Fixes the protocol name so each request names only its selector and arguments.
void send(ProtocolSocial* plugin, const char* selector, const PlatformArgs& args)
{
    Bridge::sendIfConforms(plugin, "InterfaceSocial", selector, args);
}
} // namespace

ProtocolSocial::~ProtocolSocial() = default;

void ProtocolSocial::configDeveloperInfo(const TSocialDeveloperInfo& devInfo)
{
    if (devInfo.empty()) {
        Bridge::log("The developer info is empty for %s!", getPluginName());
        return;
    }
    send(this, "configDeveloperInfo:", { Bridge::stringMapToDictionary(devInfo) });
}

void ProtocolSocial::submitScore(const char* leaderboardID, double score)
{
    send(this,
        "submitScore:withScore:", { PlatformValue::fromCString(leaderboardID), PlatformValue::fromDouble(score) });
}

void ProtocolSocial::submitScore(const char* leaderboardID, long score, const ProtocolCallback& callback)
{
    _callback = callback;
    // A score of 1500 goes out as 1500.0; longs above 2^53 may round in the conversion.
    submitScore(leaderboardID, static_cast<double>(score));
}

void ProtocolSocial::showLeaderboard(const char* leaderboardID)
{
    send(this, "showLeaderboard:", { PlatformValue::fromCString(leaderboardID) });
}

void ProtocolSocial::unlockAchievement(const TAchievementInfo& achInfo)
{
    if (achInfo.empty()) {
        Bridge::log("The achievement info is empty!");
        return;
    }
    send(this, "unlockAchievement:", { Bridge::stringMapToDictionary(achInfo) });
}

void ProtocolSocial::unlockAchievement(const TAchievementInfo& achInfo, const ProtocolCallback& callback)
{
    // Returning before storing means the callback given here is dropped rather than kept for a
    // later result.
    if (achInfo.empty()) {
        Bridge::log("The achievement info is empty!");
        return;
    }
    _callback = callback;
    unlockAchievement(achInfo);
}

void ProtocolSocial::showAchievements()
{
    Bridge::callWithoutParam(this, "showAchievements");
}

namespace SocialWrapper {

void onSocialResult(PlatformObject* plugin, int code, const std::string& message)
{
    // The dynamic_cast yields null both when no front is registered for the object and when the
    // registered front is not a ProtocolSocial.
    auto* social = dynamic_cast<ProtocolSocial*>(Bridge::getPluginForObject(plugin));
    if (!social) {
        Bridge::log("The social plugin %s has no engine-side object; its result is dropped",
            plugin ? plugin->className().c_str() : "(null)");
        return;
    }
    if (SocialListener* listener = social->getListener()) {
        listener->onSocialResult(code, message.c_str());
    } else if (ProtocolCallback callback = social->getCallback()) {
        std::string text = message;
        callback(code, text);
    }
}

} // namespace SocialWrapper

} // namespace calyx::plugin
