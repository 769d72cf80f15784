#pragma once

#include "engine/base/Ref.h"
#include "engine/network/Downloader.h"

#include <memory>
#include <string>

namespace calyx::network {
class HttpClient;
class HttpResponse;
} // namespace calyx::network

namespace calyx::common {

// Keeps the game's scripts and resources up to date from the maker's package
// server. A package is a zip whose files go into "update/" under the
// writable path, which the launch code puts first in the search paths.
//
// At every launch, before the search paths are set, checkLocalUpdate
// installs a package downloaded by an earlier run; after "main.js" has run,
// checkServerUpdate asks the server for the newest version of the app's
// package (the alias comes from the scripts' qil.getConfig("AppAlias")),
// downloads a newer zip into the writable path and records its version. The
// alias and the installed version are kept in the scrambled files "Saila.o"
// and "NoIsrev.o". The download in flight is kept in PackageDownloadRecord's
// file from before it starts until its end is recorded, so that a run ending
// at any moment leaves the next launch to install a zip that came whole (or
// to remove one that fails its digest) and to remove a partial one. An alias
// whose zip would lie outside the writable folder ("../x") is refused before
// any request. A zip may be as large as a package may unpack to
// (PackageInstaller::kMaxUnpackedBytes): a longer download is stopped there,
// leaves no partial file and fails like any failed download (nothing
// recorded; the next launch asks again).
//
// The server: GET <base>/package/<alias>_latest.json answers {"v": version}
// (a number or decimal text) and optionally "sha1", the hexadecimal SHA-1 of
// the zip, which is then checked before the version is recorded; GET
// <base>/package/<alias>_<version>.zip is the package. <base> is the maker's
// server, named in the bundle's "Info.plist" under "QilPackageServer" as a
// URL ("http://127.0.0.1:8765", "https://updates.example.com/game"; a bare
// host and port means http://; tests name a local server there). There is no
// built-in address: a host nobody owns would let whoever takes it ship
// scripts to every installed game, so a bundle that names none looks for no
// update.
//
// Each step a maker needs to see is logged in one line: a failed version
// check (its URL and the HTTP status or network error), an answer that
// offers nothing newer (with where both versions come from), a download
// that succeeded (URL, size, where it goes) or failed (URL, HTTP status or
// network error), and an install.
//
// Main thread only.
class QilResUpdate : public Ref {
public:
    static constexpr const char* kAliasFile = "Saila.o";
    static constexpr const char* kVersionFile = "NoIsrev.o";

    // The one instance, made on first use and never released.
    static QilResUpdate* getInstance();
    ~QilResUpdate() override;

    // Installs the zip of the recorded alias and version when one is waiting
    // in the writable path, then deletes it; answers whether one was there
    // (whatever the install gave). First finishes or rolls back an install a
    // kill interrupted, and settles a download an earlier run started but
    // did not see end (each outcome logged): a zip that came whole is
    // recorded and installed here, one that fails the server's digest is
    // removed, a partial one is removed; a download of this run still in
    // flight is left alone. An alias whose zip name leaves the writable
    // folder is refused (logged).
    bool checkLocalUpdate();
    // Records the alias the scripts give (even an empty one) in "Saila.o",
    // then starts the version check. Asks nothing (logged) when there is no
    // alias, the alias would name files outside the writable folder, or the
    // bundle names no server.
    void checkServerUpdate();
    // The installed version; on first use the bundle's ("CFBundleVersion"
    // 1.2 gives 120), which is then recorded.
    int getLocalVersion();
    // Acts on the newest version: downloads a newer package, installs a
    // waiting zip of the same version, ignores an older one. -1 stands for
    // the local version. An alias whose zip name leaves the writable folder
    // is refused (logged).
    void updateToVersion(int remote);
    // Installs the zip into "update/" beside it (PackageInstaller). A failure
    // records version 0 ("0" and a zero byte), so that the next check
    // downloads the newest package again.
    bool unzipPackage(const std::string& zipPath);

    // The package server's base URL (see above).
    static std::string serverBase();
    // The leading decimal integer of `text` ("121.0000" gives 121, "1.9"
    // gives 1, "" and "x" give 0); false when it does not fit 32 bits.
    static bool parseVersion(const std::string& text, int* version);

    void onVersionResponse(network::HttpClient* client, network::HttpResponse* response);
    virtual void onDownloadError(const extension::Downloader::Error& error);
    virtual void onDownloadProgress(
        double total, double downloaded, const std::string& url, const std::string& customId);
    virtual void onDownloadSuccess(const std::string& url, const std::string& storagePath, const std::string& customId);

private:
    QilResUpdate();
    void recordFailure();
    // Settles the download kept in the record of an earlier run (see
    // checkLocalUpdate).
    void finishRecordedDownload(const std::string& writable);
    // The bundle's own version: "CFBundleVersion" times 100, truncated.
    static int bundleVersion();
    // Where the installed version comes from, for the log: a package that
    // failed to install, one downloaded or installed, or the bundle.
    std::string localVersionOrigin(int local);

    std::shared_ptr<extension::Downloader> _downloader;
    std::string _pendingVersion;
    std::string _pendingUrl; // of the download in flight, for the log
    std::string _pendingDigest; // lower-case hexadecimal; empty: none given
    bool _downloadInFlight = false; // started and not reported yet
};

} // namespace calyx::common
