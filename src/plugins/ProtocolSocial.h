#pragma once

#include "plugins/PluginProtocol.h"

#include <map>
#include <string>

namespace calyx::plugin {

class PlatformObject;

// Front of a social plug-in ("InterfaceSocial"): leaderboards and
// achievements. Results come back through SocialWrapper.
class ProtocolSocial : public PluginProtocol {
public:
    using TSocialDeveloperInfo = std::map<std::string, std::string>;
    using TAchievementInfo = std::map<std::string, std::string>;

    ProtocolSocial() = default;
    ~ProtocolSocial() override;

    void configDeveloperInfo(const TSocialDeveloperInfo& devInfo);
    void submitScore(const char* leaderboardID, double score);
    // Stores the callback, then sends the score as a double.
    void submitScore(const char* leaderboardID, long score, const ProtocolCallback& callback);
    void showLeaderboard(const char* leaderboardID);
    // An empty map logs a line, sends nothing and keeps the stored callback.
    void unlockAchievement(const TAchievementInfo& achInfo);
    void unlockAchievement(const TAchievementInfo& achInfo, const ProtocolCallback& callback);
    void showAchievements();

    void setListener(SocialListener* listener) { _listener = listener; }
    SocialListener* getListener() const { return _listener; }
    void setCallback(const ProtocolCallback& callback) { _callback = callback; }
    ProtocolCallback getCallback() const { return _callback; }

private:
    SocialListener* _listener = nullptr;
    ProtocolCallback _callback;
};

namespace SocialWrapper {
// To the front's listener, else its callback, else dropped silently.
void onSocialResult(PlatformObject* plugin, int code, const std::string& message);
} // namespace SocialWrapper

} // namespace calyx::plugin
