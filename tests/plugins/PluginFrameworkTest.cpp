/*
 * Exercises the plug-in layer on fake platform classes. RecordingPlugin::declare registers a class
 * by name with the protocols it conforms to and the selectors it answers, each with a canned
 * result. Every call the class receives, selector and arguments, is appended to
 * RecordingPlugin::calls. PluginManager loads and caches fronts by name, and PluginPlatformBridge
 * links each front to its platform object and converts PluginParam values. The static wrapper
 * callbacks route platform results back to listeners or callbacks, and AgentManager, FacebookAgent
 * and the JSON helpers in ParseUtils are tested on top of that.
 */
#include "plugins/AgentManager.h"
#include "plugins/FacebookAgent.h"
#include "plugins/ParseUtils.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginPlatformBridge.h"
#include "plugins/PluginTestSupport.h"
#include "plugins/ProtocolAds.h"
#include "plugins/ProtocolAnalytics.h"
#include "plugins/ProtocolShare.h"
#include "plugins/ProtocolSocial.h"
#include "plugins/ProtocolUser.h"
#include "plugins/services/HostInfo.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace calyx;
using namespace calyx::plugin;
using calyx::test::LogCapture;
using calyx::test::RecordingPlugin;
using Kind = PlatformValue::Kind;

namespace {

class PluginFramework : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingPlugin::reset();
        // Probe conforms only to the user interface. "echo:", "only:", "nothing" and "login"
        // answer nil. "boxedNo" answers a boxed false, while "flagNo" and "flagYes" answer plain
        // flags, and the two forms convert differently below.
        RecordingPlugin::declare("Probe", { "InterfaceUser" },
            { { "ping", PlatformValue::fromString("pong") }, { "echo:", {} }, { "only:", {} },
                { "boxedNo", PlatformValue::fromBool(false) }, { "flagNo", PlatformValue::flagResult(false) },
                { "flagYes", PlatformValue::flagResult(true) }, { "nothing", {} },
                { "number", PlatformValue::fromString("12") }, { "half", PlatformValue::fromFloat(0.5f) },
                { "isLogined", PlatformValue::flagResult(true) }, { "login", {} },
                { "getPluginVersion", PlatformValue::fromString("9.9") } });
        // AdsAndUser conforms to two interfaces, so loading it shows which front is chosen.
        RecordingPlugin::declare("AdsAndUser", { "InterfaceUser", "InterfaceAds" },
            { { "configDeveloperInfo:", {} }, { "showAds:position:", {} }, { "spendPoints:", {} } });
        RecordingPlugin::declare("Stats", { "InterfaceAnalytics" },
            { { "logEvent:withParam:", {} }, { "logEvent:", {} }, { "startSession:", {} } });
        RecordingPlugin::declare("Sharer", { "InterfaceShare" }, { { "share:", {} } });
        RecordingPlugin::declare(
            "Scores", { "InterfaceSocial" }, { { "submitScore:withScore:", {} }, { "unlockAchievement:", {} } });
        // NoProtocol conforms to nothing, and NilInit's factory returns no object.
        RecordingPlugin::declare("NoProtocol", {}, {});
        PlatformClassRegistry::registerClass("NilInit", { "InterfaceAds" }, [] { return nullptr; });
    }
    void TearDown() override
    {
        // Agents are destroyed before the manager ends, and classes are unregistered last.
        // "UserFacebook" is in the list because one test declares it.
        FacebookAgent::destroyInstance();
        AgentManager::destroyInstance();
        PluginManager::end();
        for (const char* name :
            { "Probe", "AdsAndUser", "Stats", "Sharer", "Scores", "NoProtocol", "NilInit", "UserFacebook" })
            PlatformClassRegistry::unregisterClass(name);
    }
    static PluginProtocol* load(const char* name) { return PluginManager::getInstance()->loadPlugin(name); }
    // Valid only after at least one call has been recorded.
    static const calyx::test::RecordedCall& lastCall() { return RecordingPlugin::calls.back(); }
};

