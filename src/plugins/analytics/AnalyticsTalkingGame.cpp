/*
 * Registers every selector the analytics plug-in answers as a platform method that writes one line
 * of text to the game-analytics service and returns an empty value, except the two version
 * getters, which return strings. Most selectors go through method(), which wraps a body with an
 * optional trace line; the version getters and setDebugMode call defineMethod directly.
 * startSession stores the device id, and player-level records are written only once it is set.
 * Dictionary reports are built from named keys and skipped when the first argument is not a
 * dictionary.
 */
#include "plugins/analytics/AnalyticsTalkingGame.h"

#include "plugins/services/GameAnalytics.h"

#include <cstdio>

namespace calyx::plugin {

namespace {
// %g drops a zero fraction and keeps six significant digits: 5.0 gives "5", 2.5 gives "2.5",
// 1234567 gives "1.23457e+06"; 32 bytes hold any %g result.
std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}
std::string field(const PlatformValue& dict, const char* key)
{
    return dict.valueForKey(key).text();
}
} // namespace

// A null text, as passed for the selectors registered with nullptr, never prints, even in debug
// mode.
void AnalyticsTalkingGame::trace(const char* text) const
{
    if (_debug && text)
        platformLog("%s", text);
}

// A null body makes the selector only trace, which is how the selectors unavailable on iOS are
// registered; the closure captures this, so it reads the current debug flag on each call.
void AnalyticsTalkingGame::method(
    const std::string& selector, const char* traceText, std::function<void(const PlatformArgs&)> body)
{
    defineMethod(selector, [this, traceText, body = std::move(body)](const PlatformArgs& args) {
        trace(traceText);
        if (body)
            body(args);
        return PlatformValue();
    });
}

AnalyticsTalkingGame::AnalyticsTalkingGame()
{
    // For an argument "key1" this records "start key1 AppStore" and then "type 1".
    method("startSession:", "TalkingGame startSession invoked", [this](const PlatformArgs& a) {
        GameAnalytics::record("start " + a[0].text() + " AppStore");
        GameAnalytics::record("type 1");
        _account = GameAnalytics::deviceId();
    });
    // These five selectors do nothing beyond their trace line.
    method("stopSession", "TalkingGame stopSession is not available on iOS", nullptr);
    method("setSessionContinueMillis:", "TalkingGame setSessionContinueMillis is not available on iOS", nullptr);
    method("setCaptureUncaughtException:", "TalkingGame setCaptureUncaughtException is not available on iOS", nullptr);
    method("logError:withMsg:", "logError in TalkingGame not available on iOS", nullptr);
    defineMethod("setDebugMode:", [this](const PlatformArgs& a) {
        trace("TalkingGame setDebugMode invoked");
        // Turning debug off also turns off the service's verbose logging; turning it on leaves
        // that logging as it is.
        _debug = a[0].boolValue();
        if (!_debug)
            GameAnalytics::setVerboseLogging(false);
        return PlatformValue();
    });
    method("logEvent:", "TalkingGame logEvent invoked",
        [](const PlatformArgs& a) { GameAnalytics::record("event " + a[0].text()); });
    method("logEvent:withParam:", "TalkingGame logEventWithParam invoked", [](const PlatformArgs& a) {
        std::string line = "event " + a[0].text();
        // Pairs are appended in the dictionary's iteration order: event "win" with {level: 3}
        // records "event win level=3".
        for (const auto& [key, value] : a[1].dictionary())
            line += " " + key + "=" + value.text();
        GameAnalytics::record(line);
    });
    auto missionBegin = [](const PlatformArgs& a) { GameAnalytics::record("missionBegin " + a[0].text()); };
    auto missionCompleted = [](const PlatformArgs& a) { GameAnalytics::record("missionCompleted " + a[0].text()); };
    // Timed events and missions write the same records; only the timed-event selectors trace.
    method("logTimedEventBegin:", "TalkingGame logTimedEventBegin invoked", missionBegin);
    method("logTimedEventEnd:", "TalkingGame logTimedEventEnd invoked", missionCompleted);
    method("logMissionStart:", nullptr, missionBegin);
    method("logMissionCompleted:", nullptr, missionCompleted);
    defineMethod("getSDKVersion", [](const PlatformArgs&) { return PlatformValue::fromString("unknown"); });
    defineMethod("getPluginVersion", [](const PlatformArgs&) { return PlatformValue::fromString("0.1.0"); });
    method("logPlayerLevel:", nullptr, [this](const PlatformArgs& a) {
        // Dropped until startSession has stored an account id; level 7 for account "d1" records
        // "level d1 7".
        if (!_account.empty())
            GameAnalytics::record("level " + _account + " " + std::to_string(a[0].intValue()));
    });
    // The dictionary methods do nothing without a dictionary.
    auto withDictionary = [this](const char* selector, std::function<void(const PlatformValue&)> body) {
        // The check is on the first argument only; the body gets that argument as the dictionary.
        method(selector, nullptr, [body](const PlatformArgs& a) {
            if (a[0].isDictionary())
                body(a[0]);
        });
    };
    withDictionary("logItemPurchase:", [](const PlatformValue& d) {
        // {itemID: "sword", number: 2, price: 9.5} records "itemPurchase sword 2 9.5".
        GameAnalytics::record("itemPurchase " + field(d, "itemID") + " "
            + std::to_string(d.valueForKey("number").intValue()) + " " + number(d.valueForKey("price").doubleValue()));
    });
    withDictionary("logItemUse:", [](const PlatformValue& d) {
        GameAnalytics::record(
            "itemUse " + field(d, "itemID") + " " + std::to_string(d.valueForKey("number").intValue()));
    });
    withDictionary("logChargeRequest:", [](const PlatformValue& d) {
        // productAmount is read as an integer and then printed through %g, so 3 prints "3".
        GameAnalytics::record("chargeRequest " + field(d, "orderID") + " " + field(d, "iapID") + " "
            + number(d.valueForKey("currencyAmount").doubleValue()) + " " + field(d, "currencyType") + " "
            + number(static_cast<double>(d.valueForKey("productAmount").intValue())) + " " + field(d, "paymentType"));
    });
    // No dictionary check here: the first argument's text is recorded as it is.
    method("logChargeSuccess:", nullptr,
        [](const PlatformArgs& a) { GameAnalytics::record("chargeSuccess " + a[0].text()); });
    withDictionary("logMissionFailed:", [](const PlatformValue& d) {
        GameAnalytics::record("missionFailed " + field(d, "missionId") + " " + field(d, "cause"));
    });
    withDictionary("logReward:", [](const PlatformValue& d) {
        GameAnalytics::record(
            "reward " + number(d.valueForKey("virtualCurrencyAmount").doubleValue()) + " " + field(d, "reason"));
    });
}

} // namespace calyx::plugin
