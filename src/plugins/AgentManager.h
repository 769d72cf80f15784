#pragma once

#include <map>
#include <string>

namespace calyx::plugin {

class PluginProtocol;
class ProtocolUser;
class ProtocolShare;
class ProtocolSocial;
class ProtocolAds;
class ProtocolAnalytics;

// At most one plug-in per kind, loaded through the plug-in manager (which
// owns them) from a map of kind names ("PluginUser", "PluginShare",
// "PluginSocial", "PluginAds", "PluginAnalytics") to class names.
class AgentManager {
public:
    virtual ~AgentManager();

    // Created on first use with every kind empty.
    static AgentManager* getInstance();
    // Deletes the shared manager (purging its plug-ins).
    static void destroyInstance();
    // Clears every field of the shared manager that points at plugin (the
    // plug-in manager calls this before it destroys a plug-in).
    static void forgetPlugin(PluginProtocol* plugin);

    // Reads the kind names from the app's Info.plist, then init.
    virtual bool initFromInfoPlist();
    // False for an empty map; otherwise loads each known kind (a plug-in of
    // another kind leaves the field null), ignores other keys, answers true.
    virtual bool init(std::map<std::string, std::string>& conf);
    // Unloads every held plug-in through the plug-in manager.
    virtual void purge();

    ProtocolUser* getUserPlugin() const { return _pUser; }
    ProtocolShare* getSharePlugin() const { return _pShare; }
    ProtocolSocial* getSocialPlugin() const { return _pSocial; }
    ProtocolAds* getAdsPlugin() const { return _pAds; }
    ProtocolAnalytics* getAnalyticsPlugin() const { return _pAnalytics; }

private:
    AgentManager() = default;

    ProtocolUser* _pUser = nullptr;
    ProtocolShare* _pShare = nullptr;
    ProtocolSocial* _pSocial = nullptr;
    ProtocolAds* _pAds = nullptr;
    ProtocolAnalytics* _pAnalytics = nullptr;
};

} // namespace calyx::plugin
