#pragma once

// The analytics plug-in: sessions, events, missions, player level, item and
// virtual-currency reports to the game-analytics service. Reports nothing
// back. Trace lines only in debug mode.

#include "plugins/PlatformRuntime.h"

namespace calyx::plugin {

class AnalyticsTalkingGame : public PlatformObject {
public:
    AnalyticsTalkingGame();

private:
    void trace(const char* text) const;
    void method(const std::string& selector, const char* traceText, std::function<void(const PlatformArgs&)> body);

    bool _debug = false;
    std::string _account; // the device's account id, once a session started
};

} // namespace calyx::plugin
