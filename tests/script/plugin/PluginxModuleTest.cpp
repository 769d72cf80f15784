// The generated classes of "plugin": registration, what each native hands the
// platform plug-in, results, failure texts, and the objects of managers and
// plug-ins that native code destroys.

#include "plugins/AgentManager.h"
#include "plugins/FacebookAgent.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginTestSupport.h"
#include "script/ScriptTestSupport.h"
#include "script/plugin/Pluginx.h"
#include "script/plugin/PluginxNatives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

using namespace calyx::plugin;
using calyx::test::abstractNewError;
using calyx::test::installScriptHost;
using calyx::test::RecordingPlugin;
using calyx::test::runSnippet;
using calyx::test::uninstallScriptHost;

// A platform value as short text: 'text', numbers, {key=value,...}, nil.
std::string render(const PlatformValue& value)
{
    using Kind = PlatformValue::Kind;
    // Bool and Yes both print through boolValue, and integers through longLongValue; any other
    // kind falls to the default branch and prints as %g of doubleValue, so 2.5 gives "2.5" and 2.0
    // gives "2".
    switch (value.kind()) {
    case Kind::Nil:
        return "nil";
    case Kind::String:
        return "'" + value.text() + "'";
    case Kind::Bool:
    case Kind::Yes:
        return value.boolValue() ? "true" : "false";
    case Kind::Dictionary: {
        // The text starts as "{", so it is longer than one character only after the first entry;
        // from then on a comma goes before each entry, as in {a='b',k='v'}.
        std::string text = "{";
        for (const auto& [key, item] : value.dictionary())
            text += (text.size() > 1 ? "," : "") + key + "=" + render(item);
        return text + "}";
    }
    case Kind::Int:
        return std::to_string(value.longLongValue());
    default: {
        char number[32];
        std::snprintf(number, sizeof number, "%g", value.doubleValue());
        return number;
    }
    }
}

// Renders each call recorded from index first as selector(arg,...), with one space between calls,
// as in "startSession:('key') stopSession()"; it gives "" when no call came after first.
std::string callsSince(size_t first)
{
    std::string text;
    for (size_t i = first; i < RecordingPlugin::calls.size(); ++i) {
        const auto& call = RecordingPlugin::calls[i];
        text += (text.empty() ? "" : " ") + call.selector + "(";
        for (size_t a = 0; a < call.args.size(); ++a)
            text += (a ? "," : "") + render(call.args[a]);
        text += ")";
    }
    return text;
}

// Each test starts with six recorded classes declared with their selectors and canned answers, a
// host with both pluginx registrations, the manager in the global m, and four plug-ins in ads,
// stats, user and social.
class PluginxModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first, so that the recorded calls of this test start at index 0.
        RecordingPlugin::reset();
        const PlatformValue none;
        // Each declaration names a class, the interface it loads as, and the selectors it answers
        // with their results; getPluginVersion answers the empty text, which the script sees as
        // null.
        RecordingPlugin::declare("RecAds", { "InterfaceAds" },
            { { "showAds:position:", none }, { "hideAds:", none }, { "configDeveloperInfo:", none },
                { "spendPoints:", none }, { "queryPoints", none }, { "setDebugMode:", none },
                { "getPluginVersion", PlatformValue::fromString("") },
                { "getSDKVersion", PlatformValue::fromString("1.0") } });
        RecordingPlugin::declare("RecStats", { "InterfaceAnalytics" },
            { { "logEvent:withParam:", none }, { "logError:withMsg:", none }, { "setSessionContinueMillis:", none },
                { "setCaptureUncaughtException:", none }, { "startSession:", none }, { "stopSession", none },
                { "logTimedEventBegin:", none }, { "logTimedEventEnd:", none } });
        RecordingPlugin::declare("RecUser", { "InterfaceUser" },
            { { "isLoggedIn", PlatformValue::flagResult(true) }, { "getSessionID", PlatformValue::fromString("") },
                { "getAccessToken", PlatformValue::fromString("tok") } });
        RecordingPlugin::declare(
            "RecSocial", { "InterfaceSocial" }, { { "showLeaderboard:", none }, { "showAchievements", none } });
        // The two Facebook classes serve FacebookAgent; canPresentDialogWithParams: answers true,
        // which the agent test reads back.
        RecordingPlugin::declare("UserFacebook", { "InterfaceUser" },
            { { "logEventWithName:", none }, { "logEvent:", none }, { "logPurchase:", none },
                { "getUserID", PlatformValue::fromString("") }, { "isLoggedIn", none } });
        RecordingPlugin::declare("ShareFacebook", { "InterfaceShare" },
            { { "canPresentDialogWithParams:", PlatformValue::flagResult(true) } });
        host = installScriptHost({ js_pluginx_protocols_register_all, jsb_pluginx_manual_register_all });
        host->createRuntimeAndContext();
        // The plug-ins are loaded in SetUp, so every test compares against the same script
        // objects.
        ASSERT_EQ(run("var m = plugin.PluginManager.getInstance(); var ads = m.loadPlugin('RecAds');"
                      "var stats = m.loadPlugin('RecStats'); var user = m.loadPlugin('RecUser');"
                      "var social = m.loadPlugin('RecSocial'); 'ok'"),
            "ok");
    }
    // The agent, the agent manager and the plug-in manager go before the host, and all six
    // declared names are unregistered so the next SetUp can declare them again.
    void TearDown() override
    {
        FacebookAgent::destroyInstance();
        AgentManager::destroyInstance();
        PluginManager::end();
        uninstallScriptHost();
        for (const char* name : { "RecAds", "RecStats", "RecUser", "RecSocial", "UserFacebook", "ShareFacebook" })
            PlatformClassRegistry::unregisterClass(name);
    }

    std::string run(const std::string& code) { return runSnippet(host, code); }

    ScriptingCore* host = nullptr;
};

