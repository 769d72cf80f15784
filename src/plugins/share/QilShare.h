#pragma once

// The share plug-in: a message ("msg"), an image file ("imgPath") and a link
// ("url") into the host's share sheet, which never offers printing, copying,
// assigning to a contact or saving to the camera roll. Reports no result.

#include "plugins/PlatformRuntime.h"

namespace calyx::plugin {

class QilShare : public PlatformObject {
public:
    QilShare();

    static const std::vector<std::string>& excludedActivityTypes();
    void share(const PlatformValue& info);

private:
    bool _isDebugMode = false;
};

} // namespace calyx::plugin
