/*
 * Fills a process-wide launch configuration from "config.json". reset sets the defaults.
 * readConfigFile parses the file into the kept document and overwrites a default only with a
 * member of the right kind. The helpers check kinds and, for the log, show what was found instead.
 */
#include "app/LaunchConfig.h"

#include "engine/base/DocumentDepth.h"
#include "engine/base/Log.h"
#include "engine/platform/files/FileUtils.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// "width" and "height" of config.json are unsigned integers; anything else
// (negative, fractional, text) does not count as present.
bool readUnsigned(const rapidjson::Value& object, const char* name, unsigned& out)
{
    const auto member = object.FindMember(name);
    // IsUint is false for negatives, for numbers written with a fraction or exponent and for
    // integers beyond unsigned's range, so these read as absent.
    if (member == object.MemberEnd() || !member->value.IsUint())
        return false;
    out = member->value.GetUint();
    return true;
}

// What a JSON value is, for a log line: the value itself when it is short.
std::string describe(const rapidjson::Value& value)
{
    if (value.IsNull())
        return "null";
    if (value.IsBool())
        return value.GetBool() ? "true" : "false";
    if (value.IsString()) {
        // A 50-byte string is logged as its first 40 bytes followed by "...".
        constexpr size_t kShown = 40;
        const std::string text(value.GetString(), std::min<size_t>(value.GetStringLength(), kShown));
        return "the string \"" + text + (value.GetStringLength() > kShown ? "...\"" : "\"");
    }
    if (value.IsNumber()) {
        char number[32];
        // %.15g drops trailing zeros and switches to an exponent for large values: 3.5 prints as
        // "3.5", 1e20 as "1e+20".
        std::snprintf(number, sizeof number, "%.15g", value.GetDouble());
        return std::string("the number ") + number;
    }
    // Null, bool, string and number are handled above, so only an array or an object is left.
    return value.IsArray() ? "an array" : "an object";
}

// Logs that the member `key` of "init_cfg" is there but is not of the kind
// the launch reads; the launch then ignores it.
void warnOfKind(
    const rapidjson::Value& cfg, const char* key, bool (rapidjson::Value::*isKind)() const, const char* kind)
{
    const auto member = cfg.FindMember(key);
    // An absent member is not warned about; only one present with the wrong kind is.
    if (member != cfg.MemberEnd() && !(member->value.*isKind)())
        calyx::logMessage("config.json: \"init_cfg\".\"%s\" should be %s, found %s; ignored", key, kind,
            describe(member->value).c_str());
}

} // namespace

LaunchConfig* LaunchConfig::getInstance()
{
    // The object is created on the first call; the pointer is never deleted.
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
    _configuredSize = calyx::Size(0, 0);
    _viewName = "HelloJavascript";
    _entryFile = "main.js";
    _isLandscape = true;
    _isRead = false;
    // Clears anything a previous read left, so lookups in the document find nothing until the next
    // read.
    _docRootjson.SetObject();
}

void LaunchConfig::readConfigFile()
{
    // Marked read even when the file turns out missing or unusable.
    _isRead = true;
    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    const std::string path = files->fullPathForFilename("config.json");
    const std::string text = files->getStringFromFile(path);
    // A missing or empty file keeps the defaults without a log line.
    if (text.empty())
        return;

    std::string reason;
    if (!calyx::parseJsonDocument(_docRootjson, text.c_str(), text.size(), &reason)) {
        calyx::logMessage("config.json is not valid JSON (%s); the launch defaults stay", reason.c_str());
        // A failed parse can leave the document partly filled; resetting it to an empty object
        // keeps later lookups from seeing that.
        _docRootjson.SetObject();
        return;
    }
    // Valid JSON that is not an object, such as an array, keeps the defaults silently.
    if (!_docRootjson.IsObject())
        return;

    const auto initCfg = _docRootjson.FindMember("init_cfg");
    if (initCfg != _docRootjson.MemberEnd() && !initCfg->value.IsObject())
        calyx::logMessage(
            "config.json: \"init_cfg\" should be an object, found %s; ignored", describe(initCfg->value).c_str());
    if (initCfg != _docRootjson.MemberEnd() && initCfg->value.IsObject()) {
        const rapidjson::Value& cfg = initCfg->value;
        warnOfKind(cfg, "width", &rapidjson::Value::IsUint, "a whole number of pixels");
        warnOfKind(cfg, "height", &rapidjson::Value::IsUint, "a whole number of pixels");
        warnOfKind(cfg, "name", &rapidjson::Value::IsString, "a string");
        warnOfKind(cfg, "isLandscape", &rapidjson::Value::IsBool, "true or false");
        warnOfKind(cfg, "entry", &rapidjson::Value::IsString, "a string");
        unsigned width = 0;
        unsigned height = 0;
        const bool hasWidth = readUnsigned(cfg, "width", width);
        const bool hasHeight = readUnsigned(cfg, "height", height);
        // Both sides are needed. For width 640 and height 960, the configured size stays 640x960
        // and the initial view size is turned to 960x640.
        if (hasWidth && hasHeight) {
            _configuredSize = calyx::Size(static_cast<float>(width), static_cast<float>(height));
            _initViewSize = _configuredSize;
            if (_initViewSize.height > _initViewSize.width)
                std::swap(_initViewSize.width, _initViewSize.height);
        } else if (hasWidth != hasHeight) {
            calyx::logMessage("config.json: \"init_cfg\" has a %s but no %s; the size is ignored",
                hasWidth ? "width" : "height", hasWidth ? "height" : "width");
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
            // Entries that are not objects, or that lack a string title or an unsigned width or
            // height, are skipped without a log line.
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
            // Clamped to the largest int so the cast stays positive: a width of 3000000000 is
            // stored as 2147483647.
            entry.width = static_cast<int>(width > 2147483647u ? 2147483647u : width);
            entry.height = static_cast<int>(height > 2147483647u ? 2147483647u : height);
            _screenSizeArray.push_back(std::move(entry));
        }
    }
}