TEST_F(PluginxModule, NineClassesInTheirOrderEachWithItsRegistryEntryAndNoConstructor)
{
    // Ten names: the nine generated classes in registration order, with PluginParam last.
    EXPECT_EQ(run("Object.getOwnPropertyNames(plugin).join()"),
        "FacebookAgent,PluginProtocol,ProtocolUser,ProtocolShare,AgentManager,ProtocolSocial,ProtocolAnalytics,"
        "ProtocolAds,PluginManager,PluginParam");
    // The registry is keyed by the Itanium-mangled type name of each of the nine classes, and each
    // one must have an entry.
    for (const char* key :
        { "N5calyx6plugin14PluginProtocolE", "N5calyx6plugin13PluginManagerE", "N5calyx6plugin17ProtocolAnalyticsE",
            "N5calyx6plugin11ProtocolAdsE", "N5calyx6plugin13ProtocolShareE", "N5calyx6plugin14ProtocolSocialE",
            "N5calyx6plugin12ProtocolUserE", "N5calyx6plugin12AgentManagerE", "N5calyx6plugin13FacebookAgentE" })
        EXPECT_NE(pluginx::js_type_find(key), nullptr) << key;
    // slice(0, 9) leaves out PluginParam; the prototype of each class and every plug-in object
    // carry __nativeObj as true.
    EXPECT_EQ(run("var names = Object.getOwnPropertyNames(plugin).slice(0, 9);"
                  "names.every(function (n) { return plugin[n].prototype.__nativeObj === true; })"
                  " && ads.__nativeObj === true"),
        "true");
    // The five protocol classes inherit from PluginProtocol, while PluginManager inherits from
    // nothing but Object.
    EXPECT_EQ(
        run("['Analytics', 'Ads', 'Share', 'Social', 'User'].every(function (k) {"
            "  return Object.getPrototypeOf(plugin['Protocol' + k].prototype) === plugin.PluginProtocol.prototype;"
            "}) && Object.getPrototypeOf(plugin.PluginManager.prototype) === Object.prototype"),
        "true");
    // Declared lengths: the smallest count a native takes.
    EXPECT_EQ(run("[ads.showAds.length, stats.logError.length, plugin.FacebookAgent.prototype.logPurchase.length,"
                  " plugin.FacebookAgent.prototype.logEvent.length, ads.getPluginName.length].join()"),
        "1,2,2,1,0");
    // None of the five can be built from script: new throws the text that abstractNewError makes
    // for its name.
    for (const char* name : { "PluginProtocol", "ProtocolAds", "PluginManager", "FacebookAgent", "AgentManager" })
        EXPECT_EQ(run(std::string("new plugin.") + name + "()"), abstractNewError(std::string("plugin.") + name))
            << name;
    // Registering again keeps a "plugin" the script already holds.
    ASSERT_EQ(run("plugin = { mine: 1 }; 'set'"), "set");
    {
        // Registration is called directly, inside the global's realm, on a global whose plugin the
        // script has already replaced.
        JSContext* cx = host->getContext();
        JS::RootedObject global(cx, host->getGlobal());
        JSAutoRealm realm(cx, global);
        js_pluginx_protocols_register_all(cx, global);
    }
    EXPECT_EQ(run("plugin.mine + ',' + typeof plugin.ProtocolAds"), "1,function");
}

