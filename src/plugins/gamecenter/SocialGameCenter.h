#pragma once

// The social plug-in over the player service: sign-in, leaderboard scores
// (kept and resubmitted when a report fails), achievements and the
// leaderboard and achievement screens. Reports no results to SocialWrapper.

#include "plugins/PlatformRuntime.h"

#include <memory>
#include <string>

namespace calyx::plugin {

class PlayerModel;

class SocialGameCenter : public PlatformObject {
public:
    SocialGameCenter();
    ~SocialGameCenter() override;

    void login();
    void submitScore(const std::string& leaderboardID, double score);
    void insertCurrentTimeIntoLeaderboard(const std::string& leaderboardID);
    void showLeaderboard(const std::string& leaderboardID);
    void showAchievements();
    void unlockAchievement(const PlatformValue& info);
    std::string getPlayerName();

    bool isGameCenterAuthenticationComplete() const { return _authenticationComplete; }
    PlayerModel* player() const { return _player.get(); }

private:
    void showScreen(const std::string& kind, const std::string& leaderboardID);

    bool _isDebugMode = false;
    bool _authenticationComplete = false;
    std::shared_ptr<PlayerModel> _player;
    std::string _currentPlayerID;
    // Completions that arrive after teardown find this flag gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace calyx::plugin
