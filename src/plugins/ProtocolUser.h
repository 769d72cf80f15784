#pragma once

#include "plugins/PluginProtocol.h"

#include <map>
#include <string>

namespace calyx::plugin {

class PlatformObject;

// Front of a user (account) plug-in ("InterfaceUser"). Results come back
// through UserWrapper.
class ProtocolUser : public PluginProtocol {
public:
    using TUserDeveloperInfo = std::map<std::string, std::string>;

    ProtocolUser() = default;
    ~ProtocolUser() override;

    void configDeveloperInfo(const TUserDeveloperInfo& devInfo);
    void login();
    void login(const ProtocolCallback& callback);
    void logout();
    void logout(const ProtocolCallback& callback);
    // Asks the method "isLoggedIn"; a plug-in offering only the protocol's
    // "isLogined" logs the missing-function line and answers false.
    bool isLoggedIn();
    std::string getSessionID();
    std::string getAccessToken();

    void setActionListener(UserActionListener* listener) { _listener = listener; }
    UserActionListener* getActionListener() const { return _listener; }
    void setCallback(const ProtocolCallback& callback) { _callback = callback; }
    ProtocolCallback getCallback() const { return _callback; }

private:
    UserActionListener* _listener = nullptr;
    ProtocolCallback _callback;
};

namespace UserWrapper {
// To the front's listener, else its callback, else a log line.
void onActionResult(PlatformObject* plugin, int code, const std::string& message);
// To the front's callback only, else a log line.
void onPermissionsResult(PlatformObject* plugin, int code, const std::string& message);
void onPermissionListResult(PlatformObject* plugin, int code, const std::string& message);
// To the social-network agent's request callback at that index.
void onGraphResult(PlatformObject* plugin, int code, const std::string& message, int callbackIndex);
} // namespace UserWrapper

} // namespace calyx::plugin
