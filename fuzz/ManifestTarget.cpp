// Hot-update manifests as the assets manager meets them: the input is a
// local manifest and a remote one, split at the first NUL byte (without one,
// both are the input). Both are read from files, the remote one also as a
// version file; then diffed, turned into download units, given download
// states, saved and read back. Beyond not crashing:
// - a version file never counts as a whole manifest, holds no assets and is
//   never saved;
// - the diff names exactly the assets that are new, gone or of another MD5,
//   each with the record the update needs;
// - download units are only made for unfinished assets with safe paths,
//   inside the manifest's folder;
// - search paths put in front stay inside the manifest's folder;
// - a saved manifest reads back as the same manifest, states included, and
//   saving it again writes the same bytes (members the engine does not use
//   included); it stays within a few times the size of the text read, however
//   deep those members nest.
#include "FuzzSupport.h"
#include "ScratchFolder.h"
#include "engine/hot-update/Manifest.h"
#include "engine/network/Downloader.h"
#include "engine/platform/files/FileUtils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using calyx::extension::Downloader;
using calyx::extension::Manifest;
using calyx::fuzz::require;

namespace {

// States given before saving: at most this many assets, so a large input
// does not spend its time there.
constexpr size_t kMaxStatesSet = 64;

std::string writeFile(const std::string& name, const std::string& text)
{
    const std::string path = calyx::fuzz::scratchFolder("manifest") + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return path;
}

std::string readFile(const std::string& path)
{
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        std::abort();
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

bool sameRecord(const Manifest::AssetRecord& a, const Manifest::AssetRecord& b)
{
    return a.md5 == b.md5 && a.path == b.path && a.compressed == b.compressed && a.downloadState == b.downloadState;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

void checkDiff(const Manifest& local, const Manifest& remote)
{
    const Manifest::AssetMap& mine = local.getAssets();
    const Manifest::AssetMap& theirs = remote.getAssets();
    const Manifest::DiffMap diff = local.genDiff(&remote);
    size_t expected = 0;
    for (const auto& [key, asset] : mine) {
        auto other = theirs.find(key);
        expected += other == theirs.end() || other->second.md5 != asset.md5;
    }
    for (const auto& [key, asset] : theirs)
        expected += mine.count(key) == 0;
    require(diff.size() == expected);
    for (const auto& [key, change] : diff) {
        auto here = mine.find(key);
        auto there = theirs.find(key);
        switch (change.type) {
        case Manifest::ChangeKind::NEW_ASSET:
            require(here == mine.end() && there != theirs.end() && sameRecord(change.asset, there->second));
            break;
        case Manifest::ChangeKind::GONE_ASSET:
            require(here != mine.end() && there == theirs.end() && sameRecord(change.asset, here->second));
            break;
        case Manifest::ChangeKind::CHANGED_ASSET:
            require(here != mine.end() && there != theirs.end() && here->second.md5 != there->second.md5);
            require(sameRecord(change.asset, there->second));
            break;
        }
    }
}

void checkUnits(const Manifest& manifest)
{
    Downloader::DownloadUnits units;
    manifest.collectUnfinishedUnits(units);
    for (const auto& [key, unit] : units) {
        auto asset = manifest.getAssets().find(key);
        require(asset != manifest.getAssets().end());
        require(asset->second.downloadState != static_cast<int32_t>(Manifest::AssetState::DONE));
        require(Manifest::isSafeRelativePath(asset->second.path));
        require(unit.customId == key);
        const std::string path(asset->second.path);
        require(unit.srcUrl == manifest.getPackageUrl() + path);
        require(unit.storagePath == manifest.getManifestRoot() + path);
        require(unit.resumeDownload
            == (asset->second.downloadState == static_cast<int32_t>(Manifest::AssetState::IN_PROGRESS)));
    }
}

void checkSearchPaths(Manifest& manifest)
{
    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    const std::vector<std::string> before = files->getSearchPaths();
    manifest.addSearchPathsToFront();
    const std::vector<std::string> after = files->getSearchPaths();
    require(after.size() > before.size());
    for (size_t i = 0; i < after.size() - before.size(); ++i) {
        require(startsWith(after[i], manifest.getManifestRoot()));
        const std::string added = after[i].substr(manifest.getManifestRoot().size());
        require(added.empty() || Manifest::isSafeRelativePath(added));
    }
    files->setSearchPaths(before);
}

// States set, saved and read back: the same manifest.
void checkSaved(Manifest& manifest, size_t readBytes)
{
    size_t set = 0;
    for (const auto& [key, asset] : Manifest::AssetMap(manifest.getAssets())) {
        if (set++ == kMaxStatesSet)
            break;
        manifest.setAssetDownloadState(key, static_cast<Manifest::AssetState>(set % 3));
    }
    const std::string path = calyx::fuzz::scratchFolder("manifest") + "saved.manifest";
    require(manifest.saveToFile(path));
    // Indenting adds a few bytes a value, a state some 40 an asset.
    require(readFile(path).size() <= 8 * readBytes + 64 * kMaxStatesSet + 256);
    Manifest back(path);
    require(back.isLoaded());
    require(back.getVersion() == manifest.getVersion() && back.sameVersionAs(&manifest));
    require(back.getGroups() == manifest.getGroups() && back.getGroupVersions() == manifest.getGroupVersions());
    require(back.getPackageUrl() == manifest.getPackageUrl());
    require(back.getManifestFileUrl() == manifest.getManifestFileUrl());
    require(back.getVersionFileUrl() == manifest.getVersionFileUrl());
    require(back.getEngineVersion() == manifest.getEngineVersion());
    require(back.getSearchPaths() == manifest.getSearchPaths());
    require(back.getAssets().size() == manifest.getAssets().size());
    for (const auto& [key, asset] : manifest.getAssets()) {
        auto read = back.getAssets().find(key);
        require(read != back.getAssets().end() && sameRecord(read->second, asset));
    }
    const std::string again = calyx::fuzz::scratchFolder("manifest") + "saved-again.manifest";
    require(back.saveToFile(again));
    require(readFile(again) == readFile(path));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string localText = split == std::string::npos ? input : input.substr(0, split);
    const std::string remoteText = split == std::string::npos ? input : input.substr(split + 1);
    const std::string localPath = writeFile("project.manifest", localText);
    const std::string remotePath = writeFile("remote.manifest", remoteText);

    Manifest version;
    version.parseVersionFile(remotePath);
    require(!version.isLoaded() && version.getAssets().empty() && version.getSearchPaths().empty());
    require(!version.saveToFile(calyx::fuzz::scratchFolder("manifest") + "version-saved.manifest"));

    Manifest local(localPath);
    Manifest remote(remotePath);
    require(local.isLoaded() == local.isVersionLoaded());
    if (remote.isLoaded()) {
        require(version.isVersionLoaded() && version.sameVersionAs(&remote) && remote.sameVersionAs(&version));
        require(version.getManifestFileUrl() == remote.getManifestFileUrl());
    }
    if (!local.isLoaded() || !remote.isLoaded())
        return 0;

    require(local.sameVersionAs(&local));
    require(local.sameVersionAs(&remote) == remote.sameVersionAs(&local));
    checkDiff(local, remote);
    checkUnits(remote);
    checkSearchPaths(remote);
    checkSaved(remote, remoteText.size());
    return 0;
}
