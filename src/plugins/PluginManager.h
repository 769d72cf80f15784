#pragma once

#include <map>
#include <string>

namespace calyx::plugin {

class PluginProtocol;

// One loaded plug-in per class name, owned here. Main thread only.
class PluginManager {
public:
    virtual ~PluginManager();

    static PluginManager* getInstance();
    // Destroys the manager with every plug-in it holds, then the factory.
    static void end();

    // The plug-in of that name, created on the first load (and again after
    // an unload or a failed creation); null when it cannot be created.
    PluginProtocol* loadPlugin(const char* name);
    // Destroys the plug-in; the name stays with a null entry.
    void unloadPlugin(const char* name);
    // Destroys the plug-in held under any name as this object; false when
    // the manager holds no such object.
    bool unloadPluginObject(PluginProtocol* plugin);

private:
    PluginManager() = default;
    std::map<std::string, PluginProtocol*> _pluginsMap;
};

} // namespace calyx::plugin
