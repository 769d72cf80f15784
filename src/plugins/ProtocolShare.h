#pragma once

#include "plugins/PluginProtocol.h"

#include <map>
#include <string>

namespace calyx::plugin {

class PlatformObject;

// Front of a share plug-in ("InterfaceShare"). Results come back through
// ShareWrapper.
class ProtocolShare : public PluginProtocol {
public:
    using TShareDeveloperInfo = std::map<std::string, std::string>;
    using TShareInfo = std::map<std::string, std::string>;

    ProtocolShare() = default;
    ~ProtocolShare() override;

    // An empty map logs a line and sends nothing.
    void configDeveloperInfo(const TShareDeveloperInfo& devInfo);
    // An empty map sends nothing: the listener (not a callback) hears code 1
    // "Share info error" first.
    void share(const TShareInfo& info);
    // Stores the callback, then as share(info).
    void share(const TShareInfo& info, const ProtocolCallback& callback);
    // To the listener (or a line saying there is none), then logged.
    void onShareResult(int code, const char* message);

    void setResultListener(ShareResultListener* listener) { _listener = listener; }
    ShareResultListener* getResultListener() const { return _listener; }
    void setCallback(const ProtocolCallback& callback) { _callback = callback; }
    ProtocolCallback getCallback() const { return _callback; }

private:
    ShareResultListener* _listener = nullptr;
    ProtocolCallback _callback;
};

namespace ShareWrapper {
// To the front's listener, else its callback, else a log line.
void onShareResult(PlatformObject* plugin, int code, const std::string& message);
} // namespace ShareWrapper

} // namespace calyx::plugin
