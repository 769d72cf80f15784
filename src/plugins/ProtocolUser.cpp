/*
 * Drives an account plug-in under "InterfaceUser". Developer info goes as a dictionary, login and
 * logout go as parameterless calls, and the queries read a returned platform value. Results come
 * back through UserWrapper: action results go to the front's listener or stored callback, and
 * permission results go only to the stored callback. Graph results go to a request callback held
 * by FacebookAgent, looked up by callbackIndex.
 */
#include "plugins/ProtocolUser.h"

#include "plugins/FacebookAgent.h"
#include "plugins/PluginPlatformBridge.h"

namespace calyx::plugin {

namespace Bridge = PluginPlatformBridge;

ProtocolUser::~ProtocolUser() = default;

void ProtocolUser::configDeveloperInfo(const TUserDeveloperInfo& devInfo)
{
    if (devInfo.empty()) {
        Bridge::log("The developer info is empty for %s!", getPluginName());
        return;
    }
    Bridge::sendIfConforms(this, "InterfaceUser", "configDeveloperInfo:", { Bridge::stringMapToDictionary(devInfo) });
}

void ProtocolUser::login()
{
    Bridge::callWithoutParam(this, "login");
}

void ProtocolUser::login(const ProtocolCallback& callback)
{
    // Stored before login() so a result delivered from within the call already finds it; it also
    // stays stored for later results.
    _callback = callback;
    login();
}

void ProtocolUser::logout()
{
    Bridge::callWithoutParam(this, "logout");
}

void ProtocolUser::logout(const ProtocolCallback& callback)
{
    _callback = callback;
    logout();
}

bool ProtocolUser::isLoggedIn()
{
    // Only a nil return means false; any other returned value counts as logged in.
    return !Bridge::callReturningObject(this, "isLoggedIn").isNil();
}

std::string ProtocolUser::getSessionID()
{
    return Bridge::callReturningObject(this, "getSessionID").text();
}

std::string ProtocolUser::getAccessToken()
{
    return Bridge::callReturningObject(this, "getAccessToken").text();
}

namespace UserWrapper {

namespace {
// Shared lookup for the three front-based results; a null return has already been logged.
ProtocolUser* userFront(PlatformObject* plugin)
{
    auto* user = dynamic_cast<ProtocolUser*>(Bridge::getPluginForObject(plugin));
    if (!user)
        Bridge::log("The user plugin %s has no engine-side object; its result is dropped",
            plugin ? plugin->className().c_str() : "(null)");
    return user;
}

void toCallback(ProtocolUser* user, int code, const std::string& message)
{
    if (ProtocolCallback callback = user->getCallback()) {
        std::string text = message;
        callback(code, text);
    } else {
        Bridge::log("Can't find the listener of plugin %s", user->getPluginName());
    }
}
} // namespace

void onActionResult(PlatformObject* plugin, int code, const std::string& message)
{
    ProtocolUser* user = userFront(plugin);
    if (!user)
        return;
    // Only action results consult the listener, and the listener also receives the front itself.
    if (UserActionListener* listener = user->getActionListener())
        listener->onActionResult(user, code, message.c_str());
    else
        toCallback(user, code, message);
}

void onPermissionsResult(PlatformObject* plugin, int code, const std::string& message)
{
    if (ProtocolUser* user = userFront(plugin))
        toCallback(user, code, message);
}

void onPermissionListResult(PlatformObject* plugin, int code, const std::string& message)
{
    if (ProtocolUser* user = userFront(plugin))
        toCallback(user, code, message);
}

// The platform object is ignored: graph results are tied to an agent request, not to a user front.
void onGraphResult(PlatformObject*, int code, const std::string& message, int callbackIndex)
{
    FacebookAgent* agent = FacebookAgent::getInstance();
    // A missing agent and an unknown index both end in the same log line and no call.
    ProtocolCallback callback = agent ? agent->getApiCallback(callbackIndex) : ProtocolCallback();
    if (!callback) {
        Bridge::log("No request callback found for index %d", callbackIndex);
        return;
    }
    std::string text = message;
    callback(code, text);
}

} // namespace UserWrapper

} // namespace calyx::plugin
