/*
 * Forwards share requests to the platform plug-in as one dictionary under the "InterfaceShare"
 * protocol and routes the plug-in's results back to engine code. A result arrives in
 * ShareWrapper::onShareResult, which finds the engine-side ProtocolShare for the platform object.
 * It hands the code and message to that front's listener or, failing that, to the callback stored
 * by the share overload that takes one. Nothing clears the stored callback, so it serves later
 * results until it is replaced.
 */
#include "plugins/ProtocolShare.h"

#include "plugins/PluginPlatformBridge.h"

namespace calyx::plugin {

namespace Bridge = PluginPlatformBridge;

ProtocolShare::~ProtocolShare() = default;

void ProtocolShare::configDeveloperInfo(const TShareDeveloperInfo& devInfo)
{
    if (devInfo.empty()) {
        Bridge::log("The developer info is empty for %s!", getPluginName());
        return;
    }
    Bridge::sendIfConforms(this, "InterfaceShare", "configDeveloperInfo:", { Bridge::stringMapToDictionary(devInfo) });
}

void ProtocolShare::share(const TShareInfo& info)
{
    if (info.empty()) {
        if (_listener)
            onShareResult(1, "Share info error");
        Bridge::log("The Share info of %s is empty!", getPluginName());
        return;
    }
    Bridge::sendIfConforms(this, "InterfaceShare", "share:", { Bridge::stringMapToDictionary(info) });
}

void ProtocolShare::share(const TShareInfo& info, const ProtocolCallback& callback)
{
    // Storing first means any result delivered from within share(info) already sees this callback.
    _callback = callback;
    share(info);
}

void ProtocolShare::onShareResult(int code, const char* message)
{
    if (_listener)
        _listener->onShareResult(code, message);
    else
        Bridge::log("Share result listener of %s is null!", getPluginName());
    // Logged whether or not a listener exists; a null message is printed as empty text.
    Bridge::log("Share result of %s is : %d(%s)", getPluginName(), code, message ? message : "");
}

namespace ShareWrapper {

void onShareResult(PlatformObject* plugin, int code, const std::string& message)
{
    auto* share = dynamic_cast<ProtocolShare*>(Bridge::getPluginForObject(plugin));
    if (!share) {
        Bridge::log("The share plugin %s has no engine-side object; its result is dropped",
            plugin ? plugin->className().c_str() : "(null)");
        return;
    }
    // The listener wins: when both are set, the stored callback is not called.
    if (ShareResultListener* listener = share->getResultListener()) {
        listener->onShareResult(code, message.c_str());
    } else if (ProtocolCallback callback = share->getCallback()) {
        std::string text = message;
        callback(code, text);
    } else {
        Bridge::log("Can't find the listener of plugin %s", share->getPluginName());
    }
}

} // namespace ShareWrapper

} // namespace calyx::plugin
