/*
 * Keeps one plug-in front per class name. The factory creates it on the first load, and an unload
 * destroys it while the name stays mapped to null. destroy removes the plug-in from the agent
 * manager before deleting it; end tears down the manager and then the factory.
 */
#include "plugins/PluginManager.h"

#include "plugins/AgentManager.h"
#include "plugins/PluginFactory.h"
#include "plugins/PluginProtocol.h"
#include "plugins/ServiceLifetime.h"

namespace calyx::plugin {

namespace {
PluginManager* sharedManager = nullptr;

void destroy(PluginProtocol*& plugin)
{
    // The agent manager may hold it too: it must not keep a dangling pointer.
    AgentManager::forgetPlugin(plugin);
    // The map entry is nulled before the delete, so loadPlugin later sees an empty slot and
    // creates the plug-in anew.
    PluginProtocol* doomed = plugin;
    plugin = nullptr;
    delete doomed;
}
} // namespace

PluginManager::~PluginManager()
{
    notifyServiceDestroyed(this);
    for (auto& [name, plugin] : _pluginsMap)
        if (plugin)
            destroy(plugin);
    _pluginsMap.clear();
}

PluginManager* PluginManager::getInstance()
{
    if (!sharedManager)
        sharedManager = new PluginManager();
    return sharedManager;
}

void PluginManager::end()
{
    // Cleared before the delete, so no getInstance call made during teardown hands out the manager
    // being destroyed.
    PluginManager* manager = sharedManager;
    sharedManager = nullptr;
    delete manager;
    PluginFactory::purgeFactory();
}

PluginProtocol* PluginManager::loadPlugin(const char* name)
{
    if (!name || !*name)
        return nullptr;
    // operator[] inserts a null entry for a new name; if creation fails it stays null and the next
    // load tries again.
    PluginProtocol*& entry = _pluginsMap[name];
    if (!entry)
        entry = PluginFactory::getInstance()->createPlugin(name);
    return entry;
}

void PluginManager::unloadPlugin(const char* name)
{
    if (!name || !*name)
        return;
    auto it = _pluginsMap.find(name);
    if (it != _pluginsMap.end() && it->second)
        destroy(it->second);
}

bool PluginManager::unloadPluginObject(PluginProtocol* plugin)
{
    if (!plugin)
        return false;
    for (auto& [name, held] : _pluginsMap) {
        if (held == plugin) {
            destroy(held);
            return true;
        }
    }
    return false;
}

} // namespace calyx::plugin
