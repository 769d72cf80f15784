#include "common/QilResUpdate.h"

#include "common/JSONConverter.h"
#include "common/PackageDownloadRecord.h"
#include "common/PackageInstaller.h"
#include "common/QilCommon.h"
#include "common/Sha1Digest.h"
#include "common/WritableName.h"
#include "engine/base/Log.h"
#include "engine/hot-update/Manifest.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/RegularFile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace calyx::common {

using network::HttpClient;
using network::HttpRequest;
using network::HttpResponse;

namespace {

std::string writablePath()
{
    return FileUtils::getInstance()->getWritablePath();
}

std::string packageUrl(const std::string& name)
{
    return QilResUpdate::serverBase() + "/package/" + name;
}

std::string zipName(const std::string& alias, const std::string& version)
{
    return alias + "_" + version + ".zip";
}

// What "NoIsrev.o" holds after a package failed to install.
const std::string kFailureRecord("0", 2);

// The size of a file for the log; -1 when it cannot be read.
long long fileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

// What went wrong with a failed download, for the log.
std::string downloadFailure(const extension::Downloader::Error& error)
{
    if (error.httpStatus >= 400)
        return "the server answered HTTP status " + std::to_string(error.httpStatus);
    static const std::string kCurlMark = "[curl error]";
    const size_t mark = error.message.find(kCurlMark);
    if (mark == std::string::npos)
        return error.message;
    return error.message.substr(mark + kCurlMark.size()) + " (curl error " + std::to_string(error.curlEasyCode) + ")";
}

// The SHA-1 of a file as lower-case hexadecimal; empty when it cannot be
// read or is no regular file (never waited on).
std::string fileDigestHex(const std::string& path)
{
    int fd = -1;
    struct stat info;
    if (platform::openRegularFile(path, -1, &fd, &info, nullptr) != platform::FileCheck::Opened)
        return "";
    Sha1Digest digest;
    char buffer[8192];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        digest.update(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (got < 0)
        return "";
    unsigned char sum[Sha1Digest::kSize];
    digest.final(sum, sizeof sum);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : sum) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

// Whether a version text starts with a whole number (after spaces and a
// sign); parseVersion counts any other text as 0.
bool startsWithVersion(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
}

bool isHexDigest(const std::string& text)
{
    if (text.size() != 2 * Sha1Digest::kSize)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

QilResUpdate* QilResUpdate::getInstance()
{
    static QilResUpdate* instance = new QilResUpdate();
    return instance;
}

QilResUpdate::QilResUpdate()
    : _downloader(std::make_shared<extension::Downloader>())
{
    _downloader->setConnectionTimeout(10);
    _downloader->setErrorCallback([this](const extension::Downloader::Error& error) { onDownloadError(error); });
    _downloader->setProgressCallback(
        [this](double total, double downloaded, const std::string& url, const std::string& customId) {
            onDownloadProgress(total, downloaded, url, customId);
        });
    _downloader->setSuccessCallback(
        [this](const std::string& url, const std::string& storagePath, const std::string& customId) {
            onDownloadSuccess(url, storagePath, customId);
        });
}

QilResUpdate::~QilResUpdate()
{
    _downloader->setErrorCallback(nullptr);
    _downloader->setProgressCallback(nullptr);
    _downloader->setSuccessCallback(nullptr);
}

std::string QilResUpdate::serverBase()
{
    std::string base = CommonPlatForm::bundleInfoValue("QilPackageServer");
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // A bare host ("updates.example.com", "127.0.0.1:8765") is reached over
    // plain HTTP.
    if (!base.empty() && base.find("://") == std::string::npos)
        base = "http://" + base;
    return base;
}

bool QilResUpdate::parseVersion(const std::string& text, int* version)
{
    const char* start = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*start)))
        ++start;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start) {
        *version = 0;
        return true;
    }
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    *version = static_cast<int>(value);
    return true;
}

bool QilResUpdate::checkLocalUpdate()
{
    const std::string writable = writablePath();
    PackageInstaller::recoverInterruptedInstall(writable);
    // A download this run started owns its record and files until it reports.
    if (!_downloadInFlight)
        finishRecordedDownload(writable);
    QilCommon* common = QilCommon::getInstance();
    const std::string alias = common->loadFromFile(kAliasFile);
    const std::string version = common->loadFromFile(kVersionFile);
    if (alias.empty() || version.empty())
        return false;
    const std::string name = zipName(alias, version);
    if (!isWritableName(name, "QilResUpdate::checkLocalUpdate"))
        return false;
    const std::string zip = writable + name;
    FileUtils* files = FileUtils::getInstance();
    if (!files->isFileExist(zip))
        return false;
    unzipPackage(zip);
    files->removeFile(zip);
    return true;
}

