#include "common/QilResUpdate.h"

#include "common/JSONConverter.h"
#include "common/PackageInstaller.h"
#include "common/QilCommon.h"
#include "common/Sha1Digest.h"
#include "common/WritableName.h"
#include "engine/base/Log.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "engine/platform/files/FileUtils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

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

// The SHA-1 of a file as lower-case hexadecimal; empty when it cannot be read.
std::string fileDigestHex(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    Sha1Digest digest;
    char buffer[8192];
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0)
            digest.update(buffer, static_cast<size_t>(in.gcount()));
    }
    if (in.bad())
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
    if (!response || !response->isSucceed()) {
        updateToVersion(getLocalVersion());
        return;
    }
    const std::vector<char>* data = response->getResponseData();
    const std::string body(data->begin(), data->end());
    const ValueMap reply = JSONConverter::getInstance()->parseToValueMap(body.c_str());
    if (reply.empty())
        return;
    const auto v = reply.find("v");
    int remote = 0;
    if (!parseVersion(v == reply.end() ? std::string() : v->second.toString(), &remote)) {
        logMessage(
            "QilResUpdate: the server's version \"%s\" is out of range; no update", v->second.toString().c_str());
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
        // Versions are whole numbers, and one never installed is the bundle's
        // version times 100: a server that says 2 to a bundle of version "1"
        // (100) offers nothing newer. Said once, so the maker sees why.
        logMessage("QilResUpdate: the server's version %d is not newer than the installed version %d (a bundle "
                   "that installed no package counts its CFBundleVersion \"%s\" times 100); no package is "
                   "downloaded",
            remote, local, QilCommon::getInstance()->getAppVersion().c_str());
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
        _downloader->downloadAsync(packageUrl(name), writablePath() + name, "");
        _pendingVersion = std::to_string(remote);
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
    if (_pendingVersion.empty())
        return;
    if (!_pendingDigest.empty() && fileDigestHex(storagePath) != _pendingDigest) {
        logMessage("QilResUpdate: the package from %s does not match its digest; it is thrown away", url.c_str());
        FileUtils::getInstance()->removeFile(storagePath);
        return;
    }
    QilCommon::getInstance()->saveToFile(
        _pendingVersion.data(), kVersionFile, static_cast<int32_t>(_pendingVersion.size()));
}

void QilResUpdate::onDownloadError(const extension::Downloader::Error&) { }

void QilResUpdate::onDownloadProgress(double, double, const std::string&, const std::string&) { }

int QilResUpdate::getLocalVersion()
{
    QilCommon* common = QilCommon::getInstance();
    const std::string recorded = common->loadFromFile(kVersionFile);
    if (!recorded.empty()) {
        const double value = std::atof(recorded.c_str());
        return value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : 0;
    }
    const double bundle = std::atof(common->getAppVersion().c_str()) * 100;
    const int version = bundle >= INT_MIN && bundle <= INT_MAX ? static_cast<int>(bundle) : 0;
    const std::string text = std::to_string(version);
    common->saveToFile(text.data(), kVersionFile, static_cast<int32_t>(text.size()));
    return version;
}

bool QilResUpdate::unzipPackage(const std::string& zipPath)
{
    if (PackageInstaller::installPackage(zipPath))
        return true;
    recordFailure();
    return false;
}

void QilResUpdate::recordFailure()
{
    QilCommon::getInstance()->saveToFile("0", kVersionFile, 2);
}

} // namespace calyx::common
