#pragma once

// A local game-player service in place of the system's: authenticates a
// local player, takes leaderboard scores and achievements, and answers every
// request through its completion on the main queue (runPlatformMainQueue).
// What it answers (who signs in, whether score reports fail) is set by the
// host or a test; what it accepted can be read back. Main thread only.

#include <functional>
#include <string>
#include <vector>

namespace calyx::plugin {

struct PlayerServiceError {
    int code = 0;
    std::string domain; // empty: no domain
    std::string description;
    bool any() const { return code != 0 || !domain.empty(); }
};

struct ReportedScore {
    std::string category;
    long long value = 0;
    bool shouldSetDefaultLeaderboard = false;
};

struct ReportedAchievement {
    std::string identifier;
    double percentComplete = 0;
    bool showsCompletionBanner = false;
};

namespace PlayerService {
// Back to: available, sign-in succeeds as "P1"/"Player One", reports succeed.
void reset();
void setAvailable(bool available);
bool available();
// How the next authentications end.
void setSignIn(bool succeeds, std::string playerID = "P1", std::string displayName = "Player One");
void setScoreReportsFail(bool fail);

bool isAuthenticated();
std::string playerID();
std::string displayName();

void authenticate(std::function<void(const PlayerServiceError&)> completion);
void reportScore(ReportedScore score, std::function<void(const PlayerServiceError&)> completion);
void reportAchievement(ReportedAchievement achievement, std::function<void(const PlayerServiceError&)> completion);

// What was accepted, in order.
const std::vector<ReportedScore>& acceptedScores();
const std::vector<ReportedAchievement>& acceptedAchievements();
} // namespace PlayerService

} // namespace calyx::plugin
