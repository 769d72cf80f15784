#pragma once

#include "plugins/PluginProtocol.h"

#include <map>
#include <string>

namespace calyx::plugin {

class PlatformObject;

// Front of an ads plug-in ("InterfaceAds"). Results come back through
// AdsWrapper.
class ProtocolAds : public PluginProtocol {
public:
    using AdsInfo = std::map<std::string, std::string>;

    ProtocolAds() = default;
    ~ProtocolAds() override;

    // An empty map logs a line and sends nothing.
    void configDeveloperInfo(const AdsInfo& devInfo);
    void showAds(const AdsInfo& info, int pos = 0);
    void hideAds(const AdsInfo& info);
    void queryPoints();
    void spendPoints(int points);

    void setAdsListener(AdsListener* listener) { _listener = listener; }
    AdsListener* getAdsListener() const { return _listener; }
    void setCallback(const ProtocolCallback& callback) { _callback = callback; }
    ProtocolCallback getCallback() const { return _callback; }

private:
    AdsListener* _listener = nullptr;
    ProtocolCallback _callback;
};

// The way back from ads plug-ins, and the layout services they use.
namespace AdsWrapper {

    // To the front's listener, else its callback, else dropped. A plug-in
    // without an ads front logs a line.
    void onAdsResult(PlatformObject* plugin, int code, const std::string& message);
    // To the front's listener only.
    void onPlayerGetPoints(PlatformObject* plugin, int points, const std::string& message);

} // namespace AdsWrapper

} // namespace calyx::plugin
