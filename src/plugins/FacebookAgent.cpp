/*
 * Puts the user and share plug-ins behind one shared FacebookAgent. Constructing it asks the
 * shared AgentManager to load UserFacebook and ShareFacebook. Each call then fetches the plug-in
 * from that manager, does nothing (or answers false or an empty string) when it is missing, and
 * otherwise calls a named plug-in function with PluginParam arguments built on the stack. Graph
 * API callbacks are kept in a list, the plug-in is given each one's index, and getApiCallback
 * returns the callback stored at an index.
 */
#include "plugins/FacebookAgent.h"

#include "plugins/AgentManager.h"
#include "plugins/ProtocolShare.h"
#include "plugins/ProtocolUser.h"
#include "plugins/ServiceLifetime.h"

namespace calyx::plugin {

namespace {
FacebookAgent* sharedAgent = nullptr;
}

FacebookAgent* FacebookAgent::getInstance()
{
    if (!sharedAgent)
        sharedAgent = new FacebookAgent();
    return sharedAgent;
}

void FacebookAgent::destroyInstance()
{
    FacebookAgent* agent = sharedAgent;
    sharedAgent = nullptr;
    delete agent;
}

FacebookAgent::FacebookAgent()
    : _agentManager(AgentManager::getInstance())
{
    // The result of init is ignored, so a class that fails to load leaves its pointer null and the
    // matching calls below do nothing.
    std::map<std::string, std::string> conf { { "PluginUser", "UserFacebook" }, { "PluginShare", "ShareFacebook" } };
    _agentManager->init(conf);
}

// Destroying the shared AgentManager unloads every plug-in it holds, including kinds that other
// code loaded through it.
FacebookAgent::~FacebookAgent()
{
    notifyServiceDestroyed(this);
    _requestCallbacks.clear();
    AgentManager::destroyInstance();
}

// This overload hands the callback straight to login. The permissions overload sets it as the
// plug-in's callback and then calls by name.
void FacebookAgent::login(FBCallback cb)
{
    if (ProtocolUser* user = AgentManager::getInstance()->getUserPlugin())
        user->login(cb);
}

void FacebookAgent::login(std::string& permissions, FBCallback cb)
{
    ProtocolUser* user = AgentManager::getInstance()->getUserPlugin();
    if (!user)
        return;
    user->setCallback(cb);
    // The parameter lives on the stack, so its address in the vector is valid only for the
    // duration of this call.
    PluginParam param(permissions.c_str());
    user->callFuncWithParam("loginWithPermission", std::vector<PluginParam*> { &param });
}

void FacebookAgent::logout()
{
    if (ProtocolUser* user = AgentManager::getInstance()->getUserPlugin())
        user->logout();
}

bool FacebookAgent::isLoggedIn()
{
    ProtocolUser* user = AgentManager::getInstance()->getUserPlugin();
    return user && user->isLoggedIn();
}

std::string FacebookAgent::getAccessToken()
{
    ProtocolUser* user = AgentManager::getInstance()->getUserPlugin();
    // Answers an empty string when there is no user plug-in.
    return user ? user->callStringFuncWithParam("getAccessToken", std::vector<PluginParam*> {}) : "";
}

std::string FacebookAgent::getUserID()
{
    ProtocolUser* user = AgentManager::getInstance()->getUserPlugin();
    return user ? user->callStringFuncWithParam("getUserID", std::vector<PluginParam*> {}) : "";
}

void FacebookAgent::dialog(FBInfo& info, FBCallback cb)
{
    ProtocolShare* share = AgentManager::getInstance()->getSharePlugin();
    if (!share)
        return;
    share->setCallback(cb);
    PluginParam param(info);
    share->callFuncWithParam("dialog", std::vector<PluginParam*> { &param });
}

bool FacebookAgent::canPresentDialogWithParams(FBInfo& info)
{
    ProtocolShare* share = AgentManager::getInstance()->getSharePlugin();
    if (!share)
        return false;
    PluginParam param(info);
    return share->callBoolFuncWithParam("canPresentDialogWithParams", std::vector<PluginParam*> { &param });
}

void FacebookAgent::appRequest(FBInfo& info, FBCallback cb)
{
    ProtocolShare* share = AgentManager::getInstance()->getSharePlugin();
    if (!share)
        return;
    share->setCallback(cb);
    PluginParam param(info);
    share->callFuncWithParam("appRequest", std::vector<PluginParam*> { &param });
}

void FacebookAgent::api(std::string& path, int method, FBInfo& params, FBCallback cb)
{
    ProtocolUser* user = AgentManager::getInstance()->getUserPlugin();
    if (!user)
        return;
    // The index sent is the position just pushed: the first request gets 0, the third gets 2.
    // Entries are cleared only by the destructor.
    _requestCallbacks.push_back(cb);
    PluginParam pathParam(path.c_str());
    PluginParam methodParam(method);
    PluginParam paramsParam(params);
    PluginParam indexParam(static_cast<int>(_requestCallbacks.size()) - 1);
    user->callFuncWithParam("api", std::vector<PluginParam*> { &pathParam, &methodParam, &paramsParam, &indexParam });
}

FacebookAgent::FBCallback FacebookAgent::getApiCallback(int index) const
{
    // A negative or out-of-range index returns an empty function.
    if (index < 0 || static_cast<size_t>(index) >= _requestCallbacks.size())
        return {};
    return _requestCallbacks[static_cast<size_t>(index)];
}

void FacebookAgent::activateApp()
{
    if (ProtocolUser* user = AgentManager::getInstance()->getUserPlugin())
        user->callFuncWithParam("activateApp", std::vector<PluginParam*> {});
}

namespace {
// Without a user plug-in the call is dropped silently.
void callUser(AgentManager* manager, const char* name, std::vector<PluginParam*> params)
{
    if (ProtocolUser* user = manager->getUserPlugin())
        user->callFuncWithParam(name, params);
}
} // namespace

void FacebookAgent::logEvent(std::string& eventName)
{
    PluginParam name(eventName.c_str());
    callUser(AgentManager::getInstance(), "logEventWithName", { &name });
}

void FacebookAgent::logEvent(std::string& eventName, float valueToSum)
{
    PluginParam name(eventName.c_str());
    PluginParam value(valueToSum);
    callUser(AgentManager::getInstance(), "logEvent", { &name, &value });
}

void FacebookAgent::logEvent(std::string& eventName, FBInfo& parameters)
{
    PluginParam name(eventName.c_str());
    PluginParam map(parameters);
    callUser(AgentManager::getInstance(), "logEvent", { &name, &map });
}

void FacebookAgent::logEvent(std::string& eventName, float valueToSum, FBInfo& parameters)
{
    PluginParam name(eventName.c_str());
    PluginParam value(valueToSum);
    PluginParam map(parameters);
    callUser(AgentManager::getInstance(), "logEvent", { &name, &value, &map });
}

void FacebookAgent::logPurchase(float mount, std::string& currency)
{
    PluginParam amount(mount);
    PluginParam unit(currency.c_str());
    callUser(AgentManager::getInstance(), "logPurchase", { &amount, &unit });
}

void FacebookAgent::logPurchase(float mount, std::string& currency, FBInfo& params)
{
    PluginParam amount(mount);
    PluginParam unit(currency.c_str());
    PluginParam map(params);
    callUser(AgentManager::getInstance(), "logPurchase", { &amount, &unit, &map });
}

} // namespace calyx::plugin
