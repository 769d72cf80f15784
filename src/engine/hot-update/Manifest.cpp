#include "engine/hot-update/Manifest.h"

#include "engine/base/DocumentDepth.h"
#include "engine/base/JsonText.h"
#include "engine/base/Log.h"
#include "engine/platform/files/AtomicFile.h"
#include "engine/platform/files/FileUtils.h"

#include <rapidjson/document.h>

#include <cctype>

namespace calyx::extension {

namespace {

const char* kindOf(const rapidjson::Value& value)
{
    switch (value.GetType()) {
    case rapidjson::kNullType:
        return "null";
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        return "a boolean";
    case rapidjson::kObjectType:
        return "an object";
    case rapidjson::kArrayType:
        return "an array";
    case rapidjson::kStringType:
        return "a string";
    case rapidjson::kNumberType:
        return "a number";
    }
    return "a value";
}

std::string textOf(const rapidjson::Value& value)
{
    return std::string(value.GetString(), value.GetStringLength());
}

// The member `name` of object: null when absent; logged and null when it is
// not of the kind `isKind` checks.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name,
    bool (rapidjson::Value::*isKind)() const, const char* kind, const std::string& where)
{
    auto found = object.FindMember(name);
    if (found == object.MemberEnd())
        return nullptr;
    if (!(found->value.*isKind)()) {
        logMessage("Manifest: %s\"%s\" is %s, not %s; ignored", where.c_str(), name, kindOf(found->value), kind);
        return nullptr;
    }
    return &found->value;
}

void readString(const rapidjson::Value& object, const char* name, std::string& out)
{
    if (const rapidjson::Value* value = member(object, name, &rapidjson::Value::IsString, "a string", ""))
        out = textOf(*value);
}

} // namespace

Manifest::Manifest(const std::string& url)
    : _json(std::make_unique<rapidjson::Document>())
{
    if (!url.empty())
        parse(url);
}

Manifest::~Manifest() = default;

void Manifest::parse(const std::string& url)
{
    read(url, true);
}

void Manifest::parseVersionFile(const std::string& url)
{
    read(url, false);
}

void Manifest::read(const std::string& url, bool whole)
{
    reset();
    // A fresh document: the old one's memory pool is let go with it.
    _json = std::make_unique<rapidjson::Document>();
    _assetJson.clear();

    // The file service is looked up at each use: it may have been replaced
    // since this manifest was made.
    FileUtils* files = FileUtils::getInstance();
    std::string text;
    bool tooLarge = false;
    if (files && files->isFileExist(url))
        text = files->getStringFromFileAtMost(url, kMaxFileBytes, &tooLarge);
    if (tooLarge)
        logMessage("Manifest: %s is larger than %ld bytes; not read", url.c_str(), kMaxFileBytes);
    if (text.empty())
        return;

    std::string reason;
    if (!parseJsonDocument(*_json, text.data(), text.size(), &reason)) {
        logMessage("Manifest: %s is not valid JSON (%s)", url.c_str(), reason.c_str());
        _json->SetNull();
        return;
    }
    if (!_json->IsObject()) {
        logMessage("Manifest: %s holds %s, not a JSON object", url.c_str(), kindOf(*_json));
        _json->SetNull();
        return;
    }
    size_t slash = url.find_last_of("/\\");
    if (slash != std::string::npos)
        _manifestRoot = url.substr(0, slash + 1);
    if (whole)
        loadManifest(*_json);
    else
        loadVersion(*_json);
}

void Manifest::reset()
{
    if (!_versionLoaded && !_loaded)
        return;
    _groups.clear();
    _groupVersions.clear();
    _remoteManifestUrl.clear();
    _remoteVersionUrl.clear();
    _version.clear();
    _engineVersion.clear();
    _versionLoaded = false;
    if (_loaded) {
        _assets.clear();
        _searchPaths.clear();
        _loaded = false;
    }
}

void Manifest::loadVersion(const rapidjson::Document& json)
{
    readString(json, "remoteManifestUrl", _remoteManifestUrl);
    readString(json, "remoteVersionUrl", _remoteVersionUrl);
    readString(json, "version", _version);
    if (const rapidjson::Value* groups = member(json, "groupVersions", &rapidjson::Value::IsObject, "an object", "")) {
        for (const auto& group : groups->GetObject()) {
            std::string name = textOf(group.name);
            std::string version = "0";
            if (group.value.IsString())
                version = textOf(group.value);
            else
                logMessage("Manifest: the version of group \"%s\" is %s, not a string; taken as \"0\"", name.c_str(),
                    kindOf(group.value));
            _groups.push_back(name);
            _groupVersions.emplace(name, version);
        }
    }
    readString(json, "engineVersion", _engineVersion);
    _versionLoaded = true;
}

void Manifest::loadManifest(rapidjson::Document& json)
{
    loadVersion(json);
    if (const rapidjson::Value* url = member(json, "packageUrl", &rapidjson::Value::IsString, "a string", "")) {
        _packageUrl = textOf(*url);
        if (_packageUrl.empty() || _packageUrl.back() != '/')
            _packageUrl += '/';
    }
    if (member(json, "assets", &rapidjson::Value::IsObject, "an object", "")) {
        for (auto& asset : json["assets"].GetObject()) {
            std::string key = textOf(asset.name);
            if (!asset.value.IsObject()) {
                logMessage("Manifest: asset \"%s\" is %s, not an object; ignored", key.c_str(), kindOf(asset.value));
                continue;
            }
            if (_assets.emplace(key, parseAsset(key, asset.value)).second)
                _assetJson.emplace(key, &asset.value);
        }
    }
    if (const rapidjson::Value* paths = member(json, "searchPaths", &rapidjson::Value::IsArray, "an array", "")) {
        for (const rapidjson::Value& path : paths->GetArray()) {
            if (path.IsString())
                _searchPaths.push_back(textOf(path));
            else
                logMessage("Manifest: a search path is %s, not a string; ignored", kindOf(path));
        }
    }
    _loaded = true;
}

