/*
 * Registers the social plug-in's selectors and drives the player service. login authenticates and,
 * on success, creates a PlayerModel for the signed-in player and loads and resends its stored
 * scores; score calls go through that model, so they are ignored until a login has succeeded. The
 * leaderboard and achievement screens are presented only after authentication; otherwise an alert
 * is shown. Completions hold a weak pointer to _alive, which the destructor clears and releases,
 * so callbacks arriving after teardown return at once.
 */
#include "plugins/gamecenter/SocialGameCenter.h"

#include "engine/platform/device/DeviceProfile.h"
#include "plugins/ProtocolAds.h"
#include "plugins/gamecenter/PlayerModel.h"
#include "plugins/services/HostUI.h"
#include "plugins/services/PlayerService.h"

namespace calyx::plugin {

SocialGameCenter::SocialGameCenter()
{
    // The developer info in the arguments is ignored; this only starts a login.
    defineMethod("configDeveloperInfo:", [this](const PlatformArgs&) {
        login();
        return PlatformValue();
    });
    defineMethod("login", [this](const PlatformArgs&) {
        login();
        return PlatformValue();
    });
    defineMethod("submitScore:withScore:", [this](const PlatformArgs& a) {
        submitScore(a[0].text(), a[1].doubleValue());
        return PlatformValue();
    });
    defineMethod("insertCurrentTimeIntoLeaderboard:", [this](const PlatformArgs& a) {
        insertCurrentTimeIntoLeaderboard(a[0].text());
        return PlatformValue();
    });
    defineMethod("showLeaderboard:", [this](const PlatformArgs& a) {
        showLeaderboard(a[0].text());
        return PlatformValue();
    });
    defineMethod("showAchievements", [this](const PlatformArgs&) {
        showAchievements();
        return PlatformValue();
    });
    defineMethod("unlockAchievement:", [this](const PlatformArgs& a) {
        unlockAchievement(a[0]);
        return PlatformValue();
    });
    // An empty string is returned, and a login is started, when no player is authenticated yet.
    defineMethod("getPlayerName", [this](const PlatformArgs&) { return PlatformValue::fromString(getPlayerName()); });
    // Both finish selectors dismiss the screen on the current root controller; with no controller
    // they do nothing.
    auto dismiss = [](const PlatformArgs&) {
        if (HostViewController* controller = HostUI::shared().getCurrentRootViewController())
            controller->dismissViewController();
        return PlatformValue();
    };
    defineMethod("leaderboardViewControllerDidFinish:", dismiss);
    defineMethod("achievementViewControllerDidFinish:", dismiss);
    defineMethod("setDebugMode:", [this](const PlatformArgs& a) {
        _isDebugMode = a[0].boolValue();
        return PlatformValue();
    });
    defineMethod(
        "getSDKVersion", [](const PlatformArgs&) { return PlatformValue::fromString("GameCenter no version info."); });
    defineMethod("getPluginVersion", [](const PlatformArgs&) { return PlatformValue::fromString("1.0.0"); });
}

SocialGameCenter::~SocialGameCenter()
{
    *_alive = false;
    _player.reset();
    _currentPlayerID.clear();
}

void SocialGameCenter::login()
{
    // Cleared before the checks, so without the service or below system version 4.1 it stays
    // false.
    _authenticationComplete = false;
    if (!PlayerService::available() || platform::deviceProfile().systemVersion < 4.1f)
        return;
    PlayerService::authenticate([this, alive = std::weak_ptr<bool>(_alive)](const PlayerServiceError& error) {
        // The flag is gone once the plug-in is destroyed, so this never touches freed members.
        if (alive.expired())
            return;
        // An error is only logged; what counts is whether the service reports the player as
        // authenticated.
        if (error.any())
            platformLog("%s", error.description.c_str());
        if (!PlayerService::isAuthenticated()) {
            _authenticationComplete = false;
            return;
        }
        _authenticationComplete = true;
        // The current model is kept when the stored player id matches the signed-in player.
        if (!_currentPlayerID.empty() && _currentPlayerID == PlayerService::playerID())
            return;
        // Replacing _player releases the previous model, whose pending completions then return
        // early unless something else still owns it.
        _player = std::make_shared<PlayerModel>();
        _player->loadStoredScores();
        _player->resubmitStoredScores();
    });
}

void SocialGameCenter::submitScore(const std::string& leaderboardID, double score)
{
    // No model exists before the first successful login, so the score is dropped.
    if (!_player)
        return;
    // Scores are whole numbers: the fraction is dropped (99.9 reports 99).
    _player->submitScore({ leaderboardID, static_cast<long long>(score), false });
}

void SocialGameCenter::insertCurrentTimeIntoLeaderboard(const std::string& leaderboardID)
{
    // Sent through the model like submitScore, with fixed values; dropped before login.
    if (_player)
        _player->submitScore({ leaderboardID, 19, true });
}

void SocialGameCenter::showScreen(const std::string& kind, const std::string& leaderboardID)
{
    // Without a completed sign-in only an alert is shown.
    if (!_authenticationComplete) {
        HostUI::shared().showAlert({ "Game Center Unavailable", "Player is not signed in", { "OK" } });
        return;
    }
    // Nothing is presented when there is no root controller.
    HostViewController* controller = AdsWrapper::getCurrentRootViewController();
    if (!controller)
        return;
    HostPresentation screen;
    screen.kind = kind;
    // An empty id, as the achievements screen passes, gives a screen with no items.
    if (!leaderboardID.empty())
        screen.items = { leaderboardID };
    screen.presentationStyle = 1;
    controller->presentViewController(std::move(screen));
}

void SocialGameCenter::showLeaderboard(const std::string& leaderboardID)
{
    showScreen("leaderboard", leaderboardID);
}

void SocialGameCenter::showAchievements()
{
    showScreen("achievements", "");
}

void SocialGameCenter::unlockAchievement(const PlatformValue& info)
{
    // The achievement id comes from the "AchievementID" key of the dictionary and is reported at
    // 100.0.
    ReportedAchievement achievement { info.valueForKey("AchievementID").text(), 100.0, true };
    // The outcome is only logged; nothing is reported back to the caller.
    PlayerService::reportAchievement(achievement, [](const PlayerServiceError& error) {
        if (error.any())
            platformLog("上传成就错误，错误提示为\n%s", error.description.c_str());
        else
            platformLog("上传成就成功\n");
    });
}

std::string SocialGameCenter::getPlayerName()
{
    if (_authenticationComplete)
        return PlayerService::displayName();
    login();
    return "";
}

} // namespace calyx::plugin
