/*
 * Registers platform-callable methods on a PlatformObject and turns a share request into a "share"
 * HostPresentation on the current root controller. share() reads the msg, imgPath and url keys and
 * adds each one present as an item prefixed with "text:", "image:" or "url:". An image that fails
 * to load, or a url that is not a link, is logged and left out. Without a root controller nothing
 * is presented.
 */
#include "plugins/share/QilShare.h"

#include "engine/platform/device/DeviceProfile.h"
#include "engine/rendering/Image.h"
#include "plugins/ProtocolAds.h"
#include "plugins/services/HostUI.h"

#include <filesystem>

namespace calyx::plugin {

namespace {
// A link the share sheet can carry: a scheme, then something after it.
bool isLink(const std::string& text)
{
    const size_t colon = text.find(':');
    // Needs a non-empty scheme before the first colon and at least one character after it: "a:"
    // and ":x" fail, "mailto:x" passes.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != '+' && text[i] != '-' && text[i] != '.')
            return false;
    return text.find_first_of(" \t\n") == std::string::npos;
}

bool isLoadableImage(const std::string& path)
{
    std::error_code error;
    // The error_code overload does not throw, so a missing or unreadable path simply answers
    // false.
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return false;
    // The image is decoded in full only to test it, then released; only the success flag is kept.
    auto* image = new Image();
    const bool ok = image->initWithImageFile(path);
    image->release();
    return ok;
}
} // namespace

const std::vector<std::string>& QilShare::excludedActivityTypes()
{
    static const std::vector<std::string> types { "com.apple.UIKit.activity.Print",
        "com.apple.UIKit.activity.CopyToPasteboard", "com.apple.UIKit.activity.AssignToContact",
        "com.apple.UIKit.activity.SaveToCameraRoll" };
    return types;
}

QilShare::QilShare()
{
    // Accepted and ignored; it answers an empty value.
    defineMethod("configDeveloperInfo:", [](const PlatformArgs&) { return PlatformValue(); });
    defineMethod("share:", [this](const PlatformArgs& a) {
        share(a[0]);
        return PlatformValue();
    });
    defineMethod("setDebugMode:", [this](const PlatformArgs& a) {
        _isDebugMode = a[0].boolValue();
        return PlatformValue();
    });
    defineMethod(
        "getSDKVersion", [](const PlatformArgs&) { return PlatformValue::fromString("QilShare no version info"); });
    defineMethod("getPluginVersion", [](const PlatformArgs&) { return PlatformValue::fromString("0.2.0"); });
}

void QilShare::share(const PlatformValue& info)
{
    HostPresentation sheet;
    sheet.kind = "share";
    const PlatformValue message = info.valueForKey("msg");
    // The message is added without any check, even when it is empty.
    if (!message.isNil())
        sheet.items.push_back("text:" + message.text());
    const PlatformValue image = info.valueForKey("imgPath");
    if (!image.isNil()) {
        if (isLoadableImage(image.text()))
            sheet.items.push_back("image:" + image.text());
        else
            platformLog("QilShare: the image %s cannot be loaded and is not shared", image.text().c_str());
    }
    const PlatformValue url = info.valueForKey("url");
    if (!url.isNil()) {
        if (isLink(url.text()))
            sheet.items.push_back("url:" + url.text());
        else
            platformLog("QilShare: '%s' is not a link and is not shared", url.text().c_str());
    }
    HostViewController* controller = AdsWrapper::getCurrentRootViewController();
    if (!controller)
        return;
    // When the device profile's system version is 8.0 or above, the sheet names the root view as
    // its source; below that, sourceView stays empty.
    if (platform::deviceProfile().systemVersion >= 8.0f)
        sheet.sourceView = "root";
    sheet.excludedActivities = excludedActivityTypes();
    // The empty onFinish means finishing the sheet reports nothing back.
    sheet.onFinish = [](bool, const std::string&) {};
    controller->presentViewController(std::move(sheet));
}

} // namespace calyx::plugin