TEST(PluginParamConversion, EachKindAndNesting)
{
    // Each PluginParam kind maps to the matching PlatformValue kind. A default PluginParam and a
    // null pointer both give nil.
    PluginParam one(1);
    PluginParam half(0.5f);
    PluginParam yes(true);
    PluginParam text("hi");
    PluginParam emptyStrings(std::map<std::string, std::string> {});
    PluginParam none;
    PluginParam inner(std::map<std::string, PluginParam*> { { "b", &one } });
    // outer has three entries, but "gone" and "null" convert to nil and are dropped. The result
    // has the one key "a", holding a dictionary whose "b" is 1.
    PluginParam outer(std::map<std::string, PluginParam*> { { "a", &inner }, { "gone", &none }, { "null", nullptr } });

    auto value = [](const PluginParam* p) { return PluginPlatformBridge::paramToPlatformValue(p); };
    EXPECT_EQ(value(&one), PlatformValue::fromInt(1));
    EXPECT_EQ(value(&half).kind(), Kind::Float);
    EXPECT_FLOAT_EQ(value(&half).floatValue(), 0.5f);
    EXPECT_EQ(value(&yes).kind(), Kind::Bool);
    EXPECT_TRUE(value(&yes).boolValue());
    EXPECT_EQ(value(&text), PlatformValue::fromString("hi"));
    EXPECT_EQ(value(&emptyStrings).kind(), Kind::Dictionary); // empty, not nil
    EXPECT_TRUE(value(&none).isNil());
    EXPECT_TRUE(value(nullptr).isNil());
    const PlatformValue nested = value(&outer);
    ASSERT_EQ(nested.dictionary().size(), 1u); // nil entries are left out
    EXPECT_EQ(nested.valueForKey("a").valueForKey("b"), PlatformValue::fromInt(1));
    // A null string map gives nil, unlike an empty one, which gives an empty dictionary.
    EXPECT_TRUE(PluginPlatformBridge::stringMapToDictionary(nullptr).isNil());
}

TEST(PluginParamConversion, MapHoldingItselfIsCutWithALogLine)
{
    LogCapture log;
    // holder contains itself, so conversion has to stop. The result is still a dictionary and the
    // cut is logged.
    PluginParam holder(std::map<std::string, PluginParam*> { { "self", &holder } });
    const PlatformValue value = PluginPlatformBridge::paramToPlatformValue(&holder);
    EXPECT_TRUE(value.isDictionary());
    EXPECT_TRUE(log.contains("nests deeper than"));
}

TEST_F(PluginFramework, CallsByNamePickSelectorAndPackArguments)
{
    PluginProtocol* probe = load("Probe");
    ASSERT_NE(probe, nullptr);
    PluginParam p1(1), p3(3), text("x");

    // The selector is the bare name when there are no arguments and the name plus a colon
    // otherwise. For the same reason, "only" called with no arguments misses Probe's "only:" in a
    // later test.
    EXPECT_EQ(probe->callStringFuncWithParam("ping", std::vector<PluginParam*> {}), "pong");
    EXPECT_EQ(lastCall().selector, "ping");

    // A single parameter is passed as its own value.
    probe->callFuncWithParam("echo", std::vector<PluginParam*> { &p1 });
    EXPECT_EQ(lastCall().selector, "echo:");
    EXPECT_EQ(lastCall().args.at(0), PlatformValue::fromInt(1)); // the value itself, not a map

    // The variadic form ends at the first null, so only p1 is passed, again as a bare number.
    probe->callFuncWithParam("echo", &p1, nullptr, &p3, nullptr);
    EXPECT_TRUE(lastCall().args.at(0).isNumber()); // variadic form stops at the first null
    // Several parameters are packed into one dictionary keyed Param1, Param2 and so on. The vector
    // form also ends at its first null, so {p1, null, p3} keeps only Param1 and a leading null
    // leaves the dictionary empty.
    probe->callFuncWithParam("echo", std::vector<PluginParam*> { &p1, nullptr, &p3 });
    EXPECT_EQ(lastCall().args.at(0), PlatformValue::fromDictionary({ { "Param1", PlatformValue::fromInt(1) } }));
    probe->callFuncWithParam("echo", std::vector<PluginParam*> { nullptr, &p3 });
    EXPECT_EQ(lastCall().args.at(0), PlatformValue::fromDictionary({}));
    // Three non-null parameters give Param1 1, Param2 "x" and Param3 3.
    probe->callFuncWithParam("echo", std::vector<PluginParam*> { &p1, &text, &p3 });
    EXPECT_EQ(lastCall().args.at(0).valueForKey("Param2"), PlatformValue::fromString("x"));
    EXPECT_EQ(lastCall().args.at(0).valueForKey("Param3"), PlatformValue::fromInt(3));
}

