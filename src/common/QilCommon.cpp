/*
 * Gathers small services behind the singleton QilCommon. Each member forwards to a platform helper
 * in CommonPlatForm, to UserDefault, to QilRequest, to the scrambled-file helpers, to
 * QilResUpdate, or to a script caller installed through setScriptCaller. Most calls are one line.
 * saveImage adds a banner and an anchor change to the node and undoes both in the capture callback
 * on a later frame.
 */
#include "common/QilCommon.h"

#include "common/QilResUpdate.h"
#include "common/ScrambledFile.h"
#include "common/WritableName.h"
#include "engine/base/Log.h"
#include "engine/core/view/Application.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/platform/files/UserDefault.h"
#include "engine/rendering/CaptureScreen.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"

#include <utility>

namespace calyx::common {

// --- the platform half --------------------------------------------------------

namespace CommonPlatForm {

void openURL(const std::string& url)
{
    Application* app = Application::getInstance();
    if (!app) {
        logMessage("CommonPlatForm: no application to open %s", url.c_str());
        return;
    }
    app->openURL(url);
}

void rateUs(const std::string& appId)
{
    // An empty id opens nothing.
    if (appId.empty())
        return;
    openURL(std::string("itms-apps://") + kStoreHost
        + "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=" + appId);
}

bool launchApp(const std::string& appId)
{
    openURL(std::string("itms-apps://") + kStoreHost + "/cn/app/id" + appId + "?mt=8");
    return true;
}

bool checkIsInstalled(const std::string&)
{
    return false;
}

std::string getAppVersion()
{
    return bundleInfoValue("CFBundleVersion");
}

std::string bundleInfoValue(const std::string& key)
{
    // The bundle root is joined to the file name with no separator, so it must end with one.
    const std::string& bundle = platform::storagePaths().bundleRoot;
    FileUtils* files = FileUtils::getInstance();
    const std::string path = bundle + "Info.plist";
    // No bundle root or no such file gives an empty string, as does a missing key below.
    if (bundle.empty() || !files->isFileExist(path))
        return "";
    const ValueMap info = files->getValueMapFromFile(path);
    const auto found = info.find(key);
    return found == info.end() ? std::string() : found->second.toString();
}

} // namespace CommonPlatForm

// --- the common object ----------------------------------------------------------

QilCommon* QilCommon::getInstance()
{
    // Made on first call and never deleted, so the same object serves every later call.
    static QilCommon* instance = new QilCommon();
    return instance;
}

void QilCommon::saveInt(const std::string& key, int32_t value)
{
    UserDefault::getInstance()->setIntForKey(key.c_str(), value);
}

int32_t QilCommon::getInt(const std::string& key)
{
    // A key never saved reads as 0.
    return UserDefault::getInstance()->getIntForKey(key.c_str(), 0);
}

void QilCommon::openUrl(const std::string& url)
{
    CommonPlatForm::openURL(url);
}

void QilCommon::rateUs(const std::string& appId)
{
    CommonPlatForm::rateUs(appId);
}

bool QilCommon::launchApp(const std::string& appId)
{
    return CommonPlatForm::launchApp(appId);
}

bool QilCommon::checkIsInstalled(const std::string& appId)
{
    return CommonPlatForm::checkIsInstalled(appId);
}

void QilCommon::requestServer(
    const std::string& url, const std::string& body, int type, const QilCallback& callback, bool sign)
{
    // The request takes the sign flag as the int 1 or 0.
    QilRequest::getInstance()->requestServer(url, body, type, callback, sign ? 1 : 0);
}

void QilCommon::downloadImage(
    const std::string& url, const std::string& fileName, const QilCallback& callback, bool force)
{
    QilRequest::getInstance()->downloadImage(url, fileName, callback, force);
}

void QilCommon::saveToFile(const char* data, const char* name, int32_t length)
{
    saveScrambledFile(data, name, length);
}

std::string QilCommon::loadFromFile(const char* name)
{
    return loadScrambledFile(name);
}

std::string QilCommon::saveImage(Node* node, const std::string& fileName)
{
    // The capture takes an absolute name as it is: only names inside the
    // writable folder are passed on.
    if (!isWritableName(fileName, "QilCommon::saveImage"))
        return "";
    // The path is returned at once, before the capture is written, and also when there is no node
    // and nothing is captured.
    const std::string path = FileUtils::getInstance()->getWritablePath() + fileName;
    if (!node) {
        logMessage("QilCommon::saveImage: no node to capture for %s", fileName.c_str());
        return path;
    }
    Application* app = Application::getInstance();
    // With no application the English banner is used.
    const bool chinese = app && app->getCurrentLanguage() == static_cast<int>(LanguageType::CHINESE);
    const std::string banner = std::string("res/game_banner") + (chinese ? "_cn" : "_en") + ".png";
    Sprite* bannerSprite = nullptr;
    if (FileUtils::getInstance()->isFileExist(banner)) {
        bannerSprite = Sprite::create(banner);
        if (bannerSprite) {
            // Centred horizontally on the node, half the banner's height above the node's origin.
            bannerSprite->setPosition(
                Vec2(node->getContentSize().width * 0.5f, bannerSprite->getContentSize().height * 0.5f));
            node->addChild(bannerSprite);
        }
    }
    const Vec2 anchor = node->getAnchorPoint();
    // Anchor (0, 0) puts the node's lower-left corner at its position for the capture; the old
    // anchor is kept for the callback.
    node->setAnchorPoint(Vec2(0, 0));
    // The capture is drawn with the next frame: the banner and the anchor
    // stay until then, so the picture shows them.
    node->retain();
    if (bannerSprite)
        bannerSprite->retain();
    utils::captureScreen(
        [node, bannerSprite, anchor](bool, const std::string&) {
            // Runs whatever the capture's result, so the node is always restored.
            node->setAnchorPoint(anchor);
            if (bannerSprite) {
                bannerSprite->removeFromParent();
                bannerSprite->release();
            }
            node->release();
        },
        fileName);
    return path;
}

std::string QilCommon::getConfig(int kind)
{
    static const char* const kKeys[] = { "AppName", "AppAlias", "AppDefaultClass" };
    // Kinds 0, 1 and 2 pick AppName, AppAlias and AppDefaultClass; any other kind passes an empty
    // key.
    const char* key = kind >= 0 && kind < 3 ? kKeys[kind] : "";
    std::string value;
    // A failed or missing script call gives an empty string, whatever `value` held.
    if (!callScriptFunction(&value, "getConfig", { key }))
        return "";
    return value;
}

void QilCommon::reloadCache()
{
    FileUtils::getInstance()->reloadFileDataCache();
    SpriteFrameCache::getInstance();
    // Dropping the shared sprite frame cache after refreshing file data makes later lookups go
    // through a new cache.
    SpriteFrameCache::destroyInstance();
}

bool QilCommon::checkLocalUpdate()
{
    return QilResUpdate::getInstance()->checkLocalUpdate();
}

std::string QilCommon::getAppVersion()
{
    return CommonPlatForm::getAppVersion();
}

namespace {

QilCommon::ScriptCaller& scriptCaller()
{
    // Empty until setScriptCaller installs one.
    static QilCommon::ScriptCaller caller;
    return caller;
}

} // namespace

void QilCommon::setScriptCaller(ScriptCaller caller)
{
    scriptCaller() = std::move(caller);
}

bool QilCommon::callScriptFunction(std::string* result, const char* name, const std::vector<std::string>& args)
{
    const ScriptCaller& caller = scriptCaller();
    // An empty caller makes every script call fail without touching `result`.
    return caller && caller(result, name, args);
}

} // namespace calyx::common
