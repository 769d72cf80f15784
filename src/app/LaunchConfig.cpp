#include "app/LaunchConfig.h"

#include "engine/base/DocumentDepth.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

#include <utility>

namespace {

// "width" and "height" of config.json are unsigned integers; anything else
// (negative, fractional, text) does not count as present.
bool readUnsigned(const rapidjson::Value& object, const char* name, unsigned& out)
{
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsUint())
        return false;
    out = member->value.GetUint();
    return true;
}

} // namespace

LaunchConfig* LaunchConfig::getInstance()
{
    static LaunchConfig* instance = new LaunchConfig();
    return instance;
}

LaunchConfig::LaunchConfig()
{
    reset();
}

void LaunchConfig::reset()
{
    _screenSizeArray.clear();
    _initViewSize = calyx::Size(960, 640);
    _viewName = "HelloJavascript";
    _entryFile = "main.js";
    _isLandscape = true;
    _isRead = false;
    _docRootjson.SetObject();
}

void LaunchConfig::readConfigFile()
{
    _isRead = true;
    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    const std::string path = files->fullPathForFilename("config.json");
    const std::string text = files->getStringFromFile(path);
    if (text.empty())
        return;

    std::string reason;
    if (!calyx::parseJsonDocument(_docRootjson, text.c_str(), text.size(), &reason)) {
        calyx::logMessage("config.json is not valid JSON (%s); the launch defaults stay", reason.c_str());
        _docRootjson.SetObject();
        return;
    }
    if (!_docRootjson.IsObject())
        return;

    const auto initCfg = _docRootjson.FindMember("init_cfg");
    if (initCfg != _docRootjson.MemberEnd() && initCfg->value.IsObject()) {
        const rapidjson::Value& cfg = initCfg->value;
        unsigned width = 0;
        unsigned height = 0;
        if (readUnsigned(cfg, "width", width) && readUnsigned(cfg, "height", height)) {
            _initViewSize.width = static_cast<float>(width);
            _initViewSize.height = static_cast<float>(height);
            if (_initViewSize.height > _initViewSize.width)
                std::swap(_initViewSize.width, _initViewSize.height);
        }
        const auto name = cfg.FindMember("name");
        if (name != cfg.MemberEnd() && name->value.IsString())
            _viewName.assign(name->value.GetString(), name->value.GetStringLength());
        const auto landscape = cfg.FindMember("isLandscape");
        if (landscape != cfg.MemberEnd() && landscape->value.IsBool())
            _isLandscape = landscape->value.GetBool();
        const auto entry = cfg.FindMember("entry");
        if (entry != cfg.MemberEnd() && entry->value.IsString())
            _entryFile.assign(entry->value.GetString(), entry->value.GetStringLength());
    }

    const auto sizes = _docRootjson.FindMember("simulator_screen_size");
    if (sizes != _docRootjson.MemberEnd() && sizes->value.IsArray()) {
        for (const rapidjson::Value& item : sizes->value.GetArray()) {
            if (!item.IsObject())
                continue;
            const auto title = item.FindMember("title");
            unsigned width = 0;
            unsigned height = 0;
            if (title == item.MemberEnd() || !title->value.IsString() || !readUnsigned(item, "width", width)
                || !readUnsigned(item, "height", height))
                continue;
            ScreenSizeEntry entry;
            entry.title.assign(title->value.GetString(), title->value.GetStringLength());
            entry.width = static_cast<int>(width > 2147483647u ? 2147483647u : width);
            entry.height = static_cast<int>(height > 2147483647u ? 2147483647u : height);
            _screenSizeArray.push_back(std::move(entry));
        }
    }
}
