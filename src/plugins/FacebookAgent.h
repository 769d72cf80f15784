#pragma once

// A front over the two plug-ins of a social-network SDK: a user plug-in
// "UserFacebook" and a share plug-in "ShareFacebook", loaded through the
// agent manager. Without those classes every operation does nothing.

#include "plugins/PluginParam.h"

#include <map>
#include <string>
#include <vector>

namespace calyx::plugin {

class AgentManager;

class FacebookAgent {
public:
    using FBInfo = std::map<std::string, std::string>;
    using FBCallback = ProtocolCallback;

    enum class HttpMethod { Get = 0, Post, Delete };

    static FacebookAgent* getInstance();
    static void destroyInstance();

    void login(FBCallback cb);
    void login(std::string& permissions, FBCallback cb);
    void logout();
    bool isLoggedIn();
    std::string getAccessToken();
    std::string getUserID();

    void dialog(FBInfo& info, FBCallback cb);
    bool canPresentDialogWithParams(FBInfo& info);
    void appRequest(FBInfo& info, FBCallback cb);
    // The request's index (handed back with its result) is its position in
    // the request list; entries stay for the agent's lifetime.
    void api(std::string& path, int method, FBInfo& params, FBCallback cb);
    // A copy of the request callback at index; empty when out of range.
    FBCallback getApiCallback(int index) const;

    void activateApp();
    void logEvent(std::string& eventName);
    void logEvent(std::string& eventName, float valueToSum);
    void logEvent(std::string& eventName, FBInfo& parameters);
    void logEvent(std::string& eventName, float valueToSum, FBInfo& parameters);
    void logPurchase(float mount, std::string& currency);
    void logPurchase(float mount, std::string& currency, FBInfo& params);

    std::string getSDKVersion() const { return "Facebook SDK beta2"; }

private:
    FacebookAgent();
    ~FacebookAgent();

    // The shared agent manager when the agent was made; operations ask for
    // the current one, which outlives a destroyed and remade manager.
    AgentManager* _agentManager = nullptr;
    std::vector<FBCallback> _requestCallbacks;
};

} // namespace calyx::plugin