void QilResUpdate::checkServerUpdate()
{
    QilCommon* common = QilCommon::getInstance();
    const std::string alias = common->getConfig(1);
    // Recorded whatever follows: the next launch's install looks for the
    // package of the alias the scripts give now.
    common->saveToFile(alias.data(), kAliasFile, static_cast<int32_t>(alias.size()));
    if (alias.empty()) {
        // No package can be named without it; asking for "_latest.json"
        // would only reach the server for nothing.
        logMessage("QilResUpdate: the scripts give no \"AppAlias\"; no package update is looked for");
        return;
    }
    // Refused before the server is asked anything: its zip could not be kept
    // anyway, and "../x" would send the version check elsewhere on the
    // server. Any version's digits give the same answer.
    if (!extension::Manifest::isSafeRelativePath(zipName(alias, "0"))) {
        logMessage("QilResUpdate: the scripts' \"AppAlias\" \"%s\" (%zu bytes) would name package files outside the "
                   "writable folder (%s); no package update is looked for",
            alias.c_str(), alias.size(), zipName(alias, "<version>").c_str());
        return;
    }
    if (serverBase().empty()) {
        logMessage(
            "QilResUpdate: the bundle's \"Info.plist\" names no \"QilPackageServer\"; no package update is looked for");
        return;
    }
    auto* request = new HttpRequest();
    request->setUrl(packageUrl(alias + "_latest.json"));
    request->setRequestType(HttpRequest::Type::GET);
    request->setResponseCallback(
        [this](HttpClient* client, HttpResponse* response) { onVersionResponse(client, response); });
    HttpClient::getInstance()->send(request);
    request->release();
}

