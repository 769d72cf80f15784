#pragma once

namespace calyx::plugin {

class PluginProtocol;

// Creates plug-ins by class name, fronting each with the protocol class of
// the first protocol it conforms to (ads, analytics, share, social, user).
class PluginFactory {
public:
    virtual ~PluginFactory() = default;

    static PluginFactory* getInstance();
    static void purgeFactory();

    // A new front object registered with the bridge (the caller owns it), or
    // null with a log line when there is no such class or it conforms to none
    // of the protocols.
    PluginProtocol* createPlugin(const char* name);
};

} // namespace calyx::plugin