TEST_F(PluginFramework, CallResultsConvertByKind)
{
    PluginProtocol* probe = load("Probe");
    const std::vector<PluginParam*> none;
    struct Case {
        const char* method;
        bool asBool;
        std::string asString;
        int asInt;
    } cases[] = {
        { "boxedNo", true, "0", 0 }, // a number object holding NO is still an object
        { "flagNo", false, "", 0 },
        { "flagYes", true, "1", 1 },
        { "nothing", false, "", 0 },
        { "number", true, "12", 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(probe->callBoolFuncWithParam(c.method, none), c.asBool);
        EXPECT_EQ(probe->callStringFuncWithParam(c.method, none), c.asString);
        EXPECT_EQ(probe->callIntFuncWithParam(c.method, none), c.asInt);
    }
    EXPECT_FLOAT_EQ(probe->callFloatFuncWithParam("half", none), 0.5f);
}

TEST_F(PluginFramework, MissingMethodsAndRecordsLogAndAnswerDefaults)
{
    LogCapture log;
    PluginProtocol* probe = load("Probe");
    const size_t before = RecordingPlugin::calls.size();
    // The call is logged and never reaches the platform object, so the recorded call count stays
    // the same.
    probe->callFuncWithParam("only", std::vector<PluginParam*> {});
    EXPECT_TRUE(log.contains("Plugin-x: Can't find function 'only' in class 'Probe'"));
    EXPECT_EQ(RecordingPlugin::calls.size(), before);
    // A missing version method answers an empty string and logs, while a declared one answers its
    // canned value.
    EXPECT_EQ(probe->getSDKVersion(), "");
    EXPECT_TRUE(log.contains("Can't find function 'getSDKVersion' in class 'Probe'"));
    EXPECT_EQ(probe->getPluginVersion(), "9.9");

    ProtocolUser loose; // made without the factory: no bridge record
    loose.setPluginName("Loose");
    // Without a bridge record, calls answer their defaults and log the plug-in name.
    // getPluginVersion logs the front's address instead, hence the "0x" prefix.
    EXPECT_EQ(loose.callIntFuncWithParam("ping", std::vector<PluginParam*> {}), 0);
    EXPECT_TRUE(log.contains("Plugin-x: Can't find OC data for plugin : Loose"));
    EXPECT_FALSE(loose.isLoggedIn());
    EXPECT_TRUE(log.contains("Plugin-x: Plugin Loose not right initilized"));
    EXPECT_EQ(loose.getPluginVersion(), "");
    EXPECT_TRUE(log.contains("Plugin-x: Plugin 0x"));

    log.clear();
    // Bridge log lines are cut to 255 characters after the "Plugin-x: " prefix, so 300 'a' become
    // 255.
    PluginPlatformBridge::log("%s", std::string(300, 'a').c_str());
    EXPECT_EQ(log.lines().back(), "Plugin-x: " + std::string(255, 'a'));
}

TEST_F(PluginFramework, LoadingCachesByNameAndUnloadReleasesOnce)
{
    LogCapture log;
    PluginProtocol* first = load("Probe");
    // A second load of the same name returns the cached front, and the bridge maps the platform
    // object back to it.
    EXPECT_EQ(load("Probe"), first);
    PlatformObject* object = PluginPlatformBridge::getPluginData(first)->obj;
    EXPECT_EQ(PluginPlatformBridge::getPluginForObject(object), first);
    // Unloading destroys the platform object once and removes the reverse mapping. A second unload
    // then does nothing, and a later load builds a new front.
    PluginManager::getInstance()->unloadPlugin("Probe");
    EXPECT_EQ(RecordingPlugin::destroyed, 1);
    EXPECT_EQ(PluginPlatformBridge::getPluginForObject(object), nullptr);
    PluginManager::getInstance()->unloadPlugin("Probe"); // null entry: nothing
    EXPECT_NE(load("Probe"), nullptr);

    // A failed load is not remembered: each attempt logs the missing class again, two lines for
    // two loads.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(load("NoSuchPlugin"), nullptr);
    int missing = 0;
    for (const auto& line : log.lines())
        missing += line.find("Unable to load class 'NoSuchPlugin'.") != std::string::npos;
    EXPECT_EQ(missing, 2);

    EXPECT_NE(dynamic_cast<ProtocolAds*>(load("AdsAndUser")), nullptr); // ads is asked first
    // A class with no known protocol is refused with a log line. A factory that yields no object
    // is refused without one, and an empty name also gives null.
    EXPECT_EQ(load("NoProtocol"), nullptr);
    EXPECT_TRUE(log.contains("Plugin NoProtocol not implements a right protocol"));
    log.clear();
    EXPECT_EQ(load("NilInit"), nullptr);
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(load(""), nullptr);
}

TEST_F(PluginFramework, AgentManagerKeepsOnePluginPerKindAndPurgesOnce)
{
    AgentManager* agents = AgentManager::getInstance();
    std::map<std::string, std::string> empty;
    // An empty configuration is refused.
    EXPECT_FALSE(agents->init(empty));
    // PluginAds names Stats, which conforms only to analytics, so no ads plug-in is set. The
    // analytics plug-in is the same front the plug-in manager has cached.
    std::map<std::string, std::string> conf { { "PluginAds", "Stats" }, { "PluginAnalytics", "Stats" },
        { "PluginUser", "Probe" }, { "Other", "Sharer" } };
    EXPECT_TRUE(agents->init(conf));
    EXPECT_EQ(agents->getAdsPlugin(), nullptr); // an analytics plug-in is not an ads plug-in
    ASSERT_NE(agents->getAnalyticsPlugin(), nullptr);
    EXPECT_EQ(agents->getAnalyticsPlugin(), load("Stats"));
    EXPECT_NE(agents->getUserPlugin(), nullptr);

    // The plug-in manager unloading a plug-in the agent holds leaves no dangling field.
    PluginManager::getInstance()->unloadPlugin("Probe");
    EXPECT_EQ(agents->getUserPlugin(), nullptr);
    // purge releases the analytics plug-in. Together with the earlier unload of Probe, that makes
    // two destructions.
    agents->purge();
    EXPECT_EQ(agents->getAnalyticsPlugin(), nullptr);
    EXPECT_EQ(RecordingPlugin::destroyed, 2);

    // Ending the plug-in manager first, then the agent manager: each plug-in dies once.
    EXPECT_TRUE(agents->init(conf));
    // Ending the manager clears the agent's fields, so destroying the agent afterwards destroys
    // nothing twice. That gives four destructions in all, two for each init.
    PluginManager::end();
    EXPECT_EQ(agents->getAnalyticsPlugin(), nullptr);
    AgentManager::destroyInstance();
    EXPECT_EQ(RecordingPlugin::destroyed, 4);

    // The same kinds named by the app's Info.plist.
    HostInfo::setInfoOverride("PluginAnalytics", "Stats");
    // initFromInfoPlist reads the same keys through HostInfo.
    EXPECT_TRUE(AgentManager::getInstance()->initFromInfoPlist());
    EXPECT_EQ(AgentManager::getInstance()->getAnalyticsPlugin(), load("Stats"));
    HostInfo::clearInfoOverrides();
    EXPECT_FALSE(AgentManager::getInstance()->initFromInfoPlist()); // nothing named: an empty map
}

// Records results and points as text, so that their order can be checked.
struct RecordingAdsListener : AdsListener {
    std::vector<std::string> heard;
    void onAdsResult(int code, const char* message) override
    {
        heard.push_back("ads " + std::to_string(code) + " " + message);
    }
    void onPlayerGetPoints(ProtocolAds*, int points, const char*) override
    {
        heard.push_back("points " + std::to_string(points));
    }
};

TEST_F(PluginFramework, AdsResultsGoToTheListenerBeforeTheCallback)
{
    LogCapture log;
    auto* ads = dynamic_cast<ProtocolAds*>(load("AdsAndUser"));
    ASSERT_NE(ads, nullptr);
    // Empty developer info is only logged; nothing reaches the platform object.
    ads->configDeveloperInfo({});
    EXPECT_TRUE(log.contains("The developer info is empty for AdsAndUser!"));
    EXPECT_TRUE(RecordingPlugin::calls.empty());
    ads->showAds({ { "type", "0" } }, 4);
    EXPECT_EQ(lastCall().selector, "showAds:position:");
    // The position is the second argument, as an int.
    EXPECT_EQ(lastCall().args.at(1), PlatformValue::fromInt(4));

    PlatformObject* object = PluginPlatformBridge::getPluginData(ads)->obj;
    std::vector<int> called;
    // The callback hears ads results while no listener is set.
    ads->setCallback([&](int code, std::string&) { called.push_back(code); });
    AdsWrapper::onPlayerGetPoints(object, 5, ""); // points never reach a callback
    AdsWrapper::onAdsResult(object, 9, "");
    EXPECT_EQ(called, std::vector<int> { 9 });
    RecordingAdsListener listener;
    // Once a listener is set, it takes both results and points, and the callback hears nothing
    // more.
    ads->setAdsListener(&listener);
    AdsWrapper::onAdsResult(object, 1, "m");
    AdsWrapper::onPlayerGetPoints(object, 5, "");
    EXPECT_EQ(listener.heard, (std::vector<std::string> { "ads 1 m", "points 5" }));
    EXPECT_EQ(called.size(), 1u);

    // Retained so the platform object outlives the unload. A result sent to it afterwards finds no
    // front and is logged.
    object->retain();
    PluginManager::getInstance()->unloadPlugin("AdsAndUser");
    AdsWrapper::onAdsResult(object, 2, "");
    EXPECT_TRUE(log.contains("has no engine-side object"));
    object->release();
}

// Records each share result as "code message".
struct RecordingShareListener : ShareResultListener {
    std::vector<std::string> heard;
    void onShareResult(int code, const char* message) override
    {
        heard.push_back(std::to_string(code) + " " + message);
    }
};

TEST_F(PluginFramework, ShareResultsAndEmptyShareInfo)
{
    LogCapture log;
    auto* share = dynamic_cast<ProtocolShare*>(load("Sharer"));
    ASSERT_NE(share, nullptr);
    int callbacks = 0;
    // Empty share info with only a callback is refused without calling the callback.
    share->share({}, [&](int, std::string&) { ++callbacks; });
    EXPECT_EQ(callbacks, 0); // a callback alone hears nothing of empty info
    RecordingShareListener listener;
    share->setResultListener(&listener);
    log.clear();
    // With a listener set, the same empty info is reported to it as code 1, and the result line is
    // logged before the empty-info line. The platform object is still never called.
    share->share({});
    EXPECT_EQ(listener.heard, std::vector<std::string> { "1 Share info error" });
    ASSERT_GE(log.count(), 2u);
    EXPECT_EQ(log.lines()[0], "Plugin-x: Share result of Sharer is : 1(Share info error)");
    EXPECT_EQ(log.lines()[1], "Plugin-x: The Share info of Sharer is empty!");
    EXPECT_TRUE(RecordingPlugin::calls.empty());

    PlatformObject* object = PluginPlatformBridge::getPluginData(share)->obj;
    // A platform result goes to the listener while one is set. After the listener is cleared, the
    // callback kept from the first share receives it, and with neither set the result is only
    // logged.
    ShareWrapper::onShareResult(object, 0, "done");
    EXPECT_EQ(listener.heard.back(), "0 done");
    EXPECT_EQ(callbacks, 0);
    share->setResultListener(nullptr);
    ShareWrapper::onShareResult(object, 0, "done");
    EXPECT_EQ(callbacks, 1);
    share->setCallback(nullptr);
    ShareWrapper::onShareResult(object, 0, "done");
    EXPECT_TRUE(log.contains("Can't find the listener of plugin Sharer"));

    // A front without a conforming platform object still stores the callback.
    ProtocolShare loose;
    loose.share({ { "msg", "x" } }, [&](int, std::string&) { ++callbacks; });
    // The front has no platform object, yet getCallback returns the callback it stored.
    EXPECT_TRUE(static_cast<bool>(loose.getCallback()));
}

TEST_F(PluginFramework, AnalyticsLogEventAlwaysSendsTheTwoArgumentForm)
{
    auto* stats = dynamic_cast<ProtocolAnalytics*>(load("Stats"));
    ASSERT_NE(stats, nullptr);
    // The one-argument logEvent still sends "logEvent:withParam:", with a nil second argument. A
    // parameter map becomes a dictionary, and startSession with null sends nil.
    stats->logEvent("start");
    EXPECT_EQ(lastCall().selector, "logEvent:withParam:");
    EXPECT_TRUE(lastCall().args.at(1).isNil());
    ProtocolAnalytics::LogEventParamMap params { { "k", "v" } };
    stats->logEvent("start", &params);
    EXPECT_EQ(lastCall().args.at(1).valueForKey("k"), PlatformValue::fromString("v"));
    stats->startSession(nullptr);
    EXPECT_TRUE(lastCall().args.at(0).isNil());
}

// One object serves as both social and user action listener and counts every call.
struct RecordingSocialListener : SocialListener, UserActionListener {
    int heard = 0;
    void onSocialResult(int, const char*) override { ++heard; }
    void onActionResult(ProtocolUser*, int, const char*) override { ++heard; }
};

TEST_F(PluginFramework, UserAndSocialFronts)
{
    LogCapture log;
    auto* social = dynamic_cast<ProtocolSocial*>(load("Scores"));
    ASSERT_NE(social, nullptr);
    std::vector<std::string> results;
    social->submitScore(
        "board", 1234L, [&](int code, std::string& msg) { results.push_back(std::to_string(code) + msg); });
    // The long score is sent as a double.
    EXPECT_EQ(lastCall().args.at(1), PlatformValue::fromDouble(1234.0));
    // Empty achievement info is refused with a log line and does not replace the callback stored
    // by submitScore, so the later result reaches that callback.
    social->unlockAchievement({}, [&](int, std::string&) { results.push_back("wrong"); });
    EXPECT_TRUE(log.contains("The achievement info is empty!"));
    PlatformObject* object = PluginPlatformBridge::getPluginData(social)->obj;
    SocialWrapper::onSocialResult(object, 3, "ok");
    EXPECT_EQ(results, std::vector<std::string> { "3ok" }); // the earlier callback stayed

    // Probe also serves as a user front.
    auto* user = dynamic_cast<ProtocolUser*>(load("Probe"));
    ASSERT_NE(user, nullptr);
    EXPECT_FALSE(user->isLoggedIn()); // the plug-in has "isLogined" only
    EXPECT_TRUE(log.contains("Can't find function 'isLoggedIn' in class 'Probe'"));
    RecordingSocialListener listener;
    user->setActionListener(&listener);
    PlatformObject* userObject = PluginPlatformBridge::getPluginData(user)->obj;
    log.clear();
    // A permissions result finds no listener for it, although an action listener is set, and is
    // logged. An action result reaches the listener.
    UserWrapper::onPermissionsResult(userObject, 0, "");
    EXPECT_TRUE(log.contains("Can't find the listener of plugin Probe"));
    UserWrapper::onActionResult(userObject, 0, "");
    EXPECT_EQ(listener.heard, 1);
    UserWrapper::onActionResult(object, 0, ""); // a social plug-in is no user plug-in
    EXPECT_TRUE(log.contains("has no engine-side object"));
}

TEST_F(PluginFramework, FacebookAgentWithoutAndWithItsPlugins)
{
    {
        LogCapture log;
        // Without its platform classes the agent still starts and logs both missing classes. It
        // answers false for isLoggedIn and a fixed SDK version string.
        FacebookAgent* agent = FacebookAgent::getInstance();
        EXPECT_TRUE(log.contains("Unable to load class 'UserFacebook'."));
        EXPECT_TRUE(log.contains("Unable to load class 'ShareFacebook'."));
        EXPECT_FALSE(agent->isLoggedIn());
        EXPECT_EQ(agent->getSDKVersion(), "Facebook SDK beta2");
        // Destroyed here so that the next getInstance loads the now declared UserFacebook.
        FacebookAgent::destroyInstance();
    }
    RecordingPlugin::declare(
        "UserFacebook", { "InterfaceUser" }, { { "api:", {} }, { "logEventWithName:", {} }, { "logEvent:", {} } });
    FacebookAgent* agent = FacebookAgent::getInstance();
    std::vector<std::string> heard;
    std::string path = "/me";
    FacebookAgent::FBInfo params { { "fields", "name" } };
    // Each graph request keeps its own callback. The last packed call carries the params as Param3
    // and 1 as Param4, and a graph result for index 1 reaches only the second callback.
    agent->api(path, 0, params, [&](int, std::string& msg) { heard.push_back("first " + msg); });
    agent->api(path, 1, params, [&](int, std::string& msg) { heard.push_back("second " + msg); });
    EXPECT_EQ(lastCall().args.at(0).valueForKey("Param4"), PlatformValue::fromInt(1));
    EXPECT_EQ(lastCall().args.at(0).valueForKey("Param3").valueForKey("fields"), PlatformValue::fromString("name"));
    UserWrapper::onGraphResult(nullptr, 0, "r", 1);
    EXPECT_EQ(heard, std::vector<std::string> { "second r" });
    LogCapture log;
    // An index with no stored callback is logged.
    UserWrapper::onGraphResult(nullptr, 0, "r", 7);
    EXPECT_TRUE(log.contains("No request callback found for index 7"));

    std::string event = "level";
    // A name alone uses "logEventWithName:". A name with a value uses "logEvent:" and packs the
    // value as Param2.
    agent->logEvent(event);
    EXPECT_EQ(lastCall().selector, "logEventWithName:");
    agent->logEvent(event, 2.5f);
    EXPECT_EQ(lastCall().selector, "logEvent:");
    EXPECT_EQ(lastCall().args.at(0).valueForKey("Param2"), PlatformValue::fromFloat(2.5f));
}

TEST(PluginParseUtils, JsonBothWays)
{
    // Parsing yields arrays and dictionaries of platform values. Broken text yields nil, and a
    // bare number is accepted at top level.
    const PlatformValue parsed = ParseUtils::NSStringToArrayOrNSDictionary(R"({"a":[1,"x",true],"b":2.5})");
    EXPECT_EQ(parsed.valueForKey("a").array().at(1), PlatformValue::fromString("x"));
    EXPECT_DOUBLE_EQ(parsed.valueForKey("b").doubleValue(), 2.5);
    EXPECT_TRUE(ParseUtils::NSStringToArrayOrNSDictionary("{broken").isNil());
    EXPECT_EQ(ParseUtils::NSStringToArrayOrNSDictionary("3").intValue(), 3); // fragments allowed
    // MakeJsonStringWithObject wraps the value in a one-key object.
    EXPECT_EQ(ParseUtils::MakeJsonStringWithObject(PlatformValue::fromInt(7), "n").text(), R"({"n":7})");
    LogCapture log;
    // A plain string is no container, so writing it fails with a logged error and a nil result.
    EXPECT_TRUE(ParseUtils::NSDictionaryToNSString(PlatformValue::fromString("x")).isNil());
    EXPECT_TRUE(log.contains("Got an error"));
}

// Hostile nesting is refused at the engine's document depth, never walked
// down the stack, both while reading and while building the values.
TEST(PluginParseUtils, NestingIsBoundedAtTheDocumentDepth)
{
    LogCapture log;
    // 200000 unclosed brackets are refused.
    EXPECT_TRUE(ParseUtils::NSStringToArrayOrNSDictionary(std::string(200000, '[')).isNil());
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Balanced nesting past the limit is refused with a log line naming 512 levels, and 513 levels
    // are already too deep.
    EXPECT_TRUE(ParseUtils::NSStringToArrayOrNSDictionary(nested(50000)).isNil());
    EXPECT_TRUE(log.contains("nesting deeper than 512 levels"));
    EXPECT_TRUE(ParseUtils::NSStringToArrayOrNSDictionary(nested(513)).isNil());
    // Exactly 512 levels are accepted. The loop steps into element 0 while the value is an array.
    // The innermost array is empty, so the step yields nil and the count ends at 512.
    PlatformValue value = ParseUtils::NSStringToArrayOrNSDictionary(nested(512));
    int depth = 0;
    for (; value.kind() == Kind::Array; ++depth) {
        const PlatformValue inner = value.array().empty() ? PlatformValue() : value.array()[0];
        value = inner;
    }
    EXPECT_EQ(depth, 512);
}

// Numbers read as the nearest double (integers that fit 64 bits stay
// integers) and come back unchanged through any number of writes and reads.
TEST(PluginParseUtils, NumbersReadToTheNearestDoubleAndKeepThroughWrites)
{
    struct Case {
        const char* text;
        Kind kind;
        double value;
    };
    // 18446744073709551616 (two to the 64th) no longer fits 64 bits and reads as a double, while
    // the int64 extremes stay ints. "-0" reads as int 0, and "1e-400" underflows to a double 0.
    const std::vector<Case> cases = {
        { "0.23445853463659930", Kind::Double, 0.2344585346365993 },
        { "0.87828560950575246", Kind::Double, 0.87828560950575246 },
        { "123456789012345678901234567890", Kind::Double, 123456789012345678901234567890.0 },
        { "18446744073709551616", Kind::Double, 18446744073709551616.0 },
        { "9223372036854775807", Kind::Int, 9223372036854775807.0 },
        { "-9223372036854775808", Kind::Int, -9223372036854775808.0 },
        { "-0", Kind::Int, 0 },
        { "1e-400", Kind::Double, 0 },
        { "2.5e3", Kind::Double, 2500 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text is read and checked for kind and value, then written under "n" and read back
        // three times. The last read must equal the first.
        const PlatformValue read = ParseUtils::NSStringToArrayOrNSDictionary(c.text);
        ASSERT_EQ(read.kind(), c.kind);
        EXPECT_EQ(read.doubleValue(), c.value);
        PlatformValue again = read;
        for (int round = 0; round < 3; ++round) {
            const std::string text = ParseUtils::MakeJsonStringWithObject(again, "n").text();
            again = ParseUtils::NSStringToArrayOrNSDictionary(text).valueForKey("n");
        }
        EXPECT_EQ(again, read);
    }
    // The largest int64 reads back exactly as an integer.
    EXPECT_EQ(ParseUtils::NSStringToArrayOrNSDictionary("9223372036854775807").longLongValue(), INT64_MAX);
    // Beyond a double's range: not a value JSON can carry.
    LogCapture log;
    EXPECT_TRUE(ParseUtils::NSStringToArrayOrNSDictionary("[1e400]").isNil());
    EXPECT_TRUE(ParseUtils::NSStringToArrayOrNSDictionary("[10e308]").isNil());
    // The written form stays as it was.
    EXPECT_EQ(ParseUtils::NSDictionaryToNSString(
                  ParseUtils::NSStringToArrayOrNSDictionary(R"({"b":[1,2.5,-0.0,null,"\u0000"],"a":{"a":1,"a":true}})"))
                  .text(),
        R"({"a":{"a":true},"b":[1,2.5,-0.0,null,"\u0000"]})");
}

} // namespace
