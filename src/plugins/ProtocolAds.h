#pragma once

#include "plugins/PluginProtocol.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace calyx::plugin {

class PlatformObject;
struct HostView;
class HostViewController;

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

// Places the view on the root view: 1 top centre, 2 top left, 3 top
// right, 4 bottom centre, 5 bottom left, 6 bottom right, anything else
// centred; sizes swapped in landscape when requireRotation. Without a
// root view controller: a log line, nothing added.
void addAdView(const std::shared_ptr<HostView>& view, int pos);
HostViewController* getCurrentRootViewController();
// "DTPlatformVersion", else the first numeric piece of "DTSDKName".
std::optional<std::string> buildVersion();
bool wasBuiltForiOS8orLater();
bool requireRotation();

} // namespace AdsWrapper

} // namespace calyx::plugin
