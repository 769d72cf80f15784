#include "engine/network/TrustStore.h"

#include "engine/base/Log.h"

#include <openssl/x509.h>

#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace calyx::network {

namespace {

// Every ':'-separated entry of `value` begins with '/' (a bundle's name is
// one entry, ':' and all).
bool allAbsolute(std::string_view value, bool list)
{
    while (true) {
        const size_t end = list ? value.find(':') : std::string_view::npos;
        if (value.empty() || value.front() != '/')
            return false;
        if (end == std::string_view::npos)
            return true;
        value.remove_prefix(end + 1);
    }
}

// The path the variable `name` gives, else OpenSSL's own; the reason a
// value was not taken goes to the log.
std::string chosen(const char* name, const char* system, bool list)
{
    // As OpenSSL: never from the environment of a setuid process.
    const char* value = secure_getenv(name);
    if (!value || !*value)
        return system;
    if (!allAbsolute(value, list)) {
        logMessage("TLS: %s=%s is ignored: only absolute paths are trusted; the system's %s (%s) is used", name, value,
            list ? "certificate folder" : "certificate bundle", system);
        return system;
    }
    return value;
}

TrustStore readTrustStore()
{
    TrustStore store;
    store.folder = chosen(X509_get_default_cert_dir_env(), X509_get_default_cert_dir(), true);
    const char* fileVariable = X509_get_default_cert_file_env();
    store.file = chosen(fileVariable, X509_get_default_cert_file(), false);
    // OpenSSL skips a bundle it cannot read, where libcurl would refuse every
    // transfer: both trust the folder alone then.
    if (::access(store.file.c_str(), R_OK) != 0) {
        const char* given = secure_getenv(fileVariable);
        if (given && store.file == given)
            logMessage("TLS: %s=%s cannot be read; no certificate bundle is trusted", fileVariable, given);
        store.file.clear();
    }
    return store;
}

} // namespace

const TrustStore& trustStore()
{
    static const TrustStore store = readTrustStore();
    return store;
}

bool useTrustStore(CURL* handle, const std::string& testFile)
{
    const TrustStore& store = trustStore();
    const std::string& file = testFile.empty() ? store.file : testFile;
    // A null path switches that half off, where an unset one would leave
    // libcurl's built-in bundle, which the environment does not change.
    return curl_easy_setopt(handle, CURLOPT_CAINFO, file.empty() ? nullptr : file.c_str()) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_CAPATH, store.folder.empty() ? nullptr : store.folder.c_str()) == CURLE_OK;
}

} // namespace calyx::network
