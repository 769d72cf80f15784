/*
 * Keeps the process's single AgentManager, which loads at most one plug-in per kind through
 * PluginManager and holds typed pointers to them. init walks a kind-to-class map, loads each class
 * and keeps it only if it implements that field's interface. purge and the destructor hand each
 * plug-in back to the plug-in manager. forgetPlugin lets the plug-in manager clear a pointer
 * before it destroys that plug-in.
 */
#include "plugins/AgentManager.h"

#include "plugins/PluginManager.h"
#include "plugins/ProtocolAds.h"
#include "plugins/ProtocolAnalytics.h"
#include "plugins/ProtocolShare.h"
#include "plugins/ProtocolSocial.h"
#include "plugins/ProtocolUser.h"
#include "plugins/ServiceLifetime.h"
#include "plugins/services/HostInfo.h"

namespace calyx::plugin {

namespace {
AgentManager* sharedAgentManager = nullptr;

// init relies on this order: index 0 to 4 map to user, share, social, ads and analytics.
const char* const kKindNames[] = { "PluginUser", "PluginShare", "PluginSocial", "PluginAds", "PluginAnalytics" };

// The cast answers null when the load failed or the plug-in implements another interface, and the
// field is overwritten either way.
template <class Front> void keep(Front*& field, PluginProtocol* loaded)
{
    field = dynamic_cast<Front*>(loaded);
}

// The field is cleared before unloading, so a forgetPlugin call made during the unload finds
// nothing left to clear.
template <class Front> void release(Front*& field)
{
    Front* plugin = field;
    field = nullptr;
    if (plugin)
        PluginManager::getInstance()->unloadPluginObject(plugin);
}
} // namespace

AgentManager::~AgentManager()
{
    notifyServiceDestroyed(this);
    purge();
}

AgentManager* AgentManager::getInstance()
{
    if (!sharedAgentManager)
        sharedAgentManager = new AgentManager();
    return sharedAgentManager;
}

// The shared pointer is cleared before the delete, so code run by the destructor does not reach
// the manager being torn down through it.
void AgentManager::destroyInstance()
{
    AgentManager* manager = sharedAgentManager;
    sharedAgentManager = nullptr;
    delete manager;
}

// Every field is compared, since the same object could be held under more than one kind.
void AgentManager::forgetPlugin(PluginProtocol* plugin)
{
    AgentManager* m = sharedAgentManager;
    if (!m || !plugin)
        return;
    if (m->_pUser == plugin)
        m->_pUser = nullptr;
    if (m->_pShare == plugin)
        m->_pShare = nullptr;
    if (m->_pSocial == plugin)
        m->_pSocial = nullptr;
    if (m->_pAds == plugin)
        m->_pAds = nullptr;
    if (m->_pAnalytics == plugin)
        m->_pAnalytics = nullptr;
}

// Kinds missing from Info.plist are left out. If none are present, the map is empty and init
// answers false.
bool AgentManager::initFromInfoPlist()
{
    std::map<std::string, std::string> conf;
    for (const char* kind : kKindNames)
        if (auto value = HostInfo::objectForInfoDictionaryKey(kind))
            conf[kind] = *value;
    return init(conf);
}

bool AgentManager::init(std::map<std::string, std::string>& conf)
{
    if (conf.empty())
        return false;
    for (const auto& [kind, className] : conf) {
        if (kind == kKindNames[0])
            keep(_pUser, PluginManager::getInstance()->loadPlugin(className.c_str()));
        else if (kind == kKindNames[1])
            keep(_pShare, PluginManager::getInstance()->loadPlugin(className.c_str()));
        else if (kind == kKindNames[2])
            keep(_pSocial, PluginManager::getInstance()->loadPlugin(className.c_str()));
        else if (kind == kKindNames[3])
            keep(_pAds, PluginManager::getInstance()->loadPlugin(className.c_str()));
        else if (kind == kKindNames[4])
            keep(_pAnalytics, PluginManager::getInstance()->loadPlugin(className.c_str()));
    }
    return true;
}

void AgentManager::purge()
{
    release(_pUser);
    release(_pShare);
    release(_pSocial);
    release(_pAds);
    release(_pAnalytics);
}

} // namespace calyx::plugin