void QilResUpdate::onVersionResponse(HttpClient*, HttpResponse* response)
{
    const HttpRequest* request = response ? response->getHttpRequest() : nullptr;
    const std::string url = request ? request->getUrl() : std::string();
    if (!response || !response->isSucceed()) {
        const int status = response ? response->getResponseCode() : -1;
        const std::string what = status > 0 ? "the server answered HTTP status " + std::to_string(status)
            : response                      ? response->getErrorBuffer()
                                            : std::string("no answer");
        logMessage(
            "QilResUpdate: the version check %s failed: %s; no package is downloaded", url.c_str(), what.c_str());
        updateToVersion(getLocalVersion());
        return;
    }
    const std::vector<char>* data = response->getResponseData();
    const std::string body(data->begin(), data->end());
    const ValueMap reply = JSONConverter::getInstance()->parseToValueMap(body.c_str());
    if (reply.empty()) {
        logMessage("QilResUpdate: the answer of %s is not a JSON object with members (such as {\"v\": 121}); no "
                   "package is downloaded",
            url.c_str());
        return;
    }
    const auto v = reply.find("v");
    const std::string versionText = v == reply.end() ? std::string() : v->second.toString();
    int remote = 0;
    if (!parseVersion(versionText, &remote)) {
        logMessage("QilResUpdate: the server's version \"%s\" is out of range; no update", versionText.c_str());
        return;
    }
    _pendingDigest.clear();
    const auto sha = reply.find("sha1");
    if (sha != reply.end()) {
        const std::string text = sha->second.toString();
        if (!isHexDigest(text)) {
            logMessage("QilResUpdate: the server's digest \"%s\" is not a SHA-1; no update", text.c_str());
            return;
        }
        for (char c : text)
            _pendingDigest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const int local = getLocalVersion();
    if (remote != -1 && remote <= local) {
        // Said once, with where each number comes from, so that the maker
        // sees why nothing is downloaded.
        std::string server = "the server's version " + std::to_string(remote);
        if (v == reply.end())
            server += " (its answer has no \"v\", which counts as 0)";
        else if (!startsWithVersion(versionText))
            server += " (its \"v\" \"" + versionText + "\" starts with no digit, which counts as 0)";
        logMessage("QilResUpdate: %s is not newer than the installed version %d (%s); no package is downloaded",
            server.c_str(), local, localVersionOrigin(local).c_str());
    }
    updateToVersion(remote);
}

void QilResUpdate::updateToVersion(int remote)
{
    const int local = getLocalVersion();
    if (remote == -1)
        remote = local;
    const std::string alias = QilCommon::getInstance()->getConfig(1);
    // The zip's folder is where "update/" is made: an alias that climbs out
    // of the writable folder would download and install elsewhere.
    const std::string name = zipName(alias, std::to_string(local < remote ? remote : local));
    if (!isWritableName(name, "QilResUpdate::updateToVersion"))
        return;
    if (local < remote) {
        // A package may come no larger than it may unpack to: a longer answer
        // is stopped there, its partial file removed, and fails as any failed
        // download does (nothing recorded; the next launch asks again).
        _downloader->setMaxFileSize(static_cast<long long>(PackageInstaller::maxUnpackedBytes()));
        _pendingUrl = packageUrl(name);
        _pendingVersion = std::to_string(remote);
        // Kept before the first byte is asked for: the report of a finished
        // zip comes a frame later, and a run that ends first leaves the
        // next launch to finish from this record.
        PackageDownloadRecord { alias, remote, _pendingDigest, _pendingUrl }.save(writablePath());
        _downloadInFlight = true;
        _downloader->downloadAsync(_pendingUrl, writablePath() + name, "");
    } else if (local == remote) {
        const std::string zip = writablePath() + name;
        FileUtils* files = FileUtils::getInstance();
        if (files->isFileExist(zip)) {
            unzipPackage(zip);
            files->removeFile(zip);
        }
    }
}

void QilResUpdate::onDownloadSuccess(const std::string& url, const std::string& storagePath, const std::string&)
{
    _downloadInFlight = false;
    if (_pendingVersion.empty())
        return;
    if (!_pendingDigest.empty() && fileDigestHex(storagePath) != _pendingDigest) {
        logMessage("QilResUpdate: the package from %s does not match its digest; it is thrown away", url.c_str());
        FileUtils::getInstance()->removeFile(storagePath);
        PackageDownloadRecord::remove(writablePath());
        return;
    }
    QilCommon::getInstance()->saveToFile(
        _pendingVersion.data(), kVersionFile, static_cast<int32_t>(_pendingVersion.size()));
    // Only once the version is kept: a run ending in between leaves the
    // record to the next launch, which records the same.
    PackageDownloadRecord::remove(writablePath());
    logMessage("QilResUpdate: downloaded the package %s (%lld bytes) to %s; version %s is recorded and the next "
               "launch installs it into %supdate/",
        url.c_str(), fileSize(storagePath), storagePath.c_str(), _pendingVersion.c_str(), writablePath().c_str());
}

void QilResUpdate::onDownloadError(const extension::Downloader::Error& error)
{
    // The downloader has removed what it wrote.
    _downloadInFlight = false;
    PackageDownloadRecord::remove(writablePath());
    logMessage("QilResUpdate: the package download %s failed: %s; nothing is recorded, the next launch asks again",
        _pendingUrl.c_str(), downloadFailure(error).c_str());
}

void QilResUpdate::onDownloadProgress(double, double, const std::string&, const std::string&) { }

int QilResUpdate::getLocalVersion()
{
    QilCommon* common = QilCommon::getInstance();
    const std::string recorded = common->loadFromFile(kVersionFile);
    if (!recorded.empty()) {
        const double value = std::atof(recorded.c_str());
        return value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : 0;
    }
    const int version = bundleVersion();
    const std::string text = std::to_string(version);
    common->saveToFile(text.data(), kVersionFile, static_cast<int32_t>(text.size()));
    return version;
}

int QilResUpdate::bundleVersion()
{
    const double bundle = std::atof(QilCommon::getInstance()->getAppVersion().c_str()) * 100;
    return bundle >= INT_MIN && bundle <= INT_MAX ? static_cast<int>(bundle) : 0;
}

std::string QilResUpdate::localVersionOrigin(int local)
{
    QilCommon* common = QilCommon::getInstance();
    if (common->loadFromFile(kVersionFile) == kFailureRecord)
        return "the last package could not be installed, which records version 0 so that the newest is "
               "downloaded again";
    const std::string writable = writablePath();
    const std::string waiting = zipName(common->loadFromFile(kAliasFile), std::to_string(local));
    if (FileUtils::getInstance()->isFileExist(writable + waiting))
        return "the version of the package downloaded last, " + waiting + ", not installed yet";
    std::error_code ec;
    if (std::filesystem::is_directory(writable + "update", ec))
        return "the version of the package installed last, in " + writable + "update/";
    const std::string bundleText = common->getAppVersion();
    if (local == bundleVersion())
        return "a bundle that installed no package counts its CFBundleVersion \"" + bundleText + "\" times 100";
    return "recorded in \"" + std::string(kVersionFile) + "\" by an earlier run; this bundle's CFBundleVersion \""
        + bundleText + "\" counts as " + std::to_string(bundleVersion()) + " only where nothing is recorded";
}

void QilResUpdate::finishRecordedDownload(const std::string& writable)
{
    PackageDownloadRecord record;
    std::string why;
    switch (PackageDownloadRecord::load(writable, &record, &why)) {
    case PackageDownloadRecord::Loaded::None:
        return;
    case PackageDownloadRecord::Loaded::NotAFile:
        platform::setAside(
            writable + PackageDownloadRecord::kFileName, "QilResUpdate", why, "nothing is installed from it");
        return;
    case PackageDownloadRecord::Loaded::Unreadable:
        logMessage("QilResUpdate: %s%s is no record of a package download (%s); it is removed and nothing is "
                   "installed from it",
            writable.c_str(), PackageDownloadRecord::kFileName, why.c_str());
        PackageDownloadRecord::remove(writable);
        return;
    case PackageDownloadRecord::Loaded::Whole:
        break;
    }
    const std::string name = record.zipName();
    if (!isWritableName(name, "QilResUpdate::checkLocalUpdate")) {
        PackageDownloadRecord::remove(writable);
        return;
    }
    const std::string zip = writable + name;
    // Only a whole transfer is given the zip's name: what still ends in
    // ".temp" is a part, never installed (beside a whole zip of the same
    // name, one a later attempt left).
    const std::string temp = zip + ".temp";
    std::error_code ec;
    const bool partial = std::filesystem::remove(temp, ec);
    if (!std::filesystem::is_regular_file(zip, ec)) {
        logMessage("QilResUpdate: the download of %s did not finish before the run that started it ended%s; nothing "
                   "is installed and the next server check downloads it again",
            record.url.c_str(), partial ? ("; its partial file " + temp + " is removed").c_str() : "");
        PackageDownloadRecord::remove(writable);
        return;
    }
    if (!record.digest.empty() && fileDigestHex(zip) != record.digest) {
        logMessage("QilResUpdate: the package %s, downloaded by a run that ended before checking it, does not match "
                   "its digest; it is thrown away and the next server check downloads it again",
            zip.c_str());
        FileUtils::getInstance()->removeFile(zip);
        PackageDownloadRecord::remove(writable);
        return;
    }
    // What the download's report would have kept; the zip then waits as any
    // downloaded one does, and is installed below.
    QilCommon* common = QilCommon::getInstance();
    const std::string version = std::to_string(record.version);
    common->saveToFile(record.alias.data(), kAliasFile, static_cast<int32_t>(record.alias.size()));
    common->saveToFile(version.data(), kVersionFile, static_cast<int32_t>(version.size()));
    if (common->loadFromFile(kAliasFile) != record.alias || common->loadFromFile(kVersionFile) != version)
        return; // logged by the writer; the record is kept for the next launch
    PackageDownloadRecord::remove(writable);
    logMessage("QilResUpdate: the package %s was downloaded whole by a run that ended before recording it; version %s "
               "is recorded and the package is installed now",
        zip.c_str(), version.c_str());
}

bool QilResUpdate::unzipPackage(const std::string& zipPath)
{
    if (PackageInstaller::installPackage(zipPath)) {
        const size_t slash = zipPath.find_last_of("/\\");
        logMessage("QilResUpdate: installed the package %s into %supdate/", zipPath.c_str(),
            zipPath.substr(0, slash + 1).c_str());
        return true;
    }
    recordFailure();
    return false;
}

void QilResUpdate::recordFailure()
{
    QilCommon::getInstance()->saveToFile(
        kFailureRecord.data(), kVersionFile, static_cast<int32_t>(kFailureRecord.size()));
}

} // namespace calyx::common
