/*
 * Keeps all player-service state in one static State: the settings that decide the next answers,
 * the signed-in identity, and the accepted scores and achievements. Each request posts a task to
 * the platform main queue, and only that task reads the settings and changes state. Outcomes
 * therefore follow the settings in force when the queue runs, not those in force at the call. A
 * default PlayerServiceError means success; failures carry a nonzero code and the "PlayerService"
 * domain.
 */
#include "plugins/services/PlayerService.h"

#include "plugins/PlatformRuntime.h"

namespace calyx::plugin::PlayerService {

namespace {
struct State {
    bool available = true;
    bool signInSucceeds = true;
    // The identity handed out by the next successful authenticate; it is copied then, so a later
    // setSignIn does not rename a player already signed in.
    std::string nextPlayerID = "P1";
    std::string nextDisplayName = "Player One";
    bool scoresFail = false;
    bool authenticated = false;
    std::string playerID;
    std::string displayName;
    std::vector<ReportedScore> scores;
    std::vector<ReportedAchievement> achievements;
};
State& state()
{
    static State s;
    return s;
}
} // namespace

void reset()
{
    state() = State();
}
void setAvailable(bool available)
{
    state().available = available;
}
bool available()
{
    return state().available;
}

void setSignIn(bool succeeds, std::string playerID, std::string displayName)
{
    state().signInSucceeds = succeeds;
    state().nextPlayerID = std::move(playerID);
    state().nextDisplayName = std::move(displayName);
}

void setScoreReportsFail(bool fail)
{
    state().scoresFail = fail;
}
bool isAuthenticated()
{
    return state().authenticated;
}
std::string playerID()
{
    return state().playerID;
}
std::string displayName()
{
    return state().displayName;
}

void authenticate(std::function<void(const PlayerServiceError&)> completion)
{
    postToPlatformMainQueue([completion = std::move(completion)] {
        State& s = state();
        PlayerServiceError error;
        // A failed sign-in also signs out a player who was authenticated, but leaves the old
        // playerID and displayName in place.
        s.authenticated = s.signInSucceeds;
        if (s.authenticated) {
            s.playerID = s.nextPlayerID;
            s.displayName = s.nextDisplayName;
        } else {
            error = { 2, "PlayerService", "The player did not sign in." };
        }
        // An empty completion is skipped; the state change has already happened.
        if (completion)
            completion(error);
    });
}

void reportScore(ReportedScore score, std::function<void(const PlayerServiceError&)> completion)
{
    postToPlatformMainQueue([score = std::move(score), completion = std::move(completion)] {
        PlayerServiceError error;
        // Score reports fail with code 3 when failure is set or no one is signed in; achievements
        // check only the sign-in.
        if (state().scoresFail || !state().authenticated)
            error = { 3, "PlayerService", "The score could not be reported." };
        else
            state().scores.push_back(score);
        if (completion)
            completion(error);
    });
}

void reportAchievement(ReportedAchievement achievement, std::function<void(const PlayerServiceError&)> completion)
{
    postToPlatformMainQueue([achievement = std::move(achievement), completion = std::move(completion)] {
        PlayerServiceError error;
        if (!state().authenticated)
            error = { 3, "PlayerService", "The achievement could not be reported." };
        else
            state().achievements.push_back(achievement);
        if (completion)
            completion(error);
    });
}

const std::vector<ReportedScore>& acceptedScores()
{
    return state().scores;
}
const std::vector<ReportedAchievement>& acceptedAchievements()
{
    return state().achievements;
}

} // namespace calyx::plugin::PlayerService
