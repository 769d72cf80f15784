#pragma once

#include "common/QilRequest.h"
#include "engine/base/Ref.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace calyx {
class Node;
}

namespace calyx::common {

// The common library's front object: one instance, reached by scripts as
// qil.Common.getInstance() and by native code directly. It gathers small
// services: integer settings, opening URLs and store pages, server requests
// and image downloads, scrambled files, a snapshot with a banner, the app's
// configuration asked from the scripts, the sound switch and a cache reset.
// Main thread only.
class QilCommon : public Ref {
public:
    // The one instance, made on first use and never released.
    static QilCommon* getInstance();

    void saveInt(const std::string& key, int32_t value);
    // 0 for a key never saved.
    int32_t getInt(const std::string& key);

    // Asks the platform to open the URL.
    void openUrl(const std::string& url);
    // Opens the store's review page of the app; nothing for an empty id.
    void rateUs(const std::string& appId);
    // Opens the store's page of the app; true whether or not it opened.
    bool launchApp(const std::string& appId);
    // Always false: this platform cannot look at other apps.
    bool checkIsInstalled(const std::string& appId);

    // See QilRequest.
    void requestServer(
        const std::string& url, const std::string& body, int type, const QilCallback& callback, bool sign);
    void downloadImage(const std::string& url, const std::string& fileName, const QilCallback& callback, bool force);

    // The scrambled files under the writable folder (ScrambledFile.h).
    void saveToFile(const char* data, const char* name, int32_t length);
    std::string loadFromFile(const char* name);

    // Asks for a capture of the next frame into writable path + fileName,
    // with the banner "res/game_banner_cn.png" (Chinese) or
    // "res/game_banner_en.png" (any other language), when it exists, centred
    // at the bottom of `node`. The banner stays and the node's anchor point is
    // (0, 0) until the capture has been taken; then both are restored.
    // Answers writable path + fileName at once. A null node answers the path
    // and captures nothing; a name that leaves the writable folder
    // (isWritableName) answers the empty text and captures nothing.
    std::string saveImage(Node* node, const std::string& fileName);

    // The app's configuration from the scripts' qil.getConfig: kind 0
    // "AppName", 1 "AppAlias", 2 "AppDefaultClass", any other kind the empty
    // key. Empty when there is no script host, no qil.getConfig, or the call
    // fails.
    std::string getConfig(int kind);

    // The sound switch, off at first; the builder's sound-effect action plays
    // only while it is on.
    void setSoundEnabled(bool enabled) { _soundEnabled = enabled; }
    bool isSoundEnabled() const { return _soundEnabled; }

    // Forgets cached file data and the sprite frames, which are read again
    // from their sheets on next use.
    void reloadCache();

    // Installs a downloaded package waiting for the recorded version
    // (QilResUpdate::checkLocalUpdate).
    bool checkLocalUpdate();

    // "CFBundleVersion" of the bundle's "Info.plist"; empty when there is
    // none.
    std::string getAppVersion();

    // Calls qil[name](args...) with the texts as script strings. False (and
    // *result untouched) when there is no script host, no global "qil", no
    // such function, or the call throws (the error is logged).
    bool callScriptFunction(std::string* result, const char* name, const std::vector<std::string>& args);

    // How callScriptFunction reaches the game's scripts, with its contract.
    // The library knows no script engine: the script object "qil" installs
    // the caller when it registers; until then every call answers false.
    using ScriptCaller
        = std::function<bool(std::string* result, const char* name, const std::vector<std::string>& args)>;
    static void setScriptCaller(ScriptCaller caller);

private:
    QilCommon() = default;
    bool _soundEnabled = false;
};

// The platform half of the common library: URLs through the application's
// URL handler, the bundle's version.
namespace CommonPlatForm {
// The store's web host in the store URLs.
inline constexpr const char* kStoreHost = "itunes.apple.com";
void openURL(const std::string& url);
void rateUs(const std::string& appId);
bool launchApp(const std::string& appId);
bool checkIsInstalled(const std::string& appId);
std::string getAppVersion();
// A value of the bundle's "Info.plist" as text; empty when the file or the
// key is missing. Read from the bundle folder itself, never from "update/".
std::string bundleInfoValue(const std::string& key);
} // namespace CommonPlatForm

} // namespace calyx::common
