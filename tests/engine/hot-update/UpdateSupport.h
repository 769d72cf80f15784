#pragma once

// A package server for the assets manager: versions of a package written
// into a folder the loopback HTTP server serves, a bundle manifest pointing
// at them, and a manager whose events are recorded in arrival order.

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/hot-update/AssetDigest.h"
#include "engine/hot-update/AssetsManagerEx.h"
#include "engine/hot-update/EventAssetsManagerEx.h"
#include "engine/hot-update/EventListenerAssetsManagerEx.h"
#include "engine/platform/files/FileUtils.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <minizip/zip.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace calyx::test {

using extension::AssetsManagerEx;
using extension::EventAssetsManagerEx;
using extension::EventListenerAssetsManagerEx;
using extension::Manifest;
using UpdateCode = EventAssetsManagerEx::EventCode;

// The "md5" the test manifests carry: the content's MD5 digest, which the
// manager checks each download against.
inline std::string contentSum(const std::string& bytes)
{
    return extension::md5Hex(bytes);
}

// A zip of (entry name, bytes); names ending with "/" are folders.
inline std::string makeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info {};
        zipOpenNewFileInZip64(
            zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0);
        if (!bytes.empty())
            zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return TempDir::read(path);
}

struct Asset {
    std::string bytes;
    bool compressed = false;
    std::string path = {}; // the key when empty
};
using Package = std::map<std::string, Asset>;

struct Event {
    UpdateCode code;
    // The start of the asset id (a key may be megabytes long: the recording
    // listener copies no more) and its whole length.
    std::string assetId;
    size_t assetIdLength;
    std::string message;
    float percent, percentByFile;
    std::thread::id thread; // the thread that delivered it
};

class UpdateFixture {
public:
    static constexpr size_t kRecordedIdBytes = 4096;

    UpdateFixture()
        : UpdateFixture("")
    {
    }
    // The package server speaks HTTPS with this certificate of
    // make_certs.sh when it is named.
    explicit UpdateFixture(const std::string& certificate)
        : server(LocalHttpServer::Options {
            .https = !certificate.empty(),
            .certificate = certificate.empty() ? "server" : certificate,
            .root = dir.path() + "server/",
        })
    {
        dir.write("server/.keep", "");
        dir.write("storage/.keep", "");
        FileUtils* files = FileUtils::getInstance();
        savedSearchPaths = files->getSearchPaths();
        // Without a window the director's dispatcher starts switched off.
        Director::getInstance()->getEventDispatcher()->setEnabled(true);
    }

    ~UpdateFixture()
    {
        FileUtils* files = FileUtils::getInstance();
        files->setSearchPaths(savedSearchPaths);
        files->purgeCachedEntries();
    }

    std::string storage() const { return dir.path() + "storage/"; }
    std::string bundleManifest() const { return dir.path() + "bundle/project.manifest"; }

    // Writes one version of the package: its files under server/pkg/, its
    // manifest and version file. `extra` is spliced into the manifest object.
    void publish(const std::string& version, const Package& assets, const std::string& extra = "")
    {
        std::string list;
        for (const auto& [key, asset] : assets) {
            const std::string& path = asset.path.empty() ? key : asset.path;
            if (Manifest::isSafeRelativePath(path))
                dir.write("server/pkg/" + path, asset.bytes);
            list += std::string(list.empty() ? "" : ",") + "\"" + key + "\":{\"md5\":\"" + contentSum(asset.bytes)
                + "\",\"path\":\"" + path + "\"" + (asset.compressed ? ",\"compressed\":true" : "") + "}";
        }
        std::string head = "\"version\":\"" + version + "\",\"packageUrl\":\"" + server.url("/files/pkg")
            + "\",\"remoteManifestUrl\":\"" + server.url("/files/project.manifest") + "\",\"remoteVersionUrl\":\""
            + server.url("/files/version.manifest") + "\"";
        dir.write("server/version.manifest", "{" + head + "}");
        dir.write(
            "server/project.manifest", "{" + head + ",\"assets\":{" + list + "},\"searchPaths\":[]" + extra + "}");
    }

    // The bundle's manifest: the version and assets of the package as the
    // app shipped it (the remote one's addresses).
    void ship(const std::string& version, const Package& assets)
    {
        publish(version, assets);
        dir.write("bundle/project.manifest", TempDir::read(dir.path() + "server/project.manifest"));
        for (const auto& [key, asset] : assets)
            dir.write("bundle/" + (asset.path.empty() ? key : asset.path), asset.bytes);
    }

    // A new manager for the storage folder with a recording listener.
    AssetsManagerEx* open()
    {
        close();
        manager = new AssetsManagerEx(bundleManifest(), storage());
        listener = EventListenerAssetsManagerEx::create(manager, [this](EventAssetsManagerEx* event) {
            const std::string& id = event->getAssetId();
            events.push_back({ event->getEventCode(), id.substr(0, kRecordedIdBytes), id.size(), event->getMessage(),
                event->getPercent(), event->getPercentByFile(), std::this_thread::get_id() });
            if (onEvent)
                onEvent(events.back());
        });
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        return manager;
    }

    void close()
    {
        if (listener)
            Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
        listener = nullptr;
        if (manager)
            manager->release();
        manager = nullptr;
        pool.clear();
    }

    // Ticks the main thread's scheduler until `done` holds (false after 60 s).
    static bool pumpUntil(const std::function<bool()>& done)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            Director::getInstance()->getScheduler()->update(0);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Ticks the main thread's scheduler until an event ends the run.
    bool runUntilEnd(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        auto end = std::chrono::steady_clock::now() + limit;
        size_t seen = events.size();
        while (std::chrono::steady_clock::now() < end) {
            Director::getInstance()->getScheduler()->update(0);
            for (; seen < events.size(); ++seen) {
                switch (events[seen].code) {
                case UpdateCode::UPDATE_DONE:
                case UpdateCode::UPDATE_INCOMPLETE:
                case UpdateCode::VERSION_CURRENT:
                case UpdateCode::MANIFEST_DOWNLOAD_FAILED:
                case UpdateCode::MANIFEST_PARSE_FAILED:
                case UpdateCode::LOCAL_MANIFEST_MISSING:
                    return true;
                default:
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    size_t count(UpdateCode code) const
    {
        size_t n = 0;
        for (const Event& event : events)
            n += event.code == code;
        return n;
    }

    // The events' codes other than PROGRESS.
    std::vector<UpdateCode> milestones() const
    {
        std::vector<UpdateCode> codes;
        for (const Event& event : events)
            if (event.code != UpdateCode::PROGRESS)
                codes.push_back(event.code);
        return codes;
    }

    // What a game reading `name` through the search paths would get.
    static std::string found(const std::string& name)
    {
        FileUtils* files = FileUtils::getInstance();
        files->purgeCachedEntries();
        return TempDir::read(files->fullPathForFilename(name));
    }

    TempDir dir;
    LocalHttpServer server;
    AutoreleasePool pool { "assets manager test" };
    AssetsManagerEx* manager = nullptr;
    EventListenerAssetsManagerEx* listener = nullptr;
    std::vector<Event> events;
    // Called from the listener after each event is recorded, as a game's
    // listener would act on it.
    std::function<void(const Event&)> onEvent;
    std::vector<std::string> savedSearchPaths;
};

} // namespace calyx::test