TEST_F(PluginxModule, EachNativeHandsThePlugInItsConvertedArguments)
{
    // The conversions these cases show: the number-valued n: 5 does not reach the plug-in, null
    // and undefined give an empty map, integers truncate toward zero ('3.9' to 3, -7.5 to -7),
    // 1e12 clamps to 2147483647, 12 becomes '12', and a missing event map is nil.
    struct Case {
        const char* script;
        const char* calls;
    } cases[] = {
        { "ads.showAds({ type: '0', n: 5 })", "showAds:position:({type='0'},0)" },
        { "ads.showAds({}, 2)", "showAds:position:({},2)" },
        { "ads.showAds(null, '3.9')", "showAds:position:({},3)" },
        { "ads.hideAds({ a: 'b' })", "hideAds:({a='b'})" },
        { "ads.spendPoints(-7.5)", "spendPoints:(-7)" },
        { "ads.queryPoints()", "queryPoints()" },
        { "ads.configDeveloperInfo({ id: 'x' })", "configDeveloperInfo:({id='x'})" },
        // An empty map sends nothing: undefined and null convert to one.
        { "ads.configDeveloperInfo(undefined); ads.configDeveloperInfo(null)", "" },
        // Any non-empty string is true.
        { "ads.setDebugMode('false'); ads.setDebugMode(0)", "setDebugMode:(true) setDebugMode:(false)" },
        { "stats.logEvent('e')", "logEvent:withParam:('e',nil)" },
        { "stats.logEvent('e', { k: 'v' })", "logEvent:withParam:('e',{k='v'})" },
        { "stats.logError(12, 'bad')", "logError:withMsg:('12','bad')" },
        { "stats.setSessionContinueMillis(1e12)", "setSessionContinueMillis:(2147483647)" },
        { "stats.setCaptureUncaughtException({})", "setCaptureUncaughtException:(true)" },
        { "stats.startSession('key'); stats.stopSession()", "startSession:('key') stopSession()" },
        { "stats.logTimedEventBegin('t'); stats.logTimedEventEnd('t')",
            "logTimedEventBegin:('t') logTimedEventEnd:('t')" },
        { "social.showLeaderboard('board'); social.showAchievements()",
            "showLeaderboard:('board') showAchievements()" },
    };
    // Counting the calls before each script lets callsSince show only that script's calls, and the
    // trailing 'ok' makes a thrown error show up as a mismatch.
    for (const Case& c : cases) {
        const size_t before = RecordingPlugin::calls.size();
        EXPECT_EQ(run(std::string(c.script) + "; 'ok'"), "ok") << c.script;
        EXPECT_EQ(callsSince(before), c.calls) << c.script;
    }
}

