/*
 * Writes, reads and removes the one-object JSON file that names a package download in progress.
 * save builds the object with cJSON and hands the unformatted text to the atomic writer. load
 * reads at most kMaxRecordBytes through the regular-file reader and parses it. It then checks each
 * member's type and range before it writes to the caller's record, so a rejected file leaves the
 * record as it was. remove deletes the file and says nothing when it is already gone.
 */
#include "common/PackageDownloadRecord.h"

#include "engine/base/Log.h"
#include "engine/platform/files/AtomicFile.h"
#include "engine/platform/files/RegularFile.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace calyx::common {

namespace {

// A record is a few hundred bytes; anything much larger is not one, and is
// not read whole to find that out.
constexpr size_t kMaxRecordBytes = 16 * 1024;

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The member `name` of `object` when it is a string; null otherwise.
const char* stringMember(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// Exactly 40 characters, each a digit or a lower-case letter a to f; an upper-case digest is
// refused.
bool isLowerHexDigest(const std::string& text)
{
    return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

std::string PackageDownloadRecord::zipName() const
{
    // For alias "hero" and version 121 this gives "hero_121.zip".
    return alias + "_" + std::to_string(version) + ".zip";
}

bool PackageDownloadRecord::save(const std::string& folder) const
{
    Json object(cJSON_CreateObject(), cJSON_Delete);
    // Any add returning null means cJSON could not allocate; the partly built object is freed by
    // the smart pointer.
    if (!object || !cJSON_AddStringToObject(object.get(), "alias", alias.c_str())
        || !cJSON_AddNumberToObject(object.get(), "version", version)
        || !cJSON_AddStringToObject(object.get(), "sha1", digest.c_str())
        || !cJSON_AddStringToObject(object.get(), "url", url.c_str())) {
        logMessage("QilResUpdate: out of memory writing %s", kFileName);
        return false;
    }
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object.get()), cJSON_free);
    if (!text) {
        logMessage("QilResUpdate: out of memory writing %s", kFileName);
        return false;
    }
    // Nothing touches the existing file before this call, so any failure above leaves the earlier
    // record in place.
    return platform::writeFileAtomically(folder + kFileName, std::string(text.get()) + "\n");
}

// `why` is written on the Unreadable paths and handed to the file reader, so it must not be null;
// `record` is written only on Whole.
PackageDownloadRecord::Loaded PackageDownloadRecord::load(
    const std::string& folder, PackageDownloadRecord* record, std::string* why)
{
    std::string bytes;
    switch (platform::readRegularFile(folder + kFileName, kMaxRecordBytes, bytes, why)) {
    case platform::FileCheck::Missing:
        return Loaded::None;
    case platform::FileCheck::NotRegular:
        return Loaded::NotAFile;
    case platform::FileCheck::TooLarge:
    case platform::FileCheck::Failed:
        *why = "it " + *why;
        return Loaded::Unreadable;
    case platform::FileCheck::Opened:
        break;
    }
    // A zero byte would end the text cJSON reads early and let a cut file
    // pass for a whole one.
    const Json object(bytes.find('\0') == std::string::npos ? cJSON_Parse(bytes.c_str()) : nullptr, cJSON_Delete);
    // A parse failure gives null, which fails this test too.
    if (!cJSON_IsObject(object.get())) {
        *why = "it is not a JSON object";
        return Loaded::Unreadable;
    }
    const char* alias = stringMember(object.get(), "alias");
    const char* digest = stringMember(object.get(), "sha1");
    const char* url = stringMember(object.get(), "url");
    const cJSON* version = cJSON_GetObjectItemCaseSensitive(object.get(), "version");
    // An empty alias is refused, while an empty "sha1" or "url" passes.
    if (!alias || !*alias || !digest || !url || !cJSON_IsNumber(version)) {
        *why = "it lacks a member (\"alias\", \"version\", \"sha1\" or \"url\") or one of them has the wrong type";
        return Loaded::Unreadable;
    }
    const double number = version->valuedouble;
    // The negated range test also refuses NaN; 121.0 passes, 121.5 fails the trunc test, and 3e9
    // is above INT_MAX.
    if (!(number >= INT_MIN && number <= INT_MAX) || std::trunc(number) != number) {
        *why = "its version is not a whole number of 32 bits";
        return Loaded::Unreadable;
    }
    // An empty digest means none was given and skips the check.
    if (*digest && !isLowerHexDigest(digest)) {
        *why = "its \"sha1\" is not a SHA-1 in hexadecimal";
        return Loaded::Unreadable;
    }
    record->alias = alias;
    record->version = static_cast<int>(number);
    record->digest = digest;
    record->url = url;
    return Loaded::Whole;
}

void PackageDownloadRecord::remove(const std::string& folder)
{
    const std::string path = folder + kFileName;
    // ENOENT means no record was there, which needs no log line.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        logMessage("QilResUpdate: cannot remove %s: %s", path.c_str(), std::strerror(errno));
}

} // namespace calyx::common