Manifest::AssetRecord Manifest::parseAsset(const std::string& key, const rapidjson::Value& json) const
{
    AssetRecord record;
    const std::string where = "asset \"" + key + "\": ";
    if (const rapidjson::Value* md5 = member(json, "md5", &rapidjson::Value::IsString, "a string", where))
        record.md5 = textOf(*md5);
    if (const rapidjson::Value* path = member(json, "path", &rapidjson::Value::IsString, "a string", where))
        record.path = textOf(*path);
    else
        record.path = key;
    if (const rapidjson::Value* compressed = member(json, "compressed", &rapidjson::Value::IsBool, "a boolean", where))
        record.compressed = compressed->GetBool();
    if (const rapidjson::Value* state
        = member(json, "downloadState", &rapidjson::Value::IsInt, "a 32-bit integer", where)) {
        int value = state->GetInt();
        if (value >= static_cast<int>(AssetState::PENDING) && value <= static_cast<int>(AssetState::DONE))
            record.downloadState = value;
        else
            logMessage("Manifest: %s\"downloadState\" %d is no download state; taken as 0", where.c_str(), value);
    }
    return record;
}

bool Manifest::sameVersionAs(const Manifest* other) const
{
    if (!other)
        return false;
    if (_version != other->_version || _groups.size() != other->_groups.size())
        return false;
    for (size_t i = 0; i < _groups.size(); ++i) {
        const std::string& name = _groups[i];
        if (name != other->_groups[i])
            return false;
        auto mine = _groupVersions.find(name);
        auto theirs = other->_groupVersions.find(name);
        if (mine == _groupVersions.end() || theirs == other->_groupVersions.end() || mine->second != theirs->second)
            return false;
    }
    return true;
}

Manifest::DiffMap Manifest::genDiff(const Manifest* other) const
{
    DiffMap diff;
    if (!other)
        return diff;
    for (const auto& [key, asset] : _assets) {
        auto theirs = other->_assets.find(key);
        if (theirs == other->_assets.end())
            diff.emplace(key, AssetChange { asset, ChangeKind::GONE_ASSET });
        else if (theirs->second.md5 != asset.md5)
            diff.emplace(key, AssetChange { theirs->second, ChangeKind::CHANGED_ASSET });
    }
    for (const auto& [key, asset] : other->_assets) {
        if (_assets.find(key) == _assets.end())
            diff.emplace(key, AssetChange { asset, ChangeKind::NEW_ASSET });
    }
    return diff;
}

void Manifest::collectUnfinishedUnits(Downloader::DownloadUnits& units) const
{
    for (const auto& [key, asset] : _assets) {
        if (asset.downloadState == static_cast<int32_t>(AssetState::DONE))
            continue;
        if (!isSafeRelativePath(asset.path)) {
            logMessage(
                "Manifest: asset \"%s\" has the unsafe path \"%s\"; not downloaded", key.c_str(), asset.path.c_str());
            continue;
        }
        Downloader::DownloadUnit unit;
        unit.srcUrl = _packageUrl + asset.path;
        unit.storagePath = _manifestRoot + asset.path;
        unit.customId = key;
        unit.resumeDownload = asset.downloadState == static_cast<int32_t>(AssetState::IN_PROGRESS);
        units.emplace(key, std::move(unit));
    }
}

void Manifest::addSearchPathsToFront()
{
    FileUtils* files = FileUtils::getInstance();
    if (!files)
        return;
    std::vector<std::string> paths = files->getSearchPaths();
    paths.insert(paths.begin(), _manifestRoot);
    for (auto it = _searchPaths.rbegin(); it != _searchPaths.rend(); ++it) {
        std::string path = *it;
        if (!isSafeRelativePath(path)) {
            logMessage("Manifest: the unsafe search path \"%s\" is skipped", path.c_str());
            continue;
        }
        if (path.back() != '/')
            path += '/';
        paths.insert(paths.begin(), _manifestRoot + path);
    }
    files->setSearchPaths(paths);
}

void Manifest::setAssetDownloadState(const std::string& key, AssetState state)
{
    auto asset = _assets.find(key);
    if (asset != _assets.end())
        asset->second.downloadState = static_cast<int32_t>(state);

    auto json = _assetJson.find(key);
    if (json == _assetJson.end())
        return;
    rapidjson::Value& object = *json->second;
    auto found = object.FindMember("downloadState");
    if (found != object.MemberEnd())
        found->value.SetInt(static_cast<int>(state));
    else
        object.AddMember("downloadState", static_cast<int>(state), _json->GetAllocator());
}

bool Manifest::saveToFile(const std::string& path) const
{
    if (!_loaded || !_json->IsObject()) {
        if (_versionLoaded)
            logMessage("Manifest: only a version file is loaded; nothing is saved into %s", path.c_str());
        else
            logMessage("Manifest: nothing loaded to save into %s", path.c_str());
        return false;
    }
    std::string text;
    if (!writeJsonText(*_json, 4, text)) {
        logMessage("Manifest: cannot write the manifest for %s", path.c_str());
        return false;
    }
    text += '\n';
    return platform::writeFileAtomically(path, text);
}

bool Manifest::isSafeRelativePath(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.front() == '\\')
        return false;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return false;
    if (path.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace calyx::extension