TEST_F(PluginxModule, ResultsAndTheFourFailureTexts)
{
    // Each answer is the script's result or the text of the error it threw; the errors cover
    // argument counts, argument conversion, a this that is not the native's own class, and a
    // script's own exception.
    struct Case {
        const char* script;
        const char* answer;
    } cases[] = {
        { "ads.getPluginName()", "RecAds" },
        { "ads.getPluginVersion()", "null" }, // the empty text
        { "ads.getSDKVersion()", "1.0" },
        { "typeof user.isLoggedIn()", "boolean" },
        { "user.getSessionID()", "null" },
        { "user.getAccessToken()", "tok" },
        { "ads.getCallback() === null && user.getCallback() === null && social.getCallback() === null", "true" },
        // A native of the base class serves every front.
        { "ads.getPluginName.call(stats)", "RecStats" },
        { "ads.showAds()",
            "Error: js_pluginx_protocols_ProtocolAds_showAds : wrong number of arguments: 0, was "
            "expecting 1" },
        { "ads.showAds({}, 1, 2)",
            "Error: js_pluginx_protocols_ProtocolAds_showAds : wrong number of arguments: 3, "
            "was expecting 1" },
        { "stats.logError('x')",
            "Error: js_pluginx_protocols_ProtocolAnalytics_logError : wrong number of "
            "arguments: 1, was expecting 2" },
        { "ads.showAds(5)", "Error: js_pluginx_protocols_ProtocolAds_showAds : Error processing arguments" },
        // The integer conversion's own text, and nothing over it.
        { "ads.spendPoints(NaN)", "Error: Error processing arguments" },
        // A script's own exception reaches the script.
        { "ads.spendPoints({ valueOf: function () { throw new Error('mine'); } })", "Error: mine" },
        { "plugin.PluginManager.getInstance(1)",
            "Error: js_pluginx_protocols_PluginManager_getInstance : wrong number of arguments" },
        { "ads.showAds.call(plugin.ProtocolAds.prototype, {})",
            "Error: js_pluginx_protocols_ProtocolAds_showAds : Invalid Native Object" },
        // A native applied to an object of another class is refused.
        { "ads.showAds.call(stats, {})", "Error: js_pluginx_protocols_ProtocolAds_showAds : Invalid Native Object" },
        { "ads.getPluginName.call(m)",
            "Error: js_pluginx_protocols_PluginProtocol_getPluginName : Invalid Native Object" },
        { "m.loadPlugin.call(ads, 'RecAds')",
            "Error: js_pluginx_protocols_PluginManager_loadPlugin : Invalid Native Object" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.script), c.answer) << c.script;
    // Only the answers were asked for: no failed call reached the plug-in.
    EXPECT_EQ(callsSince(0), "getPluginVersion() getSDKVersion() isLoggedIn() getSessionID() getAccessToken()");
}

TEST_F(PluginxModule, ManagersAnswerOneObjectPerNativeObject)
{
    // Asking again for a native object the script already holds gives the same script object: the
    // manager, a loaded plug-in, and the agent manager.
    EXPECT_EQ(run("plugin.PluginManager.getInstance() === m && m.loadPlugin('RecAds') === ads"
                  " && plugin.AgentManager.getInstance() === plugin.AgentManager.getInstance()"),
        "true");
    // An empty or unknown name loads nothing and answers null.
    EXPECT_EQ(run("m.loadPlugin('') === null && m.loadPlugin('NoSuchPlugin') === null"), "true");
    // Before init, the agent manager holds no plug-in, and its five nulls join to four commas.
    EXPECT_EQ(run("var agents = plugin.AgentManager.getInstance();"
                  "[agents.getAdsPlugin(), agents.getAnalyticsPlugin(), agents.getSharePlugin(),"
                  " agents.getSocialPlugin(), agents.getUserPlugin()].join()"),
        ",,,,");
    // The agent manager is given two plug-ins the script already loaded, so its getters must
    // return those same objects.
    std::map<std::string, std::string> conf { { "PluginAds", "RecAds" }, { "PluginUser", "RecUser" } };
    ASSERT_TRUE(AgentManager::getInstance()->init(conf));
    EXPECT_EQ(run("agents.getAdsPlugin() === ads && agents.getUserPlugin() === user"), "true");
    // purge unloads the held plug-ins: their objects are dead, not dangling.
    EXPECT_EQ(run("agents.purge(); agents.getAdsPlugin()"), "null");
    // purge unloaded ads, so its natives now refuse that object.
    EXPECT_EQ(run("ads.showAds({})"), "Error: js_pluginx_protocols_ProtocolAds_showAds : Invalid Native Object");
    // Loading the name again gives a live object of the right class.
    EXPECT_EQ(run("m.loadPlugin('RecAds') instanceof plugin.ProtocolAds"), "true");
    EXPECT_EQ(run("plugin.FacebookAgent.getInstance() === plugin.FacebookAgent.getInstance()"), "true");
}

TEST_F(PluginxModule, ObjectsOfDestroyedManagersAndAgentsAreDeadNotDangling)
{
    // The number of native-to-script links before the test; getting the objects of the two
    // managers raises it.
    const size_t links = pluginx::js_proxy_native_count();
    ASSERT_EQ(
        run("var agents = plugin.AgentManager.getInstance(); var agent = plugin.FacebookAgent.getInstance(); 1"), "1");
    EXPECT_GT(pluginx::js_proxy_native_count(), links);
    // These cases depend on their order: destroying the agent kills agents too, ending the manager
    // kills m and stats, and the last case sees new instances made after that.
    struct Case {
        const char* script;
        const char* answer;
    } cases[] = {
        { "plugin.FacebookAgent.destroyInstance(); agent.getUserID()",
            "Error: js_pluginx_protocols_FacebookAgent_getUserID : Invalid Native Object" },
        // The agent took its agent manager with it.
        { "agents.getAdsPlugin()", "Error: js_pluginx_protocols_AgentManager_getAdsPlugin : Invalid Native Object" },
        { "plugin.PluginManager.end(); m.loadPlugin('RecAds')",
            "Error: js_pluginx_protocols_PluginManager_loadPlugin : Invalid Native Object" },
        { "stats.logEvent('e')", "Error: js_pluginx_protocols_ProtocolAnalytics_logEvent : Invalid Native Object" },
        { "plugin.PluginManager.getInstance() !== m && plugin.AgentManager.getInstance() !== agents", "true" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.script), c.answer) << c.script;
    // No call reached any plug-in, stats.logEvent included.
    EXPECT_TRUE(RecordingPlugin::calls.empty()) << callsSince(0);
}

TEST_F(PluginxModule, TheAgentsFormListsPickTheFormByTheArguments)
{
    // The agent offers _logout and no logout.
    ASSERT_EQ(run("var agent = plugin.FacebookAgent.getInstance(); typeof agent._logout + typeof agent.logout"),
        "functionundefined");
    // One argument calls logEventWithName:; more arguments are packed into a dictionary under
    // Param1, Param2 and Param3, with numeric strings such as '3' and '1.5' sent as numbers and
    // objects as maps.
    struct Case {
        const char* script;
        const char* calls;
    } cases[] = {
        { "agent.logEvent('e')", "logEventWithName:('e')" },
        { "agent.logEvent('e', 2.5)", "logEvent:({Param1='e',Param2=2.5})" },
        // An object is a map, never NaN.
        { "agent.logEvent('e', { k: 'v' })", "logEvent:({Param1='e',Param2={k='v'}})" },
        { "agent.logEvent('e', '3', { k: 'v' })", "logEvent:({Param1='e',Param2=3,Param3={k='v'}})" },
        { "agent.logPurchase('1.5', 'EUR')", "logPurchase:({Param1=1.5,Param2='EUR'})" },
        { "agent.logPurchase(2, 'EUR', {})", "logPurchase:({Param1=2,Param2='EUR',Param3={}})" },
    };
    for (const Case& c : cases) {
        const size_t before = RecordingPlugin::calls.size();
        EXPECT_EQ(run(std::string(c.script) + "; 'ok'"), "ok") << c.script;
        EXPECT_EQ(callsSince(before), c.calls) << c.script;
    }
    // canPresentDialog(undefined) answers the canned true, and the SDK version is a fixed text; a
    // fourth argument, a number where the map goes, a map first in logPurchase, and a number as
    // dialog parameters are all refused.
    struct Answer {
        const char* script;
        const char* answer;
    } answers[] = {
        { "agent.canPresentDialog(undefined)", "true" },
        { "agent.getUserID()", "null" },
        { "typeof agent.isLoggedIn()", "boolean" },
        { "agent.getSDKVersion()", "Facebook SDK beta2" },
        { "agent.logEvent('e', 1, {}, 4)",
            "Error: js_pluginx_protocols_FacebookAgent_logEvent : wrong number of "
            "arguments" },
        { "agent.logEvent('e', 1, 5)",
            "Error: js_pluginx_protocols_FacebookAgent_logEvent : wrong number of "
            "arguments" },
        { "agent.logPurchase({}, 'EUR')",
            "Error: js_pluginx_protocols_FacebookAgent_logPurchase : wrong number "
            "of arguments" },
        { "agent.canPresentDialog(1)",
            "Error: js_pluginx_protocols_FacebookAgent_canPresentDialogWithParams : Error processing arguments" },
        { "plugin.FacebookAgent.getInstance(0)",
            "Error: js_pluginx_protocols_FacebookAgent_getInstance : wrong number of arguments" },
    };
    for (const Answer& a : answers)
        EXPECT_EQ(run(a.script), a.answer) << a.script;
}

} // namespace
